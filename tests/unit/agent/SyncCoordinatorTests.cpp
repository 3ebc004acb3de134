/*
 * Checks how SyncCoordinator sends apps.list, profile and state messages to phones whose sessions
 * authenticate through a MessageRouter backed by FakeTokens. FakeTransport records each sent text
 * both parsed and raw. FakeDeck serves a profile, a running-apps snapshot and referenced bundle
 * ids, and lets a test fire DeckStateEvents at its observers. connect wires a Session as a
 * listener would: authentication attaches it to the coordinator and closing makes the coordinator
 * forget its id. ping then sends a token-bearing request that authenticates it. Most tests compare
 * the sequence of message types each transport received.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Agent/Core/SyncCoordinator.h"
#include "platform/sim/SimClock.h"
#include "platform/sim/SimLogger.h"
#include "platform/sim/SimScheduler.h"
#include "tests/support/FakeTokens.h"
#include "tests/unit/shared/MessageSamples.h"

namespace kovrel {
namespace {

using nlohmann::json;

class FakeTransport : public MessageTransport {
public:
    void start() override {}
    // The text is parsed eagerly, so anything sent that is not JSON throws here and fails the
    // test.
    void send(std::string text, bool) override {
        sent.push_back(json::parse(text));
        raw.push_back(std::move(text));
    }
    void close() override {
        // Guarded so a second close does not run the close callback again.
        if (closed) return;
        closed = true;
        if (onClose) onClose();
    }
    bool isClosed() const override { return closed; }

    std::vector<std::string> types() const {
        std::vector<std::string> result;
        // at throws on a message without a type.
        for (const json& message : sent) result.push_back(message.at("type").get<std::string>());
        return result;
    }

    bool closed = false;
    std::vector<json> sent;
    std::vector<std::string> raw;
};

class FakeDeck : public DeckStateProviding {
public:
    std::optional<DeckButton> button(const Uuid&) const override { return std::nullopt; }
    Profile profile() const override { return currentProfile; }
    RunningAppsSnapshot snapshot() const override { return running; }
    std::set<std::string> referencedBundleIds() const override { return referenced; }
    // Only bundle ids found in installed are returned, in the sorted order of the std::set. That
    // puts Editor before Mail in the expected apps list.
    std::vector<AppInfo> appInfos(const std::set<std::string>& bundleIds) const override {
        // Counts lookups so tests can see whether the coordinator asked again or shared one lookup
        // among phones; mutable because this method is const.
        ++appInfoCalls;
        std::vector<AppInfo> result;
        for (const std::string& bundleId : bundleIds) {
            if (installed.contains(bundleId)) result.push_back(AppInfo{bundleId, installed.at(bundleId), std::nullopt});
        }
        return result;
    }
    Subscription observe(Observer observer) override { return observers.observe(std::move(observer)); }

    void notify(DeckStateEvent event) { observers.notify(event); }

    Profile currentProfile = Profile::seed();
    // Frontmost Editor, running Editor and Mail, and secure input on: the state.push payload in
    // the first test is built from this.
    RunningAppsSnapshot running{"org.example.Editor", {"org.example.Editor", "org.example.Mail"}, true};
    std::set<std::string> referenced;
    std::map<std::string, std::string> installed;
    mutable int appInfoCalls = 0;
    ObserverList<DeckStateEvent> observers;
};

// Fixed device ids that FakeTokens maps token-a and token-b to.
const Uuid deviceA = *Uuid::parse("11111111-1111-4111-8111-111111111111");
const Uuid deviceB = *Uuid::parse("22222222-2222-4222-8222-222222222222");

class SyncCoordinatorTest : public ::testing::Test {
protected:
    SyncCoordinatorTest() {
        tokens->devices = {{"token-a", deviceA}, {"token-b", deviceB}};
        // org.example.Missing is referenced but never installed, so it must never appear in an
        // apps.list.
        deck.referenced = {"org.example.Mail", "org.example.Editor", "org.example.Missing"};
        deck.installed = {{"org.example.Editor", "Editor"}, {"org.example.Mail", "Mail"}};
    }

    struct Phone {
        std::shared_ptr<FakeTransport> transport;
        std::shared_ptr<Session> session;
    };

    // A session whose attach is the coordinator's, as the listener wires it.
    Phone connect() {
        auto transport = std::make_shared<FakeTransport>();
        auto session = Session::create(
            transport, router, [] { return std::int64_t{0}; }, 0, [this] { return clock.now(); },
            RequestTurns::create(scheduler, clock), logger);
        // Only the first successful authentication attaches; later pings on the same session must
        // not attach again.
        session->setOnAuthenticated([this](const std::shared_ptr<Session>& bound) { sync->attach(bound); });
        // The coordinator forgets the session only through this close callback; a session dropped
        // without closing keeps its entry.
        session->setOnClose([this](const std::shared_ptr<Session>& closed) { sync->forget(closed->id()); });
        session->start();
        return Phone{transport, session};
    }

    static void ping(const Phone& phone, const std::string& token) {
        // Each ping carries a fresh request id, so repeated pings are separate requests.
        const std::string text = json{{"id", Uuid::random().text()}, {"type", "ping"}, {"token", token}}.dump();
        phone.session->receive(std::vector<std::uint8_t>(text.begin(), text.end()));
    }

    SimClock clock;
    SimScheduler scheduler{clock};
    SimLogger logger;
    std::shared_ptr<FakeTokens> tokens = std::make_shared<FakeTokens>();
    std::shared_ptr<MessageRouter> router = std::make_shared<MessageRouter>(*tokens, MessageRouter::HandlerTable{});
    FakeDeck deck;
    // Declared after deck, so the deck exists when the coordinator is created from it.
    std::shared_ptr<SyncCoordinator> sync = SyncCoordinator::create(deck);
};

TEST_F(SyncCoordinatorTest, FirstAuthenticationGetsAppsProfileAndStateBeforeTheReply) {
    const Phone phone = connect();
    ping(phone, "token-a");

    // The three pushes go out during attach, before the router answers the ping, so pong comes
    // last.
    ASSERT_EQ(phone.transport->types(), (std::vector<std::string>{"apps.list", "profile.sync", "state.push", "pong"}));
    const json& apps = phone.transport->sent[0];
    EXPECT_EQ(apps.at("payload"), (json{{"apps", json::array({json{{"bundleId", "org.example.Editor"}, {"name", "Editor"}},
                                                              json{{"bundleId", "org.example.Mail"}, {"name", "Mail"}}})}}));
    EXPECT_EQ(phone.transport->sent[1].at("payload"), (json{{"profile", deck.currentProfile.toJson()}}));
    EXPECT_EQ(phone.transport->sent[2].at("payload"),
              (json{{"dynamicButtons", json::array()},
                    {"frontmostBundleId", "org.example.Editor"},
                    {"runningBundleIds", {"org.example.Editor", "org.example.Mail"}},
                    {"secureInput", true}}));
    // Pushes carry fresh ids and never a token.
    EXPECT_NE(phone.transport->sent[0].at("id"), phone.transport->sent[1].at("id"));
    for (const json& message : phone.transport->sent) EXPECT_FALSE(message.contains("token"));
    // Only the installed Editor and Mail are recorded as sent to device A, not Missing.
    EXPECT_EQ(sync->sentApps().at(deviceA), (std::set<std::string>{"org.example.Editor", "org.example.Mail"}));

    // Later tokens of the same session do not attach again.
    ping(phone, "token-a");
    // Four earlier messages plus one pong: no second round of pushes.
    EXPECT_EQ(phone.transport->types().size(), 5u);
}

TEST_F(SyncCoordinatorTest, EntriesGoToEachDeviceOncePerProcess) {
    Phone first = connect();
    ping(first, "token-a");
    // Closing runs the session's close callback, which removes its peer.
    first.transport->close();
    EXPECT_TRUE(sync->peers().empty());

    // The same phone again: no entries; a second session of the same device at once: none either.
    const Phone again = connect();
    const Phone twin = connect();
    ping(again, "token-a");
    ping(twin, "token-a");
    // The device already got its entries in this process, so neither session gets apps.list again,
    // though each still gets profile.sync and state.push.
    EXPECT_EQ(again.transport->types(), (std::vector<std::string>{"profile.sync", "state.push", "pong"}));
    EXPECT_EQ(twin.transport->types(), (std::vector<std::string>{"profile.sync", "state.push", "pong"}));

    // Another device gets everything.
    const Phone other = connect();
    ping(other, "token-b");
    EXPECT_EQ(other.transport->types().front(), "apps.list");
}

TEST_F(SyncCoordinatorTest, ApplicationsThatAreNotInstalledAreNeverSentAndAskedForAgain) {
    deck.installed.clear();
    const Phone phone = connect();
    ping(phone, "token-a");
    EXPECT_EQ(phone.transport->types(), (std::vector<std::string>{"profile.sync", "state.push", "pong"}));
    // With nothing installed, no apps.list is sent and nothing is recorded for the device.
    EXPECT_FALSE(sync->sentApps().contains(deviceA));

    const int callsBefore = deck.appInfoCalls;
    deck.notify(DeckStateEvent::stateChanged);
    // Nothing was recorded as sent, so a state change looks the apps up again. Still nothing is
    // installed, so only state.push is added, making four messages.
    EXPECT_EQ(deck.appInfoCalls, callsBefore + 1);
    EXPECT_EQ(phone.transport->types().back(), "state.push");
    EXPECT_EQ(phone.transport->types().size(), 4u);
}

TEST_F(SyncCoordinatorTest, ProfileChangePushesNewEntriesUpdateAndStateToEveryAuthenticatedPhone) {
    const Phone a = connect();
    const Phone b = connect();
    const Phone anonymous = connect();
    ping(a, "token-a");
    ping(b, "token-b");
    a.transport->sent.clear();
    b.transport->sent.clear();

    // Notes is the only entry neither phone has yet, so apps.list carries just Notes.
    deck.referenced.insert("org.example.Notes");
    deck.installed["org.example.Notes"] = "Notes";
    // A changed profile goes out as profile.update, not profile.sync as at attach.
    deck.currentProfile.pages.clear();
    deck.notify(DeckStateEvent::profileChanged);

    for (const Phone* phone : {&a, &b}) {
        ASSERT_EQ(phone->transport->types(), (std::vector<std::string>{"apps.list", "profile.update", "state.push"}));
        EXPECT_EQ(phone->transport->sent[0].at("payload").at("apps"),
                  json::array({json{{"bundleId", "org.example.Notes"}, {"name", "Notes"}}}));
        EXPECT_EQ(phone->transport->sent[1].at("payload"), (json{{"profile", deck.currentProfile.toJson()}}));
    }
    // Never pinged, so never attached and never pushed to.
    EXPECT_TRUE(anonymous.transport->sent.empty());
}

// A broadcast is encoded once; each phone's copy is still exactly the envelope encoded alone under that
// phone's own message id, and phones lacking the same applications share one lookup of them.
TEST_F(SyncCoordinatorTest, EachPhoneGetsTheOnceEncodedBroadcastUnderItsOwnId) {
    // A third device joins so the shared lookup and unique ids cover more than two phones.
    tokens->devices["token-c"] = *Uuid::parse("33333333-3333-4333-8333-333333333333");
    std::vector<Phone> phones;
    for (const char* token : {"token-a", "token-b", "token-c"}) {
        phones.push_back(connect());
        ping(phones.back(), token);
        phones.back().transport->raw.clear();
    }
    deck.referenced.insert("org.example.Notes");
    deck.installed["org.example.Notes"] = "Notes";
    deck.currentProfile = samples::richProfile();
    const int callsBefore = deck.appInfoCalls;
    deck.notify(DeckStateEvent::profileChanged);
    // All three phones lack the same new Notes entry, so exactly one appInfos call serves them
    // all.
    EXPECT_EQ(deck.appInfoCalls, callsBefore + 1);

    std::set<std::string> ids;
    for (const Phone& phone : phones) {
        ASSERT_EQ(phone.transport->raw.size(), 3u);
        const std::vector<Message> expected{
            Message::appsList(AppsList{{AppInfo{"org.example.Notes", "Notes", std::nullopt}}}),
            Message::profileUpdate(ProfilePayload{deck.currentProfile}),
            Message::statePush(
                AgentState{"org.example.Editor", {"org.example.Editor", "org.example.Mail"}, {}, true})};
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const std::string& bytes = phone.transport->raw[i];
            // Each raw message must have its own id, unique across all phones and all three
            // messages.
            const auto id = MessageCodec::requestId(bytes);
            ASSERT_TRUE(id);
            EXPECT_TRUE(ids.insert(id->text()).second) << "an id used twice";
            // The once-encoded broadcast, with that phone's id put in, must match byte for byte
            // the envelope encoded alone under that id with no token.
            EXPECT_EQ(bytes, MessageCodec::encode(Envelope{*id, std::nullopt, expected[i]}).value());
        }
    }
}

TEST_F(SyncCoordinatorTest, StateChangeSendsOnlyStateAndSkipsUnboundAndVanishedSessions) {
    const Phone a = connect();
    Phone gone = connect();
    const Phone removed = connect();
    ping(a, "token-a");
    ping(gone, "token-b");
    ping(removed, "token-b");
    a.transport->sent.clear();
    removed.transport->sent.clear();
    // Without a device id the session is skipped by state pushes, though it stays connected.
    removed.session->clearDeviceId();  // as the listener does for an unpaired device
    const Uuid goneId = gone.session->id();
    // The session goes without closing, so the coordinator still lists its id while the push
    // reaches the live phone only.
    gone = Phone{};                    // dropped without its entry having been removed yet

    deck.running = RunningAppsSnapshot{std::nullopt, {"org.example.Mail"}, false};
    deck.notify(DeckStateEvent::stateChanged);

    ASSERT_EQ(a.transport->types(), (std::vector<std::string>{"state.push"}));
    EXPECT_EQ(a.transport->sent[0].at("payload"), (json{{"dynamicButtons", json::array()},
                                                        {"runningBundleIds", {"org.example.Mail"}},
                                                        {"secureInput", false}}));
    EXPECT_TRUE(removed.transport->sent.empty());
    EXPECT_TRUE(sync->peers().contains(goneId));
}

}  // namespace
}  // namespace kovrel
