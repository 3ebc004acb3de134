#pragma once

#include <QSettings>
#include <QString>

#include "platform/UserDefaults.h"

namespace kovrel {

// The agent's settings in its own INI file. Nothing is read from system-wide fallbacks, so only what
// the agent stored counts.
class QSettingsUserDefaults : public UserDefaults {
public:
    explicit QSettingsUserDefaults(const QString& filePath);

    // The settings file of the agent: `<config home>/Kovrel/Kovrel.conf`.
    static QString standardFilePath();

    std::optional<std::vector<std::string>> stringList(std::string_view key) override;
    bool boolValue(std::string_view key) override;
    void setBool(std::string_view key, bool value) override;
    void setStringList(std::string_view key, const std::vector<std::string>& value) override;
    void remove(std::string_view key) override;

private:
    QSettings settings_;
};

}  // namespace kovrel
