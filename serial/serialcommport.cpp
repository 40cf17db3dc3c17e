// SPDX-License-Identifier: MIT
#include "serial/serialcommport.h"

#include "serial/device.h"
#include "serial/portopening.h"

#include <QSocketNotifier>

SerialCommPort::SerialCommPort(PortMap *map, int frameSize, QObject *parent)
    : CommControl(parent), m_lookup(map), m_pacer(m_port, frameSize, [this] { return PortOpen(); }),
      m_drain(m_pacer, m_port, [this] { return PortOpen(); })
{
    connect(&m_pacer, &OutputPacer::commEvent, this,
            [this](CommEventCode code) { raiseCommEvent(code); });
    connect(&m_port, &QSerialPort::errorOccurred, this, &SerialCommPort::onError);
    m_watch.setInterval(UnplugWatch::kLookEvery);
    m_watch.setTimerType(Qt::PreciseTimer); // never early: the watch keeps its own time
    connect(&m_watch, &QTimer::timeout, this, &SerialCommPort::lookForLostDevice);
}

SerialCommPort::~SerialCommPort() = default;

bool SerialCommPort::PortOpen() const
{
    return m_port.isOpen() && !m_unplug.lost();
}

void SerialCommPort::setPortOpen(bool open)
{
    // Whoever opens or closes the port now decides; stop waiting for a lost device.
    m_watch.stop();
    if (open) {
        if (!PortOpen())
            this->open();
    } else {
        close();
    }
}

intptr_t SerialCommPort::hCommPort() const
{
    return PortOpen() ? static_cast<intptr_t>(m_port.handle()) : -1;
}

void SerialCommPort::refreshPortNames()
{
    m_lookup.refreshPortNames();
}

QStringList SerialCommPort::describePort(int16_t n) const
{
    return m_lookup.describePort(n);
}

QString SerialCommPort::whyNotAPort(int16_t n) const
{
    const QString path = m_lookup.entryPath(n, {});
    const QString why = path.isEmpty() ? QString() : notASerialLine(path);
    return why.isEmpty() ? QString() : path + QStringLiteral(" is ") + why;
}

void SerialCommPort::open()
{
    setLastError(CommError::None);
    m_denied = {};
    if (m_port.isOpen()) // a lost device not yet let go of
        release();
    m_unplug.clear();

    const QString path = CommPort() < 1 ? QString() : m_lookup.devicePath(CommPort());
    if (path.isEmpty()) {
        setLastError(CommError::InvalidPort);
        return;
    }
    const qint32 rate = settingsBitRate();
    if (const CommError refused = openDevice(m_port, path, rate, Handshaking, &m_denied);
        refused != CommError::None) {
        setLastError(refused);
        return;
    }
    m_pacer.start(rate, OutBufferSize);
#ifndef Q_OS_WIN
    // Hang-ups and errors show as the descriptor being readable.
    m_hangUp = std::make_unique<QSocketNotifier>(m_port.handle(), QSocketNotifier::Read);
    connect(m_hangUp.get(), &QSocketNotifier::activated, this, &SerialCommPort::onLineActivity);
#endif
}

void SerialCommPort::release()
{
    m_hangUp.reset(); // before the descriptor goes and its number is reused
    m_port.close();
}

void SerialCommPort::close()
{
    m_pacer.stop();
    if (m_port.isOpen()) {
        if (!m_unplug.lost())
            m_drain.beforeClose();
        release();
    }
    m_unplug.clear();
    m_pacer.clear();
}

void SerialCommPort::flushForExit()
{
    if (PortOpen())
        m_drain.flush();
}

qint64 SerialCommPort::queuedBytes() const
{
    return m_pacer.queue().size() + (m_port.isOpen() ? m_port.bytesToWrite() : 0);
}

void SerialCommPort::setOutput(const QByteArray &bytes)
{
    if (!PortOpen()) {
        setLastError(CommError::PortNotOpen);
        return;
    }
    m_pacer.push(bytes);
}

void SerialCommPort::onError(QSerialPort::SerialPortError error)
{
    if (m_unplug.deviceFailed(error, m_port.isOpen(), UnplugWatch::Clock::now()))
        letGoOfLostDevice();
}

void SerialCommPort::onLineActivity()
{
    if (!m_port.isOpen() || !lineGone(m_port.handle()))
        return;
    if (m_unplug.deviceFailed(QSerialPort::ResourceError, true, UnplugWatch::Clock::now())) {
        // Our own notifier, outside QSerialPort's handlers: let go of the
        // device before anyone is told, since telling may take a while (a
        // message box) and the kernel gives a returning adapter its old name
        // only once nobody holds it.
        m_hangUp.release()->deleteLater();
        m_port.close();
        letGoOfLostDevice();
    } else if (m_hangUp)
        m_hangUp->setEnabled(false); // already lost: never spin on a dead descriptor
}

void SerialCommPort::letGoOfLostDevice()
{
    if (m_hangUp)
        m_hangUp->setEnabled(false);
    // The device went away (an adapter pulled out). Say so once, stop touching
    // it, and let go of it from the event loop rather than inside Qt's handler.
    m_pacer.stop();
    m_pacer.clear();
    QTimer::singleShot(0, this, [this] {
        if (m_unplug.lost() && m_port.isOpen())
            release();
    });
    raiseCommEvent(CommEventCode::DeviceLost);
    emit deviceLost(CommPort(), m_lookup.entryPath(CommPort(), m_port.portName()));
    m_watch.start();
}

void SerialCommPort::lookForLostDevice()
{
    switch (m_unplug.next(UnplugWatch::Clock::now())) {
    case UnplugWatch::Next::Stop:
        m_watch.stop();
        return;
    case UnplugWatch::Next::Wait:
        return;
    case UnplugWatch::Next::Look:
        break;
    }
    // The same entry leading to a live node again: an adapter plugged back in.
    const QString path = m_lookup.devicePath(CommPort());
    if (path.isEmpty() || checkDevice(path, nullptr) != CommError::None)
        return;
    const COMMTIMEOUTS kept = m_pacer.timeouts();
    open();
    if (!PortOpen()) {
        m_unplug.stillLost(UnplugWatch::Clock::now());
        return;
    }
    m_watch.stop();
    setTimeouts(kept);
    emit deviceReturned();
}

// The write pair is kept by the pacer, not in the driver: it bounds how long
// queued output may wait before it is given up (feed) and how long closing
// may take to hand it over (close). The read pair goes to the terminal's read
// timer.
bool SerialCommPort::setTimeouts(const COMMTIMEOUTS &timeouts)
{
    if (!PortOpen())
        return false;
    m_pacer.setTimeouts(timeouts);
    applyReadTimeouts(m_port.handle(), timeouts);
    return true;
}
