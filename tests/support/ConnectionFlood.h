#pragma once

// A peer that keeps a server busy with connections that go nowhere: it holds a number of TCP connections
// to 127.0.0.1, from one or several local addresses, that send nothing or a single byte, and opens each one
// again as soon as the server closes it. It runs on a thread of its own (so that it keeps up whatever the
// test's event loop does) until it is stopped, and touches nothing but its own sockets.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace kovrel {

class ConnectionFlood {
public:
    // A flood as a test or a bench names it.
    struct Shape {
        const char* name;
        std::size_t connections;
        // The local address of the first connection, any address of 127.0.0.0/8; with several addresses
        // the connections take turns over this one and the ones after it.
        const char* from;
        std::size_t addresses = 1;
        // Each connection sends one byte as soon as it is open: the first byte of a TLS record, so that
        // the server's TLS has heard something and waits for the rest, which never comes.
        bool sendsByte = false;
    };

    ConnectionFlood(std::uint16_t port, const Shape& shape);
    ~ConnectionFlood();
    ConnectionFlood(const ConnectionFlood&) = delete;
    ConnectionFlood& operator=(const ConnectionFlood&) = delete;

    // Starts the thread; the connections are opened from there. False with the reason when it cannot.
    bool start(std::string& error);
    void stop();

    // Connections opened so far, the first ones and every reopening; and how many of them the server closed.
    std::uint64_t opened() const { return opened_.load(); }
    std::uint64_t closedByServer() const { return closedByServer_.load(); }
    // Waits until every connection has been opened once and the server has closed at least `closed` of them,
    // running the caller's event loop meanwhile.
    bool waitUntilBusy(std::uint64_t closed, std::chrono::milliseconds timeout) const;

private:
    void run(int poller);
    int openOne(std::uint32_t from) const;

    std::uint16_t port_;
    std::size_t connections_;
    std::string from_;
    std::size_t addressCount_;
    bool sendsByte_;
    std::vector<std::uint32_t> addresses_;  // host order
    std::atomic<bool> stopping_{false};
    std::atomic<std::uint64_t> opened_{0};
    std::atomic<std::uint64_t> closedByServer_{0};
    std::thread thread_;
};

}  // namespace kovrel
