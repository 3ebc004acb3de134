/*
 * Finds and drives display brightness from sysfs. The built-in panel goes through the best-ranked
 * backlight device, whose brightness file is written directly or, when permission is refused,
 * through the privileged writer. External displays go through the DDC bus of each connected,
 * non-built-in DRM connector, handed out as I2CDeviceChannel objects on <dev>/i2c-N. Nothing is
 * cached: every read, write and discovery walks the tree again, so a device that appears or
 * vanishes is seen on the next call.
 */
#include "platform/linux/LinuxDisplayBrightness.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/linux/I2CDeviceChannel.h"

namespace kovrel {

namespace fs = std::filesystem;

namespace {

// A sysfs attribute is one short line; anything longer is not one of the files read here.
std::optional<std::string> readAttribute(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::array<char, 64> buffer{};
    ssize_t size = 0;
    do {
        size = ::read(fd, buffer.data(), buffer.size());
    } while (size < 0 && errno == EINTR);
    ::close(fd);
    // A read that fills all 64 bytes may have been cut short, so it is refused; what fits loses
    // its trailing newlines and spaces.
    if (size < 0 || static_cast<std::size_t>(size) == buffer.size()) return std::nullopt;
    std::string text(buffer.data(), static_cast<std::size_t>(size));
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

std::optional<std::uint32_t> readNumber(const fs::path& path) {
    const auto text = readAttribute(path);
    if (!text || text->empty()) return std::nullopt;
    std::uint32_t value = 0;
    // The whole text must parse: 255 gives 255, while 12a, -1 or 4294967296 (past the uint32
    // range) give none.
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
    return value;
}

// The kernel's own order of preference among backlight types (backlight_device_get_by_type): firmware
// interfaces know the panel best, raw registers least.
int typeRank(const std::optional<std::string>& type) {
    static constexpr std::array<const char*, 3> preferred{"firmware", "platform", "raw"};
    for (std::size_t i = 0; i < preferred.size(); ++i) {
        if (type == preferred[i]) return static_cast<int>(i);
    }
    // A missing or unknown type ranks 3, after raw.
    return static_cast<int>(preferred.size());
}

bool isBusName(const std::string& name) {
    constexpr std::string_view prefix = "i2c-";
    // At least one character must follow the prefix and all of them must be digits: i2c-7 passes,
    // i2c- and i2c-7a do not.
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
    return std::all_of(name.begin() + prefix.size(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "card0-HDMI-A-1" is connector "HDMI-A-1" of card 0; "card0" and "renderD128" are not connectors.
std::optional<std::string> connectorName(const std::string& entry) {
    constexpr std::string_view prefix = "card";
    if (entry.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    std::size_t i = prefix.size();
    const std::size_t digits = i;
    while (i < entry.size() && entry[i] >= '0' && entry[i] <= '9') ++i;
    // Needs at least one digit after card, then a dash, then a non-empty name: card0 and card0-
    // fail the end checks, card-X the digit check.
    if (i == digits || i >= entry.size() || entry[i] != '-' || i + 1 == entry.size()) return std::nullopt;
    return entry.substr(i + 1);
}

// Panels built into the machine: their brightness is the backlight's, not a display's own.
bool isBuiltInConnector(const std::string& connector) {
    static constexpr std::array<std::string_view, 3> panels{"eDP-", "LVDS-", "DSI-"};
    return std::any_of(panels.begin(), panels.end(), [&](std::string_view panel) {
        return connector.compare(0, panel.size(), panel) == 0;
    });
}

// The connector's DDC bus: where its "ddc" link points, else the I2C adapter that lives under it (the
// DisplayPort AUX channel).
std::optional<std::string> busOf(const fs::path& connector) {
    std::error_code error;
    const fs::path link = fs::read_symlink(connector / "ddc", error);
    if (!error) {
        const std::string name = link.filename().string();
        // A ddc link that exists decides alone: one not naming a bus gives none without looking at
        // the children.
        return isBusName(name) ? std::optional(name) : std::nullopt;
    }
    std::vector<std::string> adapters;
    for (fs::directory_iterator it(connector, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (isBusName(name)) adapters.push_back(name);
    }
    if (adapters.empty()) return std::nullopt;
    // Lexicographic order, so i2c-10 comes before i2c-9 when both are present.
    std::sort(adapters.begin(), adapters.end());
    return adapters.front();
}

}  // namespace

LinuxDisplayBrightness::LinuxDisplayBrightness(fs::path sysfsRoot, fs::path devRoot,
                                               PrivilegedBacklightWrite privilegedWrite)
    : sysfsRoot_(std::move(sysfsRoot)),
      devRoot_(std::move(devRoot)),
      privilegedWrite_(std::move(privilegedWrite)) {}

std::optional<fs::path> LinuxDisplayBrightness::backlightDevice() const {
    std::optional<std::pair<int, fs::path>> best;
    std::error_code error;
    for (fs::directory_iterator it(sysfsRoot_ / "class" / "backlight", error), end; !error && it != end;
         it.increment(error)) {
        const fs::path folder = it->path();
        const std::pair<int, fs::path> candidate{typeRank(readAttribute(folder / "type")), folder};
        // Pairs compare by rank first, then by folder path, so a folder whose type reads firmware
        // beats one whose type reads raw, and two of one type go by path.
        if (!best || candidate < *best) best = candidate;
    }
    if (!best) return std::nullopt;
    return best->second;
}

std::optional<LinuxDisplayBrightness::Backlight> LinuxDisplayBrightness::readBacklight() const {
    const auto folder = backlightDevice();
    if (!folder) return std::nullopt;
    const auto maximum = readNumber(*folder / "max_brightness");
    // A maximum of 0 leaves no level to speak of: the device is as good as unreadable.
    if (!maximum || *maximum == 0) return std::nullopt;
    const auto value = readNumber(*folder / "brightness");
    if (!value) return std::nullopt;
    return Backlight{*folder, *value, *maximum};
}

std::optional<float> LinuxDisplayBrightness::readBuiltIn() {
    const auto backlight = readBacklight();
    if (!backlight) return std::nullopt;
    // For example, 120 of a maximum of 255 gives about 0.47.
    return static_cast<float>(static_cast<double>(backlight->value) /
                              static_cast<double>(backlight->maximum));
}

bool LinuxDisplayBrightness::writeBuiltIn(float level) {
    // NaN is refused up front, because std::clamp would hand it through unchanged into llround.
    if (std::isnan(level)) return false;
    const auto backlight = readBacklight();
    if (!backlight) return false;
    const double clamped = std::clamp(static_cast<double>(level), 0.0, 1.0);
    // For example, level 0.5 on a maximum of 255 is 127.5, which rounds to 128 and is written as
    // the text 128.
    const auto value = static_cast<std::uint32_t>(std::llround(clamped * backlight->maximum));
    const std::string text = std::to_string(value);

    const int fd = ::open((backlight->folder / "brightness").c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
        // The file belongs to root on most systems; logind lets the user of the session set it.
        const int error = errno;
        // Only refused permission or a read-only file system goes to the privileged path, with the
        // device named by its folder's last component. Any other open failure, or having no
        // privileged writer, fails.
        if (error != EACCES && error != EPERM && error != EROFS) return false;
        return privilegedWrite_ && privilegedWrite_(backlight->folder.filename().string(), value);
    }
    ssize_t written = 0;
    do {
        written = ::write(fd, text.data(), text.size());
    } while (written < 0 && errno == EINTR);
    const bool closed = ::close(fd) == 0;
    // A partial write or a failing close both count as failure, since close can still report a
    // write error.
    return closed && written == static_cast<ssize_t>(text.size());
}

std::vector<LinuxDisplayBrightness::Connector> LinuxDisplayBrightness::connectorsWithBus() const {
    std::vector<Connector> connectors;
    std::error_code error;
    for (fs::directory_iterator it(sysfsRoot_ / "class" / "drm", error), end; !error && it != end;
         it.increment(error)) {
        const std::string entry = it->path().filename().string();
        const auto name = connectorName(entry);
        if (!name || isBuiltInConnector(*name)) continue;
        if (auto bus = busOf(it->path())) connectors.push_back(Connector{it->path(), *bus});
    }
    // Sorted by folder name, e.g. card0-DP-1 before card0-HDMI-A-1, so discovery order does not
    // depend on directory order.
    std::sort(connectors.begin(), connectors.end(), [](const Connector& a, const Connector& b) {
        return a.folder.filename() < b.folder.filename();
    });
    return connectors;
}

std::vector<std::shared_ptr<I2CChannel>> LinuxDisplayBrightness::discoverExternals() {
    std::vector<std::shared_ptr<I2CChannel>> channels;
    std::vector<std::string> buses;
    for (const Connector& connector : connectorsWithBus()) {
        // Only an exact connected status counts; disconnected, unknown or an unreadable file skips
        // the connector.
        if (readAttribute(connector.folder / "status") != "connected") continue;
        // Two connectors that share a bus are one display's: speaking to it twice would only double the
        // waits.
        if (std::find(buses.begin(), buses.end(), connector.bus) != buses.end()) continue;
        const fs::path device = devRoot_ / connector.bus;
        std::error_code error;
        // Without the i2c-dev node (module not loaded) every transfer would fail after its waits.
        if (!fs::exists(device, error)) continue;
        // The first connector in name order claims the bus.
        buses.push_back(connector.bus);
        channels.push_back(std::make_shared<I2CDeviceChannel>(device));
    }
    return channels;
}

bool LinuxDisplayBrightness::hasDisplayBus() const {
    // Counts connectors whatever their status and whether or not the i2c-dev node exists, unlike
    // discoverExternals.
    return !connectorsWithBus().empty();
}

void LinuxDisplayBrightness::sleep(std::chrono::microseconds duration) {
    // Blocks the calling thread for the whole duration.
    std::this_thread::sleep_for(duration);
}

}  // namespace kovrel
