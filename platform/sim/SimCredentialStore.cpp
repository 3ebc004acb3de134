/*
 * Secrets are kept in a map keyed by (account, role), and failures in a map keyed by (operation,
 * optional account). Each public operation first asks injected whether a failure applies. If one
 * does, it returns that error and touches neither items_ nor changeCount_. putItem and item read
 * and seed the map directly, with no failures and no counting.
 */
#include "platform/sim/SimCredentialStore.h"

#include <set>

namespace kovrel {

std::optional<CredentialError> SimCredentialStore::injected(CredentialOperation operation,
                                                            std::string_view account) const {
    // The key for every account is checked before the one for this account, so when both are set
    // the wider description wins.
    for (const auto& key : {std::pair{operation, std::optional<std::string>{}},
                            std::pair{operation, std::optional<std::string>{std::string(account)}}}) {
        auto found = failures_.find(key);
        if (found != failures_.end()) {
            return CredentialError{found->second};
        }
    }
    return std::nullopt;
}

Expected<std::optional<std::string>, CredentialError> SimCredentialStore::read(std::string_view account,
                                                                               std::string_view role) {
    if (auto failure = injected(CredentialOperation::read, account)) {
        return *failure;
    }
    // A missing item is a successful read of none, not an error.
    return item(account, role);
}

CredentialStatus SimCredentialStore::write(std::string_view account, std::string_view role,
                                           std::string_view secret) {
    if (auto failure = injected(CredentialOperation::write, account)) {
        return *failure;
    }
    items_[{std::string(account), std::string(role)}] = std::string(secret);
    ++changeCount_;
    return std::monostate{};
}

CredentialStatus SimCredentialStore::remove(std::string_view account, std::string_view role) {
    if (auto failure = injected(CredentialOperation::remove, account)) {
        return *failure;
    }
    items_.erase({std::string(account), std::string(role)});
    // Removing an absent item still succeeds and still counts as a change.
    ++changeCount_;
    return std::monostate{};
}

Expected<std::vector<std::string>, CredentialError> SimCredentialStore::accounts() {
    // The empty account makes only a failure for every account, or one set for the empty account
    // name, apply.
    if (auto failure = injected(CredentialOperation::accounts, {})) {
        return *failure;
    }
    // A set merges accounts that hold several roles and sorts them: items (a,x), (a,y), (b,x) give
    // [a, b].
    std::set<std::string> names;
    for (const auto& [key, secret] : items_) {
        names.insert(key.first);
    }
    return std::vector<std::string>(names.begin(), names.end());
}

void SimCredentialStore::failOn(CredentialOperation operation, std::optional<std::string> account,
                                std::string description) {
    // Setting the same operation and account again replaces the description.
    failures_[{operation, std::move(account)}] = std::move(description);
}

std::optional<std::string> SimCredentialStore::item(std::string_view account, std::string_view role) const {
    auto found = items_.find({std::string(account), std::string(role)});
    if (found == items_.end()) {
        return std::nullopt;
    }
    return found->second;
}

void SimCredentialStore::putItem(std::string account, std::string role, std::string secret) {
    items_[{std::move(account), std::move(role)}] = std::move(secret);
}

}  // namespace kovrel
