#pragma once

#include <filesystem>
#include <functional>
#include <vector>

#include "Agent/Control/AppCatalogService.h"
#include "Agent/Control/DefaultApplicationChooser.h"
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

    // Loads the profile. Where it starts from the seed, the seed's web browser, file manager, terminal and
    // text editor are the applications that do those jobs on this desktop, under the names the catalogue
    // gives them; a job that no installed application does leaves its cell empty. Neither the catalogue
    // nor the chooser is kept.
    ProfileStore(const std::filesystem::path& dataDirectory, AppCataloging& catalog,
                 DefaultApplicationChooser& applications, FileSystem& files, Logger& logger,
                 const WallClock& wallClock);

    Profile profile() const override;
    Subscription observe(Observer observer) override;
    FileStatus update(Profile profile) override;

    // Writes the profile to profiles.json (creating the data directory first), pretty-printed with sorted
    // keys, atomically. Does not change the current profile.
    FileStatus save(const Profile& profile);

    const std::filesystem::path& url() const { return url_; }

private:
    void load(AppCataloging& catalog, DefaultApplicationChooser& applications);
    FileStatus keepUnreadableFile();

    FileSystem& files_;
    Logger& logger_;
    const WallClock& wallClock_;
    std::filesystem::path url_;
    Profile profile_;
    ObserverList<> observers_;
    // Set when a file that failed to load could not be moved aside: it must not be overwritten.
    bool unreadableFileInPlace_ = false;
};

}  // namespace kovrel
