#pragma once

#include <filesystem>
#include <optional>

namespace kovrel {

// The desktop's modal file panel, opened for choosing one application's desktop entry.
class ApplicationFileChoosing {
public:
    virtual ~ApplicationFileChoosing() = default;

    // Shows the panel on the folder of installed applications, limited to desktop entries and a single
    // choice, and returns when the user closes it (events keep being handled meanwhile). The chosen file
    // as the panel names it, without resolving links; none when the user cancelled.
    virtual std::optional<std::filesystem::path> chooseApplicationFile() = 0;
};

}  // namespace kovrel
