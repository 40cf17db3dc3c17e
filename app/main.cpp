// SPDX-License-Identifier: MIT
#include "app/startup.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    Program program;
    program.Form_Load();
    return app.exec();
}
