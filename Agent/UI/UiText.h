#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace kovrel {

// The shown text for a user-interface key: its translation for the language the agent runs in, or the
// key itself when there is none. Keys are the Korean texts.
std::string uiText(const char* key);

// uiText(key) with its placeholders replaced in order by `arguments`: "%@" takes a text, "%lld" an
// integer already written as text. Arguments are inserted as they are, never read as placeholders.
std::string uiText(const char* key, std::initializer_list<std::string_view> arguments);

}  // namespace kovrel
