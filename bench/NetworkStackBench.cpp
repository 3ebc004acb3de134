// Loopback figures of the network stack: a full connect (TCP, TLS 1.2 with a pre-shared key, WebSocket
// upgrade) and an echo round trip of one small message through the WebSocket transport. Each benchmark
// reports the median and 90th percentile of its individual samples as counters.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QUrl>
#include <QWebSocket>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "shared/KovrelNetwork.h"

namespace kovrel {
namespace {

// Builds the same key on every call, so the EchoServer and each client built from separate calls
// share identity and key bytes; each byte is derived from its index and truncated to eight bits.
PreSharedKey benchKey() {
    PreSharedKey key;
    key.identity = "6F1C2D3E-4A5B-4C6D-8E7F-9A0B1C2D3E4F";
    for (std::size_t i = 0; i < key.keyData.size(); ++i)
        key.keyData[i] = static_cast<std::uint8_t>(i * 13 + 5);
    return key;
}

// open() only starts the handshake, so the returned socket is not yet connected; callers must spin
// the event loop until connected fires.
std::unique_ptr<QWebSocket> openClient(std::uint16_t port) {
    auto socket = std::make_unique<QWebSocket>();
    configurePreSharedKeyClient(*socket, benchKey());
    socket->open(QUrl(QStringLiteral("wss://127.0.0.1:%1/").arg(port)));
    return socket;
}

// Each sample is a fresh client timed from creation to connected, so TCP, TLS and the WebSocket
// upgrade are measured together.
void BM_Connect(benchmark::State& state) {
    EchoServer server(benchKey());
    std::vector<double> samples;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto client = openClient(server.port());
        bool open = false;
        QObject::connect(client.get(), &QWebSocket::connected, client.get(), [&] { open = true; });
        // A failed connect ends the whole benchmark rather than skipping one sample.
        if (!spinUntil([&] { return open; })) {
            state.SkipWithError("connect failed");
            break;
        }
        // The sample ends here, so closing the client and waiting for the server to drop it are
        // not part of it.
        recordIteration(state, timer, samples);
        client->close();
        // Waits for the server to count the connection gone, so the next iteration starts with
        // none open; the result is not checked.
        spinUntil([&] { return server.openCount() == 0; });
    }
    reportPercentiles(state, samples);
}
// With manual time, the reported times come from each iteration rather than from the loop's wall
// clock.
BENCHMARK(BM_Connect)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(300);

// The connection is opened once, outside the loop; each sample is one send until one more echo
// arrives.
void BM_EchoRoundTrip(benchmark::State& state) {
    EchoServer server(benchKey());
    auto client = openClient(server.port());
    bool open = false;
    int echoes = 0;
    QObject::connect(client.get(), &QWebSocket::connected, client.get(), [&] { open = true; });
    QObject::connect(client.get(), &QWebSocket::textMessageReceived, client.get(),
                     [&](const QString&) { ++echoes; });
    if (!spinUntil([&] { return open; })) {
        state.SkipWithError("connect failed");
        return;
    }
    const QString message = QStringLiteral(
        R"({"id":"1B4E28BA-2FA1-11D2-883F-0016D3CCA427","payload":{"buttonId":"0E1F2A3B-4C5D-4E6F-8091-A2B3C4D5E6F7"},"token":"kZp3V8qL2xR7mN4tY6wB1cD9eF0gH5jK","type":"action.run"})");
    std::vector<double> samples;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        // Comparing with the count before the send makes each sample wait for exactly one new
        // echo.
        const int before = echoes;
        client->sendTextMessage(message);
        if (!spinUntil([&] { return echoes > before; })) {
            state.SkipWithError("no echo");
            break;
        }
        recordIteration(state, timer, samples);
    }
    // Percentiles are reported before the client closes, so teardown never enters them.
    reportPercentiles(state, samples);
    client->close();
    spinUntil([&] { return server.openCount() == 0; });
}
BENCHMARK(BM_EchoRoundTrip)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace
}  // namespace kovrel

int main(int argc, char** argv) {
    return kovrel::runBenchmarks(argc, argv);
}
