#pragma once

// A whole agent container in this process, serving on 127.0.0.1 through the real TLS listener, with a phone
// paired before it starts. Files are real, in a temporary data folder; the desktop is simulated. For tests
// and benchmarks that follow something the agent does (an edit in the editor) to what a phone receives.

#include <QTemporaryDir>
#include <chrono>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "Agent/App/AgentContainer.h"
#include "platform/linux/BootTimeClock.h"
#include "platform/linux/PosixFileSystem.h"
#include "platform/linux/SecureRandom.h"
#include "platform/linux/SystemWallClock.h"
#include "platform/qt/QtNetworkListener.h"
#include "platform/qt/QtScheduler.h"
#include "platform/sim/SimDnsSdAdvertiser.h"
#include "platform/sim/SimLogger.h"
#include "tests/support/RunningAgent.h"
#include "tests/support/SimDesktopPorts.h"
#include "tests/support/TestPhone.h"

namespace kovrel {

// The simulated desktop ports are public, so that a test can shape the desktop before start().
class LoopbackAgent : public SimDesktopPorts {
public:
    // Makes the data folder and seeds the paired phone; build() then makes the container.
    LoopbackAgent();
    ~LoopbackAgent();

    // Builds and starts the container, waits for its listener and connects the paired phone, which then
    // authenticates with a ping and takes everything the agent sends on authentication. False on failure,
    // with the reason in `failure`.
    bool start();

    // The next message of this type the phone receives, skipping others; none after the time-out.
    std::optional<nlohmann::json> nextOfType(const std::string& type,
                                             std::chrono::milliseconds timeout = TestPhone::defaultTimeout);

    AgentContainer& container() { return *container_; }
    TestPhone& phone() { return *phone_; }

    std::string failure;

    // The system and network ports.
    BootTimeClock clock;
    SystemWallClock wallClock;
    SecureRandom random;
    PosixFileSystem files;
    SimLogger logger;
    QtScheduler scheduler;
    QtNetworkListener network;
    SimDnsSdAdvertiser advertiser;

private:
    AgentPorts ports();

    QTemporaryDir root_;
    std::filesystem::path dataDirectory_;
    std::optional<SeededPhone> seeded_;
    std::unique_ptr<AgentContainer> container_;
    std::unique_ptr<TestPhone> phone_;
};

}  // namespace kovrel
