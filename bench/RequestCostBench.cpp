// What a request costs the real kovrel-agent process while many phones press at once, beside a bare Qt
// TLS-PSK WebSocket echo in the same run. The phones live in a process of their own: 100 connections of a
// paired phone, each sending one action.run of a key-combination button every 50 ms (20 a second); the
// echo gets the same messages and sends each back. Over a fixed window `perf stat` counts in the server's
// process its system calls, its event-loop wake-ups (poll calls), reads, writes and CPU time; printed per
// request answered in that window, with the phones' median and 99th-percentile round trip in the window and
// the requests that went unanswered. Then the same with one phone alone.
//
// The agent runs with its info log off and, by default, without a display: every request crosses the
// session, the router and the action handler and is answered with the error of a desktop that takes no keys,
// so the figures are the agent's own cost beside the echo's. With --desktop it runs on Xvfb and presses the
// key, which adds what the X connection costs (its own polls among them, besides the event loop's). Agent executables named on the command line (another build,
// say) are measured beside this build's, in the same rounds and alternating with it, so that drift in the
// machine's load hits each alike; the summary gives each figure's median over the rounds.
//
// Usage: bench_RequestCostBench [--desktop] [rounds=3] [phones=100] [seconds=8] [agent executable...]
// Needs perf (`perf stat -e instructions true` shows whether it may count here). Build in Release.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Agent/App/OpenFileLimit.h"
#include "bench/BenchPhones.h"
#include "bench/BenchSupport.h"
#include "shared/MessageCodec.h"
#include "shared/Profile.h"
#include "tests/support/RunningAgent.h"
#include "tests/support/XServer.h"

namespace kovrel {
namespace {

using nlohmann::json;

constexpr int requestGapMs = 50;
constexpr int warmUpMs = 1500;
constexpr int graceMs = 3000;

// --- Counting a process with perf ------------------------------------------------------------------------

// What perf counted in the server's process over the window.
struct ProcessCounts {
    double taskClockMs = 0;
    double syscalls = 0;
    double polls = 0;
    double reads = 0;
    double writes = 0;
};

// `perf stat` attached to a process with its counters off, switched on and off through its control fifo,
// so that the window is exactly the one the phones count their answers in.
class PerfWindow {
public:
    explicit PerfWindow(qint64 pid) : pid_(pid) {}
    ~PerfWindow() {
        if (control_ >= 0) ::close(control_);
        if (ack_ >= 0) ::close(ack_);
        if (perf_.state() != QProcess::NotRunning) {
            perf_.kill();
            perf_.waitForFinished();
        }
    }

    bool start() {
        if (!folder_.isValid()) return false;
        const std::string control = path("control"), ack = path("ack");
        if (::mkfifo(control.c_str(), 0600) != 0 || ::mkfifo(ack.c_str(), 0600) != 0) return false;
        QStringList events;
        for (const char* event : countedEvents) events << QStringLiteral("-e") << QString::fromLatin1(event);
        perf_.setStandardOutputFile(QProcess::nullDevice());
        perf_.setStandardErrorFile(QProcess::nullDevice());
        perf_.start(
            QStringLiteral("perf"),
            QStringList{QStringLiteral("stat"), QStringLiteral("-x"), QStringLiteral(";"),
                        QStringLiteral("-D"), QStringLiteral("-1"), QStringLiteral("--control"),
                        QString::fromStdString("fifo:" + control + "," + ack), QStringLiteral("-o"),
                        QString::fromStdString(path("counts")), QStringLiteral("-p"), QString::number(pid_)}
                << events);
        if (!perf_.waitForStarted()) return false;
        // The control fifo takes a writer once perf has opened it.
        for (int tries = 0; control_ < 0 && tries < 1000; ++tries) {
            control_ = ::open(control.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (control_ < 0 && perf_.waitForFinished(10)) return false;
        }
        ack_ = ::open(ack.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (control_ < 0 || ack_ < 0) return false;
        return ::fcntl(control_, F_SETFL, 0) == 0;
    }
    bool enable() { return command("enable\n"); }
    bool disable() { return command("disable\n"); }

    std::optional<ProcessCounts> finish() {
        ::kill(static_cast<pid_t>(perf_.processId()), SIGINT);
        if (!perf_.waitForFinished(10000)) return std::nullopt;
        std::ifstream file(path("counts"));
        std::map<std::string, double> values;
        std::string line;
        while (std::getline(file, line)) {
            std::vector<std::string> fields;
            std::stringstream columns(line);
            for (std::string field; std::getline(columns, field, ';');) fields.push_back(field);
            if (fields.size() < 3 || line.starts_with('#')) continue;
            values[fields[2]] = std::atof(fields[0].c_str());
        }
        if (!values.contains("task-clock")) return std::nullopt;
        const auto sum = [&](std::initializer_list<const char*> names) {
            double total = 0;
            for (const char* name : names) total += values[std::string("syscalls:sys_enter_") + name];
            return total;
        };
        return ProcessCounts{values["task-clock"], values["raw_syscalls:sys_enter"], sum({"poll", "ppoll"}),
                             sum({"read", "readv", "recvfrom", "recvmsg"}),
                             sum({"write", "writev", "sendto", "sendmsg"})};
    }

private:
    static constexpr const char* countedEvents[] = {
        "task-clock",
        "raw_syscalls:sys_enter",
        "syscalls:sys_enter_poll",
        "syscalls:sys_enter_ppoll",
        "syscalls:sys_enter_read",
        "syscalls:sys_enter_readv",
        "syscalls:sys_enter_recvfrom",
        "syscalls:sys_enter_recvmsg",
        "syscalls:sys_enter_write",
        "syscalls:sys_enter_writev",
        "syscalls:sys_enter_sendto",
        "syscalls:sys_enter_sendmsg",
    };

    std::string path(const char* name) const { return (folder_.path() + "/" + name).toStdString(); }
    bool command(const char* text) {
        const auto length = static_cast<ssize_t>(std::strlen(text));
        if (::write(control_, text, length) != length) return false;
        // perf answers "ack\n" once the counters have been switched; until it has opened its end of the
        // fifo, reading finds nothing.
        char answer[8] = {};
        for (int tries = 0; tries < 1000; ++tries) {
            const ssize_t got = ::read(ack_, answer, sizeof answer);
            if (got > 0) return true;
            if (got < 0 && errno != EAGAIN && errno != EINTR) return false;
            if (perf_.waitForFinished(10)) return false;
        }
        return false;
    }

    qint64 pid_;
    QTemporaryDir folder_;
    QProcess perf_;
    int control_ = -1;
    int ack_ = -1;
};

// --- The phones' process ---------------------------------------------------------------------------------

// One phone's connection: sends a request every requestGapMs once started, and times each reply.
class LoadPhone {
public:
    struct Tally {
        int answered = 0;
        int wrong = 0;
        bool windowOpen = false;
        std::vector<double> windowSamplesUs;
    };

    // `expected`: the type of the agent's answer, or "echo" for the request sent back as it was.
    LoadPhone(const PairedPhone& phone, std::uint16_t port, std::string request, const std::string& expected,
              Tally& tally)
        : token_(phone.token),
          request_(std::move(request)),
          echo_(expected == "echo"),
          expectedType_(R"("type":")" + expected + '"'),
          tally_(tally),
          socket_(phone.key) {
        socket_.onText([this](const QString& text) { received(text.toStdString()); });
        clock_.start();
        socket_.open(port);
    }

    bool waitOpen() { return socket_.waitOpen(); }
    bool authenticated() const { return authenticated_; }
    std::size_t outstanding() const { return outstanding_.size(); }
    int sent() const { return sent_; }

    void authenticate() {
        socket_.send(json{{"id", Uuid::random().text()}, {"type", "ping"}, {"token", token_}}.dump());
    }
    void startSending(int offsetMs) {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(requestGapMs);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { send(); });
        QTimer::singleShot(offsetMs, &timer_, [this] { timer_.start(); });
    }
    void stopSending() { timer_.stop(); }

private:
    void send() {
        const Uuid id = Uuid::random();
        std::string text = request_;
        text.replace(text.find(placeholder), placeholder.size(), id.text());
        outstanding_[id] = {clock_.nsecsElapsed(), echo_ ? text : std::string()};
        ++sent_;
        socket_.send(text);
    }
    void received(const std::string& reply) {
        if (reply.find(R"("type":"pong")") != std::string::npos) {
            authenticated_ = true;
            return;
        }
        const std::optional<Uuid> id = MessageCodec::requestId(reply);
        const auto found = id ? outstanding_.find(*id) : outstanding_.end();
        if (found == outstanding_.end()) return;  // what the agent pushes to a newly bound phone
        const bool right =
            echo_ ? reply == found->second.echo : reply.find(expectedType_) != std::string::npos;
        if (!right) ++tally_.wrong;
        ++tally_.answered;
        if (tally_.windowOpen)
            tally_.windowSamplesUs.push_back(
                static_cast<double>(clock_.nsecsElapsed() - found->second.sentNs) / 1e3);
        outstanding_.erase(found);
    }

    struct Pending {
        qint64 sentNs;
        std::string echo;
    };
    static constexpr std::string_view placeholder = "@ID@";

    std::string token_;
    std::string request_;
    bool echo_;
    std::string expectedType_;
    Tally& tally_;
    QElapsedTimer clock_;
    QTimer timer_;
    std::unordered_map<Uuid, Pending> outstanding_;
    int sent_ = 0;
    bool authenticated_ = false;
    // Last, so that it is aborted before what its handler touches goes away.
    PhoneSocket socket_;
};

// Arguments: --phones target expected port identity keyHex token button count seconds pid. Prints one
// RESULT line.
int runPhones(char** argv) {
    const std::string target = argv[2];
    const std::string expected = argv[3];
    const auto port = static_cast<std::uint16_t>(std::atoi(argv[4]));
    const PairedPhone paired = phoneFromArguments(argv + 5);
    const std::string button = argv[8];
    const int count = std::atoi(argv[9]);
    const int seconds = std::atoi(argv[10]);
    const qint64 pid = std::atoll(argv[11]);
    const bool echo = expected == "echo";

    json message{{"id", "@ID@"}, {"type", "action.run"}, {"token", paired.token}};
    message["payload"] = json{{"buttonId", button}};
    const std::string request = message.dump();
    LoadPhone::Tally tally;
    std::vector<std::unique_ptr<LoadPhone>> phones;
    for (int i = 0; i < count; ++i) {
        phones.push_back(std::make_unique<LoadPhone>(paired, port, request, expected, tally));
        if (!phones.back()->waitOpen()) {
            std::printf("FAILED %s: phone %d did not connect\n", target.c_str(), i);
            return 1;
        }
        if (!echo) phones.back()->authenticate();
    }
    const auto allAuthenticated = [&] {
        return std::all_of(phones.begin(), phones.end(),
                           [](const auto& phone) { return phone->authenticated(); });
    };
    if (!echo && !spinUntil(allAuthenticated, 30000)) {
        std::printf("FAILED %s: phones not authenticated\n", target.c_str());
        return 1;
    }
    // The agent's first messages to each newly bound phone are out of the way before the load starts.
    spinUntil([] { return false; }, 500);
    for (int i = 0; i < count; ++i)
        phones[static_cast<std::size_t>(i)]->startSending(i * requestGapMs / count);
    spinUntil([] { return false; }, warmUpMs);

    PerfWindow perf(pid);
    if (!perf.start()) {
        std::printf("FAILED %s: perf did not start\n", target.c_str());
        return 1;
    }
    if (!perf.enable()) {
        std::printf("FAILED %s: perf did not count\n", target.c_str());
        return 1;
    }
    const int answeredBefore = tally.answered;
    tally.windowOpen = true;
    QElapsedTimer window;
    window.start();
    spinUntil([] { return false; }, seconds * 1000);
    perf.disable();
    tally.windowOpen = false;
    const double windowSeconds = static_cast<double>(window.nsecsElapsed()) / 1e9;
    const int answeredInWindow = tally.answered - answeredBefore;

    for (const auto& phone : phones) phone->stopSending();
    spinUntil(
        [&] {
            return std::all_of(phones.begin(), phones.end(),
                               [](const auto& phone) { return phone->outstanding() == 0; });
        },
        graceMs);
    const std::optional<ProcessCounts> counts = perf.finish();
    if (!counts || answeredInWindow == 0) {
        std::printf("FAILED %s: nothing counted\n", target.c_str());
        return 1;
    }
    int sent = 0;
    std::size_t lost = 0;
    for (const auto& phone : phones) {
        sent += phone->sent();
        lost += phone->outstanding();
    }
    std::vector<double>& samples = tally.windowSamplesUs;
    std::sort(samples.begin(), samples.end());
    const double perRequest = answeredInWindow;
    // Fields: server, phones, then per request system calls, polls, reads, writes, CPU microseconds; median
    // and p99 round trip; requests answered per second in the window; sent, unanswered and wrong replies.
    std::printf("RESULT %s %d %.3f %.3f %.3f %.3f %.3f %.2f %.1f %.1f %d %zu %d\n", target.c_str(), count,
                counts->syscalls / perRequest, counts->polls / perRequest, counts->reads / perRequest,
                counts->writes / perRequest, counts->taskClockMs * 1000 / perRequest,
                samples[samples.size() / 2], samples[std::min(samples.size() - 1, samples.size() * 99 / 100)],
                answeredInWindow / windowSeconds, sent, lost, tally.wrong);
    std::fflush(stdout);
    return 0;
}

// Arguments: --bare identity keyHex token. Prints the port, then echoes until killed.
int runBareEcho(char** argv) {
    const PairedPhone paired = phoneFromArguments(argv + 2);
    BareQtEcho echo(paired.key);
    std::printf("PORT %u\n", static_cast<unsigned>(echo.port()));
    std::fflush(stdout);
    return QCoreApplication::exec();
}

// --- The servers ---------------------------------------------------------------------------------------

// A server the phones load: an agent process, or the bare echo in a process of its own.
struct Server {
    std::string name;
    std::unique_ptr<AgentSandbox> sandbox;
    std::unique_ptr<AgentProcess> agent;
    std::unique_ptr<QProcess> echo;
    PairedPhone phone;
    std::string button;
    // The type of its answer to the request, or "echo".
    std::string expected;
    std::uint16_t port = 0;

    qint64 pid() const { return agent ? agent->pid() : echo->processId(); }
};

// `x`: the display the agent presses its keys on; none for an agent without one.
std::optional<Server> startAgent(const std::string& name, const QString& program, const XServer* x) {
    Server server;
    server.name = name;
    server.expected = x != nullptr ? "ack" : "error";
    server.sandbox = std::make_unique<AgentSandbox>();
    AgentSandbox& sandbox = *server.sandbox;
    if (!sandbox.valid()) return std::nullopt;
    if (x != nullptr)
        sandbox.environment.insert(QStringLiteral("DISPLAY"), QString::fromStdString(x->display));
    // Every info line off, the per-request line with them: what is measured is the agent's work.
    sandbox.environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                               QStringLiteral("app.kovrel.Agent.*.info=false"));
    std::filesystem::create_directories(sandbox.dataDirectory());
    const SeededPhone seeded = seedPairedPhone(sandbox.dataDirectory());
    server.phone = PairedPhone{seeded.token, seeded.key};
    const Uuid button = Uuid::random();
    server.button = button.text();
    Profile profile{Uuid::random(), {Page{Uuid::random(), "Load", std::nullopt, {}}}};
    profile.pages[0].buttons.emplace_back(button, 0, 0, "A", Action::keyCombo(KeyCombo{0, {}, std::nullopt}));
    std::ofstream(sandbox.dataDirectory() / "profiles.json") << profile.toJson().dump(2);

    server.agent = std::make_unique<AgentProcess>(sandbox.environment, program);
    if (!server.agent->started()) return std::nullopt;
    // With its info log off the agent does not say its port: it is the one it listens on.
    const qint64 pid = server.agent->pid();
    spinUntil([&] { return !listeningPorts(pid).empty() || !server.agent->running(); }, 10000);
    const std::set<std::uint16_t> ports = listeningPorts(pid);
    if (ports.size() != 1) {
        std::fprintf(stderr, "%s: listens on %zu ports: %s\n", name.c_str(), ports.size(),
                     server.agent->errorOutput().c_str());
        return std::nullopt;
    }
    server.port = *ports.begin();
    return server;
}

std::optional<Server> startBareEcho(const PairedPhone& phone) {
    Server server;
    server.name = "bare";
    server.expected = "echo";
    server.phone = phone;
    server.button = Uuid::random().text();
    server.echo = std::make_unique<QProcess>();
    server.echo->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.echo->start(QCoreApplication::applicationFilePath(),
                       QStringList{QStringLiteral("--bare")} << phoneArguments(phone));
    std::string output;
    spinUntil(
        [&] {
            output += server.echo->readAllStandardOutput().toStdString();
            return output.find('\n') != std::string::npos || server.echo->state() == QProcess::NotRunning;
        },
        10000);
    if (output.rfind("PORT ", 0) != 0) return std::nullopt;
    server.port = static_cast<std::uint16_t>(std::atoi(output.c_str() + 5));
    return server;
}

// One measure's figures, as the phones' process printed them.
struct Measure {
    double syscalls = 0, polls = 0, reads = 0, writes = 0, cpuUs = 0, medianUs = 0, p99Us = 0, rate = 0;
    int sent = 0;
    std::size_t lost = 0;
    int wrong = 0;
};

std::optional<Measure> measure(const Server& server, int phones, int seconds) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QCoreApplication::applicationFilePath(),
                  QStringList{QStringLiteral("--phones"), QString::fromStdString(server.name),
                              QString::fromStdString(server.expected), QString::number(server.port)}
                      << phoneArguments(server.phone)
                      << QStringList{QString::fromStdString(server.button), QString::number(phones),
                                     QString::number(seconds), QString::number(server.pid())});
    if (!spinUntil([&] { return process.state() == QProcess::NotRunning; }, (seconds + 120) * 1000)) {
        process.kill();
        process.waitForFinished();
        std::printf("%s: the phones' process did not finish\n", server.name.c_str());
        return std::nullopt;
    }
    const std::string output = process.readAllStandardOutput().toStdString();
    const std::size_t at = output.find("RESULT ");
    if (at == std::string::npos) {
        std::printf("%s", output.c_str());
        return std::nullopt;
    }
    Measure m;
    char name[64];
    int count = 0;
    const int fields =
        std::sscanf(output.c_str() + at, "RESULT %63s %d %lf %lf %lf %lf %lf %lf %lf %lf %d %zu %d", name,
                    &count, &m.syscalls, &m.polls, &m.reads, &m.writes, &m.cpuUs, &m.medianUs, &m.p99Us,
                    &m.rate, &m.sent, &m.lost, &m.wrong);
    if (fields != 13) return std::nullopt;
    return m;
}

void printHeader() {
    std::printf("%-10s %6s %9s %7s %7s %7s %9s %10s %10s %8s %7s %5s %5s\n", "server", "phones", "syscalls",
                "polls", "reads", "writes", "cpu_us", "median_us", "p99_us", "req/s", "sent", "lost",
                "wrong");
}

void printMeasure(const std::string& name, int phones, const Measure& m) {
    std::printf("%-10s %6d %9.2f %7.2f %7.2f %7.2f %9.1f %10.1f %10.1f %8.0f %7d %5zu %5d\n", name.c_str(),
                phones, m.syscalls, m.polls, m.reads, m.writes, m.cpuUs, m.medianUs, m.p99Us, m.rate, m.sent,
                m.lost, m.wrong);
    std::fflush(stdout);
}

int run(bool onDesktop, int rounds, int phones, int seconds, const std::vector<QString>& otherAgents) {
    AgentSandbox desktop;
    XServer x;
    if (onDesktop) {
        if (const auto why = x.start(false, desktop.path("home").toStdString()); !why.empty()) {
            std::printf("cannot run: no X server: %s\n", why.c_str());
            return 1;
        }
    }
    std::vector<Server> servers;
    std::vector<std::pair<std::string, QString>> agents{{"agent", agentBinaryPath()}};
    for (std::size_t i = 0; i < otherAgents.size(); ++i)
        agents.emplace_back("agent" + std::to_string(i + 2), otherAgents[i]);
    for (const auto& [name, program] : agents) {
        std::optional<Server> server = startAgent(name, program, onDesktop ? &x : nullptr);
        if (!server) {
            std::printf("cannot run: %s (%s) did not start\n", name.c_str(), program.toStdString().c_str());
            return 1;
        }
        std::printf("%s: %s, port %u\n", name.c_str(), program.toStdString().c_str(),
                    static_cast<unsigned>(server->port));
        servers.push_back(std::move(*server));
    }
    std::optional<Server> bare = startBareEcho(servers.front().phone);
    if (!bare) {
        std::printf("cannot run: the bare echo did not start\n");
        return 1;
    }
    servers.push_back(std::move(*bare));

    std::printf(
        "per request answered in a %d s window (%d s for one phone); %d phones x %d requests a second, "
        "then one phone; keys pressed on a display: %s\n",
        seconds, seconds * 2, phones, 1000 / requestGapMs, onDesktop ? "yes" : "no");
    std::map<std::pair<std::string, int>, std::vector<Measure>> all;
    for (int round = 1; round <= rounds; ++round) {
        std::printf("round %d\n", round);
        printHeader();
        for (const int count : {phones, 1}) {
            for (const Server& server : servers) {
                const std::optional<Measure> m = measure(server, count, count == 1 ? seconds * 2 : seconds);
                if (!m) return 1;
                printMeasure(server.name, count, *m);
                all[{server.name, count}].push_back(*m);
            }
        }
    }
    std::printf("median over %d round(s)\n", rounds);
    printHeader();
    for (const int count : {phones, 1}) {
        for (const Server& server : servers) {
            const std::vector<Measure>& ms = all[{server.name, count}];
            const auto mid = [&](double Measure::*field) {
                std::vector<double> values;
                for (const Measure& m : ms) values.push_back(m.*field);
                return median(values);
            };
            Measure summary{mid(&Measure::syscalls),
                            mid(&Measure::polls),
                            mid(&Measure::reads),
                            mid(&Measure::writes),
                            mid(&Measure::cpuUs),
                            mid(&Measure::medianUs),
                            mid(&Measure::p99Us),
                            mid(&Measure::rate),
                            0,
                            0,
                            0};
            for (const Measure& m : ms) {
                summary.sent += m.sent;
                summary.lost += m.lost;
                summary.wrong += m.wrong;
            }
            printMeasure(server.name, count, summary);
        }
    }
    for (Server& server : servers) {
        if (server.agent) server.agent->terminate();
        if (server.echo) {
            server.echo->kill();
            server.echo->waitForFinished();
        }
    }
    return 0;
}

}  // namespace
}  // namespace kovrel

int main(int argc, char** argv) {
    (void)kovrel::OpenFileLimit::raiseToHardLimit();
    QCoreApplication app(argc, argv);
    if (argc == 12 && std::string(argv[1]) == "--phones") return kovrel::runPhones(argv);
    if (argc == 5 && std::string(argv[1]) == "--bare") return kovrel::runBareEcho(argv);
    std::vector<std::string> arguments(argv + 1, argv + argc);
    const bool onDesktop = std::erase(arguments, "--desktop") > 0;
    const auto number = [&](std::size_t index, int fallback) {
        return arguments.size() > index ? std::max(1, std::atoi(arguments[index].c_str())) : fallback;
    };
    std::vector<QString> otherAgents;
    for (std::size_t i = 3; i < arguments.size(); ++i)
        otherAgents.push_back(QString::fromStdString(arguments[i]));
    return kovrel::run(onDesktop, number(0, 3), number(1, 100), number(2, 8), otherAgents);
}
