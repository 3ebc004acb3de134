#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/UserDefaults.h"

namespace kovrel {

// Settings in memory. Tests may store any of the value kinds a settings file can hold under any key, so
// that a reader meets values of the wrong type.
class SimUserDefaults : public UserDefaults {
public:
    using Value = std::variant<bool, std::string, std::vector<std::string>, long long>;

    std::optional<std::vector<std::string>> stringList(std::string_view key) override {
        const auto found = values.find(std::string(key));
        if (found == values.end()) return std::nullopt;
        if (const auto* list = std::get_if<std::vector<std::string>>(&found->second)) return *list;
        if (const auto* text = std::get_if<std::string>(&found->second))
            return std::vector<std::string>{*text};
        return std::nullopt;
    }
    bool boolValue(std::string_view key) override {
        const auto found = values.find(std::string(key));
        if (found == values.end()) return false;
        if (const auto* flag = std::get_if<bool>(&found->second)) return *flag;
        if (const auto* text = std::get_if<std::string>(&found->second)) return *text == "true";
        return false;
    }
    void setBool(std::string_view key, bool value) override { values[std::string(key)] = value; }
    void setStringList(std::string_view key, const std::vector<std::string>& value) override {
        values[std::string(key)] = value;
    }
    void remove(std::string_view key) override { values.erase(std::string(key)); }

    std::map<std::string, Value, std::less<>> values;
};

}  // namespace kovrel
