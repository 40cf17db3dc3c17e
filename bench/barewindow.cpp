// SPDX-License-Identifier: MIT
// The yardstick for start-up: a Qt window of the main window's size with
// nothing in it, started the way the program is.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("bare"));
    window.resize(369, 420);
    window.show();
    return app.exec();
}
