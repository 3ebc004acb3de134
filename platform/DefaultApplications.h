#pragma once

// What the system says about the applications it uses for a few common jobs. It only reports what the
// desktop's settings and files say; which installed application then does the job is the agent's choice.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kovrel {

enum class DefaultApplicationRole { webBrowser, fileManager, terminal, textEditor };

// A program that a setting names, as a file on disk.
struct ProgramFile {
    // The path the setting names, then each file its symbolic links lead to, in order: the last one is the
    // program itself.
    std::vector<std::filesystem::path> chain;
    // The beginning of the program's text when it is a script ("#!" first); none for a compiled program.
    std::optional<std::string> script;

    friend bool operator==(const ProgramFile&, const ProgramFile&) = default;
};

class DefaultApplications {
public:
    virtual ~DefaultApplications() = default;

    // The bundle id of the application the desktop's file associations name for the role; none when they
    // name none.
    virtual std::optional<std::string> defaultApplication(DefaultApplicationRole role) = 0;

    // The programs the system's settings name for the role, the most wanted first; settings that are not
    // there, or name no file, are left out.
    virtual std::vector<ProgramFile> programs(DefaultApplicationRole role) = 0;
};

}  // namespace kovrel
