#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace kovrel {

// The desktop's modal file panel, opened for choosing one application's desktop entry.
class ApplicationFileChoosing {
public:
    virtual ~ApplicationFileChoosing() = default;

    // Shows the panel on the first of these folders that exists, with all of them at hand, limited to
    // desktop entries and a single choice, and returns when the user closes it (events keep being handled
    // meanwhile). The chosen file as the panel names it, links not resolved; none when the user cancelled.
    virtual std::optional<std::filesystem::path> chooseApplicationFile(
        const std::vector<std::filesystem::path>& folders) = 0;
};

}  // namespace kovrel
