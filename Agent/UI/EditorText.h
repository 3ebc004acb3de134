#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kovrel {

// Text rules of the button editor, on UTF-8 text.
namespace EditorText {

// The first `count` user-perceived characters (grapheme clusters), all of the text when it has fewer.
std::string graphemePrefix(std::string_view text, std::size_t count);

// The text without leading and trailing tabs and Unicode space separators (category Zs). Line breaks
// are kept: a label may deliberately start or end with one.
std::string trimmed(std::string_view text);

// Orders names as a file manager does: ignoring case, by the current locale, and runs of digits by their
// numeric value ("App2" before "App10"). Negative, zero or positive like strcmp.
int compareNames(std::string_view a, std::string_view b);

}  // namespace EditorText

}  // namespace kovrel
