#pragma once

#include <filesystem>
#include <functional>
#include <vector>

#include "Agent/Control/AppCatalogService.h"
#include "platform/DefaultApplications.h"
#include "platform/FileSystem.h"
#include "platform/Logger.h"
#include "platform/ObserverList.h"
#include "platform/WallClock.h"
#include "shared/Profile.h"

namespace kovrel {

class ProfileProviding {
public:
    using Observer = std::function<void()>;

    virtual ~ProfileProviding() = default;
    virtual Profile profile() const = 0;
    // Called after every successful update, also when the new profile equals the old one.
    virtual Subscription observe(Observer observer) = 0;
};

class ProfileEditing : public ProfileProviding {
public:
    // Saves the profile, then makes it current and calls the observers. On failure returns the error,
    // and the current profile, the file and the observers are left alone.
    virtual FileStatus update(Profile profile) = 0;
};

// The one deck profile the agent serves, kept in profiles.json in the data directory.
//
// Loading never fails: a missing file gives the seed profile, a file that cannot be read or decoded is
// moved aside and the seed used instead, and a profile of an older layout is moved onto the 2 by 4 grid
// (keeping the file as it was in profiles.before-grid.json). profiles.json is first written by the first
// successful update, never just for having started.
class ProfileStore : public ProfileEditing {
public:
    static constexpr const char* fileName = "profiles.json";
    static constexpr const char* beforeGridFileName = "profiles.before-grid.json";

    // Loads the profile. The catalogue names the seed's applications; it is not kept. Where the desktop's
    // default applications are given, the seed's web browser, file manager, terminal and text editor are
    // the desktop's own (each that it names); they must outlive the store.
    ProfileStore(const std::filesystem::path& dataDirectory, AppCataloging& catalog, FileSystem& files,
                 Logger& logger, const WallClock& wallClock, DefaultApplications* defaults = nullptr);

    Profile profile() const override;
    Subscription observe(Observer observer) override;
    FileStatus update(Profile profile) override;

    // Writes the profile to profiles.json (creating the data directory first), pretty-printed with sorted
    // keys, atomically. Does not change the current profile.
    FileStatus save(const Profile& profile);

    const std::filesystem::path& url() const { return url_; }

private:
    void load(AppCataloging& catalog);
    FileStatus keepUnreadableFile();

    FileSystem& files_;
    Logger& logger_;
    const WallClock& wallClock_;
    DefaultApplications* defaults_;
    std::filesystem::path url_;
    Profile profile_;
    ObserverList<> observers_;
    // Set when a file that failed to load could not be moved aside: it must not be overwritten.
    bool unreadableFileInPlace_ = false;
};

}  // namespace kovrel
