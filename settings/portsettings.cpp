// SPDX-License-Identifier: MIT
#include "settings/portsettings.h"

#include "settings/settingskeys.h"

#include <QFileInfo>

#include <limits>
#include <optional>

std::unique_ptr<QSettings> openUserStore()
{
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       QString(keys::kApplication));
}

namespace
{

constexpr int32_t kDefaultBitRate = 1200;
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

} // namespace

void LoadPortSettings(QSettings &store, PortConfig &config)
{
    config.BitRate = storedInteger<int32_t>(store, keys::kStartupBitRate).value_or(kDefaultBitRate);
    config.PortNumber =
        storedInteger<int16_t>(store, keys::kStartupPortNumber).value_or(kDefaultPortNumber);
    if (config.BitRate < kLowestBitRate)
        config.BitRate = kLowBitRateCorrection;
    if (config.PortNumber < 1)
        config.PortNumber = 1;
}

bool SavePortSettings(QSettings &store, const PortConfig &config, QString *why)
{
    store.setValue(QString(keys::kStartupBitRate), QString::number(config.BitRate));
    store.setValue(QString(keys::kStartupPortNumber), QString::number(config.PortNumber));
    store.sync();
    if (store.status() == QSettings::NoError)
        return true;
    // A file that was malformed when read keeps its FormatError, although
    // Qt has just rewritten it in good form: judge by what is there now.
    if (store.status() == QSettings::FormatError) {
        const QSettings written(store.fileName(), store.format());
        if (written.status() == QSettings::NoError &&
            written.value(QString(keys::kStartupBitRate)).toString() ==
                QString::number(config.BitRate) &&
            written.value(QString(keys::kStartupPortNumber)).toString() ==
                QString::number(config.PortNumber))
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
