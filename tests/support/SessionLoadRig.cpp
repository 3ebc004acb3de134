#include "tests/support/SessionLoadRig.h"

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <unordered_map>
#include <utility>

#include "shared/Profile.h"
#include "shared/Uuid.h"
#include "tests/support/DesktopTools.h"
#include "tests/support/RawTlsClient.h"

namespace kovrel {

namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

const std::string applicationId = "kovrel-many";
constexpr std::uint16_t macA = 0;

// How a load sends: `ticks` rounds 10 ms apart, each sending `perTick` requests from every phone.
struct LoadPlan {
    std::size_t phones;
    std::size_t ticks;
    std::size_t perTick;
};

LoadPlan planOf(SessionLoad load) {
    switch (load) {
        case SessionLoad::keyCombos:
            return {1, 300, 100};
        case SessionLoad::volume:
            return {1, 100, 100};
        case SessionLoad::windowsList:
            return {1, 1, 100};
        case SessionLoad::manyPhones:
            return {50, 1, 20};
    }
    return {1, 1, 1};
}

double millisecondsBetween(qint64 fromNs, qint64 toNs) {
    return static_cast<double>(toNs - fromNs) / 1e6;
}

}  // namespace

const char* sessionLoadName(SessionLoad load) {
    switch (load) {
        case SessionLoad::keyCombos:
            return "30,000 action.run (keyCombo) in 3 s";
        case SessionLoad::volume:
            return "10,000 control.set (volume) in 1 s";
        case SessionLoad::windowsList:
            return "100 windows.list of 205 windows at once";
        case SessionLoad::manyPhones:
            return "50 phones x 20 action.run at once";
    }
    return "?";
}

double PongLatencies::median() const {
    if (milliseconds.empty()) return 0;
    std::vector<double> sorted = milliseconds;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 2];
}

double PongLatencies::max() const {
    return milliseconds.empty() ? 0 : *std::max_element(milliseconds.begin(), milliseconds.end());
}

std::string PongLatencies::summary() const {
    char line[256];
    std::snprintf(line, sizeof line,
                  "pings %zu, pong median %.1f ms, max %.1f ms, unanswered %zu; load sent %zu, answered %zu "
                  "in %.2f s, connections closed by the agent %zu",
                  milliseconds.size(), median(), max(), unanswered, loadSent, loadAnswered, loadSeconds,
                  loadClosed);
    return line;
}

std::string BacklogFigures::summary() const {
    char line[256];
    std::snprintf(
        line, sizeof line,
        "sent %zu, agent RSS %.1f MiB before, %.1f MiB at most, %.1f MiB after; cut off %s, logged %s", sent,
        baselineMiB, peakMiB, afterMiB, cutOff ? "yes" : "no", logged ? "yes" : "no");
    return line;
}

SessionLoadRig::SessionLoadRig() = default;

SessionLoadRig::~SessionLoadRig() {
    pinger_.reset();
    if (agent_) agent_->terminate();
    agent_.reset();
    application_.reset();
}

std::string SessionLoadRig::start() {
    if (!sandbox_.valid()) return "no temporary folder";
    if (auto why = x_.start(true, sandbox_.path("home").toStdString()); !why.empty()) return why;
    sandbox_.environment.insert(QStringLiteral("DISPLAY"), QString::fromStdString(x_.display));
    if (auto why = pulse_.start({"loadsink"}); !why.empty()) return why;
    const QProcessEnvironment sound = pulse_.environment();
    for (const char* name : {"PULSE_SERVER", "PULSE_COOKIE", "PULSE_RUNTIME_PATH", "PULSE_STATE_PATH"})
        sandbox_.environment.insert(name, sound.value(name));

    const RecordingWindowOptions options{"Kovrel Many", "KovrelMany", static_cast<int>(manyWindows),
                                         sandbox_.path("many.log").toStdString()};
    const auto applications = std::filesystem::path(sandbox_.path("data").toStdString()) / "applications";
    if (!writeRecordingWindowEntry(applications, applicationId, "Kovrel Many", options))
        return "cannot write the desktop entry";
    application_ = std::make_unique<RecordingWindow>(x_.display, options);
    if (!application_->started()) return "the many-window application did not start";

    std::filesystem::create_directories(sandbox_.dataDirectory());
    paired_ = seedPairedPhone(sandbox_.dataDirectory());
    const Uuid combo = Uuid::random();
    const Uuid volume = Uuid::random();
    const Uuid application = Uuid::random();
    const Uuid sequence = Uuid::random();
    comboButton_ = combo.text();
    sequenceButton_ = sequence.text();
    volumeButton_ = volume.text();
    applicationButton_ = application.text();
    Profile profile{Uuid::random(), {Page{Uuid::random(), "Load", std::nullopt, {}}}};
    profile.pages[0].buttons.emplace_back(combo, 0, 0, "A",
                                          Action::keyCombo(KeyCombo{macA, {}, std::nullopt}));
    profile.pages[0].buttons.emplace_back(volume, 0, 1, "Volume",
                                          Action::systemControl(SystemControl::volume));
    profile.pages[0].buttons.emplace_back(application, 0, 2, "Many", Action::focusApp(applicationId));
    // Ten minutes between its two keys: the request holds its session for longer than any test runs.
    const KeyCombo a{macA, {}, std::nullopt};
    profile.pages[0].buttons.emplace_back(sequence, 0, 3, "Pause", Action::keySequence({a, a}, 600'000));
    std::ofstream(sandbox_.dataDirectory() / "profiles.json") << profile.toJson().dump(2);

    agent_ = std::make_unique<AgentProcess>(sandbox_.environment);
    if (!agent_->started()) return "the agent did not start";
    const auto port = agent_->waitForPort();
    if (!port) return "the agent did not listen: " + agent_->errorOutput();
    port_ = *port;
    auto phones = connectPhones(1);
    if (phones.empty()) return "the phone did not connect";

    // The window manager maps the windows one by one; the load needs them all. Asked before the pinging
    // phone connects: a slow listing must not leave it silent for the liveness sweep.
    TestPhone& lister = *phones.front();
    const std::string listPayload = R"({"buttonId":")" + applicationButton_ + R"("})";
    std::size_t listed = 0;
    // Polled: the phone hears nothing between two listings that would wake a wait for events, and a phone
    // that stops asking is rightly cut off by the agent as silent.
    pollUntil(
        [&] {
            const Json reply = Json::parse(request(lister, "windows.list", listPayload), nullptr, false);
            if (!reply.is_discarded() && reply.contains("payload"))
                listed = reply["payload"].value("windows", Json::array()).size();
            return listed >= manyWindows;
        },
        90s);
    if (listed < manyWindows)
        return "the agent lists " + std::to_string(listed) + " windows of the application";
    phones = connectPhones(1);
    if (phones.empty()) return "the pinging phone did not connect";
    pinger_ = std::move(phones.front());
    return {};
}

std::string SessionLoadRig::request(TestPhone& phone, const std::string& type, const std::string& payload) {
    const std::string id = Uuid::random().text();
    std::string text = R"({"id":")" + id + R"(","token":")" + paired_.token + R"(","type":")" + type + '"';
    if (!payload.empty()) text += R"(,"payload":)" + payload;
    text += '}';
    if (!phone.sendText(text)) return {};
    while (const auto reply = phone.nextText(10s)) {
        const Json message = Json::parse(*reply, nullptr, false);
        if (!message.is_discarded() && message.value("id", "") == id) return *reply;
    }
    return {};
}

std::vector<std::unique_ptr<TestPhone>> SessionLoadRig::connectPhones(std::size_t count) {
    std::vector<std::unique_ptr<TestPhone>> phones;
    for (std::size_t i = 0; i < count; ++i) {
        auto phone = std::make_unique<TestPhone>(paired_.key);
        if (!phone->connect(port_)) break;
        // The deck's first messages come ahead of the pong; none of them is counted as a reply.
        if (request(*phone, "ping", {}).find("pong") == std::string::npos) break;
        while (phone->pendingMessageCount() > 0) phone->nextMessage(0ms);
        phones.push_back(std::move(phone));
    }
    return phones;
}

BacklogFigures SessionLoadRig::floodBehindHeldSequence(std::size_t messages, std::size_t bytes) {
    BacklogFigures figures;
    if (!agent_) return figures;
    // Framed by hand, so that the flood goes out only as fast as the agent takes it: a client that hands
    // its socket 150 MB at once may give up on it before the agent has read enough to reach its bound.
    RawTlsClient phone(paired_.key);
    if (!phone.connectEncrypted(port_) || !phone.upgrade()) return figures;
    const qint64 pid = agent_->pid();
    figures.baselineMiB = residentMiB(pid);
    const auto envelope = [&](const std::string& type, const std::string& rest) {
        return QByteArray::fromStdString(R"({"id":")" + Uuid::random().text() + R"(","token":")" + paired_.token +
                                         R"(","type":")" + type + '"' + rest + '}');
    };

    // The pong comes once the agent has read the press ahead of it, so the sequence is under way.
    phone.writeTextFrame(envelope("action.run", R"(,"payload":{"buttonId":")" + sequenceButton_ + R"("})"));
    phone.writeTextFrame(envelope("ping", {}));
    if (!TestPhone::waitUntil([&] { return phone.input().contains(R"("type":"pong")"); }, 10s)) return figures;

    figures.peakMiB = figures.baselineMiB;
    const auto sample = [&] {
        figures.peakMiB = std::max(figures.peakMiB, residentMiB(pid));
        return phone.isDisconnected();
    };
    // A type that no handler serves, as long as the message is: the agent has to keep each one whole until
    // its turn comes.
    const std::string type(bytes, 'x');
    for (std::size_t i = 0; i < messages && !phone.isDisconnected(); ++i) {
        TestPhone::waitUntil([&] { return sample() || phone.unsentBytes() < 4 * static_cast<qint64>(bytes); },
                             10s);
        phone.writeTextFrame(envelope(type, {}));
        ++figures.sent;
    }
    figures.cutOff = TestPhone::waitUntil(sample, 60s);
    // Memory the agent gave back shows within a moment; wait a little for it, but not for ever.
    TestPhone::waitUntil(
        [&] {
            sample();
            figures.afterMiB = residentMiB(pid);
            return figures.afterMiB < figures.baselineMiB + 16;
        },
        5s);
    // The phone sees the end as soon as the agent closes; the line the agent wrote just before may still
    // wait in the pipe until the loop reads it.
    figures.logged = agent_->waitForOutput("처리 대기 요청이", 5s);
    return figures;
}

PongLatencies SessionLoadRig::run(SessionLoad load, std::chrono::milliseconds longest) {
    PongLatencies result;
    const LoadPlan plan = planOf(load);
    const std::vector<std::unique_ptr<TestPhone>> phones = connectPhones(plan.phones);
    if (phones.size() != plan.phones || !pinger_) return result;
    while (pinger_->pendingMessageCount() > 0) pinger_->nextMessage(0ms);

    const std::string prefix = R"({"token":")" + paired_.token + R"(",)";
    std::size_t sequence = 0;
    const auto loadMessage = [&]() -> std::string {
        const std::string id = R"("id":")" + Uuid::random().text() + R"(",)";
        ++sequence;
        switch (load) {
            case SessionLoad::volume: {
                const double level = 0.2 + 0.6 * static_cast<double>(sequence % 100) / 100.0;
                return prefix + id + R"("type":"control.set","payload":{"buttonId":")" + volumeButton_ +
                       R"(","level":)" + std::to_string(level) + "}}";
            }
            case SessionLoad::windowsList:
                return prefix + id + R"("type":"windows.list","payload":{"buttonId":")" + applicationButton_ +
                       R"("}})";
            case SessionLoad::keyCombos:
            case SessionLoad::manyPhones:
                break;
        }
        return prefix + id + R"("type":"action.run","payload":{"buttonId":")" + comboButton_ + R"("}})";
    };

    QElapsedTimer clock;
    clock.start();
    std::unordered_map<std::string, std::size_t> pingIndex;
    std::vector<qint64> pingSent;
    std::vector<std::optional<qint64>> pongAt;
    const auto ping = [&] {
        const std::string id = Uuid::random().text();
        pingIndex[id] = pingSent.size();
        pingSent.push_back(clock.nsecsElapsed());
        pongAt.emplace_back();
        pinger_->sendText(R"({"id":")" + id + R"(","token":")" + paired_.token + R"(","type":"ping"})");
    };

    std::size_t ticks = 0;
    std::optional<qint64> sendingEnded;
    const auto sendTick = [&] {
        for (const auto& phone : phones) {
            for (std::size_t i = 0; i < plan.perTick; ++i) {
                if (phone->sendText(loadMessage())) ++result.loadSent;
            }
        }
        if (++ticks == plan.ticks) sendingEnded = clock.nsecsElapsed();
    };
    QTimer sender;
    sender.setTimerType(Qt::PreciseTimer);
    QObject::connect(&sender, &QTimer::timeout, [&] {
        if (!sendingEnded) sendTick();
    });
    QTimer pinging;
    pinging.setTimerType(Qt::PreciseTimer);
    QObject::connect(&pinging, &QTimer::timeout, ping);

    ping();
    sendTick();
    sender.start(10);
    pinging.start(200);

    std::optional<qint64> loadEnded;
    const qint64 shortest = 1'000'000'000;
    const auto finished = [&] {
        while (pinger_->pendingMessageCount() > 0) {
            const auto message = pinger_->nextJson(0ms);
            if (!message) continue;
            const auto found = pingIndex.find(message->value("id", ""));
            if (found != pingIndex.end() && !pongAt[found->second])
                pongAt[found->second] = clock.nsecsElapsed();
        }
        const qint64 now = clock.nsecsElapsed();
        std::size_t answered = 0;
        std::size_t closed = 0;
        for (const auto& phone : phones) {
            answered += phone->pendingMessageCount();
            if (phone->isClosed()) ++closed;
        }
        result.loadAnswered = answered;
        result.loadClosed = closed;
        if (!sendingEnded) return false;
        if (!loadEnded && (answered >= result.loadSent || closed == phones.size())) loadEnded = now;
        const bool allPonged =
            std::all_of(pongAt.begin(), pongAt.end(), [](const auto& at) { return at.has_value(); });
        return (loadEnded && now >= shortest && allPonged) ||
               now - *sendingEnded > std::chrono::nanoseconds(longest).count();
    };
    const auto sendingTime = std::chrono::milliseconds(10 * plan.ticks);
    TestPhone::waitUntil(finished, sendingTime + longest + 2s);
    sender.stop();
    pinging.stop();
    // The pings sent just before the measure ended still get their time to be answered: a ping left
    // unanswered is one the agent never answered, not one the measure stopped waiting for.
    TestPhone::waitUntil(
        [&] {
            finished();
            return std::all_of(pongAt.begin(), pongAt.end(), [](const auto& at) { return at.has_value(); });
        },
        2s);

    const qint64 end = clock.nsecsElapsed();
    result.loadSeconds = millisecondsBetween(0, loadEnded.value_or(end)) / 1000.0;
    for (std::size_t i = 0; i < pingSent.size(); ++i) {
        if (!pongAt[i]) ++result.unanswered;
        result.milliseconds.push_back(millisecondsBetween(pingSent[i], pongAt[i].value_or(end)));
    }
    for (const auto& phone : phones) phone->abort();
    // Whatever is left of the load goes with its connections; the next load starts on a quiet agent.
    request(*pinger_, "ping", {});
    return result;
}

}  // namespace kovrel
