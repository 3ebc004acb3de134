#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "Agent/Core/PairedDevice.h"
#include "Agent/Core/TokenValidating.h"
#include "platform/CredentialStore.h"
#include "platform/FileSystem.h"
#include "platform/Logger.h"
#include "platform/WallClock.h"
#include "shared/Expected.h"
#include "shared/Uuid.h"

namespace kovrel {

// Why DeviceStore::save failed: the description of the failing file or credential-store operation, unchanged.
struct DeviceStoreError {
    std::string description;

    friend bool operator==(const DeviceStoreError&, const DeviceStoreError&) = default;
};

using DeviceStoreStatus = Expected<std::monostate, DeviceStoreError>;

// The paired phones, for the life of the process. The list (id, name, pairing date) is kept in
// "devices.json" in the data directory; each device's token and secret are kept in the credential store
// under the device id (roles "token" and "device-secret"), never in the file.
//
// The store has no add or remove of its own: the pairing service changes the list with setDevices and
// then calls save. A failed save leaves the list in memory as it was set; the file keeps its previous
// content. Main thread only.
class DeviceStore : public TokenValidating {
public:
    // Loads `dataDirectory`/devices.json. Never fails: a missing file gives an empty list silently; a file
    // that cannot be read or decoded (one bad entry is enough) is logged, moved aside, and the list starts
    // empty. Entries that still carry "token" and "secret" are moved into the credential store by one save.
    // A credential store kept in a file that cannot be read is logged and its file moved aside (mode 0600);
    // the devices stay listed, without credentials. A credential store that cannot answer is logged once.
    DeviceStore(const std::filesystem::path& dataDirectory, FileSystem& files, CredentialStore& credentials,
                const WallClock& clock, Logger& logger);

    DeviceStore(const DeviceStore&) = delete;
    DeviceStore& operator=(const DeviceStore&) = delete;

    // In stored order; new devices go at the end.
    const std::vector<PairedDevice>& devices() const { return devices_; }
    void setDevices(std::vector<PairedDevice> devices) { devices_ = std::move(devices); }

    // The location of devices.json.
    const std::filesystem::path& url() const { return url_; }

    // Persists the list: creates the folder, writes every listed device's credentials that are missing or
    // different in the credential store, writes devices.json atomically with mode 0600, then deletes the
    // credentials of devices no longer listed (a failure there does not fail the save; the next save
    // retries). Stops at the first failing step and returns its error, after putting back the credential
    // items it had written.
    DeviceStoreStatus save();

    // The id of the device whose token equals `token` byte for byte, the last one in the list when several
    // do; none otherwise. Every device and every byte is visited, so the time taken does not depend on where
    // a presented token first differs. A device without a stored token never matches.
    std::optional<Uuid> deviceIdForToken(std::string_view token) const override;

private:
    void load();
    // Logs why the credential store's file cannot be read and moves it aside, owner-only.
    void setCredentialFileAside(const CredentialError& error);

    std::vector<PairedDevice> devices_;
    std::filesystem::path url_;
    FileSystem& files_;
    CredentialStore& credentials_;
    const WallClock& clock_;
    Logger& logger_;
};

}  // namespace kovrel
