// The 100-phone load: N phones (separate process, TLS pre-shared key, WebSocket) each send one routed request
// every 50 ms (20 per second) for the run's length, first to the agent, then in the same run to two echo
// servers: "echo", the agent's own listener and WebSocket transport with nothing behind them, and "bare",
// Qt's TLS-PSK server and WebSocket server alone.
// The phones' process prints per target the requests sent, answered, lost and wrong, and the median and
// 99th-percentile round trip; this process, which holds only the servers, prints its CPU (percent of one
// core over the load) and the growth of its resident memory per connection.
//
// Usage: bench_LoadBench [phones=100] [seconds=20]. Build in Release.

#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "Agent/App/OpenFileLimit.h"
#include "bench/BenchPhones.h"
#include "bench/BenchSupport.h"

namespace kovrel {
namespace {

using nlohmann::json;

// Sums this process's user and system CPU time in seconds from getrusage; for example, user 1 s
// 500000 µs plus system 0 s 250000 µs gives 1.75. Only the difference between the readings at
// START and at END is used.
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Reads the resident set size in KiB from the VmRSS line of /proc/self/status. atof skips the
// spaces after the six-character prefix and stops at the "kB" unit. Returns 0 when no such line is
// found.
double residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6);
    }
    return 0;
}

// --- The phones' process ---------------------------------------------------------------------------------

class LoadPhone {
public:
    // samples and wrong belong to the caller and are shared by every phone of one target, so they
    // must outlive the phone. Round trips land in samples, in microseconds, and mismatched replies
    // in wrong.
    LoadPhone(const PreSharedKey& key, std::uint16_t port, std::vector<double>& samples, int& wrong)
        : samples_(samples), wrong_(wrong), socket_(key) {
        socket_.onText([this](const QString& text) {
            const std::string reply = text.toStdString();
            // A pong only marks the session as authenticated and is not counted as an answer,
            // since runPhones sends the ping outside request().
            if (reply.find("\"type\":\"pong\"") != std::string::npos) {
                authenticated_ = true;
                return;
            }
            const auto id = MessageCodec::requestId(reply);
            const auto found = id ? outstanding_.find(*id) : outstanding_.end();
            // A reply whose id matches no outstanding request counts as wrong, except state.push
            // and profile.sync, which may arrive without being asked for.
            if (found == outstanding_.end()) {
                if (reply.find("\"type\":\"state.push\"") == std::string::npos &&
                    reply.find("\"type\":\"profile.sync\"") == std::string::npos)
                    ++wrong_;
                return;
            }
            // The agent answers an unknown type with its error; the echo sends the request back as it was.
            if (reply != found->second.expected && reply.find(found->second.expected) == std::string::npos)
                ++wrong_;
            // nsecsElapsed differences divided by 1e3 give microseconds. clock_ starts before the
            // socket opens, so every sentNs is on this same clock.
            samples_.push_back(static_cast<double>(clock_.nsecsElapsed() - found->second.sentNs) / 1e3);
            outstanding_.erase(found);
        });
        clock_.start();
        socket_.open(port);
    }

    bool isOpen() const { return socket_.isOpen(); }
    bool isClosed() const { return socket_.isClosed(); }
    bool isAuthenticated() const { return authenticated_; }
    std::size_t outstanding() const { return outstanding_.size(); }
    void send(const std::string& text) { socket_.send(text); }

    // Sends one "bench.nothing" request with a fresh id and records when it went and what reply
    // text to expect; echo chooses which expectation applies.
    void request(const std::string& token, bool echo) {
        const Uuid id = Uuid::random();
        const std::string text = json{{"id", id.text()}, {"token", token}, {"type", "bench.nothing"}}.dump();
        const std::string expected =
            echo ? text : R"({"id":")" + id.text() + R"(","payload":{"code":"INVALID_MESSAGE")";
        outstanding_[id] = Pending{clock_.nsecsElapsed(), expected};
        ++sent;
        send(text);
    }

    // Requests sent by this phone; runPhones adds these up per target after the run.
    int sent = 0;

private:
    struct Pending {
        qint64 sentNs;
        std::string expected;
    };
    QElapsedTimer clock_;
    // Requests not yet answered, keyed by id; whatever is left after the grace period counts as
    // lost.
    std::unordered_map<Uuid, Pending> outstanding_;
    std::vector<double>& samples_;
    int& wrong_;
    bool authenticated_ = false;
    // Last, so that it is aborted before what its handlers touch goes away.
    PhoneSocket socket_;
};

// Reads the arguments as runServers passes them: argv[2] is the agent port, argv[3] the echo port,
// argv[4] to argv[6] the paired phone, argv[7] the phone count, argv[8] the seconds and argv[9]
// the bare port.
int runPhones(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::uint16_t agentPort = static_cast<std::uint16_t>(std::atoi(argv[2]));
    const std::uint16_t echoPort = static_cast<std::uint16_t>(std::atoi(argv[3]));
    const std::uint16_t barePort = static_cast<std::uint16_t>(std::atoi(argv[9]));
    const PairedPhone paired = phoneFromArguments(argv + 4);
    const PreSharedKey& key = paired.key;
    const std::string& token = paired.token;
    const int count = std::atoi(argv[7]);
    const int seconds = std::atoi(argv[8]);

    // Targets run one after another in this order, and each gets its own phones, samples and
    // counters.
    for (const char* target : {"agent", "echo", "bare"}) {
        const bool echo = std::string(target) != "agent";
        const std::uint16_t port = std::string(target) == "agent"  ? agentPort
                                   : std::string(target) == "echo" ? echoPort
                                                                   : barePort;
        // The servers' process times its memory and CPU figures from these marker lines, so they
        // are flushed at once; stdout into a pipe is block-buffered and would otherwise arrive
        // late.
        std::printf("CONNECTING %s\n", target);
        std::fflush(stdout);
        std::vector<double> samples;
        int wrong = 0;
        std::vector<std::unique_ptr<LoadPhone>> phones;
        // Phones connect one at a time, each must open before the next starts, and a single
        // failure ends the whole run.
        for (int i = 0; i < count; ++i) {
            phones.push_back(std::make_unique<LoadPhone>(key, port, samples, wrong));
            if (!spinUntil([&] { return phones.back()->isOpen() || phones.back()->isClosed(); }) ||
                !phones.back()->isOpen()) {
                std::printf("FAILED phone %d did not connect to the %s\n", i, target);
                return 1;
            }
            // Only the agent checks tokens, so only its phones send a ping and wait for the pong
            // before the load starts.
            if (!echo)
                phones.back()->send(
                    json{{"id", Uuid::random().text()}, {"type", "ping"}, {"token", token}}.dump());
        }
        if (!echo && !spinUntil([&] {
                return std::all_of(phones.begin(), phones.end(),
                                   [](const auto& p) { return p->isAuthenticated(); });
            })) {
            std::printf("FAILED phones not authenticated\n");
            return 1;
        }
        std::printf("START %s\n", target);
        std::fflush(stdout);
        // Each phone on its own 50 ms timer, the starts spread over the first period.
        std::vector<std::unique_ptr<QTimer>> timers;
        // The singleShot delay is i*50/count in integer milliseconds. With 100 phones, phones 0
        // and 1 start at once, 2 and 3 after 1 ms, and so on up to 98 and 99 after 49 ms, so the
        // requests spread over the period instead of arriving together. Each timer then fires
        // every 50 ms.
        for (int i = 0; i < count; ++i) {
            auto timer = std::make_unique<QTimer>();
            timer->setTimerType(Qt::PreciseTimer);
            timer->setInterval(50);
            LoadPhone* phone = phones[static_cast<std::size_t>(i)].get();
            QObject::connect(timer.get(), &QTimer::timeout,
                             [phone, &token, echo] { phone->request(token, echo); });
            QTimer* raw = timer.get();
            QTimer::singleShot(i * 50 / count, raw, [raw] { raw->start(); });
            timers.push_back(std::move(timer));
        }
        QElapsedTimer run;
        run.start();
        // Runs the event loop for the run's length; the second argument is a timeout one second
        // longer than the condition needs.
        spinUntil([&] { return run.elapsed() >= seconds * 1000; }, seconds * 1000 + 1000);
        // Destroying the timers stops all sending before the grace period begins.
        timers.clear();
        // Whatever is still unanswered after a grace period counts as lost.
        spinUntil(
            [&] {
                return std::all_of(phones.begin(), phones.end(),
                                   [](const auto& p) { return p->outstanding() == 0; });
            },
            2000);
        std::printf("END %s\n", target);
        int sent = 0;
        std::size_t lost = 0;
        for (const auto& phone : phones) {
            sent += phone->sent;
            lost += phone->outstanding();
        }
        // The median is samples[n/2] and p99 is samples[min(n-1, n*99/100)]. For 40000 samples
        // these are indices 20000 and 39600; for 50 samples p99 is index 49. The answered count
        // includes the wrong replies.
        std::sort(samples.begin(), samples.end());
        const std::size_t n = samples.size();
        std::printf("RESULT %-6s sent %7d answered %7zu lost %5zu wrong %5d  median_us %8.1f  p99_us %8.1f\n",
                    target, sent, n, lost, wrong, n ? samples[n / 2] : 0.0,
                    n ? samples[std::min(n - 1, n * 99 / 100)] : 0.0);
        std::fflush(stdout);
        // Closes every socket of this target. The 500 ms wait lets the closes reach the servers
        // before the next target connects and its memory is measured.
        phones.clear();
        spinUntil([] { return false; }, 500);  // let the closes go out
    }
    return 0;
}

// --- The servers' process --------------------------------------------------------------------------------

int runServers(int argc, char** argv) {
    // With no arguments, the run uses 100 phones for 20 seconds.
    const int count = argc > 1 ? std::atoi(argv[1]) : 100;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 20;
    (void)OpenFileLimit::raiseToHardLimit();
    QCoreApplication app(argc, argv);
    BenchAgent<> agent;
    // All three servers use the one key from pairing with the agent, so the phones' process needs
    // a single set of credentials.
    const std::optional<PairedPhone> paired = pairPhone(agent);
    if (!paired) {
        std::printf("pairing failed\n");
        return 1;
    }
    EchoServer echo(paired->key);
    BareQtEcho bare(paired->key);

    QProcess phones;
    // The phones' stderr passes straight through, and only their stdout is parsed below.
    phones.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    double residentBefore = 0, cpuStart = 0;
    QElapsedTimer wall;
    std::string buffer;
    // Output arrives in arbitrary chunks, so buffer keeps any incomplete last line until its
    // newline arrives.
    QObject::connect(&phones, &QProcess::readyReadStandardOutput, [&] {
        buffer += phones.readAllStandardOutput().toStdString();
        std::size_t end;
        while ((end = buffer.find('\n')) != std::string::npos) {
            const std::string line = buffer.substr(0, end);
            buffer.erase(0, end + 1);
            // CONNECTING reads the resident size before a target's phones connect. START divides
            // the growth by count (6400 KiB over 100 phones is 64 KiB per connection) and starts
            // the CPU and wall clocks. END turns these into a share of one core; for example, 3
            // CPU seconds over 20 s is 15 %.
            if (line.rfind("CONNECTING", 0) == 0) {
                residentBefore = residentKiB();
            } else if (line.rfind("START ", 0) == 0) {
                const double grown = residentKiB() - residentBefore;
                // c_str()+6 skips "START " so that only the target name is printed; +4 below skips
                // "END ".
                std::printf("%-6s resident memory per connection %.1f KiB\n", line.c_str() + 6,
                            grown / count);
                cpuStart = cpuSeconds();
                wall.start();
            } else if (line.rfind("END ", 0) == 0) {
                const double cpu = cpuSeconds() - cpuStart;
                std::printf("%-6s server CPU %.1f %% of one core over %.1f s\n", line.c_str() + 4,
                            100.0 * cpu / (static_cast<double>(wall.nsecsElapsed()) / 1e9),
                            static_cast<double>(wall.nsecsElapsed()) / 1e9);
            } else {
                // Any other line, RESULT and failures included, is copied to this process's
                // stdout.
                std::printf("%s\n", line.c_str());
            }
            std::fflush(stdout);
        }
    });
    // Starts this same executable in its phones role; the argument order must match the indices
    // that runPhones reads.
    phones.start(QCoreApplication::applicationFilePath(),
                 QStringList{QStringLiteral("--phones"), QString::number(agent.port()), QString::number(echo.port())}
                     << phoneArguments(*paired)
                     << QStringList{QString::number(count), QString::number(seconds), QString::number(bare.port())});
    // Allows twice the run length plus 120 s (160 s for a 20 s run) to cover three targets with
    // their connecting and grace periods. The phones' exit code becomes this process's exit code.
    if (!spinUntil([&] { return phones.state() == QProcess::NotRunning; }, (seconds * 2 + 120) * 1000)) {
        std::printf("the phones' process did not finish\n");
        phones.kill();
        return 1;
    }
    return phones.exitCode();
}

}  // namespace
}  // namespace kovrel

int main(int argc, char** argv) {
    // "--phones" as the first argument selects the phones' role; otherwise the arguments are the
    // phone count and the seconds.
    if (argc > 1 && std::string(argv[1]) == "--phones") return kovrel::runPhones(argc, argv);
    return kovrel::runServers(argc, argv);
}
