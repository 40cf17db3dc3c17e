// SPDX-License-Identifier: MIT
#include "settings/printable.h"

#include <QStringDecoder>

namespace
{

QString escaped(unsigned value)
{
    return QStringLiteral("\\x%1").arg(value, 2, 16, QLatin1Char('0'));
}

} // namespace

QString printable(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // Every control character (C0, DEL, C1) is a single UTF-16 unit.
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7f && u < 0xa0))
            out += escaped(u);
        else
            out += c;
    }
    return out;
}

QString printable(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(bytes);
    if (!utf8.hasError())
        return printable(text);
    // Not UTF-8: plain ASCII as it is, every other byte as its number.
    QString out;
    for (const char b : bytes) {
        const auto u = static_cast<unsigned char>(b);
        if (u >= 0x20 && u < 0x7f)
            out += QLatin1Char(b);
        else
            out += escaped(u);
    }
    return out;
}
