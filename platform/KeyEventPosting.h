#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kovrel {

// Where synthetic key events enter the desktop's input stream. Speaks the profile's vocabulary: key codes
// are the Mac virtual key codes stored in profiles, and the flag word holds the Mac event-flag bits of
// the modifiers (control 0x40000, option 0x80000, shift 0x20000, command 0x100000, function 0x800000,
// numeric pad 0x200000). The backend translates both into what its desktop understands.
class KeyEventPosting {
public:
    virtual ~KeyEventPosting() = default;

    // Posts one key event that carries exactly these flags: modifiers held by other presses or by the
    // user do not carry over. `text`, when given, is the character (UTF-8) the event stands for, used by
    // desktops that deliver shortcuts by character. False when no event could be made (a key code the
    // desktop has no key for, no display): nothing was posted then. An event that was made counts as
    // posted; delivery is not confirmed.
    virtual bool post(std::uint16_t keyCode, std::uint64_t flags, bool down,
                      const std::optional<std::string>& text) = 0;
};

}  // namespace kovrel
