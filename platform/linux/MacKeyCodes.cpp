#include "platform/linux/MacKeyCodes.h"

#include <algorithm>
#include <array>

namespace kovrel {
namespace {

struct KeyPosition {
    std::uint16_t mac;
    std::string_view xkb;
};

// Ordered by Mac key code.
constexpr std::array<KeyPosition, 119> keyPositions{{
    {0x00, "AC01"},  // A
    {0x01, "AC02"},  // S
    {0x02, "AC03"},  // D
    {0x03, "AC04"},  // F
    {0x04, "AC06"},  // H
    {0x05, "AC05"},  // G
    {0x06, "AB01"},  // Z
    {0x07, "AB02"},  // X
    {0x08, "AB03"},  // C
    {0x09, "AB04"},  // V
    {0x0A, "LSGT"},  // ISO section
    {0x0B, "AB05"},  // B
    {0x0C, "AD01"},  // Q
    {0x0D, "AD02"},  // W
    {0x0E, "AD03"},  // E
    {0x0F, "AD04"},  // R
    {0x10, "AD06"},  // Y
    {0x11, "AD05"},  // T
    {0x12, "AE01"},  // 1
    {0x13, "AE02"},  // 2
    {0x14, "AE03"},  // 3
    {0x15, "AE04"},  // 4
    {0x16, "AE06"},  // 6
    {0x17, "AE05"},  // 5
    {0x18, "AE12"},  // =
    {0x19, "AE09"},  // 9
    {0x1A, "AE07"},  // 7
    {0x1B, "AE11"},  // -
    {0x1C, "AE08"},  // 8
    {0x1D, "AE10"},  // 0
    {0x1E, "AD12"},  // ]
    {0x1F, "AD09"},  // O
    {0x20, "AD07"},  // U
    {0x21, "AD11"},  // [
    {0x22, "AD08"},  // I
    {0x23, "AD10"},  // P
    {0x24, "RTRN"},  // Return
    {0x25, "AC09"},  // L
    {0x26, "AC07"},  // J
    {0x27, "AC11"},  // '
    {0x28, "AC08"},  // K
    {0x29, "AC10"},  // ;
    {0x2A, "BKSL"},  // backslash
    {0x2B, "AB08"},  // ,
    {0x2C, "AB10"},  // /
    {0x2D, "AB06"},  // N
    {0x2E, "AB07"},  // M
    {0x2F, "AB09"},  // .
    {0x30, "TAB"},   // Tab
    {0x31, "SPCE"},  // Space
    {0x32, "TLDE"},  // `
    {0x33, "BKSP"},  // Delete (backspace)
    {0x35, "ESC"},   // Escape
    {0x36, "RWIN"},  // right command
    {0x37, "LWIN"},  // command
    {0x38, "LFSH"},  // shift
    {0x39, "CAPS"},  // caps lock
    {0x3A, "LALT"},  // option
    {0x3B, "LCTL"},  // control
    {0x3C, "RTSH"},  // right shift
    {0x3D, "RALT"},  // right option
    {0x3E, "RCTL"},  // right control
    {0x40, "FK17"},  // F17
    {0x41, "KPDL"},  // keypad .
    {0x43, "KPMU"},  // keypad *
    {0x45, "KPAD"},  // keypad +
    {0x47, "NMLK"},  // keypad clear
    {0x48, "VOL+"},  // volume up
    {0x49, "VOL-"},  // volume down
    {0x4A, "MUTE"},  // mute
    {0x4B, "KPDV"},  // keypad /
    {0x4C, "KPEN"},  // keypad enter
    {0x4E, "KPSU"},  // keypad -
    {0x4F, "FK18"},  // F18
    {0x50, "FK19"},  // F19
    {0x51, "KPEQ"},  // keypad =
    {0x52, "KP0"},   // keypad 0
    {0x53, "KP1"},   // keypad 1
    {0x54, "KP2"},   // keypad 2
    {0x55, "KP3"},   // keypad 3
    {0x56, "KP4"},   // keypad 4
    {0x57, "KP5"},   // keypad 5
    {0x58, "KP6"},   // keypad 6
    {0x59, "KP7"},   // keypad 7
    {0x5A, "FK20"},  // F20
    {0x5B, "KP8"},   // keypad 8
    {0x5C, "KP9"},   // keypad 9
    {0x5D, "AE13"},  // JIS yen
    {0x5E, "AB11"},  // JIS underscore
    {0x5F, "KPCO"},  // JIS keypad comma
    {0x60, "FK05"},  // F5
    {0x61, "FK06"},  // F6
    {0x62, "FK07"},  // F7
    {0x63, "FK03"},  // F3
    {0x64, "FK08"},  // F8
    {0x65, "FK09"},  // F9
    {0x66, "HJCV"},  // JIS eisu (the USB usage LANG2)
    {0x67, "FK11"},  // F11
    {0x68, "HNGL"},  // JIS kana (the USB usage LANG1)
    {0x69, "FK13"},  // F13
    {0x6A, "FK16"},  // F16
    {0x6B, "FK14"},  // F14
    {0x6D, "FK10"},  // F10
    {0x6E, "COMP"},  // contextual menu
    {0x6F, "FK12"},  // F12
    {0x71, "FK15"},  // F15
    {0x72, "INS"},   // Help, where PC boards have Insert
    {0x73, "HOME"},  // Home
    {0x74, "PGUP"},  // Page up
    {0x75, "DELE"},  // forward delete
    {0x76, "FK04"},  // F4
    {0x77, "END"},   // End
    {0x78, "FK02"},  // F2
    {0x79, "PGDN"},  // Page down
    {0x7A, "FK01"},  // F1
    {0x7B, "LEFT"},  // left arrow
    {0x7C, "RGHT"},  // right arrow
    {0x7D, "DOWN"},  // down arrow
    {0x7E, "UP"},    // up arrow
}};

static_assert(std::ranges::is_sorted(keyPositions, {}, &KeyPosition::mac));

}  // namespace

std::optional<std::string_view> MacKeyCodes::xkbName(std::uint16_t macKeyCode) {
    const auto found = std::ranges::lower_bound(keyPositions, macKeyCode, {}, &KeyPosition::mac);
    if (found == keyPositions.end() || found->mac != macKeyCode) return std::nullopt;
    return found->xkb;
}

std::optional<std::uint16_t> MacKeyCodes::macKeyCode(std::string_view xkbName) {
    const auto found = std::ranges::find(keyPositions, xkbName, &KeyPosition::xkb);
    if (found == keyPositions.end()) return std::nullopt;
    return found->mac;
}

std::optional<std::uint16_t> MacKeyCodes::macKeyCodeWhere(const std::function<bool(std::string_view)>& isKey) {
    for (const auto& position : keyPositions) {
        if (isKey(position.xkb)) return position.mac;
    }
    return std::nullopt;
}

}  // namespace kovrel
