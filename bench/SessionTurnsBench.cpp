// How long another phone waits for its pong while one phone, or fifty, loads the real agent: the real
// kovrel-agent under Xvfb with openbox and a private PulseAudio null sink, a pinging phone beside each load
// (one ping every 200 ms), and the load and the measure in the same run. Prints, per load, the pongs' median
// and maximum and how the load went; then the agent's resident memory while a phone floods its session
// behind a key sequence that pauses for minutes.
//
// Loads (see SessionLoadRig): 30,000 action.run of a keyCombo in 3 s; 10,000 control.set of the volume in
// 1 s; 100 windows.list of an application with 205 windows at once; 50 phones pressing 20 times each at once.
//
// Usage: bench_SessionTurnsBench [rounds=1]. Build in Release.

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "tests/support/SessionLoadRig.h"

namespace kovrel {
namespace {

int run(int rounds) {
    SessionLoadRig rig;
    if (const std::string why = rig.start(); !why.empty()) {
        std::printf("cannot run: %s\n", why.c_str());
        return 1;
    }
    for (int round = 1; round <= rounds; ++round) {
        for (SessionLoad load : {SessionLoad::keyCombos, SessionLoad::volume, SessionLoad::windowsList,
                                 SessionLoad::manyPhones}) {
            const PongLatencies pongs = rig.run(load);
            std::printf("round %d, %-40s %s\n", round, sessionLoadName(load), pongs.summary().c_str());
            std::fflush(stdout);
        }
    }
    // Each well inside the largest message the agent takes, so that every one reaches the queue.
    const BacklogFigures backlog = rig.floodBehindHeldSequence(300, 500'000);
    std::printf("300 requests of 500 KB behind a paused sequence: %s\n", backlog.summary().c_str());
    return 0;
}

}  // namespace
}  // namespace kovrel

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
    return kovrel::run(rounds);
}
