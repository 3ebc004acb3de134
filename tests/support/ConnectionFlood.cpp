/*
 * Keeps a fixed number of nonblocking TCP connections open to a loopback port from a thread of its
 * own. start checks the source range and fills addresses_ in host order, then hands a new epoll
 * instance to run. run opens connections in turn over those addresses, optionally writes one byte
 * once each connect completes, and treats any other event as the server closing it, so that slot
 * is opened again in the next round. The opened_ and closedByServer_ atomics are read from the
 * caller's thread, and stopping_ is the only signal into run.
 */
#include "tests/support/ConnectionFlood.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <unordered_set>

namespace kovrel {

ConnectionFlood::ConnectionFlood(std::uint16_t port, const Shape& shape)
    : port_(port),
      connections_(shape.connections),
      from_(shape.from),
      addressCount_(std::max<std::size_t>(shape.addresses, 1)),
      sendsByte_(shape.sendsByte) {}

ConnectionFlood::~ConnectionFlood() {
    stop();
}

bool ConnectionFlood::start(std::string& error) {
    // A second start while the thread runs changes nothing and reports success.
    if (thread_.joinable()) return true;
    in_addr address{};
    const bool parsed = ::inet_pton(AF_INET, from_.c_str(), &address) == 1;
    const std::uint32_t first = ntohl(address.s_addr);
    if (!parsed || (first >> 24) != 127 || ((first + addressCount_ - 1) >> 24) != 127) {
        error = "not loopback addresses: " + from_ + " and the " + std::to_string(addressCount_ - 1) +
                " after it";
        return false;
    }
    addresses_.clear();
    for (std::size_t i = 0; i < addressCount_; ++i)
        addresses_.push_back(first + static_cast<std::uint32_t>(i));
    const int poller = ::epoll_create1(EPOLL_CLOEXEC);
    if (poller < 0) {
        error = std::string("epoll_create1: ") + std::strerror(errno);
        return false;
    }
    // Reset before the thread starts, so a flood that was stopped can be started again.
    stopping_ = false;
    // The thread owns the poller from here on and closes it when run returns.
    thread_ = std::thread([this, poller] { run(poller); });
    return true;
}

void ConnectionFlood::stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
}

bool ConnectionFlood::waitUntilBusy(std::uint64_t closed, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (opened_.load() < connections_ || closedByServer_.load() < closed) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // The caller's event loop keeps going meanwhile: it reads the output of the server it started.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

int ConnectionFlood::openOne(std::uint32_t from) const {
    // Nonblocking, so connect returns at once with EINPROGRESS, and its completion shows up later
    // as EPOLLOUT in run.
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socket < 0) return -1;
    // The local port is chosen at connect, for this destination: binding first would take one for good.
    const int yes = 1;
    ::setsockopt(socket, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &yes, sizeof yes);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(from);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port_);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding to the chosen 127.x source spreads the connections over several local addresses. A
    // -1 from here ends the current round of opening in run.
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        (::connect(socket, reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0 &&
         errno != EINPROGRESS)) {
        ::close(socket);
        return -1;
    }
    return socket;
}

void ConnectionFlood::run(int poller) {
    std::size_t toOpen = connections_;
    std::size_t nextAddress = 0;
    std::array<epoll_event, 256> events{};
    std::unordered_set<int> held;
    // Connections still to send their byte: they wait for the connect to complete.
    std::unordered_set<int> unsent;
    constexpr std::uint32_t closing = EPOLLIN | EPOLLRDHUP | EPOLLERR | EPOLLHUP;
    while (!stopping_.load()) {
        // Each round opens what it can; a connection that cannot be opened now (no local port free) is
        // tried again in the next round.
        while (toOpen > 0) {
            // nextAddress advances only on success, so the source that just failed is tried first
            // in the next round.
            const int socket = openOne(addresses_[nextAddress % addresses_.size()]);
            if (socket < 0) break;
            ++nextAddress;
            epoll_event event{};
            // EPOLLOUT is asked for only when a byte is to be sent. Silent connections watch only
            // for input and hang-up.
            event.events = EPOLLIN | EPOLLRDHUP | (sendsByte_ ? EPOLLOUT : 0u);
            event.data.fd = socket;
            ::epoll_ctl(poller, EPOLL_CTL_ADD, socket, &event);
            --toOpen;
            held.insert(socket);
            if (sendsByte_) unsent.insert(socket);
            ++opened_;
        }
        // The 20 ms timeout bounds both how long stop waits for the loop and how soon failed opens
        // are tried again.
        const int ready = ::epoll_wait(poller, events.data(), static_cast<int>(events.size()), 20);
        for (int i = 0; i < ready; ++i) {
            const epoll_event& event = events[static_cast<std::size_t>(i)];
            const int socket = event.data.fd;
            // Only a writable event with no close flag sends the byte. The erase has to succeed,
            // so each connection sends at most once.
            if ((event.events & closing) == 0 && (event.events & EPOLLOUT) != 0 && unsent.erase(socket) > 0) {
                const char handshakeRecord = 0x16;
                ::send(socket, &handshakeRecord, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                epoll_event quiet{};
                quiet.events = EPOLLIN | EPOLLRDHUP;
                quiet.data.fd = socket;
                ::epoll_ctl(poller, EPOLL_CTL_MOD, socket, &quiet);
                continue;
            }
            // The server never sends anything before the TLS hello it never gets: input is its close.
            ::epoll_ctl(poller, EPOLL_CTL_DEL, socket, nullptr);
            ::close(socket);
            held.erase(socket);
            unsent.erase(socket);
            // Each close frees a slot that the next round's opening loop fills, bringing the count
            // back to connections_.
            ++toOpen;
            ++closedByServer_;
        }
    }
    // Only this thread touches held, so closing the remaining sockets after the loop needs no
    // locking.
    for (const int socket : held) ::close(socket);
    ::close(poller);
}

}  // namespace kovrel
