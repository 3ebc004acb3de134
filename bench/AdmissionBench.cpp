// A paired phone against the real agent while a peer floods it with connections that go nowhere: the peer
// holds N TCP connections, from one address or several, that send nothing or a single byte, and opens each
// one again as soon as the agent closes it. Per flood, the phone makes its tries one every 500 ms, each a
// fresh connection: TCP, TLS with its pre-shared key, the WebSocket upgrade and an authenticated ping until
// the pong. Printed per flood: every try's time in milliseconds, how many tries were answered within a
// second, the ones that took longer or failed, the median and the maximum, and how many connections the
// peer opened (and the agent closed) meanwhile.
//
// Usage: bench_AdmissionBench [tries=60] [only the floods whose name holds this text]. Build in Release.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Agent/App/OpenFileLimit.h"
#include "bench/BenchSupport.h"
#include "tests/support/ConnectionFlood.h"
#include "tests/support/RunningAgent.h"
#include "tests/support/TestPhone.h"

namespace kovrel {
namespace {

using namespace std::chrono_literals;

int run(int tries, const std::string& only) {
    const auto limits = OpenFileLimit::raiseToHardLimit();
    if (!limits || limits->soft < 2200) {
        std::fprintf(stderr, "the open-file limit cannot hold the flood\n");
        return 1;
    }
    AgentSandbox sandbox;
    if (!sandbox.valid()) return 1;
    // Only the start line is needed; logging every connection would be measured too.
    sandbox.environment.insert(
        QStringLiteral("QT_LOGGING_RULES"),
        QStringLiteral("app.kovrel.Agent.*.info=false\napp.kovrel.Agent.server.info=true"));
    std::filesystem::create_directories(sandbox.dataDirectory());
    const SeededPhone paired = seedPairedPhone(sandbox.dataDirectory());
    AgentProcess agent(sandbox.environment);
    const auto port = agent.started() ? agent.waitForPort() : std::nullopt;
    if (!port) {
        std::fprintf(stderr, "agent did not start: %s\n", agent.errorOutput().c_str());
        return 1;
    }

    const std::vector<ConnectionFlood::Shape> floods{
        {"none", 0, "127.0.0.1"},
        {"2000 idle from 127.0.0.2", 2000, "127.0.0.2"},
        {"2000 from 127.0.0.2-9, each sending a byte", 2000, "127.0.0.2", 8, true},
        {"2000 from 127.0.1.0-199 (more addresses than places), each sending a byte", 2000, "127.0.1.0", 200,
         true},
        {"100 idle from 127.0.0.1 (the phone's address)", 100, "127.0.0.1"},
        {"2000 idle from 127.0.0.1 (the phone's address)", 2000, "127.0.0.1"},
        {"2000 from 127.0.0.1 (the phone's address), each sending a byte", 2000, "127.0.0.1", 1, true},
    };
    for (const ConnectionFlood::Shape& flood : floods) {
        if (std::string(flood.name).find(only) == std::string::npos) continue;
        ConnectionFlood peer(*port, flood);
        std::string error;
        if (!peer.start(error) || !peer.waitUntilBusy(flood.connections / 10, 20s)) {
            std::fprintf(stderr, "flood %s did not start: %s (%llu opened, %llu closed by the agent)\n",
                         flood.name, error.c_str(), static_cast<unsigned long long>(peer.opened()),
                         static_cast<unsigned long long>(peer.closedByServer()));
            const std::string output = agent.errorOutput();
            std::fprintf(stderr, "agent %s; its last output: %s\n", agent.running() ? "running" : "gone",
                         output.substr(output.size() - std::min<std::size_t>(output.size(), 2000)).c_str());
            return 1;
        }
        const std::uint64_t openedBefore = peer.opened();
        std::vector<double> samples;
        int slow = 0;
        int failed = 0;
        std::printf("flood: %s\n  tries (ms):", flood.name);
        QElapsedTimer pace;
        pace.start();
        for (int attempt = 0; attempt < tries; ++attempt) {
            spinUntil([&] { return pace.elapsed() >= 500LL * attempt; }, 1000);
            TestPhone phone(paired.key);
            QElapsedTimer elapsed;
            elapsed.start();
            const bool ok = phone.connect(*port, 5s) && phone.pingWithToken(paired.token, 5s);
            const double ms = static_cast<double>(elapsed.nsecsElapsed()) / 1e6;
            if (!ok) {
                ++failed;
                std::printf(" fail(%s)", phone.lastError().c_str());
                continue;
            }
            if (ms > 1000) ++slow;
            samples.push_back(ms);
            std::printf(" %.1f", ms);
            std::fflush(stdout);
            phone.close();
        }
        const double seconds = static_cast<double>(pace.elapsed()) / 1000;
        std::sort(samples.begin(), samples.end());
        const auto withinASecond = static_cast<int>(samples.size()) - slow;
        std::printf(
            "\n  %d tries: %d within 1 s (%.0f%%), %d over 1 s, %d failed; median %.1f ms, max %.1f ms\n",
            tries, withinASecond, 100.0 * withinASecond / tries, slow, failed, median(samples),
            samples.empty() ? 0.0 : samples.back());
        std::printf("  the peer opened %llu connections in %.1f s (%.0f per second)\n\n",
                    static_cast<unsigned long long>(peer.opened() - openedBefore), seconds,
                    static_cast<double>(peer.opened() - openedBefore) / seconds);
        peer.stop();
    }
    agent.terminate();
    return 0;
}

}  // namespace
}  // namespace kovrel

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int tries = argc > 1 ? std::atoi(argv[1]) : 60;
    return kovrel::run(tries > 0 ? tries : 60, argc > 2 ? argv[2] : "");
}
