#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Agent/UI/AppPicking.h"
#include "platform/ApplicationCatalog.h"
#include "platform/ApplicationFileChoosing.h"

namespace kovrel {

// Asks the file panel for a desktop entry and answers with the id that the entry's place in the
// applications folders gives it, but only when the catalogue has an installed application of that id:
// an entry outside those folders, one hidden by the user, or one that is not an application could never
// be started by its id. A file shadowed by the user's own copy of the same entry gives the id, which
// starts that copy.
class AppPickerService : public AppPicking {
public:
    // Both must outlive the service.
    AppPickerService(ApplicationFileChoosing& panel, ApplicationCatalog& catalog) : panel_(panel), catalog_(catalog) {}

    std::optional<std::string> pickApp() override;

    // The folders of desktop entries, most important first: the user's own, then the system's, read from
    // the XDG environment on every call; relative entries are ignored.
    static std::vector<std::filesystem::path> applicationFolders();
    // The desktop-file id of the entry at this path (its path below the first of the folders that holds
    // it, "/" turned into "-", without ".desktop"); none outside them or for other files.
    static std::optional<std::string> desktopId(const std::filesystem::path& file,
                                                const std::vector<std::filesystem::path>& folders);

private:
    ApplicationFileChoosing& panel_;
    ApplicationCatalog& catalog_;
};

}  // namespace kovrel
