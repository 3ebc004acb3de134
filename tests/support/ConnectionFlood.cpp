#include "tests/support/ConnectionFlood.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <unordered_set>
#include <utility>

namespace kovrel {

ConnectionFlood::ConnectionFlood(std::uint16_t port, std::size_t connections, std::string from)
    : port_(port), connections_(connections), from_(std::move(from)) {}

ConnectionFlood::~ConnectionFlood() {
    stop();
}

bool ConnectionFlood::start(std::string& error) {
    if (thread_.joinable()) return true;
    in_addr address{};
    if (::inet_pton(AF_INET, from_.c_str(), &address) != 1 || (ntohl(address.s_addr) >> 24) != 127) {
        error = "not a loopback address: " + from_;
        return false;
    }
    const int poller = ::epoll_create1(EPOLL_CLOEXEC);
    if (poller < 0) {
        error = std::string("epoll_create1: ") + std::strerror(errno);
        return false;
    }
    stopping_ = false;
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
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

int ConnectionFlood::openOne() const {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socket < 0) return -1;
    // The local port is chosen at connect, for this destination: binding first would take one for good.
    const int yes = 1;
    ::setsockopt(socket, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &yes, sizeof yes);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from_.c_str(), &local.sin_addr);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port_);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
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
    std::array<epoll_event, 256> events{};
    std::unordered_set<int> held;
    while (!stopping_.load()) {
        // Each round opens what it can; a connection that cannot be opened now (no local port free) is
        // tried again in the next round.
        while (toOpen > 0) {
            const int socket = openOne();
            if (socket < 0) break;
            epoll_event event{};
            event.events = EPOLLIN | EPOLLRDHUP;
            event.data.fd = socket;
            ::epoll_ctl(poller, EPOLL_CTL_ADD, socket, &event);
            --toOpen;
            held.insert(socket);
            ++opened_;
        }
        const int ready = ::epoll_wait(poller, events.data(), static_cast<int>(events.size()), 20);
        for (int i = 0; i < ready; ++i) {
            const int socket = events[static_cast<std::size_t>(i)].data.fd;
            // The server never sends anything before the TLS hello it never gets: input is its close.
            ::epoll_ctl(poller, EPOLL_CTL_DEL, socket, nullptr);
            ::close(socket);
            held.erase(socket);
            ++toOpen;
            ++closedByServer_;
        }
    }
    for (const int socket : held) ::close(socket);
    ::close(poller);
}

}  // namespace kovrel
