#include "Agent/Core/StoreFileBackup.h"

#include <chrono>
#include <string>

#include "Agent/Core/Loggers.h"

namespace kovrel {

std::optional<std::filesystem::path> backupCorruptFile(const std::filesystem::path& path, FileSystem& files,
                                                       const WallClock& clock, Logger& logger) {
    // Truncation, not flooring: the name carries the seconds as the integer part of the Unix time.
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(clock.now().time_since_epoch()).count();
    const std::filesystem::path destination = path.string() + ".corrupt-" + std::to_string(seconds);
    auto moved = files.moveAside(path, destination);
    if (!moved) {
        writeLog(logger, LogTexts::backupFailed, path.filename().string(), moved.error());
        return std::nullopt;
    }
    return *moved;
}

}  // namespace kovrel
