#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/NetworkListening.h"
#include "platform/sim/SimNetworkConnection.h"

namespace kovrel {

// A listener that tests drive by hand: it records every start and stop, fails a start when told to,
// reports ready, waiting and failed when the test says so, and hands over simulated connections.
class SimNetworkListener final : public NetworkListening {
public:
    struct StartRecord {
        ConnectionParameters parameters;
        std::uint16_t port = 0;
        bool created = false;  // false when the start was made to fail
    };

    std::optional<std::string> start(const ConnectionParameters& parameters, std::uint16_t port,
                                     Handlers handlers) override;
    void stop() override;

    // The next start fails with this error (once).
    void failNextStart(std::string error);

    // Reports to the current run. False without a run. failed() ends the run, as the port says.
    bool reportReady(std::uint16_t port) const;
    bool reportWaiting(const std::string& error) const;
    bool reportFailed(const std::string& error);
    bool reportAcceptStalled(const std::string& error) const;

    // Hands a new connection to the current run and returns its control (the connection is gone at once
    // when there is no run).
    SimNetworkConnection::Control connect(std::string peerAddress = "192.0.2.10",
                                          std::uint16_t peerPort = 50000);

    bool isRunning() const { return running_; }
    const std::vector<StartRecord>& starts() const { return starts_; }
    // The parameters of the current run.
    std::optional<ConnectionParameters> currentParameters() const;
    std::optional<std::uint16_t> currentPort() const;
    int stopCount() const { return stopCount_; }
    std::size_t connectionCount() const { return connections_.size(); }
    // Every connection made by connect(), in order, also those that are gone since.
    const std::vector<SimNetworkConnection::Control>& connections() const { return connections_; }

private:
    bool running_ = false;
    Handlers handlers_;
    std::vector<StartRecord> starts_;
    std::optional<std::string> nextStartError_;
    int stopCount_ = 0;
    std::vector<SimNetworkConnection::Control> connections_;
};

}  // namespace kovrel
