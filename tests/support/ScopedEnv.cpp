/*
 * Sets an environment variable on construction and puts back its earlier value, or its absence, on
 * destruction.
 */
#include "tests/support/ScopedEnv.h"

#include <cstdlib>

namespace kovrel {

ScopedEnv::ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    // A variable that was unset at construction leaves old_ empty, so the destructor unsets it
    // again.
    if (const char* old = std::getenv(name)) old_ = old;
    set(value);
}

ScopedEnv::~ScopedEnv() {
    set(old_);
}

void ScopedEnv::set(const std::optional<std::string>& value) {
    if (value) {
        setenv(name_, value->c_str(), 1);
    } else {
        unsetenv(name_);
    }
}

}  // namespace kovrel
