#pragma once

// Helpers shared by the benchmarks: a logger that drops everything, an event-loop wait, the client side of
// TLS 1.2 with a pre-shared key, a bare echo server on the agent's network stack and one on Qt alone, and
// the reporting of samples (a table of medians and 99th percentiles, or Google Benchmark counters).

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QObject>
#include <QSslCipher>
#include <QSslConfiguration>
#include <QSslPreSharedKeyAuthenticator>
#include <QSslServer>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Agent/Core/WebSocketTransport.h"
#include "platform/Logger.h"
#include "platform/linux/BootTimeClock.h"
#include "platform/qt/QtNetworkListener.h"
#include "shared/KovrelNetwork.h"
#include "shared/PreSharedKey.h"

namespace kovrel {

// Logging would cost more than some of the paths being timed.
class QuietLogger : public Logger {
public:
    void log(LogCategory, LogLevel, std::string_view) override {}
};

// Runs the event loop until `done` holds or the time-out passes; the time-out is an upper bound, never a delay.
inline bool spinUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.start(timeoutMs);
    while (!done() && deadline.isActive()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // Outside a running event loop deleteLater() would wait forever.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return done();
}

inline double elapsedUs(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e3;
}

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// One measure's samples, in microseconds.
struct Figures {
    std::string name;
    std::vector<double> samplesUs;
};

// A table of each measure's sample count, median and 99th percentile; `nameWidth` fits the longest name.
inline void printFigures(const std::vector<Figures>& rows, int nameWidth) {
    std::printf("%-*s %8s %12s %12s\n", nameWidth, "measure", "samples", "median_us", "p99_us");
    for (Figures row : rows) {
        if (row.samplesUs.empty()) {
            std::printf("%-*s %8s\n", nameWidth, row.name.c_str(), "failed");
            continue;
        }
        std::sort(row.samplesUs.begin(), row.samplesUs.end());
        const std::size_t n = row.samplesUs.size();
        std::printf("%-*s %8zu %12.1f %12.1f\n", nameWidth, row.name.c_str(), n, row.samplesUs[n / 2],
                    row.samplesUs[std::min(n - 1, n * 99 / 100)]);
    }
}

// Gives one iteration's time, taken by `timer`, to Google Benchmark and keeps it as a sample.
inline void recordIteration(benchmark::State& state, const QElapsedTimer& timer,
                            std::vector<double>& samplesUs) {
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    state.SetIterationTime(seconds);
    samplesUs.push_back(seconds * 1e6);
}

// Google Benchmark times the iterations as a whole; the spread of the single samples goes out as counters.
inline void reportPercentiles(benchmark::State& state, std::vector<double> samplesUs) {
    if (samplesUs.empty()) return;
    std::sort(samplesUs.begin(), samplesUs.end());
    state.counters["median_us"] = samplesUs[samplesUs.size() / 2];
    state.counters["p90_us"] = samplesUs[samplesUs.size() * 9 / 10];
}

// The main of a Google Benchmark file whose benchmarks need Qt's event loop.
inline int runBenchmarks(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// Makes `socket` offer only TLS 1.2 with the agent's pre-shared-key suite and answer with `key`.
inline void configurePreSharedKeyClient(QWebSocket& socket, const PreSharedKey& key) {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setProtocol(QSsl::TlsV1_2);
    configuration.setCiphers({QSslCipher(QStringLiteral("PSK-AES128-GCM-SHA256"))});
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    socket.setSslConfiguration(configuration);
    QObject::connect(&socket, &QWebSocket::preSharedKeyAuthenticationRequired, &socket,
                     [key](QSslPreSharedKeyAuthenticator* authenticator) {
                         authenticator->setIdentity(QByteArray::fromStdString(key.identity));
                         authenticator->setPreSharedKey(
                             QByteArray(reinterpret_cast<const char*>(key.keyData.data()),
                                        static_cast<qsizetype>(key.keyData.size())));
                     });
}

// The agent's listener and WebSocket transport with nothing behind them: every message is sent back as is.
class EchoServer {
public:
    explicit EchoServer(PreSharedKey key) {
        NetworkListening::Handlers handlers;
        handlers.ready = [this](std::uint16_t port) { port_ = port; };
        handlers.newConnection = [this](std::unique_ptr<NetworkConnection> connection) {
            auto transport = WebSocketTransport::create(std::move(connection), logger_, clock_);
            std::weak_ptr<WebSocketTransport> weak = transport;
            transport->onReceive = [weak](std::vector<std::uint8_t> bytes) {
                if (auto self = weak.lock()) self->send(std::string(bytes.begin(), bytes.end()), false);
            };
            transport->onClose = [this, weak] {
                transports_.erase(std::remove_if(transports_.begin(), transports_.end(),
                                                 [&](const auto& t) { return t == weak.lock(); }),
                                  transports_.end());
            };
            transports_.push_back(transport);
            transport->start();
        };
        if (listener_.start(KovrelNetwork::parameters({std::move(key)}, true), 0, std::move(handlers))) {
            throw std::runtime_error("echo server cannot listen");
        }
        if (!spinUntil([this] { return port_ != 0; })) throw std::runtime_error("echo server not ready");
    }

    std::uint16_t port() const { return port_; }
    std::size_t openCount() const { return transports_.size(); }

private:
    QuietLogger logger_;
    BootTimeClock clock_;
    QtNetworkListener listener_{QHostAddress(QHostAddress::LocalHost)};
    std::vector<std::shared_ptr<WebSocketTransport>> transports_;
    std::uint16_t port_ = 0;
};

// Qt alone: a TLS-PSK server handing each encrypted socket to a QWebSocketServer whose sockets send every
// text straight back from their own signal. No listener, no transport, no posted events of ours.
class BareQtEcho {
public:
    explicit BareQtEcho(const PreSharedKey& key) : key_(key) {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setProtocol(QSsl::TlsV1_2);
        configuration.setCiphers({QSslCipher(QStringLiteral("PSK-AES128-GCM-SHA256"))});
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        configuration.setSslOption(QSsl::SslOptionDisableSessionTickets, true);
        tls_.setSslConfiguration(configuration);
        QObject::connect(
            &tls_, &QSslServer::preSharedKeyAuthenticationRequired, &tls_,
            [this](QSslSocket*, QSslPreSharedKeyAuthenticator* authenticator) {
                authenticator->setPreSharedKey(QByteArray(reinterpret_cast<const char*>(key_.keyData.data()),
                                                          static_cast<qsizetype>(key_.keyData.size())));
            });
        QObject::connect(&tls_, &QSslServer::pendingConnectionAvailable, &tls_, [this] {
            while (QTcpSocket* socket = tls_.nextPendingConnection()) {
                socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                webSockets_.handleConnection(socket);
            }
        });
        QObject::connect(&webSockets_, &QWebSocketServer::newConnection, &webSockets_, [this] {
            while (QWebSocket* socket = webSockets_.nextPendingConnection()) {
                QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                                 [socket](const QString& text) { socket->sendTextMessage(text); });
                QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        tls_.listen(QHostAddress(QHostAddress::LocalHost), 0);
    }
    std::uint16_t port() const { return tls_.serverPort(); }

private:
    PreSharedKey key_;
    QSslServer tls_;
    QWebSocketServer webSockets_{QStringLiteral("bare"), QWebSocketServer::NonSecureMode};
};

}  // namespace kovrel
