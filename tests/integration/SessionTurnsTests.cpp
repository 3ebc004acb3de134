// Phones share the real agent: whatever one phone (or fifty) asks of it, another phone's ping is answered
// within a second; and a phone whose requests pile up behind one that does not end is cut off, and the
// memory they took is given back. The agent runs on a private X server with openbox and a private PulseAudio
// null sink (see SessionLoadRig); the figures are printed for the record.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/SessionLoadRig.h"

namespace kovrel {
namespace {

// Generous: a pong that waits behind another phone's backlog takes seconds, one that waits for a single
// request of it a few milliseconds.
constexpr double pongBoundMs = 1000;

class SessionTurnsTest : public ::testing::TestWithParam<SessionLoad> {};

TEST_P(SessionTurnsTest, AnotherPhonesPingIsAnsweredWithinASecondUnderTheLoad) {
    SessionLoadRig rig;
    if (const std::string why = rig.start(); !why.empty()) GTEST_SKIP() << why;

    const PongLatencies pongs = rig.run(GetParam());
    std::printf("%s: %s\n", sessionLoadName(GetParam()), pongs.summary().c_str());

    ASSERT_FALSE(pongs.milliseconds.empty());
    EXPECT_GT(pongs.loadSent, 0u);
    EXPECT_TRUE(rig.agent().running()) << rig.agent().errorOutput();
    EXPECT_EQ(pongs.unanswered, 0u) << pongs.summary();
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers make each request several times dearer (a listing of 205 windows takes about a second
    // there), so the pongs' times say nothing of the agent's turns.
    GTEST_SKIP() << "pong times are not judged under the sanitizers: " << pongs.summary();
#endif
    EXPECT_LT(pongs.max(), pongBoundMs) << pongs.summary();
}

std::string loadTestName(const ::testing::TestParamInfo<SessionLoad>& info) {
    // In the order of the enumeration.
    static const char* const names[] = {"KeyCombos", "Volume", "WindowsList", "ManyPhones"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Loads, SessionTurnsTest,
                         ::testing::Values(SessionLoad::keyCombos, SessionLoad::volume,
                                           SessionLoad::windowsList, SessionLoad::manyPhones),
                         loadTestName);

TEST(SessionBacklogTest, APhoneFloodingBehindAPausedSequenceIsCutOffAndItsMemoryReturns) {
    SessionLoadRig rig;
    if (const std::string why = rig.start(); !why.empty()) GTEST_SKIP() << why;

    // Each message well inside the largest one the agent takes: a larger one ends the connection at the
    // WebSocket layer, before any queue sees it.
    const BacklogFigures figures = rig.floodBehindHeldSequence(300, 500'000);
    std::printf("300 requests of 500 KB behind a paused sequence: %s\n", figures.summary().c_str());

    EXPECT_TRUE(figures.cutOff) << figures.summary();
    // Cut off by the bound on what waits, not by anything else.
    EXPECT_TRUE(figures.logged) << figures.summary() << "\n" << rig.agent().errorOutput().substr(0, 4000);
#if !defined(__SANITIZE_ADDRESS__)
    // Without the bound the agent kept every message: some 150 MiB. (The address sanitizer keeps freed
    // memory in quarantine: there the resident size says nothing of it.)
    EXPECT_LT(figures.peakMiB - figures.baselineMiB, 100) << figures.summary();
    EXPECT_LT(figures.afterMiB - figures.baselineMiB, 16) << figures.summary();
#endif
    EXPECT_TRUE(rig.agent().running()) << rig.agent().errorOutput();
}

}  // namespace
}  // namespace kovrel
