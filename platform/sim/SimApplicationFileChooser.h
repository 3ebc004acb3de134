#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "platform/ApplicationFileChoosing.h"

namespace kovrel {

// A file panel whose answer the test sets beforehand; it remembers the folders it was last offered.
class SimApplicationFileChooser : public ApplicationFileChoosing {
public:
    std::optional<std::filesystem::path> chooseApplicationFile(
        const std::vector<std::filesystem::path>& folders) override {
        ++shown;
        offeredFolders = folders;
        if (whileShown) whileShown();
        return answer;
    }

    // What the user chooses; none: the user cancels.
    std::optional<std::filesystem::path> answer;
    // Runs while the panel is up, as events handled during the modal panel would.
    std::function<void()> whileShown;
    int shown = 0;
    std::vector<std::filesystem::path> offeredFolders;
};

}  // namespace kovrel
