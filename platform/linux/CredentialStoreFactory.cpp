#include "platform/linux/CredentialStoreFactory.h"

#include "platform/linux/FileCredentialStore.h"
#include "platform/linux/SecretServiceCredentialStore.h"
#include "platform/linux/SessionBus.h"

namespace kovrel {

std::unique_ptr<CredentialStore> CredentialStoreFactory::make(FileSystem& fileSystem,
                                                              const std::filesystem::path& dataDirectory) {
    const std::filesystem::path file = dataDirectory / FileCredentialStore::fileName;
    // Once credentials live in the file they stay there: switching to a Secret Service that appeared later
    // would leave every device paired meanwhile without its token.
    const auto existing = fileSystem.read(file);
    if (existing.ok() || existing.error().kind != FileError::Kind::notFound) {
        return std::make_unique<FileCredentialStore>(fileSystem, file);
    }
    // Asking the Secret Service without a session bus would autolaunch one.
    if (SessionBus::reachableWithoutLaunching() && !SecretServiceCredentialStore::unavailableReason()) {
        return std::make_unique<SecretServiceCredentialStore>();
    }
    return std::make_unique<FileCredentialStore>(fileSystem, file);
}

}  // namespace kovrel
