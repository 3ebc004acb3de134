// A press on a real X11 desktop, end to end: the real kovrel-agent process under Xvfb with openbox, a paired
// phone on loopback, and an X client in this process whose focused window selects KeyPress. Measured in the
// same run, alternating in blocks so that drift in the machine's load hits each alike:
//   ping        one tokened "ping" and its "pong" (answered by the session itself);
//   action.run  one press of a keyCombo button (control+A) until its "ack" arrives;
//   key event   the same press, from sending it until the KeyPress of A arrives at the X client.
// Prints the median and the 99th percentile of each in microseconds, and the handler's overhead (the
// action.run median less the ping median). Build in Release.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTest>
#include <QUrl>
#include <algorithm>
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
#include "shared/Profile.h"
#include "shared/Uuid.h"
#include "tests/support/RunningAgent.h"
#include "tests/support/XServer.h"

// Last: it brings Xlib, whose macros (None, Bool, Status) clash with names in the headers above.
#include "bench/BenchKeyTarget.h"
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace kovrel {
namespace {

using nlohmann::json;

constexpr std::uint16_t macA = 0;

// The phone: a WebSocket client over TLS-PSK that queues what it receives.
class Phone {
public:
    Phone(const PreSharedKey& key, std::uint16_t port) : socket_(key) {
        socket_.onText([this](const QString& text) {
            const json message = json::parse(text.toStdString(), nullptr, false);
            if (message.is_object() && message.value("id", "") == awaited_) {
                answered_ = true;
                lastType_ = message.value("type", "");
                if (onAnswer) onAnswer();
            }
        });
        socket_.open(port);
    }

    bool waitOpen() { return socket_.waitOpen(); }
    // Sends a request with this id; `answered` holds once its reply arrived.
    void send(const std::string& id, const std::string& text) {
        awaited_ = id;
        answered_ = false;
        socket_.send(text);
    }
    bool answered() const { return answered_; }
    const std::string& lastType() const { return lastType_; }
    std::function<void()> onAnswer;

private:
    bool answered_ = false;
    std::string awaited_;
    std::string lastType_;
    // Last, so that it is aborted before what its handler touches goes away.
    PhoneSocket socket_;
};

int run() {
    constexpr int blocks = 10;
    constexpr int perBlock = 200;

    AgentSandbox sandbox;
    if (!sandbox.valid()) return 1;
    XServer x;
    if (!startBenchDesktop(sandbox, x, true)) return 1;

    std::filesystem::create_directories(sandbox.dataDirectory());
    const SeededPhone paired = seedPairedPhone(sandbox.dataDirectory());
    const Uuid button = Uuid::random();
    Profile profile{Uuid::random(), {}};
    profile.pages.push_back(Page{Uuid::random(), "Bench", std::nullopt, {}});
    profile.pages.back().buttons.emplace_back(
        button, 0, 0, "Select all", Action::keyCombo(KeyCombo{macA, {KeyModifier::control}, std::nullopt}));
    std::ofstream(sandbox.dataDirectory() / "profiles.json") << profile.toJson().dump(2);

    KeyTarget target(x.display);
    if (!target.open(KeyTarget::Focus::fromManager)) {
        std::fprintf(stderr, "the bench window did not get the focus\n");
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

    const auto envelope = [&](const std::string& id, const std::string& type,
                              const std::optional<json>& payload) {
        json value{{"id", id}, {"type", type}, {"token", paired.token}};
        if (payload) value["payload"] = *payload;
        return value.dump();
    };
    const std::string pingId = Uuid::random().text();
    const std::string ping = envelope(pingId, "ping", std::nullopt);
    const std::string pressId = Uuid::random().text();
    const std::string press = envelope(pressId, "action.run", json{{"buttonId", button.text()}});

    // Authenticate first, so the sync pushes are out of the way.
    phone.send(pingId, ping);
    if (!spinUntil([&] { return phone.answered(); }) || phone.lastType() != "pong") {
        std::fprintf(stderr, "no pong\n");
        return 1;
    }

    Figures pingRows{"agent: ping round trip", {}};
    Figures pressRows{"agent: action.run keyCombo round trip", {}};
    Figures keyRows{"press to KeyPress in the X client", {}};
    QElapsedTimer timer;
    double answeredAt = 0;
    double keyAt = 0;
    phone.onAnswer = [&] { answeredAt = static_cast<double>(timer.nsecsElapsed()) / 1e3; };
    target.onPress = [&] { keyAt = static_cast<double>(timer.nsecsElapsed()) / 1e3; };
    for (int block = 0; block < blocks; ++block) {
        for (int i = 0; i < perBlock; ++i) {
            timer.start();
            phone.send(pingId, ping);
            if (!spinUntil([&] { return phone.answered(); })) {
                std::fprintf(stderr, "ping failed\n");
                return 1;
            }
            pingRows.samplesUs.push_back(answeredAt);
        }
        for (int i = 0; i < perBlock; ++i) {
            const int before = target.presses();
            timer.start();
            phone.send(pressId, press);
            if (!spinUntil([&] { return phone.answered() && target.presses() > before; })) {
                std::fprintf(stderr, "press failed (%s, %d key presses)\n", phone.lastType().c_str(),
                             target.presses() - before);
                return 1;
            }
            if (phone.lastType() != "ack") {
                std::fprintf(stderr, "press answered %s\n", phone.lastType().c_str());
                return 1;
            }
            pressRows.samplesUs.push_back(answeredAt);
            keyRows.samplesUs.push_back(keyAt);
        }
    }
    printFigures({pingRows, pressRows, keyRows}, 40);
    std::printf("handler overhead (action.run median - ping median) = %.1f us\n",
                median(pressRows.samplesUs) - median(pingRows.samplesUs));
    agent.terminate();
    return 0;
}

}  // namespace
}  // namespace kovrel

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return kovrel::run();
}
