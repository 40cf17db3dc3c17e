// SPDX-License-Identifier: MIT
#include "ui/messages.h"

#include "settings/printable.h"

#include <QDir>
#include <QMessageBox>

// Shows a modal critical box with no parent window, naming the settings file in the platform's own
// path separators along with the reason it failed.
void showSaveFailed(const QString &file, const QString &why)
{
    // Both values go through one multi-argument arg call, so a "%2" that appears inside the file
    // name is left as it is rather than replaced by the reason.
    QMessageBox::critical(nullptr, QStringLiteral("Quorvane"),
                          QStringLiteral("The port settings could not be saved to %1: %2.\n\n"
                                         "The next start will use the settings saved before.")
                              .arg(printable(QDir::toNativeSeparators(file)), printable(why)));
}
