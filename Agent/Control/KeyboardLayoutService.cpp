#include "Agent/Control/KeyboardLayoutService.h"

#include <QString>
#include <unordered_map>

namespace kovrel {

std::optional<std::string> KeyboardLayoutService::specialKeyLabel(std::uint16_t keyCode) {
    // Built once; a function-local static is initialised safely even if two threads race.
    static const std::unordered_map<std::uint16_t, std::string> table{
        {36, "\u21A9"},  {48, "\u21E5"},  {49, "Space"}, {51, "\u232B"},  {53, "\u238B"}, {117, "\u2326"},
        {76, "\u2324"},  {123, "\u2190"}, {124, "\u2192"}, {125, "\u2193"}, {126, "\u2191"}, {115, "Home"},
        {119, "End"},    {116, "PgUp"},   {121, "PgDn"},  {122, "F1"},     {120, "F2"},    {99, "F3"},
        {118, "F4"},     {96, "F5"},      {97, "F6"},     {98, "F7"},      {100, "F8"},    {101, "F9"},
        {109, "F10"},    {103, "F11"},    {111, "F12"},   {105, "F13"},    {107, "F14"},   {113, "F15"},
    };
    const auto found = table.find(keyCode);
    if (found == table.end()) return std::nullopt;
    return found->second;
}

std::string KeyboardLayoutService::label(std::uint16_t keyCode) {
    if (auto special = specialKeyLabel(keyCode)) return *special;
    if (auto text = character(keyCode, false)) {
        // Full Unicode upper-casing, the same in every locale ("ß" becomes "SS").
        return QString::fromStdString(*text).toUpper().toStdString();
    }
    return "#" + std::to_string(keyCode);
}

std::optional<std::string> KeyboardLayoutService::character(std::uint16_t keyCode, bool shift) {
    if (specialKeyLabel(keyCode)) return std::nullopt;
    std::optional<std::string> text = layout_.translate(keyCode, shift);
    if (!text || text->empty()) return std::nullopt;
    // A key that types only white space (or a line break) has nothing to show; the text itself is
    // returned as it came.
    if (QString::fromStdString(*text).trimmed().isEmpty()) return std::nullopt;
    return text;
}

bool KeyboardLayoutService::isASCIICapable() {
    return layout_.currentSourceIsASCIICapable().value_or(true);
}

}  // namespace kovrel
