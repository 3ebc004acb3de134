#pragma once

#include <filesystem>

#include "platform/FileSystem.h"
#include "platform/Logger.h"
#include "platform/WallClock.h"
#include "shared/Uuid.h"

namespace kovrel {

// The agent's persistent id: advertised over DNS-SD, carried by the pairing invitation and returned in
// pair.ok. It lives in "agent.json" in the data directory as {"id":"<UUID>"}.
namespace AgentIdentityStore {

// The content of agent.json.
struct Identity {
    Uuid id;

    friend bool operator==(const Identity&, const Identity&) = default;
};

// The id from `dataDirectory`/agent.json, or a new random one that is saved there. Never fails: a missing
// file gives a new id silently; a file that exists but cannot be read or holds no valid identity is logged
// and moved aside first; a new id that cannot be saved is logged and still returned (the next start then
// makes another one).
Uuid loadOrCreate(const std::filesystem::path& dataDirectory, FileSystem& files, const WallClock& clock,
                  Logger& logger);

}  // namespace AgentIdentityStore
}  // namespace kovrel
