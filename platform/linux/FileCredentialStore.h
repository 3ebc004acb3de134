#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "platform/CredentialStore.h"
#include "platform/FileSystem.h"

namespace kovrel {

// Credentials in a file readable by the user only (mode 0600), for desktops where no Secret Service
// answers. The file is one JSON object: account -> {role -> secret}; every change rewrites it
// atomically. A file that exists but cannot be read or decoded is never overwritten: every operation
// fails with an error naming the file (never quoting its content) until it is repaired or moved away
// (the device store moves it aside at start-up); the store then starts empty.
class FileCredentialStore : public CredentialStore {
public:
    static constexpr const char* fileName = "credentials.json";
    static constexpr FileMode fileMode = 0600;

    FileCredentialStore(FileSystem& fileSystem, std::filesystem::path file);

    Expected<std::optional<std::string>, CredentialError> read(std::string_view account,
                                                               std::string_view role) override;
    CredentialStatus write(std::string_view account, std::string_view role, std::string_view secret) override;
    CredentialStatus remove(std::string_view account, std::string_view role) override;
    Expected<std::vector<std::string>, CredentialError> accounts() override;
    std::optional<std::filesystem::path> file() const override;

private:
    using Items = std::map<std::string, std::map<std::string, std::string>>;

    // The file's items, read once and then kept (this process is the file's only writer).
    Expected<Items*, CredentialError> load();
    CredentialStatus save(const Items& items);

    FileSystem& fileSystem_;
    std::filesystem::path file_;
    std::optional<Items> items_;
};

}  // namespace kovrel
