#pragma once

// The server side of the network: listens on a port with a set of connection parameters and hands over
// every incoming connection. One run lasts from start() to stop(); a new key list means a new run.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/NetworkConnection.h"
#include "shared/KovrelNetwork.h"

namespace kovrel {

class NetworkListening {
public:
    struct Handlers {
        // Listening on this port (the one chosen by the system when asked for any port).
        std::function<void(std::uint16_t port)> ready;
        // Still running but unable to serve for now; may turn ready later by itself.
        std::function<void(const std::string& error)> waiting;
        // The run is over: listening stopped for good with this error. Start a new run to listen again.
        std::function<void(const std::string& error)> failed;
        // Incoming connections cannot be taken for now: the process is out of descriptors (or the system
        // of memory for sockets). The run keeps its port and tries again shortly by itself, without
        // spinning; reported once until a connection is taken again.
        std::function<void(const std::string& error)> acceptStalled;
        // A TCP connection arrived. It is handed over before its handshakes, not started: its owner
        // start()s it and learns from its state whether the TLS handshake failed.
        std::function<void(std::unique_ptr<NetworkConnection>)> newConnection;
    };

    virtual ~NetworkListening() = default;

    // Starts a run on `port` (0: any port) that admits connections by `parameters`. A listener that
    // cannot be created (the port is taken, parameters it cannot apply) returns the error and leaves no
    // run behind. Otherwise the handlers are called later on the main thread, never from inside start().
    // A running run is stopped first.
    virtual std::optional<std::string> start(const ConnectionParameters& parameters, std::uint16_t port,
                                             Handlers handlers) = 0;

    // Ends the current run: no new connections, and no handler of that run is called again. Connections
    // already handed over are not touched. Harmless without a run.
    virtual void stop() = 0;
};

}  // namespace kovrel
