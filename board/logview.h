// SPDX-License-Identifier: MIT
#pragma once

#include <QPlainTextEdit>
#include <QStringList>
#include <QTimer>

namespace board
{

// The board window's log: the newest lines, read-only, in a fixed font.
// Lines are gathered and shown in batches, so that a line at full rate does
// not cost a redraw per byte.
class LogView : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit LogView(QWidget *parent = nullptr);

    void add(const QString &line);

    static constexpr int kLines = 500;
    static constexpr int kBatchMs = 50;

signals:
    // A batch has just been shown.
    void shown();

private:
    void showPending();

    QStringList m_pending;
    QTimer m_batch;
};

} // namespace board
