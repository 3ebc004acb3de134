// Sessions behind the real loopback network: the Qt listener and WebSocket transport carry a phone's JSON
// to a session and router, and the replies back, on the real main-loop scheduler and boot-time clock.

#include <gtest/gtest.h>

#include <QHostAddress>
#include <chrono>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "Agent/Core/MessageRouter.h"
#include "Agent/Core/Session.h"
#include "Agent/Core/WebSocketTransport.h"
#include "platform/linux/BootTimeClock.h"
#include "platform/qt/QtNetworkListener.h"
#include "platform/qt/QtScheduler.h"
#include "platform/sim/SimLogger.h"
#include "shared/KovrelNetwork.h"
#include "tests/support/TestPhone.h"

namespace kovrel {
namespace {

using nlohmann::json;

// The same id is the key's identity and what the token resolves to; the first test checks that the
// session is bound to it after authenticating.
const Uuid deviceId = *Uuid::parse("6F1C2D3E-4A5B-4C6D-8E7F-9A0B1C2D3E4F");
const std::string deviceToken = "device-token";

// The listener and the phone are both given this key, so they match; byte i is 3*i+1, giving 1, 4,
// 7 and so on.
PreSharedKey deviceKey() {
    PreSharedKey key;
    key.identity = deviceId.text();
    for (std::size_t i = 0; i < key.keyData.size(); ++i)
        key.keyData[i] = static_cast<std::uint8_t>(3 * i + 1);
    return key;
}

class Tokens : public TokenValidating {
public:
    // Only deviceToken yields a device; any other token yields none.
    std::optional<Uuid> deviceIdForToken(std::string_view token) const override {
        if (token == deviceToken) return deviceId;
        return std::nullopt;
    }
};

// Holds every "action.run" until the test answers it, so that what overtakes what does not hang on timing.
class HeldHandler : public MessageHandler {
public:
    // Neither completes nor checks cancellation: the test calls completions[i] itself, and index i
    // is the i-th action.run that reached the handler.
    void handle(const Envelope&, const HandlerContext&, std::function<void(Message)> completion,
                CancellationFlag cancellation) override {
        completions.push_back(std::move(completion));
        cancellations.push_back(cancellation);
    }

    std::vector<std::function<void(Message)>> completions;
    std::vector<CancellationFlag> cancellations;
};

class SliderHandler : public MessageHandler {
public:
    void handle(const Envelope& request, const HandlerContext&, std::function<void(Message)> completion,
                CancellationFlag) override {
        const ControlGet* get = request.message.payloadIf<ControlGet>();
        // Answers at once with a fixed 0.25 for the asked button, or an empty Uuid if the payload
        // is not a ControlGet.
        completion(Message::controlValue(ControlValue{get ? get->buttonId : Uuid(), 0.25, std::nullopt}));
    }
};

class SessionServer {
public:
    // The router sends action.run to the held handler and control.get to the slider handler; other
    // message types have no handler here.
    SessionServer()
        : action(std::make_shared<HeldHandler>()),
          router(std::make_shared<MessageRouter>(
              tokens, MessageRouter::HandlerTable{
                                              {MessageType::actionRun(), action},
                                              {MessageType::controlGet(), std::make_shared<SliderHandler>()},
                                          })) {}

    // Port 0 lets the listener pick a free port, which ready reports. A non-empty result from
    // listener.start counts as failure. The wait ends once port is non-zero, so port is set when
    // start returns true.
    bool start() {
        NetworkListening::Handlers handlers;
        handlers.ready = [this](std::uint16_t boundPort) { port = boundPort; };
        handlers.newConnection = [this](std::unique_ptr<NetworkConnection> connection) {
            accept(std::move(connection));
        };
        if (listener.start(KovrelNetwork::parameters({deviceKey()}, true), 0, std::move(handlers)))
            return false;
        return TestPhone::waitUntil([this] { return port != 0; });
    }

    QtScheduler scheduler;
    BootTimeClock clock;
    SimLogger logger;
    Tokens tokens;
    std::shared_ptr<HeldHandler> action;
    std::shared_ptr<MessageRouter> router;
    // Listens on loopback only.
    QtNetworkListener listener{QHostAddress(QHostAddress::LocalHost)};
    std::vector<std::shared_ptr<Session>> sessions;
    int closedSessions = 0;
    std::uint16_t port = 0;

private:
    // One session per accepted connection. The vector keeps each session alive after accept
    // returns and lets tests inspect it.
    void accept(std::unique_ptr<NetworkConnection> connection) {
        auto session = Session::create(
            WebSocketTransport::create(std::move(connection), logger, clock), router,
            [] { return std::int64_t{1}; }, 1, [this] { return clock.now(); },
            RequestTurns::create(scheduler, clock), logger);
        // Counts closed sessions; the second test waits on this count reaching 1.
        session->setOnClose([this](const std::shared_ptr<Session>&) { ++closedSessions; });
        // What the sync coordinator does on authentication: push before anything else goes out.
        session->setOnAuthenticated([](const std::shared_ptr<Session>& bound) {
            // Sent on authentication, so the phone sees state.push before the pong of the ping
            // that authenticated.
            bound->send(Envelope{Uuid::random(), std::nullopt, Message::statePush(AgentState{})});
        });
        sessions.push_back(session);
        session->start();
    }
};

// Token and payload keys are left out entirely when not given, rather than set to null.
json request(const std::string& type, std::optional<std::string> token, const std::string& id,
             std::optional<json> payload = std::nullopt) {
    json message{{"id", id}, {"type", type}};
    if (token) message["token"] = *token;
    if (payload) message["payload"] = *payload;
    return message;
}

TEST(SessionNetworkTest, PhoneIsAnsweredThroughTheGatesInWireOrder) {
    SessionServer server;
    ASSERT_TRUE(server.start());
    TestPhone phone(deviceKey());
    ASSERT_TRUE(phone.connect(server.port)) << phone.lastError();

    ASSERT_TRUE(phone.sendText("this is not json"));
    const std::optional<json> decodeError = phone.nextJson();
    ASSERT_TRUE(decodeError);
    EXPECT_TRUE(Uuid::parse(decodeError->at("id").get<std::string>()));
    EXPECT_EQ(decodeError->at("payload"), (json{{"code", "INVALID_MESSAGE"}, {"detail", "decode failed"}}));

    const std::string pingId = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
    ASSERT_TRUE(phone.sendJson(request("ping", std::nullopt, pingId)));
    // No token, so the session answers UNAUTHORIZED and echoes the id in upper case; the server
    // holds no session for a device yet.
    EXPECT_EQ(
        phone.nextText(),
        R"({"id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","payload":{"code":"UNAUTHORIZED"},"type":"error"})");

    ASSERT_TRUE(phone.sendJson(request("ping", deviceToken, pingId)));
    const std::optional<json> push = phone.nextJson();
    ASSERT_TRUE(push);
    EXPECT_EQ(push->at("type"), "state.push");
    // Same id as the refused ping, now answered because the token is valid.
    EXPECT_EQ(phone.nextText(), R"({"id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","type":"pong"})");
    ASSERT_EQ(server.sessions.size(), 1u);
    EXPECT_EQ(server.sessions[0]->deviceId(), deviceId);

    // A slow action, then a slider read: the slider's answer overtakes the action's.
    const std::string actionId = Uuid::random().text();
    const std::string sliderId = Uuid::random().text();
    const std::string buttonId = Uuid::random().text();
    ASSERT_TRUE(phone.sendJson(request("action.run", deviceToken, actionId, json{{"buttonId", buttonId}})));
    ASSERT_TRUE(phone.sendJson(request("control.get", deviceToken, sliderId, json{{"buttonId", buttonId}})));
    // The action is still held, so the first reply can only be the slider's: a later request is
    // not stuck behind an unfinished one.
    const std::optional<json> first = phone.nextJson();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->at("id"), sliderId);
    EXPECT_EQ(first->at("type"), "control.value");
    // Exactly one action reached the handler; completing it releases the ack.
    ASSERT_EQ(server.action->completions.size(), 1u);
    server.action->completions[0](Message::ack());
    EXPECT_EQ(phone.nextJson(), (json{{"id", actionId}, {"type", "ack"}}));
    EXPECT_EQ(server.logger.count("action.run 처리 "), 1u);
    // Nothing else was sent, such as a second push or a duplicate reply.
    EXPECT_EQ(phone.pendingMessageCount(), 0u);
}

TEST(SessionNetworkTest, PhoneThatLeavesClosesItsSessionAndCancelsTheRunningRequest) {
    SessionServer server;
    ASSERT_TRUE(server.start());
    TestPhone phone(deviceKey());
    ASSERT_TRUE(phone.connect(server.port)) << phone.lastError();

    const std::string buttonId = Uuid::random().text();
    // Three actions on one button: only the first reaches the handler while the other two wait
    // behind it.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(phone.sendJson(
            request("action.run", deviceToken, Uuid::random().text(), json{{"buttonId", buttonId}})));
    }
    ASSERT_TRUE(TestPhone::waitUntil([&] { return server.action->completions.size() == 1; }));
    // Reads the push, which proves the session authenticated before the phone leaves.
    ASSERT_TRUE(phone.nextJson());  // the push sent on authentication

    phone.close();

    ASSERT_TRUE(TestPhone::waitUntil([&] { return server.closedSessions == 1; }));
    EXPECT_TRUE(server.sessions[0]->isClosed());
    // The two waiting actions never reached the handler, even after the close; only the running
    // one was cancelled.
    ASSERT_EQ(server.action->completions.size(), 1u);
    EXPECT_TRUE(server.action->cancellations[0].isCancelled());
}

}  // namespace
}  // namespace kovrel
