#pragma once

// The real agent under the loads that one phone, or many, can put on it, with another phone beside them that
// pings every 200 ms: how long its pongs take shows whether the others' work holds it up. The agent runs on
// a private X server with a window manager, with a private PulseAudio null sink, and with an application of
// 205 windows that the deck names. Shared by the integration test, which asserts a bound, and the bench,
// which prints the figures.

#include <QTemporaryDir>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/PulseServer.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/RunningAgent.h"
#include "tests/support/TestPhone.h"
#include "tests/support/XServer.h"

namespace kovrel {

enum class SessionLoad {
    keyCombos,    // one phone sends 30,000 presses of a key-combination button in 3 s
    volume,       // one phone sends 10,000 volume levels in 1 s
    windowsList,  // one phone asks 100 times at once for the windows of the 205-window application
    manyPhones,   // 50 phones press a key-combination button 20 times each, all at once
};

const char* sessionLoadName(SessionLoad load);

// What the pinging phone saw during one load, and how the load went.
struct PongLatencies {
    // One per ping sent, in order; a ping still unanswered at the end counts until then.
    std::vector<double> milliseconds;
    std::size_t unanswered = 0;
    std::size_t loadSent = 0;
    std::size_t loadAnswered = 0;
    // From the first load message until its last reply arrived, or until the end of the measurement.
    double loadSeconds = 0;
    // Load connections that the agent closed.
    std::size_t loadClosed = 0;

    double median() const;
    double max() const;
    // One line: pings, median, maximum, and the load's progress.
    std::string summary() const;
};

// A phone whose key sequence pauses for minutes floods the session behind it; the agent's resident memory
// before, at its highest, and after the agent cut the phone off.
struct BacklogFigures {
    double baselineMiB = 0;
    double peakMiB = 0;
    double afterMiB = 0;
    std::size_t sent = 0;
    bool cutOff = false;
    bool logged = false;

    std::string summary() const;
};

class SessionLoadRig {
public:
    static constexpr std::size_t manyWindows = 205;

    SessionLoadRig();
    ~SessionLoadRig();
    SessionLoadRig(const SessionLoadRig&) = delete;
    SessionLoadRig& operator=(const SessionLoadRig&) = delete;

    // Empty once the agent runs and sees all windows of the application; otherwise why not (a reason to
    // skip where a service is missing, or a failure).
    std::string start();

    // Runs one load to its end (every request answered, or `longest` after the sending ended), the pinging
    // phone pinging beside it.
    PongLatencies run(SessionLoad load, std::chrono::milliseconds longest = std::chrono::seconds(15));

    // Presses the sequence button, then sends up to `messages` requests of about `bytes` each behind it, as
    // fast as the agent takes them; waits until the agent cuts the connection and its memory settles.
    BacklogFigures floodBehindHeldSequence(std::size_t messages, std::size_t bytes);

    AgentProcess& agent() { return *agent_; }

private:
    std::vector<std::unique_ptr<TestPhone>> connectPhones(std::size_t count);
    std::string request(TestPhone& phone, const std::string& type, const std::string& payload);

    AgentSandbox sandbox_;
    XServer x_;
    QTemporaryDir soundFolder_;
    PulseServer pulse_{soundFolder_.path()};
    std::unique_ptr<RecordingWindow> application_;
    std::unique_ptr<AgentProcess> agent_;
    SeededPhone paired_;
    std::uint16_t port_ = 0;
    std::unique_ptr<TestPhone> pinger_;
    std::string comboButton_;
    std::string volumeButton_;
    std::string applicationButton_;
    std::string sequenceButton_;
};

}  // namespace kovrel
