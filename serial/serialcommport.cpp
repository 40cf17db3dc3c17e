// SPDX-License-Identifier: MIT
#include "serial/serialcommport.h"

#include "serial/portroutines.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <cmath>

#ifndef Q_OS_WIN
#include <asm/termbits.h> // TIOCOUTQ without pulling in termios.h twice
#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace
{

constexpr qint64 kNsPerMs = 1000000;

// Bytes per second on a line of 10-bit characters.
double bytesPerSecond(qint32 bitRate)
{
    return bitRate / 10.0;
}

} // namespace

SerialCommPort::SerialCommPort(PortMap *map, QObject *parent) : CommControl(parent), m_map(map)
{
    m_clock.start();
    m_feedTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_feedTimer, &QTimer::timeout, this, &SerialCommPort::feed);
    connect(&m_port, &QSerialPort::bytesWritten, this, &SerialCommPort::feed);
    connect(&m_port, &QSerialPort::errorOccurred, this, &SerialCommPort::onError);
}

SerialCommPort::~SerialCommPort() = default;

bool SerialCommPort::PortOpen() const
{
    return m_port.isOpen() && !m_lost;
}

void SerialCommPort::setPortOpen(bool open)
{
    if (open) {
        if (!PortOpen())
            this->open();
    } else {
        close();
    }
}

void SerialCommPort::setFrameSize(int bytes)
{
    m_frameSize = std::max(1, bytes);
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

void SerialCommPort::open()
{
    setLastError(CommError::None);
    m_denied = {};
    if (m_port.isOpen()) // a lost device not yet let go of
        m_port.close();
    m_lost = false;

    if (CommPort() < 1) {
        setLastError(CommError::InvalidPort);
        return;
    }
#ifdef Q_OS_WIN
    const QString path = comPortName(CommPort());
#else
    QString path = m_map ? m_map->devicePath(CommPort()) : QString();
    // A number not yet handed out (a first run): look for devices once here;
    // discovery hands numbers out each time it runs anyway.
    if (path.isEmpty() && m_map && !m_mapRefreshed) {
        refreshPortNames();
        path = m_map->devicePath(CommPort());
    }
    if (path.isEmpty()) {
        setLastError(CommError::InvalidPort);
        return;
    }
    // Lock files are named after the node, so open the node itself, not a
    // by-id link to it, or another program's lock would go unseen.
    const QString node = QFileInfo(path).canonicalFilePath();
    if (!node.isEmpty())
        path = node;
    if (!precheckDevice(path))
        return;
#endif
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
    m_capacity = std::max<qsizetype>(OutBufferSize, m_frameSize);
    // A newly opened port gives queued output as long as SetPortTimeouts would.
    m_timeouts = portTimeoutsFor(rate);
    m_queue.clear();
    m_queuedAt.clear();
    m_overflowReported = false;
    m_lastFeed = nowNs();
    m_credit = m_frameSize;
}

#ifndef Q_OS_WIN
bool SerialCommPort::precheckDevice(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st {
    };
    if (::stat(native.constData(), &st) != 0 || !S_ISCHR(st.st_mode)) {
        // A regular file, a folder or a missing node is no port: never open it.
        setLastError(CommError::InvalidPort);
        return false;
    }
    const int fd = ::open(native.constData(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == EACCES || errno == EPERM) {
            setLastError(CommError::NoPermission);
            const group *g = ::getgrgid(st.st_gid);
            m_denied = {path, g ? QString::fromLocal8Bit(g->gr_name) : QString::number(st.st_gid)};
        } else if (errno == EBUSY) {
            setLastError(CommError::PortAlreadyOpen); // held with TIOCEXCL
        } else {
            setLastError(CommError::InvalidPort);
        }
        return false;
    }
    // /dev/null and friends are character devices too, but not terminals.
    const bool terminal = ::isatty(fd) == 1;
    ::close(fd);
    if (!terminal) {
        setLastError(CommError::InvalidPort);
        return false;
    }
    return true;
}
#endif

void SerialCommPort::close()
{
    m_feedTimer.stop();
    if (m_port.isOpen()) {
        if (!m_lost) {
            drain(handOverDeadline());
#ifndef Q_OS_WIN
            // Whatever the device did not take by now would hold close() for
            // the driver's closing wait (30 s by default): drop it.
            int pending = 0;
            if (::ioctl(m_port.handle(), TIOCOUTQ, &pending) == 0 && pending > 0)
                ::ioctl(m_port.handle(), TCFLSH, TCOFLUSH);
#endif
        }
        m_port.close();
    }
    m_lost = false;
    m_queue.clear();
    m_queuedAt.clear();
}

void SerialCommPort::flushForExit()
{
    if (PortOpen())
        drain(handOverDeadline());
}

qint64 SerialCommPort::handOverDeadline() const
{
    // What is queued may take as long as one write of all of it would.
    const qint64 limitMs = qint64(m_timeouts.WriteTotalTimeoutMultiplier) * queuedBytes() +
                           m_timeouts.WriteTotalTimeoutConstant;
    return nowNs() + limitMs * kNsPerMs;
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
    const qint64 now = nowNs();
    const qsizetype excess = m_queue.size() + bytes.size() - m_capacity;
    if (excess > 0) {
        // The newest command matters most to a servo: make room by dropping the oldest.
        removeFrontFrames(std::min((excess + m_frameSize - 1) / m_frameSize, completeFrames()));
        if (!m_overflowReported) {
            m_overflowReported = true;
            raiseCommEvent(CommEventCode::TxFull);
        }
    }
    m_queue.append(bytes);
    m_queuedAt.insert(m_queuedAt.end(), bytes.size(), now);
    if (m_queue.size() >= m_frameSize)
        feed();
}

void SerialCommPort::removeFrontFrames(qsizetype frames)
{
    const qsizetype bytes = frames * m_frameSize;
    m_queue.remove(0, bytes);
    m_queuedAt.erase(m_queuedAt.begin(), m_queuedAt.begin() + bytes);
}

void SerialCommPort::expireStale(qint64 now)
{
    // Output that waited longer than the write time-out is given up, but the
    // newest complete command always stays: it is where the servo should end up.
    const qint64 limit = (qint64(m_timeouts.WriteTotalTimeoutMultiplier) * m_frameSize +
                          m_timeouts.WriteTotalTimeoutConstant) *
                         kNsPerMs;
    qsizetype stale = 0;
    const qsizetype frames = completeFrames();
    while (stale + 1 < frames && now - m_queuedAt[stale * m_frameSize] > limit)
        ++stale;
    if (stale > 0) {
        removeFrontFrames(stale);
        raiseCommEvent(CommEventCode::WriteTimeout);
    }
}

void SerialCommPort::feed()
{
    if (!PortOpen()) {
        m_feedTimer.stop();
        return;
    }
    const qint64 now = nowNs();
    expireStale(now);
    const double rate = bytesPerSecond(m_bitRate);
    // Let a short burst through at once (10 ms of line time, at least one
    // command); beyond that, bytes go at the line rate.
    const double burst = std::max<double>(m_frameSize, rate / 100.0);
    m_credit = std::min(burst, m_credit + double(now - m_lastFeed) * rate / 1e9);
    m_lastFeed = now;

    bool deviceReady = m_port.bytesToWrite() == 0;
#ifndef Q_OS_WIN
    int inKernel = 0;
    if (deviceReady && ::ioctl(m_port.handle(), TIOCOUTQ, &inKernel) == 0)
        deviceReady = inKernel <= burst;
#endif
    const qsizetype affordable = static_cast<qsizetype>(m_credit / m_frameSize);
    const qsizetype frames = std::min(completeFrames(), affordable);
    if (deviceReady && frames > 0) {
        const qsizetype bytes = frames * m_frameSize;
        m_port.write(m_queue.constData(), bytes);
        removeFrontFrames(frames);
        m_credit -= bytes;
    }
    if (completeFrames() == 0) {
        m_feedTimer.stop();
        if (m_queue.isEmpty())
            m_overflowReported = false;
        return;
    }
    // Come back when the line has room for the next command.
    const double frameMs = m_frameSize * 1000.0 / rate;
    const int interval = std::clamp(static_cast<int>(std::ceil(frameMs)), 1, 20);
    if (!m_feedTimer.isActive() || m_feedTimer.interval() != interval)
        m_feedTimer.start(interval);
}

void SerialCommPort::drain(qint64 deadline)
{
    while (PortOpen()) {
        feed();
        if (completeFrames() == 0 && m_port.bytesToWrite() == 0)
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
#ifndef Q_OS_WIN
    // A real UART still has its short kernel queue to send, and then its FIFO.
    // Wait for both: closing restores the terminal's earlier settings at once,
    // and a rate changed under the last bytes would garble the last command.
    int inKernel = 0;
    while (PortOpen() && nowNs() < deadline && ::ioctl(m_port.handle(), TIOCOUTQ, &inKernel) == 0 &&
           inKernel > 0)
        QThread::usleep(500);
    const qint64 fifoDeadline = nowNs() + qint64(20 * 1e9 / bytesPerSecond(m_bitRate));
    unsigned int lineStatus = 0;
    while (PortOpen() && nowNs() < fifoDeadline &&
           ::ioctl(m_port.handle(), TIOCSERGETLSR, &lineStatus) == 0 &&
           !(lineStatus & TIOCSER_TEMT)) // ptys and some adapters cannot tell: no wait
        QThread::usleep(200);
#endif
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
    m_queuedAt.clear();
    QTimer::singleShot(0, this, [this] {
        if (m_lost && m_port.isOpen())
            m_port.close();
    });
    raiseCommEvent(CommEventCode::DeviceLost);
}

bool SerialCommPort::SetCommTimeouts(intptr_t handle, const COMMTIMEOUTS &timeouts)
{
    if (!PortOpen() || handle != hCommPort())
        return false;
    m_timeouts = timeouts;
    applyReadTimeouts();
    return true;
}

// The write pair is kept here, not in the driver: it bounds how long queued
// output may wait before it is given up (expireStale) and how long closing may
// take to hand it over (close). The read pair maps onto the terminal's own read
// timer: with an interval time-out, VMIN 1 and VTIME the interval (a read ends
// when the line goes quiet that long after a byte); without one, VMIN 0 and
// VTIME the total constant. VTIME counts tenths of a second, so both round up.
void SerialCommPort::applyReadTimeouts()
{
#ifdef Q_OS_WIN
    // The driver's write time-outs stay 0: a write it cut short would drop the
    // tail of Qt's chunk and could split a command.
    COMMTIMEOUTS native = m_timeouts;
    native.WriteTotalTimeoutMultiplier = 0;
    native.WriteTotalTimeoutConstant = 0;
    ::SetCommTimeouts(reinterpret_cast<HANDLE>(m_port.handle()), &native);
#else
    struct termios2 tio {
    };
    if (::ioctl(m_port.handle(), TCGETS2, &tio) != 0)
        return;
    const auto tenths = [](uint32_t ms) {
        return static_cast<cc_t>(std::min<uint32_t>((ms + 99) / 100, 255));
    };
    if (m_timeouts.ReadIntervalTimeout > 0) {
        tio.c_cc[VMIN] = 1;
        tio.c_cc[VTIME] = tenths(m_timeouts.ReadIntervalTimeout);
    } else {
        tio.c_cc[VMIN] = 0;
        tio.c_cc[VTIME] = tenths(m_timeouts.ReadTotalTimeoutConstant);
    }
    ::ioctl(m_port.handle(), TCSETS2, &tio);
#endif
}
