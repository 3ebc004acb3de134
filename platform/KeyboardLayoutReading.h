#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kovrel {

// The keyboard layouts the desktop has selected, read fresh on every call (the user may switch at any
// time). Key codes are the Mac virtual key codes stored in profiles, mapped by key position.
class KeyboardLayoutReading {
public:
    virtual ~KeyboardLayoutReading() = default;

    // Whether the current input source types ASCII; none when there is no current source or it does not
    // say.
    virtual std::optional<bool> currentSourceIsASCIICapable() = 0;

    // What the key shows on the current ASCII-capable layout (the current one when it is, else the first
    // one that is), with or without shift, as UTF-8: at most four UTF-16 code units, no dead-key state
    // carried between calls, and the text untrimmed (it may be white space). None when there is no such
    // layout, the key is not on it, or it produces no text.
    virtual std::optional<std::string> translate(std::uint16_t keyCode, bool shift) = 0;
};

}  // namespace kovrel
