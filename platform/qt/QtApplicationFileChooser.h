#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "platform/ApplicationFileChoosing.h"

namespace kovrel {

// Qt's modal file dialog, run in a nested event loop on the main thread.
class QtApplicationFileChooser : public ApplicationFileChoosing {
public:
    std::optional<std::filesystem::path> chooseApplicationFile(
        const std::vector<std::filesystem::path>& folders) override;
};

}  // namespace kovrel
