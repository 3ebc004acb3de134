#include "Agent/Control/ProfileStore.h"

#include <string>
#include <utility>
#include <vector>

#include "Agent/Core/Loggers.h"
#include "Agent/Core/StoreFileBackup.h"
#include "shared/JsonDocument.h"
#include "shared/JsonRead.h"

namespace kovrel {

namespace {

// Why profiles.json could not be loaded, for the log.
struct LoadError {
    std::string description;
};

Expected<Profile, LoadError> decodeProfile(const std::string& bytes) {
    auto json = JsonDocument::parse(bytes);
    if (!json) return LoadError{json.error().description};
    try {
        auto profile = Profile::fromJson(*json);
        if (!profile) return LoadError{profile.error().description};
        return std::move(profile).value();
    } catch (const Json::exception& error) {
        // The readers check every type before they convert; should one still throw, the file is bad, and
        // the agent must start all the same.
        return LoadError{"JSON error " + std::to_string(error.id)};
    }
}

// The job each of the seed's buttons does, by the application it names.
std::optional<DefaultApplicationRole> seedRole(const std::string& bundleId) {
    if (bundleId == "com.apple.Safari") return DefaultApplicationRole::webBrowser;
    if (bundleId == "com.apple.finder") return DefaultApplicationRole::fileManager;
    if (bundleId == "com.apple.Terminal") return DefaultApplicationRole::terminal;
    if (bundleId == "com.apple.Notes") return DefaultApplicationRole::textEditor;
    return std::nullopt;
}

// The seed's applications are a Mac's, which no other desktop has: each button takes the application that
// does its job here, and a job that nothing here does leaves its cell empty rather than keep a button that
// could only fail. The labels are the applications' own names, as the catalogue gives them.
Profile seedForThisDesktop(AppCataloging& catalog, DefaultApplicationChooser& applications) {
    Profile seed = Profile::seed();
    for (Page& page : seed.pages) {
        std::vector<DeckButton> kept;
        for (DeckButton& button : page.buttons) {
            const auto* app = button.action.get<Action::FocusApp>();
            const auto role = app == nullptr ? std::nullopt : seedRole(app->bundleId);
            const auto id = role ? applications.application(*role) : std::nullopt;
            if (!id || !catalog.appInfo(*id)) continue;
            button.action = Action::focusApp(*id, app->whenFrontmost);
            kept.push_back(std::move(button));
        }
        page.buttons = std::move(kept);
    }
    return seed.applyingAppLabels([&catalog](const std::string& bundleId) -> std::optional<std::string> {
        if (auto info = catalog.appInfo(bundleId)) return info->name;
        return std::nullopt;
    });
}

}  // namespace

ProfileStore::ProfileStore(const std::filesystem::path& dataDirectory, AppCataloging& catalog,
                           DefaultApplicationChooser& applications, FileSystem& files, Logger& logger,
                           const WallClock& wallClock)
    : files_(files), logger_(logger), wallClock_(wallClock), url_(dataDirectory / fileName) {
    load(catalog, applications);
}

void ProfileStore::load(AppCataloging& catalog, DefaultApplicationChooser& applications) {
    auto bytes = files_.read(url_);
    if (!bytes && bytes.error().kind == FileError::Kind::notFound) {
        // A fresh installation: the file is first written by the editor's first save.
        profile_ = seedForThisDesktop(catalog, applications);
        return;
    }

    auto decoded = bytes ? decodeProfile(bytes.value())
                         : Expected<Profile, LoadError>(LoadError{bytes.error().description});
    if (!decoded) {
        writeLog(logger_, LogTexts::profilesUnreadable, decoded.error());
        backupCorruptFile(url_, files_, wallClock_, logger_);
        // When it could not be moved aside, the first save would destroy it: see keepUnreadableFile.
        auto after = files_.read(url_);
        unreadableFileInPlace_ = after || after.error().kind != FileError::Kind::notFound;
        profile_ = seedForThisDesktop(catalog, applications);
        return;
    }

    profile_ = decoded->normalizedToGrid();
    if (profile_ == decoded.value()) return;

    writeLog(logger_, LogTexts::profileMovedToGrid);
    // Keeps the layout as the user left it; a copy from an earlier migration is never replaced.
    (void)files_.copyFile(url_, url_.parent_path() / beforeGridFileName);
    // When this fails the migrated profile is still used, and the next start migrates again.
    (void)save(profile_);
}

Profile ProfileStore::profile() const {
    return profile_;
}

Subscription ProfileStore::observe(Observer observer) {
    return observers_.observe(std::move(observer));
}

FileStatus ProfileStore::save(const Profile& profile) {
    if (auto status = keepUnreadableFile(); !status) return status;
    if (auto status = files_.createDirectories(url_.parent_path()); !status) return status;

    std::string text;
    try {
        text = profile.toJson().dump(2, ' ', false, Json::error_handler_t::strict);
    } catch (const Json::exception& error) {
        return FileError{FileError::Kind::other, std::string("encoding the profile failed: ") + error.what()};
    }
    // Json objects keep their members sorted by key at every depth.
    return files_.writeAtomic(url_, text);
}

FileStatus ProfileStore::keepUnreadableFile() {
    if (!unreadableFileInPlace_) return std::monostate{};
    backupCorruptFile(url_, files_, wallClock_, logger_);
    auto after = files_.read(url_);
    if (!after && after.error().kind == FileError::Kind::notFound) {
        unreadableFileInPlace_ = false;
        return std::monostate{};
    }
    return FileError{
        FileError::Kind::other,
        "profiles.json could not be read and could not be moved aside; it is kept rather than overwritten"};
}

FileStatus ProfileStore::update(Profile profile) {
    if (auto status = save(profile); !status) return status;
    profile_ = std::move(profile);
    observers_.notify();
    return std::monostate{};
}

}  // namespace kovrel
