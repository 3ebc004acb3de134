#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kovrel {

// The agent's own settings: only what the agent stored itself, never values inherited from elsewhere.
class UserDefaults {
public:
    virtual ~UserDefaults() = default;

    // The list stored under `key`; none when the key is absent or holds something that is not a list of
    // texts. A single text stored where a list was written reads as a list of that one text, because some
    // settings formats cannot tell the two apart.
    virtual std::optional<std::vector<std::string>> stringList(std::string_view key) = 0;
    // False when the key is absent or does not read as true.
    virtual bool boolValue(std::string_view key) = 0;

    virtual void setBool(std::string_view key, bool value) = 0;
    virtual void setStringList(std::string_view key, const std::vector<std::string>& value) = 0;
    virtual void remove(std::string_view key) = 0;
};

}  // namespace kovrel
