#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kovrel {

// The Mac event-flag bits of the modifiers: the flag word of a posted key event.
namespace KeyEventFlags {
inline constexpr std::uint64_t control = 0x40000;
inline constexpr std::uint64_t option = 0x80000;
inline constexpr std::uint64_t shift = 0x20000;
inline constexpr std::uint64_t command = 0x100000;
inline constexpr std::uint64_t function = 0x800000;
inline constexpr std::uint64_t numericPad = 0x200000;
}  // namespace KeyEventFlags

// Where synthetic key events enter the desktop's input stream. Speaks the profile's vocabulary: key codes
// are the Mac virtual key codes stored in profiles, and the flag word holds the bits of KeyEventFlags. The
// backend translates both into what its desktop understands.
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
