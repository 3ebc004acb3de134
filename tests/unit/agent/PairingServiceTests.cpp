/*
 * Tests PairingService over a simulated file system, credential store, clocks, random source and
 * logger, with a DeviceStore that writes devices.json in a fixed data directory. The fixture
 * subscribes once to record every PairingEvent, and it holds one PairingAgreement that plays the
 * phone and supplies each request's public key. The cases cover the window's six-digit code and
 * invitation, reopening, closing, expiry and the cut-off after ten failed handshakes. Pairing is
 * checked against the phone's own derivation, along with which earlier devices get replaced,
 * rejected keys, and saves that fail without changing anything. The pre-shared key list, device
 * removal and observer order come last.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Agent/Core/DeviceStore.h"
#include "Agent/Core/PairingService.h"
#include "platform/sim/SimClock.h"
#include "platform/sim/SimCredentialStore.h"
#include "platform/sim/SimFileSystem.h"
#include "platform/sim/SimLogger.h"
#include "platform/sim/SimRandom.h"
#include "platform/sim/SimWallClock.h"
#include "shared/Base64.h"
#include "shared/ErrorCode.h"
#include "shared/PairingAgreement.h"
#include "shared/PairingLabels.h"

namespace kovrel {
namespace {

using namespace std::chrono_literals;

const std::filesystem::path dataDirectory = "/home/user/.local/share/Kovrel";
const std::filesystem::path devicesFile = dataDirectory / "devices.json";
const Uuid agentId = *Uuid::parse("3F2504E0-4F89-41D3-9A0C-0305E82C3301");
const std::string agentName = "Studio Mac";

// Remembers the upper bound of every uniform draw.
class RecordingRandom : public SimRandom {
public:
    // Records the bound, then passes the call to SimRandom, so scripted values still come through.
    std::uint32_t uniform(std::uint32_t upperExclusive) override {
        bounds.push_back(upperExclusive);
        return SimRandom::uniform(upperExclusive);
    }
    std::vector<std::uint32_t> bounds;
};

std::string text43(char fill) {
    return std::string(43, fill);
}

// Every sample device is dated one day (86,400 s) before the simulated wall clock's start, so it
// never matches a fresh pairing's pairedAt.
PairedDevice device(const char* id, std::string name, std::optional<std::string> token,
                    std::optional<std::string> secret) {
    return PairedDevice{*Uuid::parse(id), std::move(name), std::move(token), std::move(secret),
                        SimWallClock::defaultStart - 86'400s};
}

// A 32-byte secret shared by the three sample devices; it decodes, so each of them yields a
// pre-shared key.
const std::string goodSecret = base64URLEncode(std::vector<std::uint8_t>(32, 0x5A));
const PairedDevice phoneA = device("11111111-1111-4111-8111-111111111111", "Phone", text43('a'), goodSecret);
const PairedDevice tabletB =
    device("22222222-2222-4222-8222-222222222222", "Tablet", text43('b'), goodSecret);
const PairedDevice cafeC =
    device("33333333-3333-4333-8333-333333333333", "Caf\u00e9", text43('c'), goodSecret);

std::vector<Uuid> idsOf(const std::vector<PairedDevice>& devices) {
    std::vector<Uuid> ids;
    for (const auto& d : devices) ids.push_back(d.id);
    return ids;
}

ServiceError pairingFailed(std::string detail) {
    return ServiceError{ErrorCode::pairingFailed(), std::move(detail)};
}

class PairingServiceTest : public ::testing::Test {
protected:
    PairingServiceTest() {
        // Kept in the fixture so the recorder stays registered for the whole test.
        subscription = service.observe([this](const PairingEvent& event) { events.push_back(event); });
    }

    // Replaces the stored devices and saves them, so both the file and the in-memory list start
    // from the seeded state.
    void seed(std::vector<PairedDevice> devices) {
        store.setDevices(std::move(devices));
        ASSERT_TRUE(store.save().ok());
    }

    // A fresh phone's request: its own X25519 key, as the phone app makes one per pairing.
    PairRequest request(std::string name, std::optional<Uuid> previousId = std::nullopt,
                        std::optional<std::string> previousToken = std::nullopt) {
        // previousId and previousToken default to absent, which makes this a first-time pairing.
        return PairRequest{std::move(name), phone.publicKeyText(), previousId, std::move(previousToken)};
    }

    using Events = std::vector<PairingEvent>;
    const PairingEvent windowChanged = PairingEvent::windowChanged();
    const PairingEvent devicesChanged = PairingEvent::devicesChanged();
    const PairingEvent tooManyAttempts = PairingEvent::tooManyAttempts();

    SimFileSystem files;
    SimCredentialStore credentials;
    SimWallClock wallClock;
    SimClock clock;
    RecordingRandom random;
    SimLogger logger;
    DeviceStore store{dataDirectory, files, credentials, wallClock, logger};
    PairingService service{store, agentId, agentName, clock, wallClock, random, logger};
    Subscription subscription;
    PairingAgreement phone;
    Events events;
};

TEST_F(PairingServiceTest, CodeIsAUniformDrawBelowAMillionPaddedToSixDigits) {
    // A draw d must give d zero-padded to six digits, for example 42 gives "000042", and every
    // draw must use the bound 1,000,000.
    for (auto [draw, code] :
         {std::pair{0u, "000000"}, {42u, "000042"}, {99'999u, "099999"}, {999'999u, "999999"}}) {
        SCOPED_TRACE(code);
        random.scriptUniform(draw);
        // Each pass opens a new window, which replaces the one before it.
        service.openWindow();
        EXPECT_EQ(service.window()->code, code);
        EXPECT_EQ(random.bounds.back(), 1'000'000u);
    }
}

TEST_F(PairingServiceTest, OpenWindowMakesInvitationAndExpiry) {
    const std::vector<std::uint8_t> secret{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    random.scriptUniform(123'456);
    random.scriptBytes(secret);

    service.openWindow();

    EXPECT_EQ(service.window(),
              (PairingWindow{"123456", PairingInvitation{agentId, agentName, secret}, clock.now() + 300s}));
    // Each opening raises the generation by one.
    EXPECT_EQ(service.pairingGeneration(), 1);
    EXPECT_EQ(events, Events{windowChanged});
}

TEST_F(PairingServiceTest, ReopeningReplacesTheWindowWithOneEvent) {
    service.openWindow();
    const PairingWindow first = *service.window();
    clock.advance(10s);
    // These failures count against the first window only.
    service.recordHandshakeFailure();
    service.recordHandshakeFailure();

    service.openWindow();

    const PairingWindow second = *service.window();
    EXPECT_NE(second.invitation.secret, first.invitation.secret);
    EXPECT_EQ(second.expiresAt, clock.now() + 300s);
    EXPECT_EQ(service.pairingGeneration(), 2);
    // Reopening resets the failure count to zero.
    EXPECT_EQ(service.failedHandshakes(), 0);
    EXPECT_EQ(events, (Events{windowChanged, windowChanged}));
}

TEST_F(PairingServiceTest, TenthFailedHandshakeClosesTheWindow) {
    // Failures recorded while no window is open are not counted.
    for (int i = 0; i < 5; ++i) service.recordHandshakeFailure();  // no window: not counted later
    service.openWindow();
    events.clear();

    for (int i = 0; i < 9; ++i) service.recordHandshakeFailure();
    EXPECT_TRUE(service.window().has_value());
    EXPECT_EQ(service.failedHandshakes(), 9);
    EXPECT_EQ(service.pairingGeneration(), 1);
    EXPECT_TRUE(events.empty());
    // Below the limit there is no event and no log entry.
    EXPECT_TRUE(logger.entries().empty());

    std::vector<bool> windowOpenWhenHeard;
    // A second observer checks the window at the moment each event arrives.
    const Subscription heard = service.observe(
        [&](const PairingEvent&) { windowOpenWhenHeard.push_back(service.window().has_value()); });
    service.recordHandshakeFailure();

    EXPECT_FALSE(service.window().has_value());
    EXPECT_EQ(events, (Events{windowChanged, tooManyAttempts}));
    // Both events, the window change and the too-many-attempts event, already see the window
    // closed, so the service closes it before notifying.
    EXPECT_EQ(windowOpenWhenHeard, (std::vector<bool>{false, false}));
    // Closing at the limit raises the generation from 1 to 2, like any other close.
    EXPECT_EQ(service.pairingGeneration(), 2);
    EXPECT_EQ(service.failedHandshakes(), 0);
    EXPECT_EQ(logger.entries(),
              (std::vector<SimLogger::Entry>{
                  {LogCategory::service, LogLevel::error, "페어링 핸드셰이크 실패가 10회라 창을 닫습니다"}}));

    service.recordHandshakeFailure();  // window gone: ignored
    EXPECT_EQ(service.failedHandshakes(), 0);
    EXPECT_EQ(events.size(), 2u);
}

TEST_F(PairingServiceTest, CloseWindowActsOnlyOnAnOpenWindow) {
    // With no window open, closing emits nothing and the generation stays at 0.
    service.closeWindow();
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(service.pairingGeneration(), 0);

    service.openWindow();
    service.recordHandshakeFailure();
    service.closeWindow();
    // The second close does nothing: the generation is 2, not 3, and there are only two events.
    service.closeWindow();

    EXPECT_FALSE(service.window().has_value());
    EXPECT_EQ(service.pairingGeneration(), 2);
    EXPECT_EQ(service.failedHandshakes(), 0);
    EXPECT_EQ(events, (Events{windowChanged, windowChanged}));
}

TEST_F(PairingServiceTest, WindowExpiresAtItsLifetimeNotBefore) {
    service.openWindow();
    // At 1 ns short of 300 s the window is still open; it expires at exactly expiresAt.
    clock.advance(300s - 1ns);
    service.expireWindowIfNeeded();
    EXPECT_TRUE(service.window().has_value());

    clock.advance(1ns);
    service.expireWindowIfNeeded();
    EXPECT_FALSE(service.window().has_value());
    EXPECT_EQ(service.pairingGeneration(), 2);
    EXPECT_EQ(events, (Events{windowChanged, windowChanged}));
}

TEST_F(PairingServiceTest, PairWithoutAnOpenWindowFails) {
    auto result = service.pair(request("Phone"));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), pairingFailed("pairing window closed"));
    EXPECT_TRUE(events.empty());

    // Expired, but no tick has closed it yet: the request itself closes it.
    service.openWindow();
    // Exactly at expiresAt, so the window counts as expired and the request closes it.
    clock.advance(300s);
    result = service.pair(request("Phone"));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), pairingFailed("pairing window closed"));
    EXPECT_FALSE(service.window().has_value());
    EXPECT_EQ(service.pairingGeneration(), 2);
    EXPECT_EQ(events, (Events{windowChanged, windowChanged}));
    // A refused request stores no device.
    EXPECT_TRUE(store.devices().empty());
}

TEST_F(PairingServiceTest, SuccessfulPairingStoresWhatThePhoneDerives) {
    seed({tabletB});
    service.openWindow();
    // A failure before a successful pairing checks that success resets the count.
    service.recordHandshakeFailure();
    events.clear();
    // Success must write the devices file exactly once.
    const std::size_t writesBefore = files.writeCount();

    auto result = service.pair(request("Mina's phone"));

    ASSERT_TRUE(result.ok());
    const PairOK& ok = *result;
    EXPECT_EQ(ok.agentId, agentId);
    EXPECT_EQ(ok.agentName, agentName);
    // The agent's public key text: 43 characters, as 32 bytes in unpadded base64url.
    EXPECT_EQ(ok.publicKey.size(), 43u);

    ASSERT_EQ(store.devices().size(), 2u);
    // Existing devices keep their place and the new device is appended.
    EXPECT_EQ(store.devices()[0], tabletB);
    const PairedDevice& added = store.devices()[1];
    EXPECT_EQ(added.id, ok.deviceId);
    EXPECT_EQ(added.name, "Mina's phone");
    EXPECT_EQ(added.pairedAt, wallClock.now());

    // The phone runs the same derivation from the reply alone and ends up with the stored credentials.
    const auto derived = phone.deriveCredentials(ok.publicKey, ok.deviceId);
    ASSERT_TRUE(derived.has_value());
    EXPECT_EQ(added.token, derived->token);
    EXPECT_EQ(added.secret, derived->deviceSecret);
    // The new token maps back to the new device id.
    EXPECT_EQ(store.deviceIdForToken(derived->token), ok.deviceId);
    // The token is also stored in the credential store under the device id and the token role.
    EXPECT_EQ(credentials.item(ok.deviceId.text(), PairingLabels::tokenRole), derived->token);
    const auto phoneKey = PreSharedKey::forDevice(ok.deviceId, *base64URLDecode(derived->deviceSecret));
    // Keys follow the device order, and the window is closed, so no window keys follow them.
    EXPECT_EQ(service.preSharedKeys(), (std::vector<PreSharedKey>{*tabletB.preSharedKey(), phoneKey}));

    // The events recorded since the clear: the window closes, the device list changes, then the
    // paired event carries the device name.
    EXPECT_EQ(events, (Events{windowChanged, devicesChanged, PairingEvent::paired("Mina's phone")}));
    EXPECT_FALSE(service.window().has_value());
    // Success closes the window, which raises the generation from 1 to 2.
    EXPECT_EQ(service.pairingGeneration(), 2);
    EXPECT_EQ(service.failedHandshakes(), 0);
    EXPECT_EQ(files.writeCount(), writesBefore + 1);
    EXPECT_TRUE(logger.entries().empty());
}

TEST_F(PairingServiceTest, PairingRemovesThePhonesEarlierEntryAndDevicesOfTheSameName) {
    const Uuid a = phoneA.id, b = tabletB.id, c = cafeC.id;
    struct Case {
        const char* label;
        PairRequest request;
        std::vector<Uuid> kept;
    };
    const std::string key = phone.publicKeyText();
    // A device with the requested name is replaced, matched by canonical Unicode equivalence but
    // case-sensitively. The earlier entry goes only when previousId and previousToken both belong
    // to that same device; another device's token, an unknown token or no token removes nothing.
    // The new device's id is then appended to each kept list.
    const std::vector<Case> cases{
        {"same name, another phone", {"Phone", key}, {b, c}},
        {"name differs in case", {"phone", key}, {a, b, c}},
        {"canonically equal name", {"Cafe\u0301", key}, {a, b}},
        {"earlier entry under a new name", {"New", key, b, tabletB.token}, {a, c}},
        {"earlier entry and same name", {"Phone", key, b, tabletB.token}, {c}},
        {"token of another device", {"New", key, b, phoneA.token}, {a, b, c}},
        {"token of no device", {"New", key, b, text43('z')}, {a, b, c}},
        {"device id without token", {"New", key, b, std::nullopt}, {a, b, c}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        // Reseeding restores all three devices, and the window is reopened because each success
        // closed it.
        seed({phoneA, tabletB, cafeC});
        service.openWindow();

        auto result = service.pair(testCase.request);

        ASSERT_TRUE(result.ok());
        std::vector<Uuid> expected = testCase.kept;
        expected.push_back(result->deviceId);
        EXPECT_EQ(idsOf(store.devices()), expected);
    }
}

TEST_F(PairingServiceTest, UnusablePublicKeyFailsAndKeepsTheWindow) {
    const std::string valid = phone.publicKeyText();
    // A key with a space inside, a 31-byte key, and an empty key; each is rejected as an invalid
    // public key.
    const std::vector<std::string> keys{
        valid.substr(0, 20) + " " + valid.substr(20),
        base64URLEncode(std::vector<std::uint8_t>(31, 9)),
        "",
    };
    seed({phoneA});
    service.openWindow();
    const PairingWindow window = *service.window();
    events.clear();

    for (const auto& key : keys) {
        SCOPED_TRACE(key);
        auto result = service.pair(PairRequest{"Phone", key});
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), pairingFailed("invalid public key"));
    }
    // Rejected keys leave the window and generation as they were and emit no event.
    EXPECT_EQ(service.window(), window);
    EXPECT_EQ(service.pairingGeneration(), 1);
    EXPECT_EQ(store.devices(), std::vector<PairedDevice>{phoneA});
    EXPECT_TRUE(events.empty());
}

// A pairing whose save fails changes nothing in memory: no ghost device that the phone was told failed, no
// unpaired device that still holds sessions, and the list still matches the file.
TEST_F(PairingServiceTest, FailedSaveLeavesEverythingAsItWas) {
    struct Case {
        const char* label;
        std::function<void()> inject;
    };
    // One case fails the atomic write of the devices file; the other fails every credential write.
    const std::vector<Case> cases{
        {"file write", [&] { files.failOn(FileOperation::writeAtomic, devicesFile, "disk full"); }},
        {"credential write",
         [&] { credentials.failOn(CredentialOperation::write, std::nullopt, "disk full"); }},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        files.clearFailures();
        credentials.clearFailures();
        seed({phoneA, tabletB});
        service.openWindow();
        service.recordHandshakeFailure();
        const PairingWindow window = *service.window();
        const std::int64_t generation = service.pairingGeneration();
        const auto file = files.contents(devicesFile);
        const auto items = credentials.items();
        events.clear();
        // The failure is injected only after the snapshots, so seeding and opening the window save
        // normally.
        testCase.inject();

        // Would remove the phone's earlier entry and the device of the same name, then append.
        auto result = service.pair(request("Phone", tabletB.id, tabletB.token));

        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), pairingFailed("save failed: disk full"));
        // The in-memory list still holds both devices, even though pairing would have removed
        // both.
        EXPECT_EQ(store.devices(), (std::vector<PairedDevice>{phoneA, tabletB}));
        EXPECT_EQ(service.window(), window);
        EXPECT_EQ(service.pairingGeneration(), generation);
        EXPECT_EQ(service.failedHandshakes(), 1);
        EXPECT_TRUE(events.empty());
        EXPECT_EQ(files.contents(devicesFile), file);
        EXPECT_EQ(credentials.items(), items);  // no token of the failed pairing is left behind
        // The failure is reported only in the result, not in the log.
        EXPECT_TRUE(logger.entries().empty());

        // The same window still admits the phone once saving works again.
        files.clearFailures();
        credentials.clearFailures();
        result = service.pair(request("Phone", tabletB.id, tabletB.token));
        ASSERT_TRUE(result.ok());
        // Once saving works, the retry removes tabletB as the earlier entry and phoneA by its
        // shared name, leaving only the new device.
        EXPECT_EQ(idsOf(store.devices()), std::vector<Uuid>{result->deviceId});
    }
}

TEST_F(PairingServiceTest, PreSharedKeysListDeviceKeysThenWindowKeys) {
    // A secret that does not decode, and a device with no secret, give no pre-shared key, yet both
    // still count among the paired device ids.
    const PairedDevice undecodable =
        device("44444444-4444-4444-8444-444444444444", "Old", text43('d'), "not base64!");
    const PairedDevice noSecret =
        device("55555555-5555-4555-8555-555555555555", "Locked", std::nullopt, std::nullopt);
    const PairedDevice other = device("66666666-6666-4666-8666-666666666666", "Other", text43('e'),
                                      base64URLEncode(std::vector<std::uint8_t>(32, 1)));
    store.setDevices({undecodable, phoneA, noSecret, other});

    EXPECT_EQ(service.preSharedKeys(),
              (std::vector<PreSharedKey>{*phoneA.preSharedKey(), *other.preSharedKey()}));
    EXPECT_EQ(service.pairedDeviceIds(), (std::set<Uuid>{undecodable.id, phoneA.id, noSecret.id, other.id}));

    service.openWindow();
    const PairingWindow window = *service.window();
    // An open window appends the invitation key and then the code key after the device keys.
    EXPECT_EQ(service.preSharedKeys(),
              (std::vector<PreSharedKey>{*phoneA.preSharedKey(), *other.preSharedKey(),
                                         PreSharedKey::forInvitation(window.invitation.secret),
                                         PreSharedKey::forCode(window.code)}));

    service.closeWindow();
    // Closing the window drops both window keys.
    EXPECT_EQ(service.preSharedKeys().size(), 2u);
}

TEST_F(PairingServiceTest, RemoveDeviceSavesAndNotifiesInEveryCase) {
    seed({phoneA, tabletB, cafeC});
    std::size_t writes = files.writeCount();

    // Each removal saves the devices file, even for an id that matches no device.
    service.removeDevice(tabletB.id);
    EXPECT_EQ(service.devices(), (std::vector<PairedDevice>{phoneA, cafeC}));
    EXPECT_EQ(files.writeCount(), ++writes);

    service.removeDevice(*Uuid::parse("99999999-9999-4999-8999-999999999999"));
    EXPECT_EQ(service.devices(), (std::vector<PairedDevice>{phoneA, cafeC}));
    EXPECT_EQ(files.writeCount(), ++writes);
    EXPECT_TRUE(logger.entries().empty());

    // With the save failing, the device is still removed in memory, the error is logged, and
    // observers are still notified.
    files.failOn(FileOperation::writeAtomic, devicesFile, "read-only file system");
    service.removeDevice(phoneA.id);
    EXPECT_EQ(service.devices(), std::vector<PairedDevice>{cafeC});
    EXPECT_EQ(logger.entries(),
              (std::vector<SimLogger::Entry>{
                  {LogCategory::service, LogLevel::error, "기기 해제 저장 실패: read-only file system"}}));

    EXPECT_EQ(events, (Events{devicesChanged, devicesChanged, devicesChanged}));
    // Removing devices never changes the pairing generation.
    EXPECT_EQ(service.pairingGeneration(), 0);
}

TEST_F(PairingServiceTest, ObserversRunInRegistrationOrderOverACopy) {
    std::vector<std::string> calls;
    bool added = false;
    std::vector<Subscription> kept;
    // On its first call the first observer subscribes another observer, "late".
    kept.push_back(service.observe([&](const PairingEvent&) {
        calls.push_back("first");
        if (!added) {
            added = true;
            kept.push_back(service.observe([&](const PairingEvent&) { calls.push_back("late"); }));
        }
    }));
    kept.push_back(service.observe([&](const PairingEvent&) { calls.push_back("second"); }));

    service.openWindow();
    // late does not run in the round that added it, because notification goes over a copy of the
    // observers.
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));

    calls.clear();
    service.closeWindow();
    // The next round calls late after the observers that were already registered.
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second", "late"}));
}

}  // namespace
}  // namespace kovrel
