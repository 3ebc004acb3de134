#pragma once

#include <optional>
#include <string>

#include "Agent/UI/AppPicking.h"
#include "platform/ApplicationCatalog.h"
#include "platform/ApplicationFileChoosing.h"

namespace kovrel {

// Asks the file panel for a desktop entry and accepts it only as one of the installed applications the
// catalogue knows: an entry outside the applications folders, a hidden one, one shadowed by another
// file of the same id, or one that is not an application could never be started by its id.
class AppPickerService : public AppPicking {
public:
    // Both must outlive the service.
    AppPickerService(ApplicationFileChoosing& panel, ApplicationCatalog& catalog) : panel_(panel), catalog_(catalog) {}

    std::optional<std::string> pickApp() override;

private:
    ApplicationFileChoosing& panel_;
    ApplicationCatalog& catalog_;
};

}  // namespace kovrel
