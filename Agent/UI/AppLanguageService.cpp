/*
 * Keeps the chosen language as a one-element list under a single settings key. It quits for a
 * relaunch only after the restart is arranged, and logs the failure otherwise.
 */
#include "Agent/UI/AppLanguageService.h"

#include "Agent/Core/Loggers.h"

namespace kovrel {

AppLanguageService::AppLanguageService(UserDefaults& defaults, Relaunching& relaunching, Logger& logger)
    : defaults_(defaults), relaunching_(relaunching), logger_(logger) {}

std::optional<std::string> AppLanguageService::selected() {
    auto codes = defaults_.stringList(languagesKey);
    // A missing key and an empty list both mean no choice.
    if (!codes || codes->empty()) return std::nullopt;
    return std::move(codes->front());
}

void AppLanguageService::select(std::optional<std::string> code) {
    if (code) {
        defaults_.setStringList(languagesKey, {*code});
    } else {
        defaults_.remove(languagesKey);
    }
}

void AppLanguageService::relaunch() {
    if (const auto failure = relaunching_.arrangeRelaunch()) {
        writeLog(logger_, LogTexts::relaunchFailed, *failure);
        return;
    }
    relaunching_.quit();
}

}  // namespace kovrel
