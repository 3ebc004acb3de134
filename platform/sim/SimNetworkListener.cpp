/*
 * Records every start attempt in starts_ and, while a run is active, keeps that run's handlers so
 * the report methods can call them when the test says so. A failure set with failNextStart applies
 * to exactly one start. connect builds a simulated connection and keeps its Control. It hands the
 * connection to the newConnection handler only during a run; otherwise the connection is destroyed
 * on return and its Control reports it gone.
 */
#include "platform/sim/SimNetworkListener.h"

#include <memory>
#include <utility>

namespace kovrel {

std::optional<std::string> SimNetworkListener::start(const ConnectionParameters& parameters,
                                                     std::uint16_t port, Handlers handlers) {
    // Restarting goes through stop(), so stopCount counts it and the old run's handlers are
    // dropped before the new ones are stored.
    if (running_) stop();
    if (nextStartError_) {
        // A failed start is still recorded, with created false, and leaves the listener stopped.
        starts_.push_back({parameters, port, false});
        // exchange hands back the error and clears it, so the start after this one succeeds again.
        return std::exchange(nextStartError_, std::nullopt);
    }
    starts_.push_back({parameters, port, true});
    running_ = true;
    handlers_ = std::move(handlers);
    return std::nullopt;
}

void SimNetworkListener::stop() {
    // Every call counts, even one made without a run.
    ++stopCount_;
    running_ = false;
    // Dropping the handlers releases what they captured; from here on every report returns false.
    handlers_ = {};
}

void SimNetworkListener::failNextStart(std::string error) {
    nextStartError_ = std::move(error);
}

bool SimNetworkListener::reportReady(std::uint16_t port) const {
    if (!running_) return false;
    // A copy: the handler may stop or restart the listener.
    const auto handler = handlers_.ready;
    if (handler) handler(port);
    return true;
}

bool SimNetworkListener::reportWaiting(const std::string& error) const {
    if (!running_) return false;
    const auto handler = handlers_.waiting;
    if (handler) handler(error);
    return true;
}

bool SimNetworkListener::reportAcceptStalled(const std::string& error) const {
    if (!running_) return false;
    const auto handler = handlers_.acceptStalled;
    if (handler) handler(error);
    return true;
}

bool SimNetworkListener::reportFailed(const std::string& error) {
    if (!running_) return false;
    const auto handler = handlers_.failed;
    // The run ends before the handler is called, so the handler sees the listener stopped and may
    // start it again without that start being cleared afterwards.
    running_ = false;
    handlers_ = {};
    if (handler) handler(error);
    return true;
}

SimNetworkConnection::Control SimNetworkListener::connect(std::string peerAddress, std::uint16_t peerPort) {
    auto connection = std::make_unique<SimNetworkConnection>(std::move(peerAddress), peerPort);
    SimNetworkConnection::Control control = connection->control();
    connections_.push_back(control);
    // With no run or no handler, the unique_ptr destroys the connection at return while its
    // Control stays in connections_.
    if (running_ && handlers_.newConnection) {
        const auto handler = handlers_.newConnection;
        handler(std::move(connection));
    }
    return control;
}

std::optional<ConnectionParameters> SimNetworkListener::currentParameters() const {
    // After a failed start running_ is false, so the failed record at the back is never reported
    // as current.
    if (!running_ || starts_.empty()) return std::nullopt;
    return starts_.back().parameters;
}

std::optional<std::uint16_t> SimNetworkListener::currentPort() const {
    if (!running_ || starts_.empty()) return std::nullopt;
    return starts_.back().port;
}

}  // namespace kovrel
