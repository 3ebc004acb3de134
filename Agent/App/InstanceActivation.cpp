/*
 * Lets a second start of the agent reach the one already running over a Unix-domain stream socket
 * that sits beside the single-instance lock. The asking side uses plain POSIX calls so that it can
 * work without an event loop: askOnce makes one connect, send and read attempt, and ask repeats it
 * until a shared deadline while nothing listens yet. The running side is a QLocalServer whose
 * connections each get a bounded read buffer and a timer that aborts them. Only an exact request
 * line makes read write the answer, disconnect and then run the activation callback.
 */
#include "Agent/App/InstanceActivation.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <thread>

namespace kovrel {

namespace {

// Longer than the request: a peer that sends this much without a line break is not an agent.
constexpr qint64 maximumRequestLength = 64;

// Closes the descriptor when it goes out of scope.
struct Descriptor {
    int value = -1;
    ~Descriptor() {
        if (value >= 0) ::close(value);
    }
};

// notListening is the only outcome that ask retries; answered and failed both end it.
enum class Attempt { answered, notListening, failed };

// Makes one exchange with the listener at `socket`, and every wait inside it stops at `deadline`,
// which ask shares across its attempts.
Attempt askOnce(const std::filesystem::path& socket, std::chrono::steady_clock::time_point deadline) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = socket.string();
    // sun_path must also hold the terminating NUL, so a path whose length equals the array size is
    // already too long.
    if (path.size() >= sizeof address.sun_path) return Attempt::failed;
    // The extra byte copies the NUL terminator along with the path.
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    Descriptor descriptor{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    if (descriptor.value < 0) return Attempt::failed;
    if (::connect(descriptor.value, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // No socket yet, or one that a crashed agent left: the lock's holder may still be starting.
        return errno == ENOENT || errno == ECONNREFUSED ? Attempt::notListening : Attempt::failed;
    }
    const std::string_view request = InstanceActivation::request;
    if (::send(descriptor.value, request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size())) {
        return Attempt::failed;
    }
    std::string received;
    const std::string_view answer = InstanceActivation::answer;
    // A stream can deliver the answer in several pieces, so this keeps reading until at least as
    // many bytes as the answer has arrived.
    while (received.size() < answer.size()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The remaining time is measured again on each pass, so repeated reads can never wait
        // longer than the deadline in total.
        if (left.count() <= 0) return Attempt::failed;
        pollfd wait{descriptor.value, POLLIN, 0};
        const int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
        // A signal that interrupts poll does not count as a timeout; the loop recomputes the
        // remaining time and waits again.
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return Attempt::failed;
        char buffer[16];
        const ssize_t count = ::read(descriptor.value, buffer, sizeof buffer);
        // Zero means the peer closed the connection before the full answer arrived.
        if (count <= 0) return Attempt::failed;
        received.append(buffer, static_cast<std::size_t>(count));
    }
    return received.starts_with(answer) ? Attempt::answered : Attempt::failed;
}

}  // namespace

// Only the extension changes, so "dir/kovrel-agent.lock" becomes "dir/kovrel-agent.socket", and a
// name with no extension gets ".socket" appended.
std::filesystem::path InstanceActivation::socketPath(const std::filesystem::path& lockPath) {
    std::filesystem::path socket = lockPath;
    socket.replace_extension(".socket");
    return socket;
}

// The deadline is fixed once, so the total time stays near `timeout` however many attempts are
// made.
bool InstanceActivation::ask(const std::filesystem::path& socket, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        switch (askOnce(socket, deadline)) {
            case Attempt::answered:
                return true;
            case Attempt::failed:
                return false;
            case Attempt::notListening:
                break;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // A command-line process without an event loop: waiting here is all it has left to do.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

InstanceActivation::InstanceActivation(Scheduler& scheduler, std::function<void()> activate)
    : scheduler_(scheduler), activate_(std::move(activate)) {}

InstanceActivation::~InstanceActivation() {
    // Closing removes the socket file: the next start finds no agent to ask.
    if (server_ != nullptr) server_->close();
}

std::optional<std::string> InstanceActivation::listen(const std::filesystem::path& socket) {
    if (server_ == nullptr) {
        server_ = new QLocalServer(this);
        // Limits connections to the user who runs the agent.
        server_->setSocketOptions(QLocalServer::UserAccessOption);
        connect(server_, &QLocalServer::newConnection, this, [this] { accept(); });
    }
    const QString path = QString::fromStdString(socket.string());
    // The caller holds the single-instance lock: a socket file here is a crashed agent's.
    QLocalServer::removeServer(path);
    if (!server_->listen(path)) return server_->errorString().toStdString();
    return std::nullopt;
}

void InstanceActivation::accept() {
    // Several connections can be pending when a single newConnection signal fires, so all of them
    // are taken here.
    while (QLocalSocket* connection = server_->nextPendingConnection()) {
        // Caps how much a silent or flooding peer can make the agent buffer.
        connection->setReadBufferSize(maximumRequestLength);
        connect(connection, &QLocalSocket::disconnected, connection, &QObject::deleteLater);
        connect(connection, &QLocalSocket::readyRead, this, [this, connection] { read(*connection); });
        // The QPointer becomes null once the connection has been deleted after it disconnected, so
        // a late timer leaves it alone.
        scheduler_.after(requestTimeout, lifetime_.guard([connection = QPointer<QLocalSocket>(connection)] {
            if (connection) connection->abort();
        }));
        // Bytes may have come with the connection.
        if (connection->bytesAvailable() > 0) read(*connection);
    }
}

void InstanceActivation::read(QLocalSocket& connection) {
    if (!connection.canReadLine()) {
        // With no line break among this many bytes, the peer can no longer send a valid request.
        if (connection.bytesAvailable() >= maximumRequestLength) connection.abort();
        return;
    }
    // The request already ends in a line break, so the line is compared with its newline included.
    const QByteArray line = connection.readLine(maximumRequestLength);
    if (line != QByteArray(request)) {
        connection.abort();
        return;
    }
    // The answer is flushed and the connection closed before activate_ runs, so the asking process
    // is answered even when activation takes a while.
    connection.write(answer);
    connection.flush();
    connection.disconnectFromServer();
    if (activate_) activate_();
}

}  // namespace kovrel
