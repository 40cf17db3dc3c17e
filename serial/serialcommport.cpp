// SPDX-License-Identifier: MIT
#include "serial/serialcommport.h"

#include "serial/comport.h"
#include "serial/device.h"
#include "serial/timeouts.h"

#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <cmath>

namespace
{
constexpr qint64 kNsPerMs = 1000000;
} // namespace

SerialCommPort::SerialCommPort(PortMap *map, int frameSize, QObject *parent)
    : CommControl(parent), m_map(map), m_frameSize(std::max(1, frameSize))
{
    m_clock.start();
    m_feedTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_feedTimer, &QTimer::timeout, this, &SerialCommPort::feed);
    connect(&m_port, &QSerialPort::bytesWritten, this, &SerialCommPort::feed);
    connect(&m_port, &QSerialPort::errorOccurred, this, &SerialCommPort::onError);
    m_watch.setInterval(1000);
    connect(&m_watch, &QTimer::timeout, this, &SerialCommPort::lookForLostDevice);
}

SerialCommPort::~SerialCommPort() = default;

bool SerialCommPort::PortOpen() const
{
    return m_port.isOpen() && !m_lost;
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
    m_mapRefreshed = true;
    if (m_map)
        m_map->assignNewDevices();
}

QStringList SerialCommPort::describePort(int16_t n) const
{
    if (!m_map)
        return {};
    const SerialDevice device = m_map->deviceFor(n);
    QStringList lines;
    for (const QString &field :
         {device.path, device.description, device.manufacturer, device.serialNumber}) {
        if (!field.isEmpty())
            lines << field;
    }
    return lines;
}

// The device node behind CommPort, or empty when the number names none.
QString SerialCommPort::devicePath()
{
#ifdef Q_OS_WIN
    return com::portName(CommPort());
#else
    if (!m_map)
        return {};
    QString path = m_map->devicePath(CommPort());
    // A number not yet handed out (a first run): look for devices once here;
    // discovery hands numbers out each time it runs anyway.
    if (path.isEmpty() && !m_mapRefreshed) {
        refreshPortNames();
        path = m_map->devicePath(CommPort());
    }
    // A board's link outlives a board that was killed, and its pty number
    // goes to the next program that asks: nothing behind it is ours.
    if (abandonedLink(path))
        return {};
    // Lock files are named after the node, so open the node itself, not a
    // by-id link to it, or another program's lock would go unseen.
    const QString node = QFileInfo(path).canonicalFilePath();
    return node.isEmpty() ? path : node;
#endif
}

void SerialCommPort::open()
{
    setLastError(CommError::None);
    m_denied = {};
    if (m_port.isOpen()) // a lost device not yet let go of
        m_port.close();
    m_lost = false;

    const QString path = CommPort() < 1 ? QString() : devicePath();
    if (path.isEmpty()) {
        setLastError(CommError::InvalidPort);
        return;
    }
    if (const CommError refused = checkDevice(path, &m_denied); refused != CommError::None) {
        setLastError(refused);
        return;
    }
    // The rate is judged after the device: BadSettings says the port is there.
    const qint32 rate = settingsBitRate();
    if (rate <= 0) {
        setLastError(CommError::BadSettings);
        return;
    }
    m_port.setPortName(path);
    m_port.setBaudRate(rate);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(Handshaking == 1   ? QSerialPort::SoftwareControl
                          : Handshaking >= 2 ? QSerialPort::HardwareControl
                                             : QSerialPort::NoFlowControl);
    if (!m_port.open(QIODevice::WriteOnly)) {
        switch (m_port.error()) {
        case QSerialPort::PermissionError:
            // The device is writable by this user (checked above), so a refusal
            // here is another program's lock or exclusive open.
            setLastError(CommError::PortAlreadyOpen);
            break;
        case QSerialPort::UnsupportedOperationError:
            setLastError(CommError::BadSettings);
            break;
        default: // no such node, or a ttyS node without a UART behind it
            setLastError(CommError::InvalidPort);
            break;
        }
        m_port.clearError();
        return;
    }
    m_bitRate = rate;
    // A newly opened port gives queued output as long as SetPortTimeouts would.
    m_timeouts = timing::timeoutsFor(rate);
    m_queue.start(m_frameSize, OutBufferSize, timing::bytesPerSecond(rate), nowNs());
}

void SerialCommPort::close()
{
    m_feedTimer.stop();
    if (m_port.isOpen()) {
        if (!m_lost) {
            drain(handOver());
            // Whatever the device did not take by now would hold close() for
            // the driver's closing wait (30 s by default): drop it.
            if (kernelQueuedBytes(m_port.handle()) > 0)
                discardKernelOutput(m_port.handle());
        }
        m_port.close();
    }
    m_lost = false;
    m_queue.clear();
}

void SerialCommPort::flushForExit()
{
    if (PortOpen())
        drain(handOver());
}

qint64 SerialCommPort::writeTimeoutNs() const
{
    return (qint64(m_timeouts.WriteTotalTimeoutMultiplier) * m_frameSize +
            m_timeouts.WriteTotalTimeoutConstant) *
           kNsPerMs;
}

qint64 SerialCommPort::handOver()
{
    // Hand over no more than the line can carry within one write time-out,
    // the UART's FIFO included: the newest frames. Waiting for all of a full
    // queue would freeze the window for half a minute at 300 bit/s, and most
    // of it would be given up as stale on the way anyway.
    constexpr int kUartFifo = 16;
    const qint64 limit = writeTimeoutNs();
    const double fit =
        limit / 1e9 * timing::bytesPerSecond(m_bitRate) - kUartFifo - m_port.bytesToWrite();
    m_queue.keepNewest(std::max<qsizetype>(1, static_cast<qsizetype>(fit / m_frameSize)));
    return nowNs() + limit;
}

qint64 SerialCommPort::queuedBytes() const
{
    return m_queue.size() + (m_port.isOpen() ? m_port.bytesToWrite() : 0);
}

void SerialCommPort::setOutput(const QByteArray &bytes)
{
    if (!PortOpen()) {
        setLastError(CommError::PortNotOpen);
        return;
    }
    if (m_queue.push(bytes, nowNs()))
        raiseCommEvent(CommEventCode::TxFull);
    if (m_queue.completeFrames() > 0)
        feed();
}

void SerialCommPort::feed()
{
    if (!PortOpen()) {
        m_feedTimer.stop();
        return;
    }
    const qint64 now = nowNs();
    // Output that waited longer than one write of a frame may take is given up.
    if (m_queue.expire(now, writeTimeoutNs()) > 0)
        raiseCommEvent(CommEventCode::WriteTimeout);
    m_queue.refill(now);

    const bool deviceReady =
        m_port.bytesToWrite() == 0 && kernelQueuedBytes(m_port.handle()) <= m_queue.burstBytes();
    if (deviceReady) {
        const QByteArray frames = m_queue.take();
        if (!frames.isEmpty())
            m_port.write(frames);
    }
    if (m_queue.completeFrames() == 0) {
        m_feedTimer.stop();
        return;
    }
    // Come back when the line has room for the next command.
    const double frameMs = m_frameSize * 1000.0 / timing::bytesPerSecond(m_bitRate);
    const int interval = std::clamp(static_cast<int>(std::ceil(frameMs)), 1, 20);
    if (!m_feedTimer.isActive() || m_feedTimer.interval() != interval)
        m_feedTimer.start(interval);
}

void SerialCommPort::drain(qint64 deadline)
{
    while (PortOpen()) {
        feed();
        if (m_queue.completeFrames() == 0 && m_port.bytesToWrite() == 0)
            break;
        const qint64 left = deadline - nowNs();
        if (left <= 0)
            break;
        const int waitMs = static_cast<int>(std::min<qint64>(left / kNsPerMs + 1, 20));
        if (m_port.bytesToWrite() > 0)
            m_port.waitForBytesWritten(waitMs);
        else
            QThread::usleep(std::min<qint64>(left / 1000 + 1, 1000));
    }
    m_feedTimer.stop();
    // A real UART still has its short kernel queue to send, and then its FIFO.
    // Wait for both: closing restores the terminal's earlier settings at once,
    // and a rate changed under the last bytes would garble the last command.
    while (PortOpen() && nowNs() < deadline && kernelQueuedBytes(m_port.handle()) > 0)
        QThread::usleep(500);
    while (PortOpen() && nowNs() < deadline && !transmitterEmpty(m_port.handle()))
        QThread::usleep(200);
}

void SerialCommPort::onError(QSerialPort::SerialPortError error)
{
    if (error != QSerialPort::ResourceError && error != QSerialPort::WriteError)
        return;
    if (!m_port.isOpen() || m_lost)
        return;
    // The device went away (an adapter pulled out). Say so once, stop touching
    // it, and let go of it from the event loop rather than inside Qt's handler.
    m_lost = true;
    m_feedTimer.stop();
    m_queue.clear();
    QTimer::singleShot(0, this, [this] {
        if (m_lost && m_port.isOpen())
            m_port.close();
    });
    raiseCommEvent(CommEventCode::DeviceLost);
    emit deviceLost(CommPort(), m_map ? m_map->devicePath(CommPort()) : m_port.portName());
    m_watch.start();
}

void SerialCommPort::lookForLostDevice()
{
    if (!m_lost) {
        m_watch.stop();
        return;
    }
    // The same entry leading to a live node again: an adapter plugged back in.
    const QString path = devicePath();
    if (path.isEmpty() || checkDevice(path, nullptr) != CommError::None)
        return;
    const COMMTIMEOUTS kept = m_timeouts;
    open();
    if (!PortOpen())
        return;
    m_watch.stop();
    setTimeouts(kept);
    emit deviceReturned();
}

// The write pair is kept here, not in the driver: it bounds how long queued
// output may wait before it is given up (feed) and how long closing may take
// to hand it over (close). The read pair goes to the terminal's read timer.
bool SerialCommPort::setTimeouts(const COMMTIMEOUTS &timeouts)
{
    if (!PortOpen())
        return false;
    m_timeouts = timeouts;
    applyReadTimeouts(m_port.handle(), m_timeouts);
    return true;
}
