#pragma once

#include <filesystem>
#include <optional>

#include "platform/FileSystem.h"
#include "platform/Logger.h"
#include "platform/WallClock.h"

namespace kovrel {

// Moves a store file that cannot be used out of the way, so that its store can start afresh without
// destroying the old content: `path` becomes `path` + ".corrupt-" + the current Unix time in whole seconds
// (devices.json -> devices.json.corrupt-1700000000). An earlier backup is never overwritten: when that name
// is taken, the file system's next free variant of it is used. Never fails: a failed move is logged and the
// file stays where it was. Returns where the file went, none when it was not moved.
std::optional<std::filesystem::path> backupCorruptFile(const std::filesystem::path& path, FileSystem& files,
                                                       const WallClock& clock, Logger& logger);

}  // namespace kovrel
