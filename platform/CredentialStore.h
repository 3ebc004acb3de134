#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shared/Expected.h"

namespace kovrel {

// Why the credential store could not do what was asked. Never contains a secret.
struct CredentialError {
    std::string description;

    bool operator==(const CredentialError&) const = default;
};

using CredentialStatus = Expected<std::monostate, CredentialError>;

// The platform's store for secrets: one secret text per (account, role). The device store keeps each
// paired device under account = the device id's upper-case UUID text, with the roles "token" and
// "device-secret" (the role labels of shared/PairingLabels.h). Secrets never reach a log, and error
// descriptions never quote them.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    // The secret, none when there is no such item, or an error when the store cannot answer.
    virtual Expected<std::optional<std::string>, CredentialError> read(std::string_view account,
                                                                       std::string_view role) = 0;

    // Creates the item or replaces its secret.
    virtual CredentialStatus write(std::string_view account, std::string_view role,
                                   std::string_view secret) = 0;

    // Deletes the item; deleting an item that does not exist is success.
    virtual CredentialStatus remove(std::string_view account, std::string_view role) = 0;

    // Every account that holds at least one item, sorted, each once: to find and delete the items of
    // devices that are no longer paired.
    virtual Expected<std::vector<std::string>, CredentialError> accounts() = 0;

    // The one file that holds every item, for a store of the agent's own kept in a file; none for the
    // desktop's store. When that file cannot be read, every operation fails until it is moved away; the
    // store then starts afresh without it.
    virtual std::optional<std::filesystem::path> file() const { return std::nullopt; }
};

}  // namespace kovrel
