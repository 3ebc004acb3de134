// A phone pairs and receives its deck: the listener, sessions, router, pairing service and sync coordinator
// behind the real loopback network, with the test phone on the other end. Time is virtual (the listener's
// tick, restarts and prunes run on a SimScheduler); the Qt event loop carries the network.

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Agent/Control/AppCatalogService.h"
#include "Agent/Control/DeckStateService.h"
#include "Agent/Control/ProfileStore.h"
#include "Agent/Core/DeviceStore.h"
#include "Agent/Core/Listener.h"
#include "Agent/Core/PairingHandler.h"
#include "Agent/Core/PairingService.h"
#include "platform/qt/QtNetworkListener.h"
#include "platform/sim/SimApplicationCatalog.h"
#include "platform/sim/SimClock.h"
#include "platform/sim/SimCredentialStore.h"
#include "platform/sim/SimDefaultApplications.h"
#include "platform/sim/SimDnsSdAdvertiser.h"
#include "platform/sim/SimFileSystem.h"
#include "platform/sim/SimLogger.h"
#include "platform/sim/SimRandom.h"
#include "platform/sim/SimScheduler.h"
#include "platform/sim/SimWallClock.h"
#include "shared/Base64.h"
#include "shared/PairingAgreement.h"
#include "tests/support/FakeRunningApps.h"
#include "tests/support/TestPhone.h"

namespace kovrel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

const Uuid agentId = *Uuid::parse("5E6F7A8B-9C0D-4E1F-8A2B-3C4D5E6F7A8B");


// A web browser, which the seed deck's first button takes.
SimApplicationCatalog catalogWithBrowser() {
    SimApplicationCatalog catalog;
    DesktopEntry browser;
    browser.categories = {"WebBrowser"};
    catalog.install("org.mozilla.firefox",
                    InstalledApplication{"Firefox", std::vector<std::uint8_t>{0x89, 'P', 'N', 'G'}}, browser);
    return catalog;
}

// What a paired phone keeps.
struct PairedPhone {
    Uuid deviceId;
    std::string token;
    PreSharedKey key;
};

class PairingFlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        listener->start();
        ASSERT_TRUE(waitFor([this] { return listener->port().has_value(); }));
        port = *listener->port();
    }

    void TearDown() override {
        // Deliver what the network listener has queued for its current run (a restart's ready report)
        // while it is still alive.
        scheduler.runPosted();
        QCoreApplication::sendPostedEvents();
    }

    // Spins the Qt loop, running the agent's posted work as it comes.
    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = TestPhone::defaultTimeout) {
        return TestPhone::waitUntil(
            [&] {
                scheduler.runPosted();
                return done();
            },
            timeout);
    }

    std::optional<json> next(TestPhone& phone) {
        if (!waitFor([&] { return phone.pendingMessageCount() > 0; })) return std::nullopt;
        return phone.nextJson(0ms);
    }

    std::vector<std::string> nextTypes(TestPhone& phone, std::size_t count) {
        std::vector<std::string> types;
        for (std::size_t i = 0; i < count; ++i) {
            const std::optional<json> message = next(phone);
            types.push_back(message ? message->at("type").get<std::string>() : "(none)");
        }
        return types;
    }

    // Pairs over a connection admitted by the window's code or invitation key, as a phone named `name`.
    // Returns the credentials and leaves the pairing connection in `pairingPhone`.
    std::optional<PairedPhone> pair(const std::string& name, bool useInvitation) {
        if (!pairing.window()) pairing.openWindow();
        const PairingWindow window = *pairing.window();
        const PreSharedKey windowKey =
            useInvitation ? PreSharedKey::forInvitation(window.invitation.secret) : PreSharedKey::forCode(window.code);
        lastWindowKey = windowKey;
        pairingPhone = std::make_unique<TestPhone>(windowKey);
        if (!waitFor([&] { return listener->hasListener(); })) return std::nullopt;
        if (!pairingPhone->connect(port)) {
            ADD_FAILURE() << pairingPhone->lastError();
            return std::nullopt;
        }
        const PairingAgreement agreement;
        pairingPhone->sendJson(json{{"id", Uuid::random().text()},
                                    {"type", "pair.request"},
                                    {"payload", {{"deviceName", name}, {"publicKey", agreement.publicKeyText()}}}});
        const std::optional<json> reply = next(*pairingPhone);
        if (!reply || reply->at("type") != "pair.ok") {
            ADD_FAILURE() << (reply ? reply->dump() : "no reply");
            return std::nullopt;
        }
        const json& ok = reply->at("payload");
        EXPECT_EQ(ok.at("agentId"), agentId.text());
        const Uuid deviceId = *Uuid::parse(ok.at("deviceId").get<std::string>());
        const auto credentials = agreement.deriveCredentials(ok.at("publicKey").get<std::string>(), deviceId);
        if (!credentials) return std::nullopt;
        const auto secret = base64URLDecode(credentials->deviceSecret);
        // The rebuilt listener with the new key list.
        if (!waitFor([&] { return listener->hasListener(); })) return std::nullopt;
        return PairedPhone{deviceId, credentials->token, PreSharedKey::forDevice(deviceId, *secret)};
    }

    std::unique_ptr<TestPhone> connectAs(const PairedPhone& paired) {
        auto phone = std::make_unique<TestPhone>(paired.key);
        EXPECT_TRUE(phone->connect(port)) << phone->lastError();
        return phone;
    }

    // Reads past the sync pushes up to the reply of a ping.
    bool untilPong(TestPhone& phone) {
        while (const std::optional<json> message = next(phone)) {
            if (message->at("type") == "pong") return true;
        }
        return false;
    }

    static json ping(const PairedPhone& paired) {
        return json{{"id", Uuid::random().text()}, {"type", "ping"}, {"token", paired.token}};
    }

    SimClock clock;
    SimScheduler scheduler{clock};
    SimLogger logger;
    SimFileSystem files;
    SimCredentialStore credentials;
    SimWallClock wallClock;
    SimRandom random{7};
    SimApplicationCatalog applications = catalogWithBrowser();
    AppCatalogService catalog{applications};
    SimDefaultApplications desktop;
    DefaultApplicationChooser seedApplications{desktop, applications};
    const std::filesystem::path dataDirectory{"/home/user/.local/share/Kovrel"};
    ProfileStore profiles{dataDirectory, catalog, seedApplications, files, logger, wallClock};
    FakeRunningApps running;
    DeckStateService deck{profiles, running, catalog};
    DeviceStore devices{dataDirectory, files, credentials, wallClock, logger};
    PairingService pairing{devices, agentId, "Studio", clock, wallClock, random, logger};
    std::shared_ptr<MessageRouter> router = std::make_shared<MessageRouter>(
        devices,
        MessageRouter::HandlerTable{{MessageType::pairRequest(), std::make_shared<PairingHandler>(pairing)}});
    std::shared_ptr<SyncCoordinator> sync = SyncCoordinator::create(deck);
    QtNetworkListener network{QHostAddress(QHostAddress::LocalHost)};
    SimDnsSdAdvertiser advertiser;
    std::shared_ptr<Listener> listener =
        Listener::create(router, sync, pairing, agentId, "Studio", {network, advertiser, scheduler, clock, logger});
    std::uint16_t port = 0;
    std::unique_ptr<TestPhone> pairingPhone;
    PreSharedKey lastWindowKey;
};

class PairingKeyTest : public PairingFlowTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PairingKeyTest, PairedPhoneReconnectsWithItsOwnKeyAndIsKeptInStep) {
    const std::optional<PairedPhone> paired = pair("Phone", GetParam());
    ASSERT_TRUE(paired);
    EXPECT_EQ(*listener->port(), port);

    // The window's key is gone from the rebuilt listener on the same port; the device's key gets in.
    TestPhone window(lastWindowKey);
    EXPECT_FALSE(window.connect(port));
    const std::unique_ptr<TestPhone> phone = connectAs(*paired);
    ASSERT_TRUE(phone->isOpen());

    // The pairing connection never showed its new token: dropped a second after the window closed.
    scheduler.advance(1s);
    EXPECT_TRUE(waitFor([&] { return pairingPhone->isClosed(); }));

    // The first authenticated message: entries, profile and state ahead of its own reply.
    const json request = ping(*paired);
    phone->sendJson(request);
    const std::optional<json> apps = next(*phone);
    ASSERT_TRUE(apps);
    EXPECT_EQ(apps->at("type"), "apps.list");
    EXPECT_EQ(apps->at("payload"), (json{{"apps", json::array({json{{"bundleId", "org.mozilla.firefox"},
                                                                    {"icon", "iVBORw=="},
                                                                    {"name", "Firefox"}}})}}));
    const std::optional<json> profile = next(*phone);
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->at("type"), "profile.sync");
    EXPECT_EQ(profile->at("payload").at("profile"), profiles.profile().toJson());
    const std::optional<json> state = next(*phone);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->at("payload"), (json{{"dynamicButtons", json::array()},
                                          {"frontmostBundleId", "com.apple.Safari"},
                                          {"runningBundleIds", {"com.apple.Safari"}},
                                          {"secureInput", false}}));
    const std::optional<json> pong = next(*phone);
    ASSERT_TRUE(pong);
    EXPECT_EQ(*pong, (json{{"id", request.at("id")}, {"type", "pong"}}));

    // A saved profile: update and state; a running-application change: state only.
    Profile changed = profiles.profile();
    changed.pages.front().name = "Renamed";
    ASSERT_TRUE(profiles.update(changed));
    EXPECT_EQ(nextTypes(*phone, 2), (std::vector<std::string>{"profile.update", "state.push"}));
    running.change(RunningAppsSnapshot{std::nullopt, {}, false});
    EXPECT_EQ(nextTypes(*phone, 1), (std::vector<std::string>{"state.push"}));
    waitFor([] { return false; }, 50ms);
    EXPECT_EQ(phone->pendingMessageCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(CodeAndInvitation, PairingKeyTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Invitation" : "Code");
                         });

TEST_F(PairingFlowTest, TenthFailedHandshakeClosesTheWindow) {
    pairing.openWindow();
    ASSERT_TRUE(waitFor([&] { return listener->hasListener(); }));
    const std::string wrongCode = pairing.window()->code == "000000" ? "000001" : "000000";
    for (int attempt = 1; attempt <= 10; ++attempt) {
        TestPhone intruder(PreSharedKey::forCode(wrongCode));
        EXPECT_FALSE(intruder.connect(port));
        ASSERT_TRUE(waitFor([&] { return pairing.failedHandshakes() == attempt || !pairing.window(); }))
            << "attempt " << attempt;
        if (attempt < 10) {
            EXPECT_TRUE(pairing.window()) << "attempt " << attempt;
        }
    }
    EXPECT_FALSE(pairing.window());
}

TEST_F(PairingFlowTest, UnpairingTellsOnlyThatDevicesSessions) {
    const std::optional<PairedPhone> first = pair("First", false);
    ASSERT_TRUE(first);
    const std::optional<PairedPhone> second = pair("Second", true);
    ASSERT_TRUE(second);

    const std::unique_ptr<TestPhone> firstA = connectAs(*first);
    const std::unique_ptr<TestPhone> firstB = connectAs(*first);
    const std::unique_ptr<TestPhone> other = connectAs(*second);
    for (TestPhone* phone : {firstA.get(), firstB.get()}) {
        phone->sendJson(ping(*first));
        EXPECT_TRUE(untilPong(*phone));
    }
    other->sendJson(ping(*second));
    EXPECT_TRUE(untilPong(*other));

    pairing.removeDevice(first->deviceId);
    for (TestPhone* phone : {firstA.get(), firstB.get()}) {
        const std::optional<json> notice = next(*phone);
        ASSERT_TRUE(notice);
        EXPECT_EQ(notice->at("payload"), (json{{"code", "UNAUTHORIZED"}, {"detail", "device removed"}}));
        EXPECT_FALSE(notice->contains("token"));
        EXPECT_TRUE(waitFor([&] { return phone->isClosed(); }));
    }
    waitFor([] { return false; }, 50ms);
    EXPECT_TRUE(other->isOpen());
    EXPECT_EQ(other->pendingMessageCount(), 0u);
    // Its key is gone too.
    TestPhone removed(first->key);
    EXPECT_FALSE(removed.connect(port));
}

TEST_F(PairingFlowTest, SecondPhoneOfTheSameNameReplacesTheFirst) {
    const std::optional<PairedPhone> first = pair("Phone", false);
    ASSERT_TRUE(first);
    const std::unique_ptr<TestPhone> phone = connectAs(*first);
    phone->sendJson(ping(*first));
    EXPECT_TRUE(untilPong(*phone));

    const std::optional<PairedPhone> second = pair("Phone", true);
    ASSERT_TRUE(second);
    const std::optional<json> notice = next(*phone);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->at("payload").at("detail"), "device removed");
    EXPECT_TRUE(waitFor([&] { return phone->isClosed(); }));
    EXPECT_TRUE(connectAs(*second)->isOpen());
}

TEST_F(PairingFlowTest, JunkConnectionsCannotLockOutAPairedPhone) {
    const std::optional<PairedPhone> paired = pair("Phone", false);
    ASSERT_TRUE(paired);
    pairingPhone.reset();
    ASSERT_TRUE(waitFor([&] { return listener->sessions().empty(); }));

    // Idle TCP connections that never start TLS, twice as many as there are places.
    std::vector<std::unique_ptr<QTcpSocket>> junk;
    auto open = [&] {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        junk.push_back(std::move(socket));
        return junk.back().get();
    };
    const auto closedJunk = [&] {
        return static_cast<std::size_t>(std::count_if(junk.begin(), junk.end(), [](const auto& socket) {
            return socket->state() == QAbstractSocket::UnconnectedState;
        }));
    };
    constexpr std::size_t places = Listener::maximumPendingHandshakes;
    for (std::size_t i = 0; i < 2 * places; ++i) open();
    // Each newcomer takes the place of the oldest one that has got nowhere, all of them from one address.
    ASSERT_TRUE(waitFor([&] { return closedJunk() == junk.size() - places; })) << closedJunk();
    EXPECT_EQ(listener->sessions().size(), places);
    for (std::size_t i = 0; i < places; ++i)
        EXPECT_EQ(junk[junk.size() - 1 - i]->state(), QAbstractSocket::ConnectedState);

    // A paired phone from the same address gets in at once, and more junk after it does not push it out.
    const std::unique_ptr<TestPhone> phone = connectAs(*paired);
    for (std::size_t i = 0; i < places; ++i) open();
    ASSERT_TRUE(waitFor([&] { return closedJunk() == junk.size() - places; })) << closedJunk();
    phone->sendJson(ping(*paired));
    EXPECT_TRUE(untilPong(*phone));

    // The deadline ends the junk that is left.
    scheduler.advance(Listener::handshakeDeadline);
    EXPECT_TRUE(waitFor([&] { return closedJunk() == junk.size(); }));
    EXPECT_EQ(listener->sessions().size(), 1u);
    EXPECT_TRUE(phone->isOpen());
}

}  // namespace
}  // namespace kovrel
