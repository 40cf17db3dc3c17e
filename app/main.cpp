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
    // Every window, the dialogs too, takes its icon from the application. A
    // window shows a small one (menus and launchers take the installed icons);
    // with its size given, the image is decoded only when a window asks for it.
    QIcon icon;
    icon.addFile(QStringLiteral(":/quorvane-48.png"), QSize(48, 48));
    QApplication::setWindowIcon(icon);
    // Lets the desktop match the windows to the menu entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(QUORVANE_APP_ID));
    Program program;
    program.Form_Load();
    return app.exec();
}
