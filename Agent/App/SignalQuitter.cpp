/*
 * Turns termination signals into QCoreApplication::quit using the self-pipe pattern: the handler
 * writes the signal number as one byte to one end of a socket pair, and a QSocketNotifier on the
 * other end calls readSignal on the main thread. Because the byte stays in the socket until it is
 * read, a signal that arrives before the event loop starts is handled once the loop runs.
 */
#include "Agent/App/SignalQuitter.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <csignal>

namespace kovrel {

namespace {

// Each of these is installed in the constructor and reset to its default action in the destructor.
constexpr std::array<int, 3> quitSignals{SIGTERM, SIGINT, SIGHUP};

// [0] is written by the handler, [1] read by the event loop.
int signalSockets[2] = {-1, -1};

// Uses only write, which is async-signal-safe, and restores errno so that the interrupted code
// sees the value it had.
void onSignal(int signal) {
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(signal);
    // Non-blocking: if the pair is full a quit is already pending, and losing this byte loses nothing.
    [[maybe_unused]] const ssize_t written = ::write(signalSockets[0], &byte, 1);
    errno = savedErrno;
}

}  // namespace

SignalQuitter::SignalQuitter() {
    // If the pair cannot be made, no handler is installed and installed_ stays false.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, signalSockets) != 0) return;
    notifier_ = std::make_unique<QSocketNotifier>(signalSockets[1], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { readSignal(); });
    struct sigaction action {};
    action.sa_handler = &onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes system calls that the signal interrupts restart instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    installed_ = true;
    for (int signal : quitSignals) {
        if (::sigaction(signal, &action, nullptr) != 0) installed_ = false;
    }
}

// The default actions are restored before the sockets close, so a late signal cannot reach a
// handler that writes to a closed descriptor.
SignalQuitter::~SignalQuitter() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signal : quitSignals) ::sigaction(signal, &action, nullptr);
    notifier_.reset();
    for (int& descriptor : signalSockets) {
        if (descriptor >= 0) ::close(descriptor);
        descriptor = -1;
    }
}

void SignalQuitter::readSignal() {
    unsigned char byte = 0;
    // Drains every pending byte so that the notifier does not fire again; the first signal
    // received is the one kept.
    while (::read(signalSockets[1], &byte, 1) == 1) {
        if (received_ == 0) received_ = byte;
    }
    QCoreApplication::quit();
}

}  // namespace kovrel
