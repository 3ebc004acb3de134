// What a key press costs, on an Xvfb display with an X client in this process whose focused window hears
// the keys. Measured in the same run, alternating in blocks so that drift in the machine's load hits each
// alike, through the real kovrel-agent process and a paired phone on loopback:
//   ping                      one tokened "ping" and its "pong" (answered by the session itself);
//   keyCombo control+A        one action.run press until its "ack";
//   keyCombo command+shift+A  the same with command, whose press also asks the keyboard layout;
// then the ratio of each press's median to the ping's (the aim: within 2), and
//   presses per second        a burst of action.run presses sent without waiting (32 in flight), until
//                             every "ack" and every KeyPress has arrived; also as X key events per second
//                             (four per press);
//   poster alone              X11KeyEventPoster::postPress in this process, X key events per second.
// Build in Release.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTest>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "bench/BenchPhones.h"
#include "bench/BenchSupport.h"
#include "platform/linux/X11Connection.h"
#include "platform/linux/X11KeyEventPoster.h"
#include "shared/Profile.h"
#include "shared/Uuid.h"
#include "tests/support/RunningAgent.h"
#include "tests/support/XServer.h"

// Last: it brings Xlib, whose macros (None, Bool, Status) clash with names in the headers above.
#include "bench/BenchKeyTarget.h"
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace kovrel {
namespace {

using nlohmann::json;

constexpr std::uint16_t macA = 0;
// Control, A down, A up, control: the X key events of one control+A press.
constexpr int eventsPerPress = 4;

// The phone: counts the replies to the requests it sent, by type.
class Phone {
public:
    Phone(const PreSharedKey& key, std::uint16_t port) : socket_(key) {
        socket_.onText([this](const QString& text) {
            const json message = json::parse(text.toStdString(), nullptr, false);
            if (!message.is_object() || !message.contains("id")) return;
            const std::string type = message.value("type", "");
            if (type == "ack" || type == "pong") {
                ++answered_;
            } else if (type == "error") {
                ++errors_;
            }
        });
        socket_.open(port);
    }

    bool waitOpen() { return socket_.waitOpen(); }
    void send(const std::string& text) { socket_.send(text); }
    int answered() const { return answered_; }
    int errors() const { return errors_; }

    // Sends the request and waits for its reply; the round trip in microseconds, none when it failed.
    std::optional<double> roundTrip(const std::string& text) {
        const int before = answered_;
        QElapsedTimer timer;
        timer.start();
        socket_.send(text);
        if (!spinUntil([&] { return answered_ > before || errors_ > 0; }) || errors_ > 0) return std::nullopt;
        return elapsedUs(timer);
    }

private:
    int answered_ = 0;
    int errors_ = 0;
    // Last, so that it is aborted before what its handler touches goes away.
    PhoneSocket socket_;
};

// X key events per second that one poster in this process sends, a press at a time.
double posterEventsPerSecond(const std::string& display, int presses) {
    auto x11 = X11Connection::openIfUsable(display);
    if (!x11) return 0;
    X11KeyEventPoster poster(x11);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < presses; ++i) {
        if (!poster.postPress(macA, 0x40000, std::nullopt).up) return 0;
    }
    return presses * eventsPerPress / (static_cast<double>(timer.nsecsElapsed()) / 1e9);
}

int run() {
    constexpr int blocks = 10;
    constexpr int perBlock = 200;
    constexpr int burst = 3000;
    constexpr int inFlight = 32;

    AgentSandbox sandbox;
    if (!sandbox.valid()) return 1;
    XServer x;
    if (!startBenchDesktop(sandbox, x, false)) return 1;

    std::filesystem::create_directories(sandbox.dataDirectory());
    const SeededPhone paired = seedPairedPhone(sandbox.dataDirectory());
    const Uuid control = Uuid::random();
    const Uuid command = Uuid::random();
    Profile profile{Uuid::random(), {}};
    profile.pages.push_back(Page{Uuid::random(), "Bench", std::nullopt, {}});
    profile.pages.back().buttons.emplace_back(
        control, 0, 0, "Select all", Action::keyCombo(KeyCombo{macA, {KeyModifier::control}, std::nullopt}));
    profile.pages.back().buttons.emplace_back(
        command, 0, 1, "Command",
        Action::keyCombo(KeyCombo{macA, {KeyModifier::command, KeyModifier::shift}, std::nullopt}));
    std::ofstream(sandbox.dataDirectory() / "profiles.json") << profile.toJson().dump(2);

    KeyTarget target(x.display);
    if (!target.open(KeyTarget::Focus::byHand)) {
        std::fprintf(stderr, "no bench window\n");
        return 1;
    }
    AgentProcess agent(sandbox.environment);
    const auto port = agent.started() ? agent.waitForPort() : std::nullopt;
    if (!port) {
        std::fprintf(stderr, "agent did not start: %s\n", agent.errorOutput().c_str());
        return 1;
    }
    Phone phone(paired.key, *port);
    if (!phone.waitOpen()) {
        std::fprintf(stderr, "connect failed\n");
        return 1;
    }
    const auto envelope = [&](const std::string& type, const std::optional<Uuid>& button) {
        json value{{"id", Uuid::random().text()}, {"type", type}, {"token", paired.token}};
        if (button) value["payload"] = json{{"buttonId", button->text()}};
        return value.dump();
    };
    const std::string ping = envelope("ping", std::nullopt);
    const std::string pressControl = envelope("action.run", control);
    const std::string pressCommand = envelope("action.run", command);

    // Authenticate first, and let the first presses read the keymap, so that neither is timed.
    for (const std::string* request : {&ping, &pressControl, &pressCommand}) {
        if (!phone.roundTrip(*request)) {
            std::fprintf(stderr, "no answer at warm-up: %s\n", agent.errorOutput().c_str());
            return 1;
        }
    }

    Figures pingRows{"agent: ping round trip", {}};
    Figures controlRows{"agent: keyCombo control+A round trip", {}};
    Figures commandRows{"agent: keyCombo command+shift+A round trip", {}};
    for (int block = 0; block < blocks; ++block) {
        for (auto [rows, request] : {std::pair{&pingRows, &ping}, std::pair{&controlRows, &pressControl},
                                     std::pair{&commandRows, &pressCommand}}) {
            for (int i = 0; i < perBlock; ++i) {
                const auto us = phone.roundTrip(*request);
                if (!us) {
                    std::fprintf(stderr, "%s failed\n", rows->name.c_str());
                    return 1;
                }
                rows->samplesUs.push_back(*us);
            }
        }
    }
    printFigures({pingRows, controlRows, commandRows}, 44);
    const double pingMedian = median(pingRows.samplesUs);
    std::printf("keyCombo control+A median / ping median = %.2f\n", median(controlRows.samplesUs) / pingMedian);
    std::printf("keyCombo command+shift+A median / ping median = %.2f\n",
                median(commandRows.samplesUs) / pingMedian);

    // A burst: presses sent without waiting for their acks, a bounded number in flight (a session's
    // queue is bounded), until every ack and every KeyPress has arrived.
    const int answeredBefore = phone.answered();
    const int pressesBefore = target.presses();
    QElapsedTimer timer;
    timer.start();
    int sent = 0;
    const bool done = spinUntil(
        [&] {
            const int answered = phone.answered() - answeredBefore;
            for (; sent < burst && sent - answered < inFlight; ++sent) phone.send(pressControl);
            return answered >= burst && target.presses() - pressesBefore >= burst;
        },
        60000);
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    if (!done || phone.errors() > 0) {
        std::fprintf(stderr, "burst incomplete: %d acks, %d key presses, %d errors\n",
                     phone.answered() - answeredBefore, target.presses() - pressesBefore, phone.errors());
        return 1;
    }
    std::printf("burst of %d presses through the agent: %.0f presses/s, %.0f X key events/s\n", burst,
                burst / seconds, burst * eventsPerPress / seconds);
    std::printf("X11KeyEventPoster alone: %.0f X key events/s\n", posterEventsPerSecond(x.display, burst));

    agent.terminate();
    return 0;
}

}  // namespace
}  // namespace kovrel

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return kovrel::run();
}
