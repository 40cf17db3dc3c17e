// SPDX-License-Identifier: MIT
#include "app/commandline.h"
#include "app/program.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char *argv[])
{
    if (const std::optional<int> status = answerCommandLine(argc, argv))
        return *status;
    QApplication app(argc, argv);
    // Every window, the dialogs too, takes its icon from the application.
    QIcon icon;
    for (int side : {48, 128, 256})
        icon.addFile(QStringLiteral(":/quorvane-%1.png").arg(side));
    QApplication::setWindowIcon(icon);
    // Lets the desktop match the windows to the menu entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(QUORVANE_APP_ID));
    Program program;
    program.Form_Load();
    return app.exec();
}
