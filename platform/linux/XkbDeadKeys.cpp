/*
 * Maps each dead keysym in a fixed table to its spacing accent as a UTF-8 string, and gives none
 * for any other keysym.
 */
#include "platform/linux/XkbDeadKeys.h"

#include <xkbcommon/xkbcommon-keysyms.h>

#include <unordered_map>

namespace kovrel {

std::optional<std::string> XkbDeadKeys::spacingCharacter(std::uint32_t keysym) {
    // Built on the first call and kept for the process; C++ initialises a function-local static
    // once, even when several threads call at the same time.
    static const std::unordered_map<std::uint32_t, std::string> forms{
        {XKB_KEY_dead_grave, "`"},
        {XKB_KEY_dead_acute, "\u00B4"},
        {XKB_KEY_dead_circumflex, "^"},
        {XKB_KEY_dead_tilde, "~"},
        {XKB_KEY_dead_macron, "\u00AF"},
        {XKB_KEY_dead_breve, "\u02D8"},
        {XKB_KEY_dead_abovedot, "\u02D9"},
        {XKB_KEY_dead_diaeresis, "\u00A8"},
        {XKB_KEY_dead_abovering, "\u02DA"},
        {XKB_KEY_dead_doubleacute, "\u02DD"},
        {XKB_KEY_dead_caron, "\u02C7"},
        {XKB_KEY_dead_cedilla, "\u00B8"},
        {XKB_KEY_dead_ogonek, "\u02DB"},
        {XKB_KEY_dead_iota, "\u037A"},
        {XKB_KEY_dead_voiced_sound, "\u309B"},
        {XKB_KEY_dead_semivoiced_sound, "\u309C"},
        {XKB_KEY_dead_psili, "\u1FBF"},
        {XKB_KEY_dead_dasia, "\u1FFE"},
        {XKB_KEY_dead_doublegrave, "\u02F5"},
        {XKB_KEY_dead_belowring, "\u02F3"},
        {XKB_KEY_dead_belowmacron, "\u02CD"},
        {XKB_KEY_dead_belowcircumflex, "\uA788"},
        {XKB_KEY_dead_belowtilde, "\u02F7"},
        {XKB_KEY_dead_currency, "\u00A4"},
        {XKB_KEY_dead_lowline, "_"},
        {XKB_KEY_dead_aboveverticalline, "\u02C8"},
        {XKB_KEY_dead_belowverticalline, "\u02CC"},
    };
    const auto found = forms.find(keysym);
    // Keysyms missing from the table, dead or not, give none rather than an empty string.
    if (found == forms.end()) return std::nullopt;
    return found->second;
}

}  // namespace kovrel
