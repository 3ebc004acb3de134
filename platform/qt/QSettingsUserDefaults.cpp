/*
 * Keeps the agent's settings in an INI file through QSettings. Each setter syncs at once, so the
 * file follows each change, and the readers accept the forms in which the INI format gives values
 * back.
 */
#include "platform/qt/QSettingsUserDefaults.h"

#include <QStandardPaths>
#include <QStringList>
#include <QVariant>

namespace kovrel {

namespace {

QString keyOf(std::string_view key) {
    return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
}

}  // namespace

QSettingsUserDefaults::QSettingsUserDefaults(const QString& filePath)
    : settings_(filePath, QSettings::IniFormat) {
    // Without this, keys missing from the file would be looked up in system-wide and
    // organisation-wide files.
    settings_.setFallbacksEnabled(false);
}

// On Linux GenericConfigLocation is the XDG configuration folder, so this is usually
// ~/.config/Kovrel/Kovrel.conf.
QString QSettingsUserDefaults::standardFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/Kovrel/Kovrel.conf";
}

std::optional<std::vector<std::string>> QSettingsUserDefaults::stringList(std::string_view key) {
    const QVariant value = settings_.value(keyOf(key));
    // A missing key gives none, which callers can tell apart from a stored empty list.
    if (!value.isValid()) return std::nullopt;
    // The INI format writes a one-element list exactly as a single text, so a text reads as that list.
    if (value.typeId() == QMetaType::QString) return std::vector<std::string>{value.toString().toStdString()};
    // Any other stored type, such as a number, gives none rather than a guessed conversion.
    if (value.typeId() != QMetaType::QStringList && value.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    std::vector<std::string> out;
    for (const QVariant& element : value.toList()) {
        // One element that is not text rejects the whole list instead of dropping that element.
        if (element.typeId() != QMetaType::QString) return std::nullopt;
        out.push_back(element.toString().toStdString());
    }
    return out;
}

bool QSettingsUserDefaults::boolValue(std::string_view key) {
    const QVariant value = settings_.value(keyOf(key));
    // Values read back from the INI file come as text, so only an exact lowercase "true" counts; a
    // missing key or any other value gives false.
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    return value.typeId() == QMetaType::QString && value.toString() == QLatin1String("true");
}

void QSettingsUserDefaults::setBool(std::string_view key, bool value) {
    settings_.setValue(keyOf(key), value);
    // Written at once so that another process or a crash sees the change; a failed write is not
    // reported here.
    settings_.sync();
}

void QSettingsUserDefaults::setStringList(std::string_view key, const std::vector<std::string>& value) {
    QStringList list;
    for (const auto& element : value) list.push_back(QString::fromStdString(element));
    settings_.setValue(keyOf(key), list);
    // The list is stored whole, replacing any earlier value for the key.
    settings_.sync();
}

void QSettingsUserDefaults::remove(std::string_view key) {
    settings_.remove(keyOf(key));
    // Removing a key that is not stored changes nothing.
    settings_.sync();
}

}  // namespace kovrel
