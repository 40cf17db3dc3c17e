// SPDX-License-Identifier: MIT
#pragma once

#include "board/decoder.h"
#include "board/linesettings.h"
#include "board/ptyreader.h"

#include <QByteArray>
#include <QObject>

namespace board
{

// The board's receive side: the line, checked against the board's own
// settings, decoded into commands. Times are seconds since the board started.
class DecoderBoard : public QObject
{
    Q_OBJECT
public:
    // boardRate 0: the board takes whatever rate the sender set.
    DecoderBoard(int master, uint32_t boardRate, QObject *parent = nullptr);

    const LineSettings &line() const { return m_reader.settings(); }
    bool lineOk() const { return lineMatches(line(), m_boardRate); }
    uint32_t boardRate() const { return m_boardRate; }
    const Decoder &decoder() const { return m_decoder; }

signals:
    void lineChanged();
    // bytes: what went into the command, or what the error cost.
    void command(double at, board::Command command, const QByteArray &bytes);
    void error(double at, board::Fault fault, const QByteArray &bytes);

private:
    void take(const QByteArray &bytes, const LineSettings &line, qint64 lastNs, qint64 byteNs);

    PtyReader m_reader;
    uint32_t m_boardRate;
    Decoder m_decoder;
};

// "position 140 is above 225"
QString faultText(Fault fault, const QByteArray &bytes);

} // namespace board
