#include "platform/qt/QtNetworkListener.h"

#include <unistd.h>

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QSslCipher>
#include <QTcpServer>
#include <functional>
#include <utility>

namespace kovrel {
namespace {

// Takes each accepted descriptor out of Qt's pending queue at once; the connection object owns it.
class AcceptingServer final : public QTcpServer {
public:
    std::function<void(qintptr)> onIncoming;

protected:
    void incomingConnection(qintptr descriptor) override {
        if (onIncoming) {
            onIncoming(descriptor);
        } else {
            ::close(static_cast<int>(descriptor));
        }
    }
};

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
    auto* server = new AcceptingServer;
    if (!server->listen(bindAddress_, port)) {
        std::string error = server->errorString().toStdString();
        delete server;
        return error;
    }

    const std::uint64_t run = ++run_;
    runContext_ = std::make_unique<QObject>();
    server_ = server;
    handlers_ = std::move(handlers);
    admission_ = std::move(admission);
    server->onIncoming = [this, run](qintptr descriptor) { incoming(run, descriptor); };
    QObject::connect(server, &QTcpServer::acceptError, runContext_.get(),
                     [this, run](QAbstractSocket::SocketError) {
                         if (run != run_) return;
                         const std::string error =
                             server_ ? server_->errorString().toStdString() : std::string("accept failed");
                         const auto failed = handlers_.failed;
                         stop();
                         call(failed, error);
                     });
    const std::uint16_t boundPort = server->serverPort();
    QMetaObject::invokeMethod(
        runContext_.get(),
        [this, run, boundPort] {
            if (run == run_) call(handlers_.ready, boundPort);
        },
        Qt::QueuedConnection);
    return std::nullopt;
}

void QtNetworkListener::incoming(std::uint64_t run, qintptr descriptor) {
    if (run != run_) {
        ::close(static_cast<int>(descriptor));
        return;
    }
    std::unique_ptr<QtNetworkConnection> connection = QtNetworkConnection::accept(descriptor, admission_);
    if (connection) call(handlers_.newConnection, std::unique_ptr<NetworkConnection>(std::move(connection)));
}

void QtNetworkListener::stop() {
    ++run_;
    handlers_ = {};
    admission_.reset();
    if (runContext_) runContext_.release()->deleteLater();
    if (server_) {
        server_->close();
        // Later: stop() may run inside one of the server's own signals.
        server_->deleteLater();
        server_ = nullptr;
    }
}

}  // namespace kovrel
