#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Agent/Core/CancellationFlag.h"
#include "Agent/Core/MessageRouter.h"
#include "Agent/Core/MessageTransport.h"
#include "Agent/Core/RequestTurns.h"
#include "platform/Logger.h"
#include "shared/EncodedBroadcast.h"
#include "shared/Envelope.h"
#include "shared/Uuid.h"

namespace kovrel {

// The agent's side of one accepted phone connection. It decodes each received message, applies the
// connection's gates (decoding, device token, pairing window, liveness), answers "ping" itself and hands
// every other request to the shared router, sending back the router's reply.
//
// Ordinary requests are answered in arrival order: each one waits for the one before it, so a handler
// never runs while the previous request of the same connection is still being handled. The two slider
// requests, "control.get" and "control.set", run beside that order so that dragging a slider is not held
// up by a slow key sequence.
//
// Sessions take turns (RequestTurns): a request that cannot start at once waits in the session's queue,
// and the session starts one request per turn it gets in the rotation. The queue is bounded: a phone
// whose requests pile up beyond maximumQueuedRequests or maximumQueuedBytes is cut off, as one that stops
// reading is, and what it queued is freed.
//
// Main thread only. Always owned through std::shared_ptr (see create): every callback and task the session
// starts holds it weakly, so a session its owner has dropped is not kept alive by queued work.
class Session : public std::enable_shared_from_this<Session> {
public:
    using Instant = std::chrono::nanoseconds;
    using Callback = std::function<void(const std::shared_ptr<Session>&)>;

    // The most requests, and received bytes of them, that may wait in the queue or in the connection. The
    // bytes are what a backlog costs the agent: 16 MiB holds sixteen of the largest messages a connection
    // takes, far beyond what a person's presses queue, so past it the phone floods or a request does not end
    // (a key sequence with a long pause). The count only guards the cost each message adds to its bytes, so
    // it sits far above a burst of slider moves (a few hundred bytes each) that the slider path joins into
    // one write: cutting such a phone off would lose the level the user dragged to.
    static constexpr std::size_t maximumQueuedRequests = 50'000;
    static constexpr std::size_t maximumQueuedBytes = 16u << 20;

    // One request's asynchronous task, as `receive` returns it.
    class Task {
    public:
        // Set when the session closed while the request was queued or running.
        bool isCancelled() const { return cancellation_.cancelled; }
        // The reply was sent (or dropped), or the request was skipped because the session had closed.
        bool isFinished() const { return finished_; }

    private:
        friend class Session;

        // For a task whose session is gone: nothing is left to run.
        void abandon() { finished_ = true; }

        // The flag handed to the handler shares this state and keeps the task alive.
        static CancellationFlag flag(const std::shared_ptr<Task>& task) {
            return CancellationFlag(task, task->cancellation_);
        }

        CancellationFlag::State cancellation_;
        bool finished_ = false;
        // What an ordinary request's reply needs, kept here so that the reply's callback holds only the
        // task and is made without an allocation.
        std::weak_ptr<Session> session_;
        std::optional<MessageType> requestType_;
        Instant receivedAt_{};
    };

    // `pairingGeneration` reads the pairing service's current generation when called; `acceptedGeneration`
    // is its value when the connection was accepted; `now` reads the monotonic clock.
    static std::shared_ptr<Session> create(std::shared_ptr<MessageTransport> transport,
                                           std::shared_ptr<MessageRouter> router,
                                           std::function<std::int64_t()> pairingGeneration,
                                           std::int64_t acceptedGeneration, std::function<Instant()> now,
                                           std::shared_ptr<RequestTurns> turns, Logger& logger);

    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Installs the transport's receive and close callbacks, then starts the transport. Called once, after
    // the session is where its owner can find it.
    void start();

    // Takes one received message through the gates. Returns the task started for it, or null when the
    // message was ignored, refused or answered on the spot. Callers may ignore the result.
    std::shared_ptr<const Task> receive(const std::vector<std::uint8_t>& bytes);

    // Encodes and sends; dropped once the session has closed, and logged (and not sent) when it cannot be
    // encoded.
    void send(const Envelope& envelope);
    // Sends a message encoded once for many sessions, under a fresh message id of its own; dropped once the
    // session has closed.
    void send(const EncodedBroadcast& message);

    // Marks the session closed, stops every request of it still queued or running, and calls onClose. Does
    // not close the transport: it runs because the transport closed, or right after the owner closed it.
    void close();

    // Called once, when the session closes.
    void setOnClose(Callback callback) { onClose_ = std::move(callback); }
    // Called once, when the first valid device token binds the session; anything it sends goes out ahead of
    // the reply to the request that carried the token.
    void setOnAuthenticated(Callback callback) { onAuthenticated_ = std::move(callback); }

    const Uuid& id() const { return id_; }
    // The paired device this connection belongs to; none until a valid token arrives.
    const std::optional<Uuid>& deviceId() const { return deviceId_; }
    // For the owner, when the bound device has been unpaired.
    void clearDeviceId() { deviceId_.reset(); }
    MessageTransport& transport() const { return *transport_; }
    std::int64_t pairingGeneration() const { return pairingGeneration_(); }
    std::int64_t acceptedGeneration() const { return acceptedGeneration_; }
    Instant now() const { return now_(); }
    // When the connection last showed activity: a valid token or a "pair.request".
    Instant lastActivity() const { return lastActivity_; }
    bool isClosed() const { return isClosed_; }
    // Requests received and not yet started, and their received bytes (not counting those that still wait
    // in the transport).
    std::size_t queuedRequestCount() const { return ordered_.size() + sliders_.size(); }
    std::size_t queuedByteCount() const { return queuedBytes_; }

private:
    // A request waiting for its turn.
    struct Queued {
        std::shared_ptr<Task> task;
        Envelope request;
        Instant receivedAt;
        std::size_t bytes;
        std::uint64_t arrival;
    };

    Session(std::shared_ptr<MessageTransport> transport, std::shared_ptr<MessageRouter> router,
            std::function<std::int64_t()> pairingGeneration, std::int64_t acceptedGeneration,
            std::function<Instant()> now, std::shared_ptr<RequestTurns> turns, Logger& logger);

    std::shared_ptr<const Task> accept(Envelope request, std::size_t bytes);
    void startRequest(const std::shared_ptr<Task>& task, const Envelope& request, Instant receivedAt,
                      bool slider);
    void runSliderRequest(const std::shared_ptr<Task>& task, const Envelope& request);
    void runOrderedRequest(const std::shared_ptr<Task>& task, const Envelope& request, Instant receivedAt);
    bool hasStartableRequest() const;
    void waitForTurn();
    bool takeTurn();
    bool isPastBound(const ReceivedBacklog& unread) const;
    void cutOffBacklog(const ReceivedBacklog& unread);
    void dropQueued();
    void finish(const std::shared_ptr<Task>& task);

    Uuid id_;
    Callback onClose_;
    Callback onAuthenticated_;
    std::optional<Uuid> deviceId_;
    std::shared_ptr<MessageTransport> transport_;
    std::shared_ptr<MessageRouter> router_;
    std::function<std::int64_t()> pairingGeneration_;
    std::int64_t acceptedGeneration_;
    std::function<Instant()> now_;
    Instant lastActivity_;
    bool isClosed_ = false;

    std::shared_ptr<RequestTurns> turns_;
    Logger& logger_;
    // Requests waiting for a turn, in arrival order within each kind.
    std::deque<Queued> ordered_;
    std::deque<Queued> sliders_;
    std::size_t queuedBytes_ = 0;
    std::uint64_t arrivals_ = 0;
    // Whether the session stands in the rotation of RequestTurns.
    bool awaitingTurn_ = false;
    // The ordinary request being handled; the next one starts only after it finished.
    std::shared_ptr<Task> runningOrdered_;
    // Every request of this session, ordinary or slider, that is queued or running: all of them are
    // cancelled when the session closes.
    std::vector<std::shared_ptr<Task>> inFlight_;
};

}  // namespace kovrel
