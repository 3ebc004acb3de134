/*
 * Keeps account, role and secret triples in one JSON file through the FileSystem abstraction.
 * load() reads and checks the file once and caches the map in items_; read, accounts, write and
 * remove all go through it, so a bad file makes each of them fail. write and remove change a copy
 * and pass it to save(), which rewrites the whole file and only then replaces the cache.
 */
#include "platform/linux/FileCredentialStore.h"

#include <nlohmann/json.hpp>

#include "shared/JsonDocument.h"

namespace kovrel {

FileCredentialStore::FileCredentialStore(FileSystem& fileSystem, std::filesystem::path file)
    : fileSystem_(fileSystem), file_(std::move(file)) {}

Expected<FileCredentialStore::Items*, CredentialError> FileCredentialStore::load() {
    // Only a successful load is cached; after a failure each call reads the file again.
    if (items_) {
        return &*items_;
    }
    auto contents = fileSystem_.read(file_);
    if (!contents) {
        // A missing file is an empty store; any other read error fails the call.
        if (contents.error().kind != FileError::Kind::notFound) {
            return CredentialError{"credentials file: " + contents.error().description};
        }
        // The file itself is not created until the first save.
        items_.emplace();
        return &*items_;
    }
    // Parse errors quote the input, which holds secrets: report only that the file is bad.
    const CredentialError invalid{"credentials file " + file_.string() + " is not a valid credentials file"};
    const auto json = JsonDocument::parse(*contents);
    // Only an object of objects of strings is accepted: {"a":{"r":"s"}} loads, {"a":"s"} or
    // {"a":{"r":1}} rejects the whole file.
    if (!json || !json->is_object()) {
        return invalid;
    }
    Items items;
    for (const auto& [account, roles] : json->items()) {
        if (!roles.is_object()) {
            return invalid;
        }
        for (const auto& [role, secret] : roles.items()) {
            if (!secret.is_string()) {
                return invalid;
            }
            items[account][role] = secret.get<std::string>();
        }
    }
    // Assigned only after every entry passed, so a partly bad file leaves no partial cache.
    items_ = std::move(items);
    return &*items_;
}

CredentialStatus FileCredentialStore::save(const Items& items) {
    nlohmann::json json = nlohmann::json::object();
    // An account with no roles writes nothing and is absent after the next load.
    for (const auto& [account, roles] : items) {
        for (const auto& [role, secret] : roles) {
            json[account][role] = secret;
        }
    }
    // The parent folder must exist before writeAtomic can put the file there.
    if (auto created = fileSystem_.createDirectories(file_.parent_path()); !created) {
        return CredentialError{"credentials file: " + created.error().description};
    }
    // Replaced invalid UTF-8 keeps dump() from throwing; the secrets are base64url text anyway.
    const std::string text = json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    if (auto written = fileSystem_.writeAtomic(file_, text, fileMode); !written) {
        return CredentialError{"credentials file: " + written.error().description};
    }
    // The cache follows the file only once the write succeeded, so a failed save leaves both as
    // they were.
    items_ = items;
    return std::monostate{};
}

Expected<std::optional<std::string>, CredentialError> FileCredentialStore::read(std::string_view account,
                                                                                std::string_view role) {
    auto items = load();
    if (!items) {
        return items.error();
    }
    // A missing account or role is an empty optional, not an error.
    auto foundAccount = (*items)->find(std::string(account));
    if (foundAccount == (*items)->end()) {
        return std::optional<std::string>{};
    }
    auto foundRole = foundAccount->second.find(std::string(role));
    if (foundRole == foundAccount->second.end()) {
        return std::optional<std::string>{};
    }
    return std::optional<std::string>{foundRole->second};
}

CredentialStatus FileCredentialStore::write(std::string_view account, std::string_view role,
                                            std::string_view secret) {
    auto items = load();
    if (!items) {
        return items.error();
    }
    // A copy, so a failed save leaves the cached items untouched.
    Items changed = **items;
    changed[std::string(account)][std::string(role)] = std::string(secret);
    return save(changed);
}

CredentialStatus FileCredentialStore::remove(std::string_view account, std::string_view role) {
    auto items = load();
    if (!items) {
        return items.error();
    }
    auto foundAccount = (*items)->find(std::string(account));
    // Removing an absent entry succeeds without rewriting the file.
    if (foundAccount == (*items)->end() || !foundAccount->second.contains(std::string(role))) {
        return std::monostate{};
    }
    Items changed = **items;
    auto& roles = changed[std::string(account)];
    roles.erase(std::string(role));
    // An account left with no roles is dropped rather than saved empty.
    if (roles.empty()) {
        changed.erase(std::string(account));
    }
    return save(changed);
}

std::optional<std::filesystem::path> FileCredentialStore::file() const {
    return file_;
}

Expected<std::vector<std::string>, CredentialError> FileCredentialStore::accounts() {
    auto items = load();
    if (!items) {
        return items.error();
    }
    std::vector<std::string> names;
    // Items is a std::map, so the names come out in ascending order.
    for (const auto& [account, roles] : **items) {
        names.push_back(account);
    }
    return names;
}

}  // namespace kovrel
