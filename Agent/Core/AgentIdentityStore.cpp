#include "Agent/Core/AgentIdentityStore.h"

#include "Agent/Core/Loggers.h"
#include "Agent/Core/StoreFileBackup.h"
#include "shared/JsonDocument.h"
#include "shared/JsonRead.h"

namespace kovrel::AgentIdentityStore {

namespace {

// One object with the member "id", a UUID in either case; other members are ignored.
Expected<Identity> decode(std::string_view bytes) {
    auto document = JsonDocument::parse(bytes);
    if (!document) return document.error();
    auto id = json::requireUuid(*document, "id");
    if (!id) return id.error();
    return Identity{*id};
}

std::string encode(const Identity& identity) {
    return Json{{"id", identity.id.text()}}.dump();
}

}  // namespace

Uuid loadOrCreate(const std::filesystem::path& dataDirectory, FileSystem& files, const WallClock& clock,
                  Logger& logger) {
    const auto url = dataDirectory / "agent.json";

    auto bytes = files.read(url);
    if (bytes) {
        if (auto identity = decode(*bytes)) return identity->id;
    }
    // A file that is there but cannot be read is set aside like an undecodable one: replacing it silently
    // would give the agent a new id, and every paired phone would stop recognising it.
    if (bytes || bytes.error().kind != FileError::Kind::notFound) {
        writeLog(logger, LogTexts::agentIdentityCorrupt);
        backupCorruptFile(url, files, clock, logger);
    }

    const Identity identity{Uuid::random()};
    auto created = files.createDirectories(dataDirectory);
    if (!created) {
        writeLog(logger, LogTexts::agentIdentitySaveFailed, created.error());
        return identity.id;
    }
    auto written = files.writeAtomic(url, encode(identity));
    if (!written) writeLog(logger, LogTexts::agentIdentitySaveFailed, written.error());
    return identity.id;
}

}  // namespace kovrel::AgentIdentityStore
