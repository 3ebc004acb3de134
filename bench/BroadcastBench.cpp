// A profile change fanned out to many phones over loopback. N phones (TLS pre-shared key, WebSocket) hold
// authenticated sessions with the agent's listener; the deck then reports a changed 8-page profile and the
// bench prints, per N:
//   broadcast_us  main-thread time of the broadcast itself (encode and hand to every transport);
//   all_hold_us   from the change until every phone has received its "profile.update" (the phones run in
//                 the same process and event loop, so this includes their own TLS and WebSocket reading).
// Beside it, in the same run, the encoding work alone: the message encoded once per phone (the old way)
// against encoded once and stamped with each phone's id. Medians over the rounds. Build in Release.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QUrl>
#include <QWebSocket>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Agent/App/OpenFileLimit.h"
#include "bench/BenchPhones.h"
#include "bench/BenchSupport.h"
#include "platform/ObserverList.h"
#include "shared/EncodedBroadcast.h"

namespace kovrel {
namespace {

using nlohmann::json;

Uuid numbered(int n) {
    char text[37];
    std::snprintf(text, sizeof text, "7A8B0000-0000-4000-8000-%012d", n);
    return *Uuid::parse(text);
}

// 8 full pages of 8 buttons; `generation` changes every label so each round is a real change.
Profile eightPages(int generation) {
    Profile profile{numbered(1), {}};
    const KeyCombo save{1, {KeyModifier::command, KeyModifier::shift}, "S"};
    for (int p = 0; p < 8; ++p) {
        Page page{numbered(100 + p), "페이지 " + std::to_string(p + 1), std::nullopt, {}};
        for (int b = 0; b < 8; ++b) {
            const int index = p * 8 + b;
            const Action action = b % 2 == 0
                                      ? Action::focusApp("org.mozilla.firefox", FrontmostBehavior::nextWindow)
                                      : Action::keySequence({save, KeyCombo{36, {}, {}}}, 80);
            page.buttons.emplace_back(numbered(1000 + index), b / 4, b % 4,
                                      "버튼 " + std::to_string(index) + "/" + std::to_string(generation),
                                      ButtonIcon::symbol("speaker.wave.2"), action);
        }
        profile.pages.push_back(std::move(page));
    }
    return profile;
}

class BenchDeck : public DeckStateProviding {
public:
    std::optional<DeckButton> button(const Uuid&) const override { return std::nullopt; }
    Profile profile() const override { return current; }
    RunningAppsSnapshot snapshot() const override {
        return {"org.kde.kate", {"org.kde.kate", "org.mozilla.firefox"}, false};
    }
    std::set<std::string> referencedBundleIds() const override { return {}; }
    std::vector<AppInfo> appInfos(const std::set<std::string>&) const override { return {}; }
    Subscription observe(Observer observer) override { return observers.observe(std::move(observer)); }

    Profile current = eightPages(0);
    ObserverList<DeckStateEvent> observers;
};

class Phone {
public:
    Phone(const PreSharedKey& key, std::uint16_t port) : socket_(key) {
        socket_.onText([this](const QString& text) {
            // Only the type is looked at: the phone's own parsing is not what is measured.
            const QString marker = QStringLiteral("\"type\":\"profile.update\"");
            if (text.endsWith(marker + QLatin1Char('}'))) ++updates;
            if (text.contains(QStringLiteral("\"type\":\"pong\""))) ++pongs;
        });
        socket_.open(port);
    }
    bool isOpen() const { return socket_.isOpen(); }
    bool isClosed() const { return socket_.isClosed(); }
    void send(const std::string& text) { socket_.send(text); }

    int updates = 0;
    int pongs = 0;

private:
    PhoneSocket socket_;
};

// The encoding work of one fan-out to `phones` phones, both ways, in the same run.
void encodingWork(int phones, int rounds) {
    const Message message = Message::profileUpdate(ProfilePayload{eightPages(0)});
    std::vector<double> perPhone, once;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer timer;
        timer.start();
        std::size_t bytes = 0;
        for (int i = 0; i < phones; ++i)
            bytes += MessageCodec::encode(Envelope{Uuid::random(), std::nullopt, message})->size();
        perPhone.push_back(elapsedUs(timer));
        timer.restart();
        const auto encoded = EncodedBroadcast::make(message);
        for (int i = 0; i < phones; ++i) bytes += encoded->withId(Uuid::random()).size();
        once.push_back(elapsedUs(timer));
        if (bytes == 0) std::printf("?");
    }
    std::printf(
        "encode %3d copies of profile.update: each encoded %10.1f us, encoded once + stamped %8.1f us\n",
        phones, median(perPhone), median(once));
}

int run(int argc, char** argv) {
    (void)OpenFileLimit::raiseToHardLimit();
    QCoreApplication app(argc, argv);
    BenchAgent<BenchDeck> agent;
    const std::optional<PairedPhone> paired = pairPhone(agent);
    if (!paired) {
        std::printf("pairing failed\n");
        return 1;
    }
    encodingWork(1, 50);
    encodingWork(100, 20);

    std::printf("%6s %8s %14s %14s\n", "phones", "rounds", "broadcast_us", "all_hold_us");
    int generation = 0;
    for (const int count : {1, 10, 100}) {
        std::vector<std::unique_ptr<Phone>> phones;
        for (int i = 0; i < count; ++i) {
            phones.push_back(std::make_unique<Phone>(paired->key, agent.port()));
            if (!spinUntil([&] { return phones.back()->isOpen() || phones.back()->isClosed(); }) ||
                !phones.back()->isOpen()) {
                std::printf("phone %d did not connect\n", i);
                return 1;
            }
            phones.back()->send(
                json{{"id", Uuid::random().text()}, {"type", "ping"}, {"token", paired->token}}.dump());
        }
        if (!spinUntil(
                [&] {
                    return std::all_of(phones.begin(), phones.end(),
                                       [](const auto& p) { return p->pongs > 0; });
                },
                20000)) {
            std::printf("phones not authenticated\n");
            return 1;
        }
        const int rounds = 20;
        std::vector<double> broadcast, allHold;
        for (int r = 0; r < rounds; ++r) {
            agent.deck.current = eightPages(++generation);
            for (auto& phone : phones) phone->updates = 0;
            QElapsedTimer timer;
            timer.start();
            agent.deck.observers.notify(DeckStateEvent::profileChanged);
            broadcast.push_back(elapsedUs(timer));
            if (!spinUntil(
                    [&] {
                        return std::all_of(phones.begin(), phones.end(),
                                           [](const auto& p) { return p->updates > 0; });
                    },
                    20000)) {
                std::printf("an update was lost\n");
                return 1;
            }
            allHold.push_back(elapsedUs(timer));
        }
        std::printf("%6d %8d %14.1f %14.1f\n", count, rounds, median(broadcast), median(allHold));
        phones.clear();
        spinUntil([&] { return agent.listener->sessions().empty(); }, 5000);
    }
    return 0;
}

}  // namespace
}  // namespace kovrel

int main(int argc, char** argv) {
    return kovrel::run(argc, argv);
}
