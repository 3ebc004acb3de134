#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/CredentialStore.h"

namespace kovrel {

// Which operation of CredentialStore a test makes fail.
enum class CredentialOperation { read, write, remove, accounts };

// An in-memory credential store with failures injected per operation (for every account and role, or
// for one account only).
class SimCredentialStore : public CredentialStore {
public:
    Expected<std::optional<std::string>, CredentialError> read(std::string_view account,
                                                               std::string_view role) override;
    CredentialStatus write(std::string_view account, std::string_view role, std::string_view secret) override;
    CredentialStatus remove(std::string_view account, std::string_view role) override;
    Expected<std::vector<std::string>, CredentialError> accounts() override;

    // From now on, `operation` fails (for `account` only, when given) and changes nothing.
    void failOn(CredentialOperation operation, std::optional<std::string> account = std::nullopt,
                std::string description = "simulated credential store failure");
    void clearFailures() { failures_.clear(); }

    // Every item, keyed by (account, role).
    const std::map<std::pair<std::string, std::string>, std::string>& items() const { return items_; }
    std::optional<std::string> item(std::string_view account, std::string_view role) const;
    void putItem(std::string account, std::string role, std::string secret);
    // How many write and remove calls succeeded.
    std::size_t changeCount() const { return changeCount_; }

private:
    std::optional<CredentialError> injected(CredentialOperation operation, std::string_view account) const;

    std::map<std::pair<std::string, std::string>, std::string> items_;
    std::map<std::pair<CredentialOperation, std::optional<std::string>>, std::string> failures_;
    std::size_t changeCount_ = 0;
};

}  // namespace kovrel
