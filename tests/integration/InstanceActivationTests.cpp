// How a second start reaches the running agent: a real local socket, the asking side in a thread of its
// own (it has no event loop), the answering side on this thread's event loop.

#include <gtest/gtest.h>

#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <chrono>
#include <filesystem>
#include <future>

#include "Agent/App/InstanceActivation.h"
#include "platform/sim/SimClock.h"
#include "platform/sim/SimScheduler.h"
#include "support/DesktopTools.h"

namespace kovrel {
namespace {

using namespace std::chrono_literals;

class InstanceActivationTest : public ::testing::Test {
protected:
    std::filesystem::path socket() const {
        return std::filesystem::path(folder.path().toStdString()) / "a.socket";
    }

    // Asks from another thread while this one answers.
    bool ask(std::chrono::milliseconds timeout = 3000ms) {
        auto asked = std::async(std::launch::async,
                                [this, timeout] { return InstanceActivation::ask(socket(), timeout); });
        pollUntil([&] { return asked.wait_for(0s) == std::future_status::ready; }, 5000ms);
        return asked.get();
    }

    QTemporaryDir folder;
    SimClock clock;
    SimScheduler scheduler{clock};
    int activations = 0;
    InstanceActivation activation{scheduler, [this] { ++activations; }};
};

TEST_F(InstanceActivationTest, AnswersEachRequestOverALeftoverSocketFile) {
    // What a crashed agent leaves behind.
    QFile leftover(QString::fromStdString(socket().string()));
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.close();
    ASSERT_EQ(activation.listen(socket()), std::nullopt);

    EXPECT_TRUE(ask());
    EXPECT_TRUE(ask());
    EXPECT_EQ(activations, 2);
}

// No other user's process may bring the menu forward.
TEST_F(InstanceActivationTest, OnlyItsOwnerMayConnect) {
    ASSERT_EQ(activation.listen(socket()), std::nullopt);
    const auto status = std::filesystem::symlink_status(socket());
    EXPECT_EQ(status.type(), std::filesystem::file_type::socket);
    EXPECT_EQ(status.permissions(), std::filesystem::perms::owner_all)
        << std::oct << static_cast<unsigned>(status.permissions());
}

TEST_F(InstanceActivationTest, DropsWhatIsNotARequestAtOnceAndWhatSaysNothingWhenItsTimeIsUp) {
    ASSERT_EQ(activation.listen(socket()), std::nullopt);
    const QString path = QString::fromStdString(socket().string());
    struct Case {
        const char* name;
        QByteArray bytes;
        int activations;
    };
    const Case cases[] = {{"another line", "hello\n", 0},
                          {"a request with more after it", "activate\nactivate\n", 1},
                          {"a long line without its end", QByteArray(4096, 'a'), 0},
                          {"nothing", QByteArray(), 0}};
    for (const Case& c : cases) {
        activations = 0;
        QLocalSocket peer;
        peer.connectToServer(path);
        ASSERT_TRUE(peer.waitForConnected(3000)) << c.name;
        const bool silent = c.bytes.isEmpty();
        if (!silent) peer.write(c.bytes);
        // What a peer said settles it without waiting for its time to be up; only silence waits for that.
        EXPECT_TRUE(pollUntil(
            [&] {
                if (silent) scheduler.advance(InstanceActivation::requestTimeout);
                return peer.state() == QLocalSocket::UnconnectedState;
            },
            3000ms))
            << c.name;
        EXPECT_EQ(activations, c.activations) << c.name;
    }
    // Still answering.
    EXPECT_TRUE(ask());
}

TEST(InstanceActivationAsking, GivesUpWhenNoAgentListens) {
    QTemporaryDir folder;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(InstanceActivation::ask(std::filesystem::path(folder.path().toStdString()) / "none", 300ms));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
}

}  // namespace
}  // namespace kovrel
