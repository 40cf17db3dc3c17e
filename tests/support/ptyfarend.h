// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

// The far end of a serial line: a fresh pseudo-terminal whose slave the
// program opens as its port. A reader thread takes bytes off the master at the
// line rate the program set on the slave (10 bit times a byte), as a UART at
// the other end would, and timestamps each one.
class PtyFarEnd
{
public:
    using Clock = std::chrono::steady_clock;
    struct Byte {
        uint8_t value;
        Clock::time_point at;
    };
    struct Pair {
        uint8_t channel;
        uint8_t position;
        bool operator==(const Pair &o) const
        {
            return channel == o.channel && position == o.position;
        }
    };
    struct LineSettings {
        uint32_t speed = 0; // bits per second, custom rates included
        int dataBits = 0;
        bool parity = false;
        bool twoStopBits = false;
        bool rtsCts = false;
        bool xonXoff = false;
        bool outputProcessing = false;
        int vmin = -1; // the terminal's read timer, where the read time-outs land
        int vtime = -1;
    };

    PtyFarEnd();
    ~PtyFarEnd();
    PtyFarEnd(const PtyFarEnd &) = delete;
    PtyFarEnd &operator=(const PtyFarEnd &) = delete;

    bool ok() const { return m_master >= 0; }
    QString path() const { return m_path; }

    // The slave's settings as the program left them (read with TCGETS2, since
    // the old interface shows custom rates as 0).
    LineSettings lineSettings() const;

    // Stop and resume reading: a far end that reads slowly or not at all.
    void pause() { m_paused = true; }
    void resume() { m_paused = false; }
    // Bytes from the far end towards the program, as a board that talks back.
    bool send(const QByteArray &bytes);
    // Closes the master: the slave's writes fail, as when an adapter is pulled out.
    void hangUp();

    std::vector<Byte> bytes() const;
    QByteArray data() const;
    // The stream split into (channel, position) pairs; *wholePairs false when
    // a byte is left over or a channel byte is out of range.
    std::vector<Pair> pairs(bool *wholePairs = nullptr) const;
    // Waits until no byte has arrived for quietMs, or until timeoutMs has passed.
    // Runs the Qt event loop meanwhile, so the port under test keeps sending.
    void waitQuiet(int quietMs, int timeoutMs) const;
    void clear();

private:
    void run();

    int m_master = -1;
    int m_slave = -1;
    QString m_path;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_paused{false};
    mutable std::mutex m_mutex;
    std::vector<Byte> m_bytes;
    std::thread m_reader;
};
