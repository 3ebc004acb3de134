#include "Agent/UI/AppPickerService.h"

#include <utility>

namespace kovrel {

std::optional<std::string> AppPickerService::pickApp() {
    const auto chosen = panel_.chooseApplicationFile();
    if (!chosen) return std::nullopt;
    // The catalogue lists only the entries that win for their id, are applications and are not hidden.
    auto entry = catalog_.entryAtPath(*chosen);
    if (!entry || entry->id.empty()) return std::nullopt;
    return std::move(entry->id);
}

}  // namespace kovrel
