#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kovrel {

// Dead keys type nothing by themselves: they mark the next letter. What a key cap shows for one is the
// accent as a character of its own, the spacing form ("´" for the acute accent).
class XkbDeadKeys {
public:
    // The spacing form of the accent of this dead keysym, in UTF-8; none for other keysyms and for
    // accents that have no spacing form.
    static std::optional<std::string> spacingCharacter(std::uint32_t keysym);
};

}  // namespace kovrel
