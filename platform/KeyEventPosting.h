#pragma once

#include <cstddef>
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
    // posted; delivery is not confirmed. A key-up lets go of the keys that the latest key-down of the same
    // key code and flags pressed, even when the desktop's keymap has changed (or cannot be read) since.
    virtual bool post(std::uint16_t keyCode, std::uint64_t flags, bool down,
                      const std::optional<std::string>& text) = 0;

    // Whether each event of a press was made.
    struct PressPosted {
        bool down = false;
        bool up = false;
    };
    // Posts the key-down and at once the key-up event of one press, each as `post` would, and on the same
    // key even if the keymap changes meanwhile; a backend may send both together. When the down was not
    // made, nothing was posted.
    virtual PressPosted postPress(std::uint16_t keyCode, std::uint64_t flags,
                                  const std::optional<std::string>& text) {
        if (!post(keyCode, flags, true, text)) return {};
        return {true, post(keyCode, flags, false, text)};
    }

    // Lets go of every key that the desktop's synthetic keyboard still holds down from before (a poster
    // that ended without letting go: a crash, a kill). Keys held on a real keyboard are not touched. The
    // number of keys let go.
    virtual std::size_t releaseKeysLeftDown() { return 0; }
};

}  // namespace kovrel
