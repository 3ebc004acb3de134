#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "platform/ApplicationFileChoosing.h"

namespace kovrel {

// A file panel whose answer the test sets beforehand.
class SimApplicationFileChooser : public ApplicationFileChoosing {
public:
    std::optional<std::filesystem::path> chooseApplicationFile() override {
        ++shown;
        if (whileShown) whileShown();
        return answer;
    }

    // What the user chooses; none: the user cancels.
    std::optional<std::filesystem::path> answer;
    // Runs while the panel is up, as events handled during the modal panel would.
    std::function<void()> whileShown;
    int shown = 0;
};

}  // namespace kovrel
