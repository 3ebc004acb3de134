// End-to-end figures over loopback, the agent's whole server path against a bare echo server on the same
// network stack, measured in the same run:
//   connect  TCP + TLS 1.2 pre-shared-key handshake + WebSocket upgrade, until the client sees it open;
//   pairing  connect with the window's code key, "pair.request", until "pair.ok" arrives;
//   ping     one tokened "ping" and its "pong" (answered by the session itself);
//   routed   one tokened request of a type without a handler, through the session's ordered queue and
//            the router, until its "error" reply arrives;
//   echo     the same routed-request bytes echoed back by the agent's own listener and WebSocket transport
//            with nothing behind them;
//   bare     the same bytes echoed back by Qt's TLS-PSK server and WebSocket server alone.
// Round trips are taken three ways:
//   warm   many requests back to back on one open connection, client in this process;
//   cold   a press as a phone makes it: a separate process, one request every 20 ms on an open,
//          authenticated connection, so the servers' process sleeps in the event loop between presses and
//          wakes for each;
//   fresh  the first and second request on a new connection; before its first reply the agent sends the
//          sync pushes that a newly authenticated phone gets (shown for what it costs, not a press).
// Agent and anchors alternate, so drift in the machine's load hits both alike. Prints the median and the
// 99th percentile of each, in microseconds, and the ratios of the medians; for cold presses also the median of
// what the agent adds to the bare echo within each round. Build in Release.
//
// Last, a flood: 2000 idle TCP connections to the agent on 127.0.0.1, held open, then the paired phone
// connects (retrying while it is turned away) and sends a "ping"; prints the time until its "pong".

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QUrl>
#include <QWebSocket>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Agent/App/OpenFileLimit.h"
#include "bench/BenchPhones.h"
#include "bench/BenchSupport.h"

namespace kovrel {
namespace {

using nlohmann::json;


// A WebSocket client over TLS-PSK that queues what it receives.
class Client {
public:
    Client(const PreSharedKey& key, std::uint16_t port) : socket_(key) {
        socket_.onText([this](const QString& text) { inbox_.push_back(text.toStdString()); });
        socket_.open(port);
    }

    bool waitOpen() { return socket_.waitOpen(); }
    void send(const std::string& text) { socket_.send(text); }
    std::optional<std::string> next() {
        if (!spinUntil([this] { return !inbox_.empty() || socket_.isClosed(); }) || inbox_.empty())
            return std::nullopt;
        std::string text = std::move(inbox_.front());
        inbox_.pop_front();
        return text;
    }
    // The next message whose type is `type`, skipping pushes.
    std::optional<json> nextOfType(const std::string& type) {
        while (const std::optional<std::string> text = next()) {
            json message = json::parse(*text);
            if (message.at("type") == type) return message;
        }
        return std::nullopt;
    }
    void close() { socket_.close(); }

private:
    std::deque<std::string> inbox_;
    // Last, so that it is aborted before the inbox goes away.
    PhoneSocket socket_;
};

Figures timeConnects(const std::string& name, const PreSharedKey& key, std::uint16_t port, int count) {
    Figures figures{name, {}};
    for (int i = 0; i < count; ++i) {
        QElapsedTimer timer;
        timer.start();
        Client client(key, port);
        if (!client.waitOpen()) return Figures{name, {}};
        figures.samplesUs.push_back(elapsedUs(timer));
        client.close();
    }
    return figures;
}

Figures timeRoundTrips(const std::string& name, Client& client, const std::string& text, int count) {
    Figures figures{name, {}};
    for (int i = 0; i < count; ++i) {
        QElapsedTimer timer;
        timer.start();
        client.send(text);
        if (!client.next()) return Figures{name, {}};
        figures.samplesUs.push_back(elapsedUs(timer));
    }
    return figures;
}

// Idle TCP connections to 127.0.0.1 that never start TLS; closed when this goes away.
class JunkConnections {
public:
    ~JunkConnections() {
        for (const int descriptor : descriptors_) ::close(descriptor);
    }
    // Opens up to `count`, letting the agent's loop run between batches so it accepts them as they come.
    void open(std::uint16_t port, int count) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int i = 0; i < count; ++i) {
            const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (descriptor < 0) {
                std::fprintf(stderr, "junk socket %d: %s\n", i, std::strerror(errno));
                return;
            }
            if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
                errno != EINPROGRESS) {
                ::close(descriptor);
                continue;
            }
            descriptors_.push_back(descriptor);
            if (i % 50 == 49) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }
    std::size_t size() const { return descriptors_.size(); }

private:
    std::vector<int> descriptors_;
};

// The phone's connect and ping under a flood of junk connections, until its pong.
void timeFloodedPong(BenchAgent<>& agent, const PairedPhone& paired, const std::string& ping) {
    constexpr int junkCount = 2000;
    constexpr qint64 giveUpMs = 30000;
    JunkConnections junk;
    junk.open(agent.port(), junkCount);
    const std::size_t held = agent.listener->sessions().size();

    QElapsedTimer timer;
    timer.start();
    int attempts = 0;
    bool answered = false;
    while (!answered && timer.elapsed() < giveUpMs) {
        ++attempts;
        Client phone(paired.key, agent.port());
        if (!phone.waitOpen()) {
            spinUntil([] { return false; }, 50);
            continue;
        }
        phone.send(ping);
        answered = phone.nextOfType("pong").has_value();
    }
    const double elapsedMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    std::printf(
        "flood: %zu junk connections open (%zu held by the agent at the start), phone %s after %d "
        "attempt(s): %.1f ms to pong\n",
        junk.size(), held, answered ? "answered" : "NOT answered", attempts, elapsedMs);
}

// A request of a type without a handler, with a fresh id; the agent answers it with an error that names
// the id, an echo sends it back.
std::pair<std::string, std::string> routedRequest(const std::string& token) {
    const std::string id = Uuid::random().text();
    return {id, json{{"id", id},
                     {"type", "bench.unknown"},
                     {"payload", {{"buttonId", Uuid::random().text()}}},
                     {"token", token}}
                    .dump()};
}

// The round trip of one request, skipping whatever the server sends ahead of its reply; `skipped`, when
// given, counts those messages.
std::optional<double> timeRequest(Client& client, const std::string& token, int* skipped = nullptr) {
    const auto [id, text] = routedRequest(token);
    QElapsedTimer timer;
    timer.start();
    client.send(text);
    while (const std::optional<std::string> reply = client.next()) {
        if (reply->find(id) != std::string::npos) return elapsedUs(timer);
        if (skipped != nullptr) ++*skipped;
    }
    return std::nullopt;
}

// The phone's process of the cold figures: arguments agent, transport echo and bare echo ports, the paired
// phone, samples, gap.
int runColdPhone(char** argv) {
    const auto agentPort = static_cast<std::uint16_t>(std::atoi(argv[2]));
    const auto echoPort = static_cast<std::uint16_t>(std::atoi(argv[3]));
    const auto barePort = static_cast<std::uint16_t>(std::atoi(argv[4]));
    const PairedPhone paired = phoneFromArguments(argv + 5);
    const int samples = std::atoi(argv[8]);
    const int gapMs = std::atoi(argv[9]);

    Client agent(paired.key, agentPort);
    Client echo(paired.key, echoPort);
    Client bare(paired.key, barePort);
    if (!agent.waitOpen() || !echo.waitOpen() || !bare.waitOpen()) {
        std::printf("cold: connect failed\n");
        return 1;
    }
    // Authenticated first, so the sync pushes are out of the way.
    agent.send(json{{"id", Uuid::random().text()}, {"type", "ping"}, {"token", paired.token}}.dump());
    if (!agent.nextOfType("pong")) {
        std::printf("cold: no pong\n");
        return 1;
    }
    Figures bareRows{"bare:  cold round trip (own process)", {}};
    Figures echoRows{"echo:  cold round trip (own process)", {}};
    Figures routedRows{"agent: cold routed (own process)", {}};
    for (int i = 0; i < samples; ++i) {
        for (auto [rows, client] :
             {std::pair{&bareRows, &bare}, std::pair{&echoRows, &echo}, std::pair{&routedRows, &agent}}) {
            spinUntil([] { return false; }, gapMs);
            const std::optional<double> one = timeRequest(*client, paired.token);
            if (!one) {
                std::printf("%s: no reply\n", rows->name.c_str());
                return 1;
            }
            rows->samplesUs.push_back(*one);
        }
    }
    printFigures({bareRows, echoRows, routedRows}, 38);
    std::printf("cold: routed median / bare Qt echo median = %.2f (target <= 1.15), one press every %d ms\n",
                median(routedRows.samplesUs) / median(bareRows.samplesUs), gapMs);
    std::printf("cold: transport echo median / bare Qt echo median = %.2f\n",
                median(echoRows.samplesUs) / median(bareRows.samplesUs));
    // The ratio moves with how long this machine takes to wake a sleeping process, which is the bare echo's
    // whole round trip; what the agent adds to a press is the difference within each round.
    std::vector<double> agentAdds;
    std::vector<double> transportAdds;
    for (std::size_t i = 0; i < bareRows.samplesUs.size(); ++i) {
        agentAdds.push_back(routedRows.samplesUs[i] - bareRows.samplesUs[i]);
        transportAdds.push_back(echoRows.samplesUs[i] - bareRows.samplesUs[i]);
    }
    std::printf("cold: per round, the agent adds %.1f us to the bare echo's round trip (median), its transport "
                "echo %.1f us\n",
                median(agentAdds), median(transportAdds));
    std::fflush(stdout);
    return 0;
}

// Runs the cold figures' phone process against the servers of this one, which sleep in the event loop
// between its presses.
bool timeColdPresses(std::uint16_t agentPort, std::uint16_t echoPort, std::uint16_t barePort,
                     const PairedPhone& paired) {
    constexpr int samples = 600;
    constexpr int gapMs = 20;
    QProcess phone;
    phone.setProcessChannelMode(QProcess::ForwardedChannels);
    phone.start(QCoreApplication::applicationFilePath(),
                QStringList{QStringLiteral("--cold-phone"), QString::number(agentPort), QString::number(echoPort),
                            QString::number(barePort)}
                    << phoneArguments(paired) << QStringList{QString::number(samples), QString::number(gapMs)});
    if (!spinUntil([&] { return phone.state() == QProcess::NotRunning; }, 120000)) {
        std::printf("cold: the phone's process did not finish\n");
        phone.kill();
        phone.waitForFinished();
        return false;
    }
    return phone.exitStatus() == QProcess::NormalExit && phone.exitCode() == 0;
}

int run() {
    constexpr int connects = 200;
    constexpr int pairings = 50;
    constexpr int roundTrips = 3000;
    constexpr int freshRoundTrips = 300;

    BenchAgent<> agent;
    std::vector<Figures> rows;

    Figures pairing{"agent: pairing round", {}};
    std::optional<PairedPhone> paired;
    for (int i = 0; i < pairings; ++i) {
        double elapsed = 0;
        paired = pairPhone(agent, &elapsed);
        if (!paired) break;
        pairing.samplesUs.push_back(elapsed);
    }
    if (!paired) {
        std::fprintf(stderr, "pairing failed\n");
        return 1;
    }

    EchoServer echo(paired->key);
    rows.push_back(timeConnects("echo:  connect (TCP+TLS+WS)", paired->key, echo.port(), connects));
    rows.push_back(timeConnects("agent: connect (TCP+TLS+WS)", paired->key, agent.port(), connects));
    rows.push_back(std::move(pairing));

    const std::string ping = json{{"id", Uuid::random().text()}, {"type", "ping"}, {"token", paired->token}}.dump();
    const std::string routed = json{{"id", Uuid::random().text()},
                                    {"type", "bench.unknown"},
                                    {"payload", {{"buttonId", Uuid::random().text()}}},
                                    {"token", paired->token}}
                                   .dump();

    Client echoClient(paired->key, echo.port());
    Client agentClient(paired->key, agent.port());
    if (!echoClient.waitOpen() || !agentClient.waitOpen()) {
        std::fprintf(stderr, "connect failed\n");
        return 1;
    }
    // Authenticate first, so the sync pushes are out of the way.
    agentClient.send(ping);
    if (!agentClient.nextOfType("pong")) {
        std::fprintf(stderr, "no pong\n");
        return 1;
    }
    BareQtEcho bare(paired->key);
    Client bareClient(paired->key, bare.port());
    if (!bareClient.waitOpen()) {
        std::fprintf(stderr, "bare connect failed\n");
        return 1;
    }
    // Warm: the four alternate in blocks on their open connections.
    Figures bareRows{"bare:  warm round trip", {}};
    Figures echoRows{"echo:  warm round trip", {}};
    Figures pingRows{"agent: warm ping round trip", {}};
    Figures routedRows{"agent: warm routed round trip", {}};
    for (int block = 0; block < 10; ++block) {
        for (auto [rowsOut, client, text] : {std::tuple{&bareRows, &bareClient, &routed},
                                             std::tuple{&echoRows, &echoClient, &routed},
                                             std::tuple{&pingRows, &agentClient, &ping},
                                             std::tuple{&routedRows, &agentClient, &routed}}) {
            Figures part = timeRoundTrips(rowsOut->name, *client, *text, roundTrips / 10);
            if (part.samplesUs.empty()) {
                std::fprintf(stderr, "%s failed\n", rowsOut->name.c_str());
                return 1;
            }
            rowsOut->samplesUs.insert(rowsOut->samplesUs.end(), part.samplesUs.begin(), part.samplesUs.end());
        }
    }

    // Fresh: a new connection per sample, agent and bare echo taking turns. The first request on each is
    // timed, and then a second one on the same connection, which the agent answers without the sync
    // pushes that its first answer waits behind.
    Figures bareFresh{"bare:  fresh conn, 1st round trip", {}};
    Figures routedFresh{"agent: fresh conn, 1st (after sync)", {}};
    Figures bareSecond{"bare:  fresh conn, 2nd round trip", {}};
    Figures routedSecond{"agent: fresh conn, 2nd routed", {}};
    int agentPushes = 0;  // messages the agent sent ahead of its first replies, over every sample
    for (int i = 0; i < freshRoundTrips; ++i) {
        for (auto [first, second, port] : {std::tuple{&bareFresh, &bareSecond, bare.port()},
                                           std::tuple{&routedFresh, &routedSecond, agent.port()}}) {
            Client client(paired->key, port);
            if (!client.waitOpen()) {
                std::fprintf(stderr, "%s: connect failed\n", first->name.c_str());
                return 1;
            }
            const std::optional<double> one =
                timeRequest(client, paired->token, first == &routedFresh ? &agentPushes : nullptr);
            const std::optional<double> two = one ? timeRequest(client, paired->token) : std::nullopt;
            if (!two) {
                std::fprintf(stderr, "%s: no reply\n", first->name.c_str());
                return 1;
            }
            first->samplesUs.push_back(*one);
            second->samplesUs.push_back(*two);
            client.close();
        }
    }

    rows.push_back(bareRows);
    rows.push_back(echoRows);
    rows.push_back(std::move(pingRows));
    rows.push_back(routedRows);
    rows.push_back(bareFresh);
    rows.push_back(routedFresh);
    rows.push_back(bareSecond);
    rows.push_back(routedSecond);
    printFigures(rows, 38);

    std::printf("warm: routed median / bare Qt echo median = %.2f (target <= 1.15)\n",
                median(routedRows.samplesUs) / median(bareRows.samplesUs));
    std::printf("warm: routed median / transport echo median = %.2f\n",
                median(routedRows.samplesUs) / median(echoRows.samplesUs));
    std::printf("fresh connection, first request: routed median / bare Qt echo median = %.2f; the agent sent "
                "%.1f sync pushes ahead of each reply\n",
                median(routedFresh.samplesUs) / median(bareFresh.samplesUs),
                static_cast<double>(agentPushes) / freshRoundTrips);
    std::printf("fresh connection, second request: routed median / bare Qt echo median = %.2f\n",
                median(routedSecond.samplesUs) / median(bareSecond.samplesUs));
    std::fflush(stdout);
    if (!timeColdPresses(agent.port(), echo.port(), bare.port(), *paired)) return 1;

    bareClient.close();
    agentClient.close();
    echoClient.close();
    timeFloodedPong(agent, *paired, ping);
    return 0;
}

}  // namespace
}  // namespace kovrel

int main(int argc, char** argv) {
    if (argc == 10 && std::string(argv[1]) == "--cold-phone") {
        QCoreApplication app(argc, argv);
        return kovrel::runColdPhone(argv);
    }
    // The flood holds 2000 descriptors on the client side alone, as the agent itself would allow.
    if (const auto limits = kovrel::OpenFileLimit::raiseToHardLimit(); !limits) {
        std::fprintf(stderr, "%s\n", limits.error().c_str());
    }
    QCoreApplication app(argc, argv);
    return kovrel::run();
}
