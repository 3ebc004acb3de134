// The sliders of the real agent process, measured from a paired phone over loopback in one run:
//   ping                 one tokened "ping" and its "pong";
//   control.set volume   one slider move on a private PulseAudio server's null sink, until "control.value";
//   control.set bright.  one slider move on a fake backlight device, until "control.value";
// alternated in blocks so that drift in the machine's load hits all alike. Prints the median and the 99th
// percentile of each, in microseconds.
//
// Then a burst per control: 100 slider moves sent back to back without waiting, as a finger dragging the
// slider fast would. Prints how many changes reached the device (sink change events from `pactl subscribe`;
// closes of the backlight's brightness file after writing, from inotify), how long until the last reply and
// until the last change landed, and whether the device ended at the last level.
//
// Needs pulseaudio and pactl; build in Release.

#include <sys/inotify.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "bench/BenchSupport.h"
#include "tests/support/PulseServer.h"
#include "tests/support/RunningAgent.h"
#include "tests/support/SliderDeck.h"
#include "tests/support/TestPhone.h"

namespace kovrel {
namespace {

using nlohmann::json;

constexpr int roundTrips = 2000;
constexpr int burstSize = 100;

// A paired phone that sends requests and takes replies by id, skipping the agent's pushes.
class Phone {
public:
    Phone(const SeededPhone& paired, std::uint16_t port) : token_(paired.token), phone_(paired.key) {
        connected_ = phone_.connect(port);
    }
    bool connected() const { return connected_; }

    std::string send(const std::string& type, const json& payload) {
        const std::string id = Uuid::random().text();
        json envelope{{"id", id}, {"token", token_}, {"type", type}};
        if (!payload.is_null()) envelope["payload"] = payload;
        phone_.sendJson(envelope);
        return id;
    }
    std::optional<json> next() { return phone_.nextJson(); }
    std::optional<json> replyTo(const std::string& id) {
        while (auto message = phone_.nextJson()) {
            if (message->value("id", "") == id) return message;
        }
        return std::nullopt;
    }
    std::optional<json> request(const std::string& type, const json& payload) {
        return replyTo(send(type, payload));
    }

private:
    std::string token_;
    TestPhone phone_;
    bool connected_ = false;
};

json setLevel(const Uuid& button, double level) {
    return json{{"buttonId", button.text()}, {"level", level}};
}

// When each change reached the device, on the bench's clock.
class ChangeLog {
public:
    explicit ChangeLog(const QElapsedTimer& clock) : clock_(clock) {}
    void record() { times_.push_back(static_cast<double>(clock_.nsecsElapsed()) / 1e3); }
    void clear() { times_.clear(); }
    std::size_t count() const { return times_.size(); }
    std::optional<double> last() const {
        if (times_.empty()) return std::nullopt;
        return times_.back();
    }

private:
    const QElapsedTimer& clock_;
    std::vector<double> times_;
};

// Sink change events as `pactl subscribe` reports them, line by line.
class SinkWatcher {
public:
    SinkWatcher(const PulseServer& server, ChangeLog& log) {
        process_.setProcessEnvironment(server.environment());
        QObject::connect(&process_, &QProcess::readyReadStandardOutput, &process_, [this, &log] {
            while (process_.canReadLine()) {
                if (process_.readLine().contains("'change' on sink")) log.record();
            }
        });
        // pactl's output goes to a pipe: without line buffering the events would arrive in lumps.
        process_.start("stdbuf", {"-oL", "pactl", "subscribe"});
        process_.waitForStarted();
    }
    ~SinkWatcher() {
        process_.kill();
        process_.waitForFinished();
    }

private:
    QProcess process_;
};

// Completed writes of the backlight's brightness file.
class FileWatcher {
public:
    FileWatcher(const std::filesystem::path& file, ChangeLog& log) : descriptor_(inotify_init1(IN_NONBLOCK)) {
        if (descriptor_ < 0) return;
        inotify_add_watch(descriptor_, file.c_str(), IN_CLOSE_WRITE);
        notifier_ = std::make_unique<QSocketNotifier>(descriptor_, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this, &log] {
            alignas(inotify_event) char buffer[4096];
            ssize_t size = 0;
            while ((size = ::read(descriptor_, buffer, sizeof buffer)) > 0) {
                for (char* at = buffer; at < buffer + size;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(at);
                    if (event->mask & IN_CLOSE_WRITE) log.record();
                    at += sizeof(inotify_event) + event->len;
                }
            }
        });
    }
    ~FileWatcher() {
        notifier_.reset();
        if (descriptor_ >= 0) ::close(descriptor_);
    }

private:
    int descriptor_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

// 100 moves from 0.01 to 1.00 sent at once; then every reply, then the device settling.
void burst(const char* name, Phone& phone, const Uuid& button, ChangeLog& changes, QElapsedTimer& clock,
           const std::function<bool()>& atLastLevel) {
    // Start from the other end, so that the last level is a change.
    phone.request("control.set", setLevel(button, 0.0));
    QTest::qWait(200);
    changes.clear();

    clock.restart();
    std::vector<std::string> ids;
    for (int i = 1; i <= burstSize; ++i)
        ids.push_back(phone.send("control.set", setLevel(button, i / 100.0)));
    const double sentUs = elapsedUs(clock);
    // Replies come in any order: a move folded into a running write is answered at once, before the write's.
    const std::set<std::string> expected(ids.begin(), ids.end());
    std::set<std::string> replied;
    int answered = 0;
    while (replied.size() < expected.size()) {
        const auto reply = phone.next();
        if (!reply) break;
        const std::string id = reply->value("id", "");
        if (!expected.contains(id) || !replied.insert(id).second) continue;
        if (reply->value("type", "") == "control.value") ++answered;
    }
    const double lastReplyUs = elapsedUs(clock);
    const bool settled = QTest::qWaitFor(atLastLevel, 5000);
    // Changes still in flight to the watcher.
    QTest::qWait(300);
    std::printf(
        "%s burst: %d moves sent in %.1f us; %d answered, last reply after %.1f us; %zu change(s) reached "
        "the "
        "device, the last after %.1f us; device %s at the last level\n",
        name, burstSize, sentUs, answered, lastReplyUs, changes.count(), changes.last().value_or(-1.0),
        settled ? "ended" : "did NOT end");
}

int run() {
    QTemporaryDir sound;
    PulseServer pulse(sound.path());
    if (auto why = pulse.start({"benchsink"}); !why.empty()) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 1;
    }
    QTemporaryDir devices;
    FakeBacklight backlight(devices.path().toStdString(), 1000, 500);
    AgentSandbox sandbox;
    const SeededPhone paired = seedPairedPhone(sandbox.dataDirectory());
    const SliderDeck deck;
    if (!sandbox.valid() || !deck.seed(sandbox.dataDirectory())) {
        std::fprintf(stderr, "sandbox failed\n");
        return 1;
    }
    backlight.exportTo(sandbox.environment);
    const QProcessEnvironment soundEnvironment = pulse.environment();
    for (const char* name : {"PULSE_SERVER", "PULSE_COOKIE", "PULSE_RUNTIME_PATH", "PULSE_STATE_PATH"})
        sandbox.environment.insert(name, soundEnvironment.value(name));

    AgentProcess agent(sandbox.environment);
    if (!agent.started()) return 1;
    const auto port = agent.waitForPort();
    if (!port) {
        std::fprintf(stderr, "no port: %s\n", agent.errorOutput().c_str());
        return 1;
    }
    Phone phone(paired, *port);
    if (!phone.connected() || !phone.request("ping", nullptr)) {
        std::fprintf(stderr, "phone did not connect\n");
        return 1;
    }

    Figures pingRows{"ping round trip", {}};
    Figures volumeRows{"control.set volume round trip", {}};
    Figures brightnessRows{"control.set brightness round trip", {}};
    for (int block = 0; block < 10; ++block) {
        for (int i = 0; i < roundTrips / 10; ++i) {
            const double level = (i % 100) / 100.0;
            for (auto [rows, type, payload] :
                 {std::tuple{&pingRows, "ping", json()},
                  std::tuple{&volumeRows, "control.set", setLevel(deck.volume, level)},
                  std::tuple{&brightnessRows, "control.set", setLevel(deck.brightness, level)}}) {
                QElapsedTimer timer;
                timer.start();
                const auto reply = phone.request(type, payload);
                if (!reply || reply->value("type", "") == "error") {
                    std::fprintf(stderr, "%s failed: %s\n", rows->name.c_str(),
                                 reply ? reply->dump().c_str() : "no reply");
                    return 1;
                }
                rows->samplesUs.push_back(elapsedUs(timer));
            }
        }
    }
    printFigures({pingRows, volumeRows, brightnessRows}, 30);

    QElapsedTimer clock;
    clock.start();
    {
        ChangeLog changes(clock);
        SinkWatcher watcher(pulse, changes);
        QTest::qWait(300);
        burst("volume", phone, deck.volume, changes, clock, [&] {
            return pulse.pactl({"get-sink-volume", "benchsink"}).value_or("").contains("100%");
        });
    }
    {
        ChangeLog changes(clock);
        FileWatcher watcher(backlight.brightnessFile(), changes);
        burst("brightness", phone, deck.brightness, changes, clock,
              [&] { return backlight.value() == 1000u; });
    }
    agent.terminate();
    return 0;
}

}  // namespace
}  // namespace kovrel

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    return kovrel::run();
}
