// SPDX-License-Identifier: MIT
#include "serial/commcontrol.h"

bool CommControl::setCommPort(int16_t n)
{
    if (PortOpen()) {
        m_lastError = CommError::NumberWhileOpen;
        return false;
    }
    m_commPort = n;
    return true;
}

qint32 CommControl::settingsBitRate() const
{
    bool ok = false;
    const qint32 rate = m_settings.section(QLatin1Char(','), 0, 0).trimmed().toInt(&ok);
    return ok ? rate : 0;
}

void CommControl::raiseCommEvent(CommEventCode code)
{
    m_commEvent = code;
    emit OnComm();
}
