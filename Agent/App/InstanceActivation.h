#pragma once

#include <QObject>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/Lifetime.h"
#include "platform/Scheduler.h"

class QLocalServer;
class QLocalSocket;

namespace kovrel {

// How a second start of the agent reaches the running one, the way a desktop application that already
// runs answers its launcher: a local socket beside the single-instance lock, where the running agent
// takes the one-line request "activate" and answers "ok" after bringing its menu forward.
class InstanceActivation : public QObject {
    Q_OBJECT
public:
    static constexpr const char* request = "activate\n";
    static constexpr const char* answer = "ok\n";
    // A connection that has not sent its request by then is dropped.
    static constexpr std::chrono::seconds requestTimeout{2};

    // The socket beside the lock at `lockPath`: only the holder of the lock listens there.
    static std::filesystem::path socketPath(const std::filesystem::path& lockPath);

    // The second start's side, without an event loop: asks the agent listening at `socket` to bring its
    // menu forward, trying again while it is still starting, for at most `timeout`. True when it
    // answered.
    static bool ask(const std::filesystem::path& socket, std::chrono::milliseconds timeout);

    // The running agent's side: `activate` runs on the main thread for each request.
    InstanceActivation(Scheduler& scheduler, std::function<void()> activate);
    ~InstanceActivation() override;

    // Listens at `socket`, replacing what a crashed agent left there (the caller holds the lock). Returns
    // why it cannot.
    std::optional<std::string> listen(const std::filesystem::path& socket);

private:
    void accept();
    void read(QLocalSocket& connection);

    Scheduler& scheduler_;
    std::function<void()> activate_;
    QLocalServer* server_ = nullptr;
    Lifetime lifetime_;
};

}  // namespace kovrel
