/*
 * Runs each reader of outside input on raw bytes and checks what it promises, returning the text
 * of the first broken promise or none. Decoders are checked by decoding, encoding, decoding again
 * and comparing. Each store load gets a fresh SimFileSystem holding only its own file, built with
 * simulated credentials, clock and logger. It is loaded twice, and the files, write counts and
 * results are compared between the two starts. The credential file is also checked for error texts
 * that quote it and for a write that reads back. targets() pairs each check with its name for the
 * fuzzer main and the corpus tests.
 */
#include "fuzz/FuzzEntryPoints.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <filesystem>
#include <set>
#include <utility>
#include <vector>

#include "Agent/Control/AppCatalogService.h"
#include "Agent/Control/ProfileStore.h"
#include "Agent/Core/AgentIdentityStore.h"
#include "Agent/Core/DeviceStore.h"
#include "platform/linux/FileCredentialStore.h"
#include "platform/sim/SimApplicationCatalog.h"
#include "platform/sim/SimCredentialStore.h"
#include "platform/sim/SimDefaultApplications.h"
#include "platform/sim/SimFileSystem.h"
#include "platform/sim/SimLogger.h"
#include "platform/sim/SimWallClock.h"
#include "shared/JsonDocument.h"
#include "shared/DeckGrid.h"
#include "shared/JsonRead.h"
#include "shared/MessageCodec.h"
#include "shared/PairingInvitation.h"
#include "shared/Profile.h"

namespace kovrel::fuzz {

namespace {

// A fixed path inside the simulated tree; every store check builds its file under it in a
// SimFileSystem of its own.
const std::filesystem::path dataDirectory = "/home/user/.local/share/Kovrel";

// True when some file of the tree holds exactly `bytes`: a file that failed to load must survive, in
// place or moved aside, byte for byte.
bool keptSomewhere(const SimFileSystem& files, std::string_view bytes) {
    for (const auto& path : files.files()) {
        if (files.contents(path) == bytes) return true;
    }
    return false;
}

// Sums the buttons over all pages, so a button moved from one page to another keeps the count the
// same.
std::size_t buttonCount(const Profile& profile) {
    std::size_t count = 0;
    for (const auto& page : profile.pages) count += page.buttons.size();
    return count;
}

// What normalizedToGrid promises: every button on a distinct cell inside the grid, none lost.
Finding checkOnGrid(const Profile& original, const Profile& normalized) {
    // The count is compared first. The set below is rebuilt for each page, so two buttons only
    // clash when they share a row and column on the same page.
    if (buttonCount(normalized) != buttonCount(original)) return "normalizing lost or added buttons";
    for (const auto& page : normalized.pages) {
        std::set<std::int64_t> cells;
        for (const auto& button : page.buttons) {
            if (!DeckGrid::contains(button.row, button.col)) return "a normalized button lies outside the grid";
            if (!cells.insert(DeckGrid::index(button.row, button.col)).second)
                return "two normalized buttons share a cell";
        }
    }
    // Normalizing must be idempotent: a second pass over a normalized profile has to leave it
    // equal.
    if (normalized.normalizedToGrid() != normalized) return "normalizing twice moved buttons again";
    return std::nullopt;
}

}  // namespace

// requestId runs on the raw bytes first and its result is dropped, because it is also used when
// decoding fails.
Finding envelopeDecode(std::string_view bytes) {
    (void)MessageCodec::requestId(bytes);
    auto decoded = MessageCodec::decode(bytes);
    // Bytes that do not decode are no finding; only what decodes has promises to keep.
    if (!decoded) return std::nullopt;
    // What the agent reads it must be able to write, and what it writes it must read back the same.
    auto encoded = MessageCodec::encode(*decoded);
    if (!encoded) return "a decoded envelope could not be encoded: " + encoded.error().description;
    auto again = MessageCodec::decode(*encoded);
    if (!again) return "an encoded envelope did not decode: " + again.error().description;
    auto reencoded = MessageCodec::encode(*again);
    // The second encoding has to match the first byte for byte, not merely decode.
    if (!reencoded || *reencoded != *encoded) return "encoding is not stable across a decode";
    // The id read straight from the encoded text must equal the id that the full decode produced.
    if (MessageCodec::requestId(*encoded) != decoded->id) return "the request id of an encoded envelope differs";
    return std::nullopt;
}

Finding profileDecode(std::string_view bytes) {
    const auto document = JsonDocument::parse(bytes);
    // Text that is not JSON, or JSON that is not a profile, is no finding.
    if (!document) return std::nullopt;
    auto profile = Profile::fromJson(*document);
    if (!profile) return std::nullopt;
    auto again = Profile::fromJson(profile->toJson());
    if (!again) return "an encoded profile did not decode: " + again.error().description;
    if (*again != *profile) return "a profile changed across encoding and decoding";
    // The grid checks run on the decoded profile as read, not on a normalized copy.
    return checkOnGrid(*profile, profile->normalizedToGrid());
}

Finding profileStoreLoad(std::string_view bytes) {
    SimFileSystem files;
    files.putFile(dataDirectory / ProfileStore::fileName, std::string(bytes));
    SimLogger logger;
    SimWallClock wallClock;
    SimApplicationCatalog applications;
    AppCatalogService catalog{applications};
    SimDefaultApplications desktop;
    DefaultApplicationChooser seedApplications(desktop, applications);

    // Constructing the store is what loads, and possibly moves or rewrites, the file placed above.
    const ProfileStore first(dataDirectory, catalog, seedApplications, files, logger, wallClock);
    if (!keptSomewhere(files, bytes)) return "profiles.json was lost";
    if (auto finding = checkOnGrid(first.profile(), first.profile().normalizedToGrid())) return finding;
    // A profile that loaded must already be normalized, whatever positions the file held.
    if (first.profile() != first.profile().normalizedToGrid()) return "the loaded profile is off the grid";

    // The next start reads what this one left, without moving anything or writing again.
    const auto filesAfterFirst = files.files();
    // The write count is taken along with the file list, so a second start that rewrites identical
    // bytes is still caught.
    const auto writesAfterFirst = files.writeCount();
    const ProfileStore second(dataDirectory, catalog, seedApplications, files, logger, wallClock);
    if (files.files() != filesAfterFirst || files.writeCount() != writesAfterFirst)
        return "a second start changed the files";
    // The profiles are compared only while the file still sits at its name; otherwise the first
    // load moved it aside and the second start reads no file.
    if (files.isFile(dataDirectory / ProfileStore::fileName) && second.profile() != first.profile())
        return "a second start read a different profile";
    return std::nullopt;
}

Finding deviceStoreLoad(std::string_view bytes) {
    SimFileSystem files;
    // The file is given mode 0600.
    files.putFile(dataDirectory / "devices.json", std::string(bytes), 0600);
    SimCredentialStore credentials;
    SimLogger logger;
    SimWallClock wallClock;

    const DeviceStore first(dataDirectory, files, credentials, wallClock, logger);
    // The one load that rewrites the file is the one that moved credentials out of it into the store.
    if (!keptSomewhere(files, bytes) && (first.devices().empty() || credentials.items().empty()))
        return "devices.json was lost";

    // Here only the file list is compared between starts, not the write count.
    const auto filesAfterFirst = files.files();
    const DeviceStore second(dataDirectory, files, credentials, wallClock, logger);
    if (files.files() != filesAfterFirst) return "a second start moved files";
    if (second.devices() != first.devices()) return "a second start read different devices";
    return std::nullopt;
}

Finding agentIdentityLoad(std::string_view bytes) {
    SimFileSystem files;
    files.putFile(dataDirectory / "agent.json", std::string(bytes));
    SimLogger logger;
    SimWallClock wallClock;

    // loadOrCreate returns an id either way: the one stored in the file, or a new one when the
    // file cannot be used.
    const Uuid first = AgentIdentityStore::loadOrCreate(dataDirectory, files, wallClock, logger);
    if (!keptSomewhere(files, bytes)) return "agent.json was lost";
    const auto filesAfterFirst = files.files();
    const Uuid second = AgentIdentityStore::loadOrCreate(dataDirectory, files, wallClock, logger);
    if (second != first) return "the agent's id changed between two starts";
    if (files.files() != filesAfterFirst) return "a second start changed the files";
    return std::nullopt;
}

Finding credentialFileLoad(std::string_view bytes) {
    const std::filesystem::path file = dataDirectory / FileCredentialStore::fileName;
    SimFileSystem files;
    // The file starts with the store's own fileMode.
    files.putFile(file, std::string(bytes), FileCredentialStore::fileMode);

    FileCredentialStore store(files, file);
    auto accounts = store.accounts();
    if (!accounts) {
        // The file may hold secrets. Its bytes may only show in the description where they happen to
        // match the fixed text that every unreadable file gets.
        const std::string& description = accounts.error().description;
        SimFileSystem referenceFiles;
        // A one-byte file loaded by a second store gives the description text that the check
        // compares against; if that file loads, the fixed text stays empty.
        referenceFiles.putFile(file, "\x01", FileCredentialStore::fileMode);
        const auto reference = FileCredentialStore(referenceFiles, file).accounts();
        const std::string fixedText = reference ? std::string() : reference.error().description;
        // Inputs under 8 bytes are not checked, so a short input such as a single letter that
        // happens to appear in the description raises nothing.
        if (bytes.size() >= 8 && description.find(bytes) != std::string::npos &&
            fixedText.find(bytes) == std::string::npos) {
            return "the load error quotes the file";
        }
        // An unreadable file is never overwritten.
        if (store.write("account", "token", "secret")) return "a write replaced an unreadable file";
        if (files.contents(file) != bytes) return "an unreadable credentials file changed";
        return std::nullopt;
    }
    // Every listed account has to read back under both roles.
    for (const auto& account : *accounts) {
        for (const char* role : {"token", "device-secret"}) {
            if (!store.read(account, role)) return "reading a listed account failed";
        }
    }
    // A change is written so that a fresh reader sees the same items.
    if (!store.write("account", "token", "secret")) return std::nullopt;
    FileCredentialStore reader(files, file);
    auto reread = reader.accounts();
    if (!reread) return "a written credentials file did not load: " + reread.error().description;
    // Expected accounts are the earlier ones plus "account", sorted and deduplicated. For example,
    // {"b", "account"} becomes {"account", "account", "b"}, then {"account", "b"}.
    auto expected = *accounts;
    expected.push_back("account");
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    auto actual = *reread;
    // The reread list is sorted too, so the order in which the file lists accounts does not
    // matter.
    std::sort(actual.begin(), actual.end());
    if (actual != expected) return "a written credentials file lists other accounts";
    auto secret = reader.read("account", "token");
    if (!secret || *secret != "secret") return "a written secret did not read back";
    return std::nullopt;
}

Finding invitationParse(std::string_view bytes) {
    auto invitation = PairingInvitation::parse(bytes);
    // An input that does not parse is no finding.
    if (!invitation) return std::nullopt;
    const std::string url = invitation->url();
    // Only bytes 0x21 to 0x7E pass. Space and control bytes fail c <= ' ', and bytes from 0x80 up
    // fail one test or the other, whether char is signed or not.
    for (const char c : url) {
        if (c <= ' ' || c > '~') return "an invitation URL holds a byte that is not printable ASCII";
    }
    auto again = PairingInvitation::parse(url);
    if (!again) return "an invitation's own URL did not parse";
    // Parsing the invitation's own URL must give back an equal invitation.
    if (*again != *invitation) return "an invitation changed across its URL";
    return std::nullopt;
}

std::span<const Target> targets() {
    // Seven entries; each name is also the fuzzer's and corpus folder's name, as the header
    // describes.
    static constexpr std::array<Target, 7> all{{
        {"envelope_decode", envelopeDecode},
        {"profile_decode", profileDecode},
        {"profile_store_load", profileStoreLoad},
        {"device_store_load", deviceStoreLoad},
        {"agent_identity_load", agentIdentityLoad},
        {"credential_file_load", credentialFileLoad},
        {"invitation_parse", invitationParse},
    }};
    return all;
}

}  // namespace kovrel::fuzz
