#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/CredentialStore.h"

namespace kovrel {

// Credentials in the desktop's keyring through the Secret Service (libsecret): one item per (account,
// role) under the schema "app.kovrel.Agent" with the attributes "account" and "role", stored in the
// default collection. Calls are synchronous D-Bus round trips on the calling thread; a locked
// collection may make the keyring ask the user to unlock it.
class SecretServiceCredentialStore : public CredentialStore {
public:
    static constexpr const char* agentSchemaName = "app.kovrel.Agent";

    // Tests pass a schema of their own, so that they never see or touch the agent's items.
    explicit SecretServiceCredentialStore(std::string schemaName = agentSchemaName);
    ~SecretServiceCredentialStore() override;
    SecretServiceCredentialStore(const SecretServiceCredentialStore&) = delete;
    SecretServiceCredentialStore& operator=(const SecretServiceCredentialStore&) = delete;

    // None when a Secret Service answers on the session bus and has a default collection to store
    // into; otherwise the reason.
    static std::optional<std::string> unavailableReason();

    Expected<std::optional<std::string>, CredentialError> read(std::string_view account,
                                                               std::string_view role) override;
    CredentialStatus write(std::string_view account, std::string_view role, std::string_view secret) override;
    CredentialStatus remove(std::string_view account, std::string_view role) override;
    Expected<std::vector<std::string>, CredentialError> accounts() override;

private:
    struct Schema;
    std::string schemaName_;
    std::unique_ptr<Schema> schema_;
};

}  // namespace kovrel
