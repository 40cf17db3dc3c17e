// SPDX-License-Identifier: MIT
#include "board/logview.h"

#include <QFontDatabase>

namespace board
{

LogView::LogView(QWidget *parent) : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setMaximumBlockCount(kLines);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setMinimumHeight(fontMetrics().lineSpacing() * 9);
    m_batch.setSingleShot(true);
    m_batch.setInterval(kBatchMs);
    connect(&m_batch, &QTimer::timeout, this, &LogView::showPending);
}

void LogView::add(const QString &line)
{
    m_pending << line;
    if (m_pending.size() > kLines)
        m_pending.remove(0, m_pending.size() - kLines);
    if (!m_batch.isActive())
        m_batch.start();
}

void LogView::showPending()
{
    appendPlainText(m_pending.join(QLatin1Char('\n')));
    m_pending.clear();
    emit shown();
}

} // namespace board
