#pragma once

#include <optional>
#include <vector>

#include "Agent/Control/BrightnessServicing.h"

namespace kovrel {

// Keeps every call; answers at once with what the test set, or leaves the completions to the test.
class FakeBrightness : public BrightnessServicing {
public:
    void level(LevelCompletion completion) override {
        ++levelCalls;
        if (deferred) {
            pendingLevels.push_back(std::move(completion));
        } else {
            completion(levelAnswer);
        }
    }
    void setLevel(double level, SetCompletion completion) override {
        setLevels.push_back(level);
        completion(setAnswer);
    }

    bool deferred = false;
    Expected<double, ServiceError> levelAnswer = 0.5;
    std::optional<ServiceError> setAnswer;
    int levelCalls = 0;
    std::vector<double> setLevels;
    std::vector<LevelCompletion> pendingLevels;
};

}  // namespace kovrel
