#include "platform/linux/CredentialStoreFactory.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "platform/linux/FileCredentialStore.h"
#include "platform/linux/SecretServiceCredentialStore.h"

namespace kovrel {

namespace {

// Whether a session bus can be reached without starting one. With neither an address nor the per-user
// bus socket, libsecret (through GIO) would autolaunch a bus and a keyring daemon under X11, and both would
// outlive the agent.
bool sessionBusKnown() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && *address != '\0') return true;
    const char* runtimeDirectory = std::getenv("XDG_RUNTIME_DIR");
    if (runtimeDirectory == nullptr || *runtimeDirectory == '\0') return false;
    struct stat status {};
    const std::string socket = std::string(runtimeDirectory) + "/bus";
    return ::stat(socket.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

}  // namespace

std::unique_ptr<CredentialStore> CredentialStoreFactory::make(FileSystem& fileSystem,
                                                              const std::filesystem::path& dataDirectory) {
    const std::filesystem::path file = dataDirectory / FileCredentialStore::fileName;
    // Once credentials live in the file they stay there: switching to a Secret Service that appeared later
    // would leave every device paired meanwhile without its token.
    const auto existing = fileSystem.read(file);
    if (existing.ok() || existing.error().kind != FileError::Kind::notFound) {
        return std::make_unique<FileCredentialStore>(fileSystem, file);
    }
    if (sessionBusKnown() && !SecretServiceCredentialStore::unavailableReason()) {
        return std::make_unique<SecretServiceCredentialStore>();
    }
    return std::make_unique<FileCredentialStore>(fileSystem, file);
}

}  // namespace kovrel
