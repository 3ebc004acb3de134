#include "Agent/Core/DeviceStore.h"

#include <chrono>
#include <cstdio>

#include "Agent/Core/Loggers.h"
#include "Agent/Core/StoreFileBackup.h"
#include "shared/HotPath.h"
#include "shared/JsonDocument.h"
#include "shared/JsonRead.h"
#include "shared/PairingLabels.h"

namespace kovrel {

namespace {

using Clock = std::chrono::system_clock;

constexpr FileMode fileMode = 0600;

std::optional<int> digits(std::string_view text, std::size_t position, std::size_t count) {
    int value = 0;
    for (std::size_t i = position; i < position + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// "YYYY-MM-DDThh:mm:ss" followed by a time-zone designator, "Z" or "+hh:mm"/"-hh:mm"; no fraction.
std::optional<Clock::time_point> parseDate(std::string_view text) {
    if (text.size() != 20 && text.size() != 25) return std::nullopt;
    if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':')
        return std::nullopt;
    const auto year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    const auto hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year{*year},
                                           std::chrono::month{static_cast<unsigned>(*month)},
                                           std::chrono::day{static_cast<unsigned>(*day)}};
    if (!date.ok() || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;

    std::chrono::minutes offset{0};
    if (text.size() == 20) {
        if (text[19] != 'Z') return std::nullopt;
    } else {
        const char sign = text[19];
        const auto offsetHours = digits(text, 20, 2), offsetMinutes = digits(text, 23, 2);
        if ((sign != '+' && sign != '-') || text[22] != ':' || !offsetHours || !offsetMinutes ||
            *offsetHours > 23 || *offsetMinutes > 59) {
            return std::nullopt;
        }
        offset = std::chrono::minutes{*offsetHours * 60 + *offsetMinutes};
        if (sign == '-') offset = -offset;
    }
    const std::chrono::sys_seconds seconds = std::chrono::sys_days{date} + std::chrono::hours{*hour} +
                                             std::chrono::minutes{*minute} + std::chrono::seconds{*second} - offset;
    // The clock counts nanoseconds, so it reaches only from about 1678 to 2262: a date outside that range
    // is as unreadable as a malformed one (converting it would overflow).
    constexpr auto earliest = std::chrono::floor<std::chrono::seconds>(Clock::time_point::min().time_since_epoch());
    constexpr auto latest = std::chrono::floor<std::chrono::seconds>(Clock::time_point::max().time_since_epoch());
    if (seconds.time_since_epoch() <= earliest || seconds.time_since_epoch() >= latest) return std::nullopt;
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(seconds.time_since_epoch()));
}

// "YYYY-MM-DDThh:mm:ssZ" in UTC, whole seconds. Years that do not fit four digits could not be read back.
std::optional<std::string> formatDate(Clock::time_point time) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(time);
    const auto days = std::chrono::floor<std::chrono::days>(seconds);
    const std::chrono::year_month_day date{days};
    const std::chrono::hh_mm_ss clock{seconds - days};
    const int year = static_cast<int>(date.year());
    if (year < 0 || year > 9999) return std::nullopt;
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", year,
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return std::string(text);
}

DecodeError inEntry(std::size_t index, const DecodeError& error) {
    return DecodeError{"entry " + std::to_string(index) + ": " + error.description};
}

// The devices of devices.json, with the credentials that an entry still carries and none otherwise.
// Error descriptions never quote the file's content: it may hold tokens and secrets.
Expected<std::vector<PairedDevice>> readDevices(const Json& document) {
    if (!document.is_array()) return DecodeError{"expected an array"};

    std::vector<PairedDevice> devices;
    devices.reserve(document.size());
    for (std::size_t index = 0; index < document.size(); ++index) {
        const Json& entry = document[index];
        if (!entry.is_object()) return inEntry(index, DecodeError{"expected an object"});
        auto id = json::requireUuid(entry, "id");
        if (!id) return inEntry(index, id.error());
        auto name = json::requireString(entry, "name");
        if (!name) return inEntry(index, name.error());
        auto pairedAtText = json::requireString(entry, "pairedAt");
        if (!pairedAtText) return inEntry(index, pairedAtText.error());
        const auto pairedAt = parseDate(*pairedAtText);
        if (!pairedAt) return inEntry(index, json::fail("pairedAt", "expected a date YYYY-MM-DDThh:mm:ssZ"));
        auto token = json::optionalString(entry, "token");
        if (!token) return inEntry(index, token.error());
        auto secret = json::optionalString(entry, "secret");
        if (!secret) return inEntry(index, secret.error());
        devices.push_back(
            PairedDevice{*id, std::move(*name), std::move(*token), std::move(*secret), *pairedAt});
    }
    return devices;
}

Expected<std::vector<PairedDevice>> decodeDevices(std::string_view bytes) {
    auto document = JsonDocument::parse(bytes);
    if (!document) return document.error();
    try {
        return readDevices(*document);
    } catch (const Json::exception& error) {
        // The readers check every type before they convert; should one still throw, the file is bad, and
        // the agent must start all the same.
        return DecodeError{"JSON error " + std::to_string(error.id)};
    }
}

// Pretty-printed, keys sorted, without tokens or secrets.
Expected<std::string, DeviceStoreError> encodeDevices(const std::vector<PairedDevice>& devices) {
    Json document = Json::array();
    for (const auto& device : devices) {
        const auto pairedAt = formatDate(device.pairedAt);
        if (!pairedAt) return DeviceStoreError{"cannot encode the pairing date of " + device.id.text()};
        document.push_back(Json{{"id", device.id.text()}, {"name", device.name}, {"pairedAt", *pairedAt}});
    }
    try {
        return document.dump(2);
    } catch (const Json::type_error&) {
        // A name that is not valid UTF-8.
        return DeviceStoreError{"cannot encode devices.json: invalid UTF-8"};
    }
}

}  // namespace

DeviceStore::DeviceStore(const std::filesystem::path& dataDirectory, FileSystem& files,
                         CredentialStore& credentials, const WallClock& clock, Logger& logger)
    : url_(dataDirectory / "devices.json"),
      files_(files),
      credentials_(credentials),
      clock_(clock),
      logger_(logger) {
    load();
}

void DeviceStore::load() {
    // A credentials file that cannot be read would fail every credential read and every later save, so
    // that no phone could connect or pair again: it is set aside first, also when no device is listed.
    bool credentialFailureLogged = false;
    if (credentials_.file()) {
        if (auto accounts = credentials_.accounts(); !accounts) {
            setCredentialFileAside(accounts.error());
            credentialFailureLogged = true;
        }
    }

    auto bytes = files_.read(url_);
    if (!bytes) {
        if (bytes.error().kind == FileError::Kind::notFound) return;
        writeLog(logger_, LogTexts::devicesUnreadable, bytes.error());
        backupCorruptFile(url_, files_, clock_, logger_);
        return;
    }
    auto decoded = decodeDevices(*bytes);
    if (!decoded) {
        writeLog(logger_, LogTexts::devicesUnreadable, decoded.error());
        backupCorruptFile(url_, files_, clock_, logger_);
        return;
    }

    bool fileHoldsCredentials = false;
    for (auto& device : *decoded) {
        fileHoldsCredentials = fileHoldsCredentials || device.token || device.secret;
        const std::string account = device.id.text();
        // An item that is missing, or a store that cannot answer (a locked keyring), leaves the credential
        // absent. The device stays listed, so that the next save keeps its items rather than deleting them.
        auto stored = [&](std::string_view role) -> std::optional<std::string> {
            auto item = credentials_.read(account, role);
            if (!item) {
                if (!credentialFailureLogged)
                    writeLog(logger_, LogTexts::credentialsUnavailable, item.error());
                credentialFailureLogged = true;
                return std::nullopt;
            }
            return *item;
        };
        if (!device.token) device.token = stored(PairingLabels::tokenRole);
        if (!device.secret) device.secret = stored(PairingLabels::deviceSecretRole);
    }
    devices_ = std::move(*decoded);

    // Move credentials out of the file. A failure leaves them in memory and in the file; the next save
    // retries.
    if (fileHoldsCredentials) (void)save();
}

void DeviceStore::setCredentialFileAside(const CredentialError& error) {
    const auto file = credentials_.file();
    writeLog(logger_, LogTexts::credentialsUnreadable, error);
    // The old file holds secrets: owner-only before it takes its new name, whatever mode it had.
    (void)files_.setPermissions(*file, fileMode);
    backupCorruptFile(*file, files_, clock_, logger_);
}

DeviceStoreStatus DeviceStore::save() {
    auto folder = files_.createDirectories(url_.parent_path());
    if (!folder) return DeviceStoreError{folder.error().description};

    // Items this save wrote, with what they held before, so that a save that fails leaves the credential
    // store as it found it: a pairing that failed must not leave its token behind.
    struct Written {
        std::string account;
        std::string_view role;
        std::optional<std::string> previous;
    };
    std::vector<Written> changed;
    auto fail = [&](std::string description) -> DeviceStoreStatus {
        for (auto item = changed.rbegin(); item != changed.rend(); ++item) {
            if (item->previous) {
                (void)credentials_.write(item->account, item->role, *item->previous);
            } else {
                (void)credentials_.remove(item->account, item->role);
            }
        }
        return DeviceStoreError{std::move(description)};
    };

    for (const auto& device : devices_) {
        const std::string account = device.id.text();
        for (const auto& [role, value] : {std::pair{PairingLabels::tokenRole, &device.token},
                                          std::pair{PairingLabels::deviceSecretRole, &device.secret}}) {
            if (!*value) continue;
            auto current = credentials_.read(account, role);
            if (current && *current == **value) continue;
            auto written = credentials_.write(account, role, **value);
            if (!written) return fail(written.error().description);
            // When the old item could not be read it is left as now written: removing it could delete the
            // only copy of a listed device's credential.
            if (current) changed.push_back(Written{account, role, *current});
        }
    }

    auto bytes = encodeDevices(devices_);
    if (!bytes) return fail(bytes.error().description);
    // The mode is set on the temporary file before it replaces devices.json, so the file never appears with
    // wider permissions, and a failure to set it leaves the previous file in place.
    auto written = files_.writeAtomic(url_, *bytes, fileMode);
    if (!written) return fail(written.error().description);

    // Credentials of devices no longer listed. Failures are left for the next save to retry.
    auto accounts = credentials_.accounts();
    if (accounts) {
        for (const auto& account : *accounts) {
            const auto id = Uuid::parse(account);
            if (!id) continue;  // not a device's item
            bool listed = false;
            for (const auto& device : devices_) listed = listed || device.id == *id;
            if (listed) continue;
            (void)credentials_.remove(account, PairingLabels::tokenRole);
            (void)credentials_.remove(account, PairingLabels::deviceSecretRole);
        }
    }
    return std::monostate{};
}

KOVREL_HOT std::optional<Uuid> DeviceStore::deviceIdForToken(std::string_view token) const {
    std::optional<Uuid> result;
    for (const auto& device : devices_) {
        if (!device.token) continue;
        const std::string_view stored = *device.token;
        if (stored.size() != token.size()) continue;
        unsigned difference = 0;
        for (std::size_t i = 0; i < stored.size(); ++i) {
            difference |= static_cast<unsigned char>(stored[i]) ^ static_cast<unsigned char>(token[i]);
        }
        if (difference == 0) result = device.id;
    }
    return result;
}

}  // namespace kovrel
