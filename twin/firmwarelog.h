// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QString>

namespace board
{

class FirmwareBoard;

// --log with --firmware: the image, the line's settings, one line each time
// a servo's measured pulse changes width, and the clock when it falls
// behind, on standard output; at the end, how the clock kept up.
class FirmwareLog : public QObject
{
    Q_OBJECT
public:
    explicit FirmwareLog(FirmwareBoard &board);
    ~FirmwareLog() override;

private:
    FirmwareBoard &m_board;
    QString m_saidMismatch;
};

} // namespace board
