#include "platform/linux/X11KeyboardLayout.h"

#include <xkbcommon/xkbcommon.h>

#include <array>
#include <bitset>
#include <utility>

#include "platform/linux/MacKeyCodes.h"
#include "platform/linux/X11Connection.h"
#include "platform/linux/X11Keymap.h"
#include "platform/linux/X11KeymapCache.h"
#include "platform/linux/XkbDeadKeys.h"

namespace kovrel {
namespace {

bool typesASCII(xkb_keymap* keymap, xkb_layout_index_t layout) {
    struct Letters {
        xkb_keymap* keymap;
        xkb_layout_index_t layout;
        std::bitset<26> found;
    } letters{keymap, layout, {}};
    xkb_keymap_key_for_each(
        keymap,
        [](xkb_keymap* map, xkb_keycode_t key, void* data) {
            auto& letters = *static_cast<Letters*>(data);
            if (letters.layout >= xkb_keymap_num_layouts_for_key(map, key)) return;
            for (xkb_level_index_t level = 0; level < 2; ++level) {
                const xkb_keysym_t* syms = nullptr;
                const int count = xkb_keymap_key_get_syms_by_level(map, key, letters.layout, level, &syms);
                for (int i = 0; i < count; ++i) {
                    const std::uint32_t character = xkb_keysym_to_utf32(syms[i]);
                    if (character >= 'a' && character <= 'z') letters.found.set(character - 'a');
                }
            }
        },
        &letters);
    return letters.found.all();
}

// UTF-16 code units of a UTF-8 text: one per character, two for those beyond the basic plane (lead bytes
// 0xF0 and up).
std::size_t utf16Length(const std::string& text) {
    std::size_t units = 0;
    for (const char byte : text) {
        const auto value = static_cast<unsigned char>(byte);
        if ((value & 0xC0) != 0x80) units += value >= 0xF0 ? 2 : 1;
    }
    return units;
}

constexpr std::size_t maxUtf16Units = 4;

}  // namespace

X11KeyboardLayout::X11KeyboardLayout(std::shared_ptr<X11Connection> connection)
    : keymaps_(std::make_unique<X11KeymapCache>(std::move(connection))) {}

X11KeyboardLayout::~X11KeyboardLayout() = default;

bool X11KeyboardLayout::layoutTypesASCII(const std::shared_ptr<const X11Keymap>& keymap, std::uint32_t layout) {
    if (keymap != asciiOf_) {
        asciiOf_ = keymap;
        asciiLayouts_.clear();
    }
    const auto known = asciiLayouts_.find(layout);
    if (known != asciiLayouts_.end()) return known->second;
    return asciiLayouts_[layout] = typesASCII(keymap->keymap(), layout);
}

std::optional<bool> X11KeyboardLayout::currentSourceIsASCIICapable() {
    const auto keymap = keymaps_->current();
    const auto current = keymaps_->currentLayout();
    if (!keymap || !current) return std::nullopt;
    return layoutTypesASCII(keymap, *current);
}

std::optional<std::string> X11KeyboardLayout::translate(std::uint16_t keyCode, bool shift) {
    const auto name = MacKeyCodes::xkbName(keyCode);
    if (!name) return std::nullopt;
    const auto keymap = keymaps_->current();
    const auto current = keymaps_->currentLayout();
    if (!keymap || !current) return std::nullopt;
    xkb_keymap* map = keymap->keymap();

    std::optional<xkb_layout_index_t> layout;
    if (layoutTypesASCII(keymap, *current)) {
        layout = *current;
    } else {
        for (xkb_layout_index_t index = 0; index < xkb_keymap_num_layouts(map) && !layout; ++index) {
            if (layoutTypesASCII(keymap, index)) layout = index;
        }
    }
    const auto key = keymap->keycode(*name);
    if (!layout || !key) return std::nullopt;

    // A state of its own, so that nothing of the user's (Caps Lock, a pending dead key) shows in the label.
    xkb_state* state = xkb_state_new(map);
    if (state == nullptr) return std::nullopt;
    xkb_mod_mask_t pressed = 0;
    if (const xkb_mod_index_t shiftIndex = xkb_keymap_mod_get_index(map, XKB_MOD_NAME_SHIFT);
        shift && shiftIndex != XKB_MOD_INVALID)
        pressed |= xkb_mod_mask_t{1} << shiftIndex;
    xkb_mod_mask_t locked = 0;
    if (const xkb_mod_index_t numIndex = xkb_keymap_mod_get_index(map, XKB_MOD_NAME_NUM);
        numIndex != XKB_MOD_INVALID)
        locked |= xkb_mod_mask_t{1} << numIndex;
    xkb_state_update_mask(state, pressed, 0, locked, 0, 0, *layout);
    std::array<char, 64> buffer{};
    const int length = xkb_state_key_get_utf8(state, *key, buffer.data(), buffer.size());
    const xkb_keysym_t keysym = xkb_state_key_get_one_sym(state, *key);
    xkb_state_unref(state);
    if (length == 0) return XkbDeadKeys::spacingCharacter(keysym);
    if (length < 0 || static_cast<std::size_t>(length) >= buffer.size()) return std::nullopt;
    std::string text(buffer.data(), static_cast<std::size_t>(length));
    if (utf16Length(text) > maxUtf16Units) return std::nullopt;
    return text;
}

}  // namespace kovrel
