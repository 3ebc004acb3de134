#include "platform/qt/QtNetworkListener.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QSocketNotifier>
#include <QSslCipher>
#include <QTcpServer>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <functional>
#include <utility>

namespace kovrel {
namespace {

// Calls a copy of the handler: it may stop the listener, which drops the handlers it keeps.
template <class... Args, class... Values>
void call(const std::function<void(Args...)>& handler, Values&&... values) {
    if (!handler) return;
    std::function<void(Args...)> copy = handler;
    copy(std::forward<Values>(values)...);
}

}  // namespace

QtNetworkListener::QtNetworkListener(QHostAddress bindAddress) : bindAddress_(std::move(bindAddress)) {}

QtNetworkListener::~QtNetworkListener() {
    // The run's queued calls capture this: destroying their context now drops them with it, where the
    // deleteLater of stop() would let a pending "ready" reach a freed listener.
    runContext_.reset();
    stop();
}

Expected<QSslConfiguration, std::string> QtNetworkListener::tlsConfiguration(
    const ConnectionParameters& parameters) {
    if (parameters.webSocketVersion != KovrelNetwork::webSocketProtocolVersion) {
        return std::string("unsupported WebSocket version ") + std::to_string(parameters.webSocketVersion);
    }
    // Exactly TLS 1.2: Qt's cipher list does not restrict TLS 1.3, so a wider range would let TLS 1.3
    // clients in with suites that are not on the list.
    if (parameters.tls.maxTlsVersion != KovrelNetwork::tls12Version) {
        return std::string("unsupported maximum TLS version ") + std::to_string(parameters.tls.maxTlsVersion);
    }
    if (parameters.tls.cipherSuites.empty()) return std::string("no cipher suite to offer");
    QList<QSslCipher> ciphers;
    for (const CipherSuite& suite : parameters.tls.cipherSuites) {
        const QSslCipher cipher(
            QString::fromLatin1(suite.openSslName.data(), static_cast<qsizetype>(suite.openSslName.size())));
        if (cipher.isNull()) {
            return "the TLS backend lacks the cipher suite " + std::string(suite.openSslName);
        }
        ciphers.append(cipher);
    }
    QSslConfiguration configuration;
    configuration.setProtocol(QSsl::TlsV1_2);
    configuration.setCiphers(ciphers);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    // Resumption is never wanted here; Qt builds a fresh TLS context per connection in any case.
    configuration.setSslOption(QSsl::SslOptionDisableSessionTickets, true);
    configuration.setSslOption(QSsl::SslOptionDisableSessionSharing, true);
    configuration.setSslOption(QSsl::SslOptionDisableSessionPersistence, true);
    return configuration;
}

std::optional<std::string> QtNetworkListener::start(const ConnectionParameters& parameters,
                                                    std::uint16_t port, Handlers handlers) {
    stop();
    auto configuration = tlsConfiguration(parameters);
    if (!configuration) return configuration.error();

    auto admission = std::make_shared<QtNetworkConnection::Admission>();
    admission->tls = configuration.value();
    admission->keys = parameters.tls.preSharedKeys;
    admission->tcpNoDelay = parameters.tcpNoDelay;

    // Qt sets SO_REUSEADDR on every listening socket on Unix, which is the endpoint reuse asked for.
    auto* server = new QTcpServer;
    server->setListenBacklogSize(listenBacklog);
    if (!server->listen(bindAddress_, port)) {
        std::string error = server->errorString().toStdString();
        delete server;
        return error;
    }
    // Qt's own accept loop would take every queued connection in one go: the run takes them itself.
    server->pauseAccepting();

    const std::uint64_t run = ++run_;
    runContext_ = std::make_unique<QObject>();
    server_ = server;
    handlers_ = std::move(handlers);
    admission_ = std::move(admission);
    acceptStalled_ = false;
    incoming_ = new QSocketNotifier(server->socketDescriptor(), QSocketNotifier::Read, runContext_.get());
    QObject::connect(incoming_.data(), &QSocketNotifier::activated, runContext_.get(),
                     [this, run] { acceptPending(run); });
    const std::uint16_t boundPort = server->serverPort();
    QMetaObject::invokeMethod(
        runContext_.get(),
        [this, run, boundPort] {
            if (run == run_) call(handlers_.ready, boundPort);
        },
        Qt::QueuedConnection);
    return std::nullopt;
}

void QtNetworkListener::acceptPending(std::uint64_t run) {
    if (run != run_ || !server_) return;
    const int listening = static_cast<int>(server_->socketDescriptor());
    int taken = 0;
    while (taken < acceptBurst) {
        const int descriptor = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (descriptor >= 0) {
            acceptStalled_ = false;
            ++taken;
            std::unique_ptr<QtNetworkConnection> connection =
                QtNetworkConnection::accept(descriptor, admission_);
            if (connection) {
                call(handlers_.newConnection, std::unique_ptr<NetworkConnection>(std::move(connection)));
            }
            if (run != run_) return;
            continue;
        }
        const int error = errno;
        switch (error) {
            case EINTR:
                continue;
            case EAGAIN:
#if EWOULDBLOCK != EAGAIN
            case EWOULDBLOCK:
#endif
                return;
            case EMFILE:
            case ENFILE:
            case ENOBUFS:
            case ENOMEM:
                if (!acceptStalled_) {
                    acceptStalled_ = true;
                    call(handlers_.acceptStalled, std::string(std::strerror(error)));
                    if (run != run_) return;
                    continue;  // the owner may have given a descriptor back
                }
                pauseAccepting(run);
                return;
            // The connection at the head of the queue broke before it was taken; the next one may be fine.
            case ECONNABORTED:
            case EPROTO:
            case EPERM:
            case ENETDOWN:
            case ENETUNREACH:
            case EHOSTDOWN:
            case EHOSTUNREACH:
            case ENONET:
            case ENOPROTOOPT:
            case EOPNOTSUPP:
                ++taken;
                continue;
            default:
                failRun(std::strerror(error));
                return;
        }
    }
}

void QtNetworkListener::pauseAccepting(std::uint64_t run) {
    if (!incoming_) return;
    incoming_->setEnabled(false);
    QTimer::singleShot(acceptRetryDelay, runContext_.get(), [this, run] {
        if (run == run_ && incoming_) incoming_->setEnabled(true);
    });
}

void QtNetworkListener::failRun(const std::string& error) {
    const auto failed = handlers_.failed;
    stop();
    call(failed, error);
}

void QtNetworkListener::stop() {
    ++run_;
    handlers_ = {};
    admission_.reset();
    // Off at once: the server closes its descriptor below, and the notifier goes with its context later.
    if (incoming_) incoming_->setEnabled(false);
    incoming_ = nullptr;
    if (runContext_) runContext_.release()->deleteLater();
    if (server_) {
        server_->close();
        // Later: stop() may run inside one of the server's own signals.
        server_->deleteLater();
        server_ = nullptr;
    }
}

}  // namespace kovrel
