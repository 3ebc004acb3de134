#pragma once

#include <filesystem>
#include <memory>

#include "platform/CredentialStore.h"
#include "platform/FileSystem.h"

namespace kovrel {

// Chooses where paired devices' credentials live, once at start-up: the desktop's Secret Service when
// one answers and has a default collection, else a user-only file in the data directory. A data directory
// that already has that file keeps using it. Without a session bus (no DBUS_SESSION_BUS_ADDRESS and no
// $XDG_RUNTIME_DIR/bus) the Secret Service is not even asked, so that no bus is ever started for it.
class CredentialStoreFactory {
public:
    // `fileSystem` must outlive the returned store.
    static std::unique_ptr<CredentialStore> make(FileSystem& fileSystem,
                                                 const std::filesystem::path& dataDirectory);
};

}  // namespace kovrel
