#include "platform/linux/CredentialStoreFactory.h"

#include "platform/linux/FileCredentialStore.h"
#include "platform/linux/SecretServiceCredentialStore.h"

namespace kovrel {

std::unique_ptr<CredentialStore> CredentialStoreFactory::make(FileSystem& fileSystem,
                                                              const std::filesystem::path& dataDirectory) {
    if (!SecretServiceCredentialStore::unavailableReason()) {
        return std::make_unique<SecretServiceCredentialStore>();
    }
    return std::make_unique<FileCredentialStore>(fileSystem, dataDirectory / FileCredentialStore::fileName);
}

}  // namespace kovrel
