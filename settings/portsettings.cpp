// SPDX-License-Identifier: MIT
#include "settings/portsettings.h"

#include "settings/settingskeys.h"

#include <QFileInfo>

#include <limits>
#include <optional>

namespace
{

constexpr int16_t kDefaultPortNumber = 1;
constexpr int32_t kLowestBitRate = 300;
constexpr int32_t kLowBitRateCorrection = 9600;

// An optionally signed decimal integer that fits T; anything else counts as absent.
template <typename T> std::optional<T> storedInteger(const QSettings &store, QLatin1StringView key)
{
    const QVariant value = store.value(QString(key));
    if (!value.isValid())
        return std::nullopt;
    const QString text = value.toString().trimmed();
    bool ok = false;
    const qlonglong n = text.toLongLong(&ok, 10);
    if (!ok || n < std::numeric_limits<T>::min() || n > std::numeric_limits<T>::max())
        return std::nullopt;
    return static_cast<T>(n);
}

bool writeToStore(QSettings &store, int32_t BitRate, int16_t PortNumber, QString *why)
{
    store.setValue(QString(keys::kStartupBitRate), QString::number(BitRate));
    store.setValue(QString(keys::kStartupPortNumber), QString::number(PortNumber));
    store.sync();
    if (store.status() == QSettings::NoError)
        return true;
    // A file that was malformed when read keeps its FormatError, although
    // Qt has just rewritten it in good form: judge by what is there now.
    if (store.status() == QSettings::FormatError) {
        const QSettings written(store.fileName(), store.format());
        if (written.status() == QSettings::NoError &&
            written.value(QString(keys::kStartupBitRate)).toString() == QString::number(BitRate) &&
            written.value(QString(keys::kStartupPortNumber)).toString() ==
                QString::number(PortNumber))
            return true;
    }
    if (why) {
        const QFileInfo file(store.fileName());
        if (file.isDir())
            *why = QStringLiteral("a folder stands where the file should be");
        else if (file.exists() && !file.isWritable())
            *why = QStringLiteral("the file is read-only");
        else if (!QFileInfo(file.absolutePath()).isWritable())
            *why = QStringLiteral("its folder cannot be written");
        else if (store.status() == QSettings::FormatError)
            *why = QStringLiteral("the file is not a valid settings file");
        else
            *why = QStringLiteral("the file could not be written");
    }
    return false;
}

} // namespace

StoredPort readPortSettings(const QSettings &store)
{
    StoredPort port;
    port.BitRate = storedInteger<int32_t>(store, keys::kStartupBitRate).value_or(kDefaultBitRate);
    port.PortNumber =
        storedInteger<int16_t>(store, keys::kStartupPortNumber).value_or(kDefaultPortNumber);
    if (port.BitRate < kLowestBitRate)
        port.BitRate = kLowBitRateCorrection;
    if (port.PortNumber < 1)
        port.PortNumber = 1;
    return port;
}

bool writePortSettings(UserStore &store, StoredPort port, QString *why)
{
    bool saved = false;
    const bool held = store.exclusive(
        [&] {
            // Judged again: the user may have put something else there since start-up.
            QString refusal = store.refusal();
            if (refusal.isEmpty())
                refusal = UserStore::refusalFor(store.fileName());
            if (refusal.isEmpty())
                saved = writeToStore(store.settings(), port.BitRate, port.PortNumber, why);
            else if (why)
                *why = refusal;
        },
        why);
    return held && saved;
}
