#pragma once

#include <optional>
#include <string>

namespace kovrel {

// Sets (or, with none, unsets) an environment variable for the life of the object and puts the old value
// back, so a test can point the XDG folders, the display or the locale at its own.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void set(const std::optional<std::string>& value);

    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace kovrel
