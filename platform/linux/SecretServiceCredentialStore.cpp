/*
 * Stores, reads, deletes and lists secrets in the Secret Service through libsecret's synchronous
 * calls, each item keyed by an account and a role under a schema named at construction. takeError
 * turns every failure into a CredentialError and frees the GError. read, write and remove use the
 * schema held in schema_, while unavailableReason and accounts open the service themselves. Views
 * are copied into std::string first, because libsecret needs NUL-terminated text and a string_view
 * need not end in one.
 */
#include "platform/linux/SecretServiceCredentialStore.h"

// No Qt header before this: GLib uses identifiers that Qt defines as macros ("signals").
#include <libsecret/secret.h>

#include <cstring>
#include <set>

namespace kovrel {

namespace {

// The attribute names shared by the schema, every lookup and accounts(); a name spelt differently
// in one place would match nothing.
constexpr const char* accountAttribute = "account";
constexpr const char* roleAttribute = "role";

// Takes ownership of a GError and turns it into a CredentialError. The Secret Service's messages name
// the failure, never the secret.
CredentialError takeError(GError* error, std::string_view operation) {
    // E.g. operation "read" with message "No such object" gives "Secret Service read: No such
    // object"; a null error, or one without a message, gives "Secret Service read: unknown error".
    std::string description = "Secret Service " + std::string(operation) + ": ";
    description += error != nullptr && error->message != nullptr ? error->message : "unknown error";
    if (error != nullptr) {
        g_error_free(error);
    }
    return CredentialError{description};
}

}  // namespace

// Defined here so that the header needs no libsecret type; held through a pointer, so its address
// stays the same for every call.
struct SecretServiceCredentialStore::Schema {
    SecretSchema value{};
};

SecretServiceCredentialStore::SecretServiceCredentialStore(std::string schemaName)
    : schemaName_(std::move(schemaName)), schema_(std::make_unique<Schema>()) {
    // libsecret keeps only the pointer: the name lives in schemaName_ as long as the schema.
    schema_->value.name = schemaName_.c_str();
    // SECRET_SCHEMA_NONE stores the schema name with each item and matches on it, so lookups see
    // only items of this schema.
    schema_->value.flags = SECRET_SCHEMA_NONE;
    // attributes[2] stays zeroed from value{}, which ends libsecret's attribute list after these
    // two.
    schema_->value.attributes[0].name = accountAttribute;
    schema_->value.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    schema_->value.attributes[1].name = roleAttribute;
    schema_->value.attributes[1].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
}

SecretServiceCredentialStore::~SecretServiceCredentialStore() = default;

std::optional<std::string> SecretServiceCredentialStore::unavailableReason() {
    GError* error = nullptr;
    // SECRET_SERVICE_NONE connects without loading collections or opening a session; connecting is
    // all this check needs.
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (service == nullptr) {
        return takeError(error, "connect").description;
    }
    SecretCollection* collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                    SECRET_COLLECTION_NONE, nullptr, &error);
    // Released before the checks below, so that no return path keeps the service.
    g_object_unref(service);
    if (error != nullptr) {
        return takeError(error, "default collection").description;
    }
    // No error but no collection means the default alias names no collection.
    if (collection == nullptr) {
        return std::string("Secret Service: no default collection");
    }
    g_object_unref(collection);
    return std::nullopt;
}

Expected<std::optional<std::string>, CredentialError> SecretServiceCredentialStore::read(
    std::string_view account, std::string_view role) {
    const std::string accountText(account);
    const std::string roleText(role);
    GError* error = nullptr;
    // The trailing nullptr ends the variadic list of attribute name and value pairs.
    gchar* secret =
        secret_password_lookup_sync(&schema_->value, nullptr, &error, accountAttribute, accountText.c_str(),
                                    roleAttribute, roleText.c_str(), nullptr);
    if (error != nullptr) {
        if (secret != nullptr) {
            secret_password_free(secret);
        }
        return takeError(error, "read");
    }
    // No matching item is an empty optional, not an error.
    if (secret == nullptr) {
        return std::optional<std::string>{};
    }
    std::optional<std::string> result(std::in_place, secret);
    // Wipes the copy that libsecret handed out before freeing it.
    secret_password_free(secret);
    return result;
}

CredentialStatus SecretServiceCredentialStore::write(std::string_view account, std::string_view role,
                                                     std::string_view secret) {
    const std::string accountText(account);
    const std::string roleText(role);
    const std::string secretText(secret);
    // The label is only what a keyring viewer shows: a fixed prefix, the role and the account.
    // Items are found by their attributes alone.
    const std::string label = "Kovrel " + roleText + " " + accountText;
    GError* error = nullptr;
    // Replaces an existing item with the same attributes.
    const gboolean stored = secret_password_store_sync(
        &schema_->value, SECRET_COLLECTION_DEFAULT, label.c_str(), secretText.c_str(), nullptr, &error,
        accountAttribute, accountText.c_str(), roleAttribute, roleText.c_str(), nullptr);
    // A false result and a set error both count as failure; without a GError the description ends
    // in "unknown error".
    if (!stored || error != nullptr) {
        return takeError(error, "write");
    }
    return std::monostate{};
}

CredentialStatus SecretServiceCredentialStore::remove(std::string_view account, std::string_view role) {
    const std::string accountText(account);
    const std::string roleText(role);
    GError* error = nullptr;
    // False without an error means there was nothing to delete.
    secret_password_clear_sync(&schema_->value, nullptr, &error, accountAttribute, accountText.c_str(),
                               roleAttribute, roleText.c_str(), nullptr);
    // Only a GError is a failure, so removing an item that does not exist succeeds.
    if (error != nullptr) {
        return takeError(error, "remove");
    }
    return std::monostate{};
}

Expected<std::vector<std::string>, CredentialError> SecretServiceCredentialStore::accounts() {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (service == nullptr) {
        return takeError(error, "list");
    }
    // No attributes but the schema's name: every item of this schema, locked or not (attributes are
    // readable without unlocking). secret_password_search_sync would do the same but leaks in
    // libsecret 0.20.
    GHashTable* noAttributes = g_hash_table_new(g_str_hash, g_str_equal);
    GList* items = secret_service_search_sync(service, &schema_->value, noAttributes, SECRET_SEARCH_ALL,
                                              nullptr, &error);
    g_hash_table_unref(noAttributes);
    g_object_unref(service);
    if (error != nullptr) {
        g_list_free_full(items, g_object_unref);
        return takeError(error, "list");
    }
    // A set drops accounts repeated across roles and sorts the rest: items for "alice" with roles
    // "pair" and "token" give one "alice".
    std::set<std::string> names;
    for (GList* item = items; item != nullptr; item = item->next) {
        GHashTable* attributes = secret_item_get_attributes(SECRET_ITEM(item->data));
        // An item without attributes cannot name an account and is passed over.
        if (attributes == nullptr) {
            continue;
        }
        const auto* account = static_cast<const gchar*>(g_hash_table_lookup(attributes, accountAttribute));
        if (account != nullptr) {
            names.insert(account);
        }
        // secret_item_get_attributes hands out a new reference, released here.
        g_hash_table_unref(attributes);
    }
    g_list_free_full(items, g_object_unref);
    return std::vector<std::string>(names.begin(), names.end());
}

}  // namespace kovrel
