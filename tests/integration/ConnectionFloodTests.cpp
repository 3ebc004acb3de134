// The real kovrel-agent process under a flood of connections that go nowhere: a peer holds TCP connections
// that send nothing or a single byte and opens each again as soon as the agent closes it, and a paired phone
// still completes TLS, the WebSocket upgrade and an authenticated ping on every try (sharing its address
// with the flood, within three attempts).

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Agent/App/OpenFileLimit.h"
#include "tests/support/ConnectionFlood.h"
#include "tests/support/RunningAgent.h"
#include "tests/support/TestPhone.h"

namespace kovrel {
namespace {

using namespace std::chrono_literals;

TEST(ConnectionFloodTest, PairedPhoneGetsInOnEveryTryWhileAPeerHoldsConnectionsThatGoNowhere) {
    const auto limits = OpenFileLimit::raiseToHardLimit();
    ASSERT_TRUE(limits) << limits.error();
    if (limits->soft < 2200)
        GTEST_SKIP() << "the open-file limit " << limits->soft << " cannot hold the flood";

    AgentSandbox sandbox;
    ASSERT_TRUE(sandbox.valid());
    std::filesystem::create_directories(sandbox.dataDirectory());
    const SeededPhone paired = seedPairedPhone(sandbox.dataDirectory());
    AgentProcess agent(sandbox.environment);
    ASSERT_TRUE(agent.started());
    const std::optional<std::uint16_t> port = agent.waitForPort();
    ASSERT_TRUE(port) << agent.errorOutput();

    const std::vector<ConnectionFlood::Shape> floods{
        {"100 from the phone's address", 100, "127.0.0.1"},
        {"2000 from the phone's address", 2000, "127.0.0.1"},
        {"2000 from another address", 2000, "127.0.0.2"},
        {"2000 from eight other addresses, each sending a byte", 2000, "127.0.0.2", 8, true},
    };
    constexpr int tries = 8;
    for (const ConnectionFlood::Shape& flood : floods) {
        SCOPED_TRACE(flood.name);
        ConnectionFlood peer(*port, flood);
        std::string error;
        ASSERT_TRUE(peer.start(error)) << error;
        // Busy: every connection held, and the agent already closing some to make room.
        ASSERT_TRUE(peer.waitUntilBusy(flood.connections / 10, 20s))
            << peer.opened() << " opened, " << peer.closedByServer() << " closed by the agent";

        // From another address the flood only ever pushes out its own connections, whenever the phone's
        // hello comes. From the phone's own address the phone's connection stays while 63 newer ones come
        // in, and its hello has to arrive meanwhile; here the phone shares this process with the flood, and
        // on a loaded machine it can be held up that long now and then. Such a phone tries again; an agent
        // that keeps it out turns it away every time.
        const bool fromThePhonesAddress = std::string(flood.from) == "127.0.0.1";
        const int attemptsPerTry = fromThePhonesAddress ? 3 : 1;
        std::vector<double> milliseconds;
        int retries = 0;
        for (int attempt = 0; attempt < tries; ++attempt) {
            SCOPED_TRACE(attempt);
            std::string error;
            bool served = false;
            for (int again = 0; again < attemptsPerTry && !served; ++again) {
                if (again > 0) ++retries;
                TestPhone phone(paired.key);
                QElapsedTimer elapsed;
                elapsed.start();
                // Generous bounds: the machine may be busy; the bench measures the times.
                served = phone.connect(*port, 10s) && phone.pingWithToken(paired.token, 10s);
                if (served) milliseconds.push_back(static_cast<double>(elapsed.nsecsElapsed()) / 1e6);
                error = phone.lastError();
                phone.close();
            }
            ASSERT_TRUE(served) << error;
        }
        std::string line;
        for (const double ms : milliseconds) line += " " + std::to_string(static_cast<int>(ms));
        std::printf("[ flood    ] %s: connect, upgrade and ping in ms:%s (%d tried again; %llu connections "
                    "opened)\n",
                    flood.name, line.c_str(), retries, static_cast<unsigned long long>(peer.opened()));
        peer.stop();
    }
    EXPECT_TRUE(agent.running());
    // Taking connections was never a failure of the listener.
    EXPECT_EQ(agent.errorOutput().find("서버 실패"), std::string::npos);
    EXPECT_EQ(agent.terminate(), 0) << lastOutput(agent.errorOutput());
}

}  // namespace
}  // namespace kovrel
