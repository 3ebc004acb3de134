#pragma once

// The agent's server path in the bench's own process, and the phones that talk to it over loopback: a
// socket that knows whether it opened or closed, the agent with a real pairing service (stores in memory),
// and a pairing round that leaves a phone with its token and device key.

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWebSocket>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "Agent/Core/DeviceStore.h"
#include "Agent/Core/Listener.h"
#include "Agent/Core/PairingHandler.h"
#include "Agent/Core/PairingService.h"
#include "bench/BenchSupport.h"
#include "platform/linux/BootTimeClock.h"
#include "platform/qt/QtNetworkListener.h"
#include "tests/support/RunningAgent.h"
#include "tests/support/XServer.h"
#include "platform/qt/QtScheduler.h"
#include "platform/sim/SimCredentialStore.h"
#include "platform/sim/SimDnsSdAdvertiser.h"
#include "platform/sim/SimFileSystem.h"
#include "platform/sim/SimRandom.h"
#include "platform/sim/SimWallClock.h"
#include "shared/Base64.h"
#include "shared/PairingAgreement.h"
#include "shared/PreSharedKey.h"
#include "tests/support/NullDeck.h"

namespace kovrel {

// A phone's WebSocket over TLS-PSK to 127.0.0.1. Its owner sets what it does with each text before calling
// `open`; the socket is aborted when this goes away.
class PhoneSocket {
public:
    explicit PhoneSocket(const PreSharedKey& key) {
        configurePreSharedKeyClient(socket_, key);
        QObject::connect(&socket_, &QWebSocket::connected, &socket_, [this] { open_ = true; });
        QObject::connect(&socket_, &QWebSocket::disconnected, &socket_, [this] { closed_ = true; });
    }
    ~PhoneSocket() { socket_.abort(); }
    PhoneSocket(const PhoneSocket&) = delete;
    PhoneSocket& operator=(const PhoneSocket&) = delete;

    template <typename Handler>
    void onText(Handler handler) {
        QObject::connect(&socket_, &QWebSocket::textMessageReceived, &socket_, std::move(handler));
    }
    void open(std::uint16_t port) { socket_.open(QUrl(QStringLiteral("wss://127.0.0.1:%1/").arg(port))); }
    // Waits until the connection is open or has failed; true when it is open.
    bool waitOpen() {
        return spinUntil([this] { return open_ || closed_; }) && open_;
    }
    bool isOpen() const { return open_; }
    bool isClosed() const { return closed_; }
    void send(const std::string& text) { socket_.sendTextMessage(QString::fromStdString(text)); }
    void close() {
        socket_.close();
        spinUntil([this] { return closed_; });
    }

private:
    QWebSocket socket_;
    bool open_ = false;
    bool closed_ = false;
};

// The agent's listener, session and router with a real pairing service; `Deck` is what it syncs.
template <typename Deck = NullDeck>
class BenchAgent {
public:
    BenchAgent() {
        listener->start();
        if (!spinUntil([this] { return listener->port().has_value(); }))
            throw std::runtime_error("agent not ready");
    }
    std::uint16_t port() const { return *listener->port(); }

    QuietLogger logger;
    QtScheduler scheduler;
    BootTimeClock clock;
    SimWallClock wallClock;
    SimFileSystem files;
    SimCredentialStore credentials;
    SimRandom random{11};
    DeviceStore devices{"/bench/Kovrel", files, credentials, wallClock, logger};
    PairingService pairing{devices, Uuid::random(), "Bench", clock, wallClock, random, logger};
    Deck deck;
    std::shared_ptr<MessageRouter> router = std::make_shared<MessageRouter>(
        devices,
        MessageRouter::HandlerTable{{MessageType::pairRequest(), std::make_shared<PairingHandler>(pairing)}});
    std::shared_ptr<SyncCoordinator> sync = SyncCoordinator::create(deck);
    QtNetworkListener network{QHostAddress(QHostAddress::LocalHost)};
    SimDnsSdAdvertiser advertiser;
    std::shared_ptr<Listener> listener = Listener::create(router, sync, pairing, Uuid::random(), "Bench",
                                                          {network, advertiser, scheduler, clock, logger});
};

struct PairedPhone {
    std::string token;
    PreSharedKey key;
};

// A paired phone handed to a phones' process on its command line: identity, key in hex, token.
inline QStringList phoneArguments(const PairedPhone& phone) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string keyHex;
    for (const std::uint8_t byte : phone.key.keyData) {
        keyHex += digits[byte >> 4];
        keyHex += digits[byte & 15];
    }
    return {QString::fromStdString(phone.key.identity), QString::fromStdString(keyHex),
            QString::fromStdString(phone.token)};
}

// The phone that phoneArguments wrote, read from three arguments starting at `first`.
inline PairedPhone phoneFromArguments(char** first) {
    PairedPhone phone;
    phone.key.identity = first[0];
    const std::string keyHex = first[1];
    for (std::size_t i = 0; i < phone.key.keyData.size(); ++i)
        phone.key.keyData[i] = static_cast<std::uint8_t>(std::stoi(keyHex.substr(i * 2, 2), nullptr, 16));
    phone.token = first[2];
    return phone;
}

// One pairing round: opens the window, connects with its code key, sends "pair.request" and derives the
// phone's credentials from "pair.ok". `elapsedUsOut`, when given, gets the time from the connect until
// "pair.ok" arrived. Returns once the agent listens again for the paired phone.
template <typename Deck>
std::optional<PairedPhone> pairPhone(BenchAgent<Deck>& agent, double* elapsedUsOut = nullptr) {
    using nlohmann::json;
    agent.pairing.openWindow();
    if (!spinUntil([&] { return agent.listener->hasListener(); })) return std::nullopt;
    const PreSharedKey codeKey = PreSharedKey::forCode(agent.pairing.window()->code);
    const PairingAgreement agreement;
    const std::string request =
        json{{"id", Uuid::random().text()},
             {"type", "pair.request"},
             {"payload", {{"deviceName", "Bench phone"}, {"publicKey", agreement.publicKeyText()}}}}
            .dump();
    QElapsedTimer timer;
    timer.start();
    PhoneSocket phone(codeKey);
    std::optional<json> ok;
    phone.onText([&](const QString& text) {
        json message = json::parse(text.toStdString());
        if (message.at("type") == "pair.ok") ok = std::move(message);
    });
    phone.open(agent.port());
    if (!phone.waitOpen()) return std::nullopt;
    phone.send(request);
    if (!spinUntil([&] { return ok.has_value() || phone.isClosed(); }) || !ok) return std::nullopt;
    if (elapsedUsOut != nullptr) *elapsedUsOut = elapsedUs(timer);
    const Uuid deviceId = *Uuid::parse(ok->at("payload").at("deviceId").get<std::string>());
    const auto credentials =
        agreement.deriveCredentials(ok->at("payload").at("publicKey").get<std::string>(), deviceId);
    if (!credentials) return std::nullopt;
    const auto secret = base64URLDecode(credentials->deviceSecret);
    if (!secret) return std::nullopt;
    phone.close();
    if (!spinUntil([&] { return agent.listener->hasListener(); })) return std::nullopt;
    return PairedPhone{credentials->token, PreSharedKey::forDevice(deviceId, *secret)};
}

// A private X server (with openbox when asked) for a bench's real agent, named in its environment, and the
// agent's per-press log lines off: logging each press would be measured too, and the start line is still
// needed. False, with the reason printed, when no X server starts.
inline bool startBenchDesktop(AgentSandbox& sandbox, XServer& x, bool withWindowManager) {
    if (const auto why = x.start(withWindowManager, sandbox.path("home").toStdString()); !why.empty()) {
        std::fprintf(stderr, "no X server: %s\n", why.c_str());
        return false;
    }
    sandbox.environment.insert(QStringLiteral("DISPLAY"), QString::fromStdString(x.display));
    sandbox.environment.insert(
        QStringLiteral("QT_LOGGING_RULES"),
        QStringLiteral("app.kovrel.Agent.*.info=false\napp.kovrel.Agent.server.info=true"));
    return true;
}

}  // namespace kovrel
