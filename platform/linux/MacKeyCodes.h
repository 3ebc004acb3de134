#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace kovrel {

// The one table between the Mac virtual key codes that profiles store and the XKB key names of a PC
// keyboard. Names stand for key positions ("AC01" is the first key of the home row), so the mapping holds
// whatever layout the user has selected; the X keycode behind a name is the keymap's business. Keys that
// differ between ANSI and ISO boards follow the USB usage the Mac reports for them (ISO section is the key
// left of Z, grave the key left of 1).
class MacKeyCodes {
public:
    // The XKB name of the key at this Mac key code's position; none for codes with no PC key (fn, codes no
    // Mac keyboard sends).
    static std::optional<std::string_view> xkbName(std::uint16_t macKeyCode);
    // The Mac key code of the key with this canonical XKB name; none for keys a Mac keyboard does not have.
    static std::optional<std::uint16_t> macKeyCode(std::string_view xkbName);
    // The Mac key code of the first position, in key-code order, whose XKB name `isKey` accepts: the way
    // back from a pressed key, asking the keymap about each name (aliases included) as posting does.
    static std::optional<std::uint16_t> macKeyCodeWhere(const std::function<bool(std::string_view xkbName)>& isKey);
};

}  // namespace kovrel
