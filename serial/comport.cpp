// SPDX-License-Identifier: MIT
#include "serial/comport.h"

namespace com
{

QString portName(int n)
{
    return QStringLiteral("COM") + QString::number(n);
}

int portNumber(const QString &name)
{
    return name.mid(3).toInt();
}

} // namespace com
