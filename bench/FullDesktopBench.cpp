// Whether a press costs more on a full desktop than on an empty one. Two desktops in one run, each Xvfb with
// openbox, the real kovrel-agent and a paired phone on loopback:
//   empty  the bench's own application (kovrel-recording-window, two windows) and nothing else;
//   full   the same, plus 300 more desktop entries and 40 more X clients of other programs (20 xmessage,
//          which name no process, and 20 recording windows of their own classes run from a copy under
//          another name, half of them with an entry).
// The same requests go to both, alternating press by press so that drift in the machine's load hits both
// alike: focusApp (the application runs), focusWindow (by title), windows.list, keyCombo and ping, each
// timed from sending until its reply arrives. Then, on the empty desktop, windows.list of an application
// with 10 windows against one with 200 (both started only then), alternating too.
//
// Runs the presses twice, back to back and paced (see `passes`). Prints for each pass the median and 90th
// percentile of each request in milliseconds and the ratios: full against empty for each request (target
// within 1.3), focusWindow against focusApp on the empty desktop (target within 1.5); then listing 200
// windows against listing 10 (target within 20). Build in Release.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "shared/Profile.h"
#include "shared/Uuid.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/RunningAgent.h"
#include "tests/support/TestPhone.h"
#include "tests/support/XServer.h"

namespace kovrel {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr int rounds = 150;
// Back to back, each request goes out as soon as the previous reply came, and also pays for what the agent
// still does about the previous press: the window manager answers a focus press after its reply, and the
// agent then tells the phones what is in front now. A person's presses are far apart: paced, each request
// goes out once the agent has had a moment to finish with the one before.
const std::vector<std::pair<std::string, std::chrono::milliseconds>> passes = {
    {"back to back", std::chrono::milliseconds(0)},
    {"paced (2 ms after each reply)", std::chrono::milliseconds(2)},
};
constexpr int listingRounds = 6;
constexpr int extraEntries = 300;
constexpr int extraClients = 40;
constexpr std::uint16_t macA = 0;

const std::string benchId = "kovrel-bench";
const std::string otherId = "kovrel-other";
const std::string tenId = "kovrel-ten";
const std::string manyId = "kovrel-many";

struct Buttons {
    Uuid focusOther = Uuid::random();
    Uuid focusWindow = Uuid::random();
    Uuid keyCombo = Uuid::random();
    Uuid ten = Uuid::random();
    Uuid many = Uuid::random();

    Profile profile() const {
        Profile profile{Uuid::random(), {}};
        profile.pages.push_back(Page{Uuid::random(), "Bench", std::nullopt, {}});
        auto& buttons = profile.pages.back().buttons;
        buttons.emplace_back(focusOther, 0, 0, "Other", Action::focusApp(otherId, FrontmostBehavior::none));
        buttons.emplace_back(focusWindow, 0, 1, "Window", Action::focusWindow(benchId, "bench 2"));
        buttons.emplace_back(keyCombo, 0, 2, "Keys",
                             Action::keyCombo(KeyCombo{macA, {KeyModifier::control}, std::nullopt}));
        buttons.emplace_back(ten, 1, 0, "Ten", Action::focusApp(tenId, FrontmostBehavior::none));
        buttons.emplace_back(many, 1, 1, "Many", Action::focusApp(manyId, FrontmostBehavior::none));
        return profile;
    }
};

// One desktop with its agent and phone, and the programs that fill it.
class Desktop {
public:
    explicit Desktop(std::string name) : name_(std::move(name)) {}

    // Empty when ready; otherwise why not.
    std::string start(const Buttons& buttons, bool full) {
        if (!sandbox_.valid()) return "no sandbox";
        if (auto why = x_.start(true, sandbox_.path("home").toStdString(), std::nullopt, "1280x1024x24");
            !why.empty())
            return "no X server: " + why;
        sandbox_.environment.insert(QStringLiteral("DISPLAY"), QString::fromStdString(x_.display));
        // Logging each press would be measured too; the start line is still needed.
        sandbox_.environment.insert(
            QStringLiteral("QT_LOGGING_RULES"),
            QStringLiteral("app.kovrel.Agent.*.info=false\napp.kovrel.Agent.server.info=true"));

        const auto applications = std::filesystem::path(sandbox_.path("data").toStdString()) / "applications";
        for (const auto& [id, name, className, count] :
             {std::tuple{benchId, "Kovrel Bench", "KovrelBench", 2},
              std::tuple{otherId, "Kovrel Other", "KovrelOther", 1},
              std::tuple{tenId, "Kovrel Ten", "KovrelTen", 10},
              std::tuple{manyId, "Kovrel Many", "KovrelMany", 200}}) {
            if (!writeRecordingWindowEntry(applications, id, name, options(name, className, count)))
                return "cannot write the desktop entries";
        }
        if (full) {
            for (int i = 0; i < extraEntries; ++i) {
                const std::string id = "org.example.Filler" + std::to_string(i);
                std::ofstream(applications / (id + ".desktop"))
                    << "[Desktop Entry]\nType=Application\nName=Filler " << i << "\nName[de]=Füller " << i
                    << "\nExec=true --filler-" << i << " %U\nIcon=filler-" << i << "\nStartupWMClass=Filler"
                    << i << "\nCategories=Utility;\n";
            }
        }

        std::filesystem::create_directories(sandbox_.dataDirectory());
        const SeededPhone paired = seedPairedPhone(sandbox_.dataDirectory());
        token_ = paired.token;
        key_ = paired.key;
        std::ofstream(sandbox_.dataDirectory() / "profiles.json") << buttons.profile().toJson().dump(2);

        // The applications run before the agent starts, as on a desktop in use.
        programs_.push_back(
            std::make_unique<RecordingWindow>(x_.display, options("Kovrel Bench", "KovrelBench", 2)));
        programs_.push_back(
            std::make_unique<RecordingWindow>(x_.display, options("Kovrel Other", "KovrelOther", 1)));
        if (full) {
            // Other programs than the bench's applications: a copy of the recording window under another
            // name. Run as it is, the clients without an entry would be the bench application's windows,
            // since their program is the one its entry runs.
            const auto filler = std::filesystem::path(sandbox_.path("filler-window").toStdString());
            std::error_code error;
            std::filesystem::copy_file(recordingWindowBinaryPath().toStdString(), filler, error);
            if (error) return "cannot copy the recording window: " + error.message();
            for (int i = 0; i < extraClients / 2; ++i) {
                // Even ones have an entry among the fillers, odd ones none.
                const std::string className = "Filler" + std::to_string(i % 2 == 0 ? i : 1000 + i);
                auto clientOptions = options("Client " + std::to_string(i), className, 1);
                clientOptions.program = filler;
                programs_.push_back(std::make_unique<RecordingWindow>(x_.display, clientOptions));
            }
        }
        for (auto& program : programs_) {
            if (!program->started()) return "a recording window did not start";
        }
        if (full) {
            for (int i = 0; i < extraClients / 2; ++i) {
                auto message = std::make_unique<QProcess>();
                QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
                environment.insert(QStringLiteral("DISPLAY"), QString::fromStdString(x_.display));
                message->setProcessEnvironment(environment);
                message->start(QStringLiteral("xmessage"),
                               {QStringLiteral("-name"), QStringLiteral("message%1").arg(i),
                                QStringLiteral("message %1").arg(i)});
                if (!message->waitForStarted()) return "xmessage did not start";
                messages_.push_back(std::move(message));
            }
        }

        return {};
    }

    // Starts the agent and connects the phone. Last, once every desktop is filled: an idle phone that
    // answers no keep-alive while the bench waits for something else is dropped.
    std::string connect() {
        agent_ = std::make_unique<AgentProcess>(sandbox_.environment);
        const auto port = agent_->started() ? agent_->waitForPort() : std::nullopt;
        if (!port) return "agent did not start: " + agent_->errorOutput();
        phone_ = std::make_unique<TestPhone>(key_);
        if (!phone_->connect(*port)) return "connect failed: " + phone_->lastError();
        if (request("ping", std::nullopt).value("type", "") != "pong") return "no pong";
        return {};
    }

    ~Desktop() {
        if (agent_) agent_->terminate();
        for (auto& message : messages_) {
            message->kill();
            message->waitForFinished(2000);
        }
    }

    // Sends one request and waits for its reply (pushes on the way are skipped).
    json request(const std::string& type, const std::optional<json>& payload) {
        const std::string id = Uuid::random().text();
        json envelope{{"id", id}, {"type", type}, {"token", token_}};
        if (payload) envelope["payload"] = *payload;
        if (!phone_->sendJson(envelope)) return json{{"type", "send failed"}};
        while (const auto message = phone_->nextJson(10s)) {
            if (message->value("id", "") == id) return *message;
        }
        return json{{"type", "no reply"}};
    }

    // Starts the applications with 10 and 200 windows; false when either did not start.
    bool startListedApplications() {
        for (auto [title, className, count] :
             {std::tuple{"Kovrel Ten", "KovrelTen", 10}, std::tuple{"Kovrel Many", "KovrelMany", 200}}) {
            programs_.push_back(
                std::make_unique<RecordingWindow>(x_.display, options(title, className, count)));
            if (!programs_.back()->started()) return false;
        }
        return true;
    }

    const std::string& name() const { return name_; }
    // What the agent wrote, and whether it still runs.
    std::string diagnostics() {
        const std::string output = agent_->errorOutput();
        return std::string(agent_->running() ? "agent runs" : "agent ended") + "; the end of its output:\n" +
               output.substr(output.size() - std::min<std::size_t>(output.size(), 600));
    }

private:
    RecordingWindowOptions options(const std::string& title, const std::string& className, int count) const {
        return {title, className, count, sandbox_.path(("keys-" + className + ".log").c_str()).toStdString()};
    }

    std::string name_;
    AgentSandbox sandbox_;
    XServer x_;
    std::string token_;
    PreSharedKey key_;
    std::vector<std::unique_ptr<RecordingWindow>> programs_;
    std::vector<std::unique_ptr<QProcess>> messages_;
    std::unique_ptr<AgentProcess> agent_;
    std::unique_ptr<TestPhone> phone_;
};

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1,
                           static_cast<std::size_t>(fraction * static_cast<double>(values.size())))];
}

struct Request {
    std::string label;
    std::string type;
    std::optional<json> payload;
    std::string reply;
};

int run() {
    Buttons buttons;
    Desktop empty("empty");
    Desktop full("full");
    for (auto* desktop : {&empty, &full}) {
        if (const auto why = desktop->start(buttons, desktop == &full); !why.empty()) {
            std::fprintf(stderr, "%s desktop: %s\n", desktop->name().c_str(), why.c_str());
            return 1;
        }
    }
    // Give every window time to be managed before anything is timed.
    TestPhone::waitUntil([] { return false; }, 2s);
    for (auto* desktop : {&empty, &full}) {
        if (const auto why = desktop->connect(); !why.empty()) {
            std::fprintf(stderr, "%s desktop: %s\n", desktop->name().c_str(), why.c_str());
            return 1;
        }
    }

    const auto pressing = [](const Uuid& button) { return json{{"buttonId", button.text()}}; };
    const std::vector<Request> requests = {
        {"focusApp", "action.run", pressing(buttons.focusOther), "ack"},
        {"focusWindow", "action.run", pressing(buttons.focusWindow), "ack"},
        {"windows.list", "windows.list", pressing(buttons.focusWindow), "windows"},
        {"keyCombo", "action.run", pressing(buttons.keyCombo), "ack"},
        {"ping", "ping", std::nullopt, "pong"},
    };
    // pass -> request -> desktop -> ms
    std::map<std::string, std::map<std::string, std::map<std::string, std::vector<double>>>> samples;
    QElapsedTimer timer;
    const auto timed = [&](const std::string& pass, Desktop& desktop, const Request& request) {
        timer.start();
        const json reply = desktop.request(request.type, request.payload);
        const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        if (reply.value("type", "") != request.reply) {
            std::fprintf(stderr, "%s on the %s desktop answered %s (%s)\n", request.label.c_str(),
                         desktop.name().c_str(), reply.dump().c_str(), desktop.diagnostics().c_str());
            return false;
        }
        samples[pass][request.label][desktop.name()].push_back(ms);
        return true;
    };
    for (const auto& [pass, pace] : passes) {
        for (int round = 0; round < rounds; ++round) {
            for (const auto& request : requests) {
                // Which desktop goes first alternates too.
                Desktop& first = round % 2 == 0 ? empty : full;
                Desktop& second = round % 2 == 0 ? full : empty;
                for (Desktop* desktop : {&first, &second}) {
                    if (pace > 0ms) TestPhone::waitUntil([] { return false; }, pace);
                    if (!timed(pass, *desktop, request)) return 1;
                }
            }
        }
    }

    for (const auto& [pass, pace] : passes) {
        std::printf("%s\n", pass.c_str());
        std::printf("%-16s %10s %10s %10s %10s %8s %8s\n", "request", "empty_med", "empty_p90", "full_med",
                    "full_p90", "ratio", "p90_rat");
        for (const auto& request : requests) {
            const auto& byDesktop = samples[pass][request.label];
            const auto& e = byDesktop.at("empty");
            const auto& f = byDesktop.at("full");
            std::printf("%-16s %10.3f %10.3f %10.3f %10.3f %8.2f %8.2f\n", request.label.c_str(),
                        percentile(e, 0.5), percentile(e, 0.9), percentile(f, 0.5), percentile(f, 0.9),
                        percentile(f, 0.5) / percentile(e, 0.5), percentile(f, 0.9) / percentile(e, 0.9));
        }
        const auto& focusApp = samples[pass]["focusApp"]["empty"];
        const auto& focusWindow = samples[pass]["focusWindow"]["empty"];
        std::printf("focusWindow / focusApp on the empty desktop (median) = %.2f (target <= 1.5)\n",
                    percentile(focusWindow, 0.5) / percentile(focusApp, 0.5));
    }
    if (!empty.startListedApplications()) {
        std::fprintf(stderr, "the listed applications did not start\n");
        return 1;
    }
    TestPhone::waitUntil([] { return false; }, 3s);
    const Request ten{"list 10 windows", "windows.list", pressing(buttons.ten), "windows"};
    const Request many{"list 200 windows", "windows.list", pressing(buttons.many), "windows"};
    for (const auto* request : {&ten, &many}) {
        const json reply = empty.request(request->type, request->payload);
        const auto count = reply.value("payload", json::object()).value("windows", json::array()).size();
        std::printf("%s: %zu windows listed\n", request->label.c_str(), count);
    }
    for (int round = 0; round < listingRounds; ++round) {
        if (!timed("listing", empty, round % 2 == 0 ? ten : many) ||
            !timed("listing", empty, round % 2 == 0 ? many : ten))
            return 1;
    }

    const auto& tenMs = samples["listing"][ten.label]["empty"];
    const auto& manyMs = samples["listing"][many.label]["empty"];
    std::printf("%-16s median %.3f ms, p90 %.3f ms\n", ten.label.c_str(), percentile(tenMs, 0.5),
                percentile(tenMs, 0.9));
    std::printf("%-16s median %.3f ms, p90 %.3f ms\n", many.label.c_str(), percentile(manyMs, 0.5),
                percentile(manyMs, 0.9));
    std::printf("list 200 / list 10 (median) = %.2f (target <= 20)\n",
                percentile(manyMs, 0.5) / percentile(tenMs, 0.5));
    std::printf("targets: each full/empty ratio <= 1.3\n");
    return 0;
}

}  // namespace
}  // namespace kovrel

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return kovrel::run();
}
