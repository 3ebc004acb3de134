#pragma once

// A peer that keeps a server busy with connections that go nowhere: it holds a number of TCP connections
// to 127.0.0.1 that never send a byte, and opens each one again as soon as the server closes it. It runs
// on a thread of its own (so that it keeps up whatever the test's event loop does) until it is stopped,
// and touches nothing but its own sockets.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

namespace kovrel {

class ConnectionFlood {
public:
    // A flood as a test or a bench names it.
    struct Shape {
        const char* name;
        std::size_t connections;
        const char* from;
    };

    // `from` is the local address the connections come from, any address of 127.0.0.0/8.
    ConnectionFlood(std::uint16_t port, std::size_t connections, std::string from = "127.0.0.1");
    ~ConnectionFlood();
    ConnectionFlood(const ConnectionFlood&) = delete;
    ConnectionFlood& operator=(const ConnectionFlood&) = delete;

    // Starts the thread; the connections are opened from there. False with the reason when it cannot.
    bool start(std::string& error);
    void stop();

    // Connections opened so far, the first ones and every reopening; and how many of them the server closed.
    std::uint64_t opened() const { return opened_.load(); }
    std::uint64_t closedByServer() const { return closedByServer_.load(); }
    // Waits (without an event loop) until every connection has been opened once and the server has closed
    // at least `closed` of them.
    bool waitUntilBusy(std::uint64_t closed, std::chrono::milliseconds timeout) const;

private:
    void run(int poller);
    int openOne() const;

    std::uint16_t port_;
    std::size_t connections_;
    std::string from_;
    std::atomic<bool> stopping_{false};
    std::atomic<std::uint64_t> opened_{0};
    std::atomic<std::uint64_t> closedByServer_{0};
    std::thread thread_;
};

}  // namespace kovrel
