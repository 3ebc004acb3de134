#include "Agent/Core/Session.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "Agent/Core/HandlerContext.h"
#include "Agent/Core/Loggers.h"
#include "shared/ErrorCode.h"
#include "shared/HotPath.h"
#include "shared/MessageCodec.h"
#include "shared/MessageType.h"
#include "shared/Payloads.h"

namespace kovrel {

namespace {

KOVREL_HOT Message errorMessage(const ErrorCode& code, std::optional<std::string> detail = std::nullopt) {
    return Message::error(ErrorPayload{code, std::move(detail)});
}

KOVREL_HOT bool isSliderRequest(const MessageType& type) {
    return type == MessageType::controlGet() || type == MessageType::controlSet();
}

}  // namespace

std::shared_ptr<Session> Session::create(std::shared_ptr<MessageTransport> transport,
                                         std::shared_ptr<MessageRouter> router,
                                         std::function<std::int64_t()> pairingGeneration,
                                         std::int64_t acceptedGeneration, std::function<Instant()> now,
                                         std::shared_ptr<RequestTurns> turns, Logger& logger) {
    return std::shared_ptr<Session>(new Session(std::move(transport), std::move(router),
                                                std::move(pairingGeneration), acceptedGeneration,
                                                std::move(now), std::move(turns), logger));
}

Session::Session(std::shared_ptr<MessageTransport> transport, std::shared_ptr<MessageRouter> router,
                 std::function<std::int64_t()> pairingGeneration, std::int64_t acceptedGeneration,
                 std::function<Instant()> now, std::shared_ptr<RequestTurns> turns, Logger& logger)
    : id_(Uuid::random()),
      transport_(std::move(transport)),
      router_(std::move(router)),
      pairingGeneration_(std::move(pairingGeneration)),
      acceptedGeneration_(acceptedGeneration),
      now_(std::move(now)),
      lastActivity_(now_()),
      turns_(std::move(turns)),
      logger_(logger) {}

Session::~Session() {
    for (const Queued& queued : ordered_) queued.task->abandon();
    for (const Queued& queued : sliders_) queued.task->abandon();
}

void Session::start() {
    std::weak_ptr<Session> weak = weak_from_this();
    transport_->onReceive = [weak](std::vector<std::uint8_t> bytes) {
        if (auto self = weak.lock()) self->receive(bytes);
    };
    transport_->onClose = [weak] {
        if (auto self = weak.lock()) self->close();
    };
    transport_->start();
}

KOVREL_HOT std::shared_ptr<const Session::Task> Session::receive(const std::vector<std::uint8_t>& bytes) {
    if (isClosed_) return nullptr;
    // onAuthenticated may lead the owner to drop this session; finish the call on a live object.
    const std::shared_ptr<Session> self = weak_from_this().lock();

    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    Expected<Envelope> decoded = MessageCodec::decode(text);
    if (!decoded) {
        writeLog(logger_, LogTexts::decodeFailed, decoded.error());
        const std::optional<Uuid> requestId = MessageCodec::requestId(text);
        send(Envelope{requestId ? *requestId : Uuid::random(), std::nullopt,
                      errorMessage(ErrorCode::invalidMessage(), "decode failed")});
        return nullptr;
    }
    Envelope request = std::move(decoded).value();
    const MessageType& type = request.type();

    const std::optional<Uuid> tokenDevice = router_->deviceIdForEnvelope(request);

    // Bound once: a later valid token of another device neither rebinds nor authenticates again.
    if (tokenDevice && !deviceId_) {
        deviceId_ = tokenDevice;
        if (onAuthenticated_) onAuthenticated_(self);
    }

    // Only a paired phone or one that is pairing keeps the connection alive; anyone can send the rest.
    if (tokenDevice || type == MessageType::pairRequest()) lastActivity_ = now_();

    if (type == MessageType::pairRequest()) {
        if (deviceId_ || pairingGeneration_() != acceptedGeneration_) {
            send(request.reply(
                errorMessage(ErrorCode::pairingFailed(), "not a pairing connection for the current window")));
            return nullptr;
        }
    }

    // Only the ping's own token counts, not the session's binding.
    if (type == MessageType::ping()) {
        send(request.reply(tokenDevice ? Message::pong() : errorMessage(ErrorCode::unauthorized())));
        return nullptr;
    }

    return accept(std::move(request), bytes.size());
}

KOVREL_HOT std::shared_ptr<const Session::Task> Session::accept(Envelope request, std::size_t bytes) {
    const bool slider = isSliderRequest(request.type());
    // Timed from receipt, so the time spent waiting behind earlier requests counts.
    const Instant receivedAt = slider ? Instant{} : now_();
    auto task = std::make_shared<Task>();

    // Nothing of this kind ahead and the loop's turn free: handled now, which saves a turn of the main loop
    // on every press of an idle agent.
    // What waits counts wherever it waits: in this queue, or still in the connection, which keeps what
    // arrived while no receive was asked for.
    const ReceivedBacklog unread = transport_->receivedBacklog();
    const bool nothingAhead = slider ? sliders_.empty() : ordered_.empty() && !runningOrdered_;
    if (nothingAhead && !isPastBound(unread) && turns_->takeTurnNow()) {
        startRequest(task, request, receivedAt, slider);
        return task;
    }

    (slider ? sliders_ : ordered_)
        .push_back(Queued{task, std::move(request), receivedAt, bytes, arrivals_++});
    queuedBytes_ += bytes;
    if (isPastBound(unread)) {
        cutOffBacklog(unread);
        return task;
    }
    waitForTurn();
    return task;
}

bool Session::isPastBound(const ReceivedBacklog& unread) const {
    return queuedRequestCount() + unread.messages > maximumQueuedRequests ||
           queuedBytes_ + unread.bytes > maximumQueuedBytes;
}

void Session::startRequest(const std::shared_ptr<Task>& task, const Envelope& request, Instant receivedAt,
                           bool slider) {
    inFlight_.push_back(task);
    if (slider) {
        runSliderRequest(task, request);
    } else {
        runningOrdered_ = task;
        runOrderedRequest(task, request, receivedAt);
    }
}

bool Session::hasStartableRequest() const {
    return !sliders_.empty() || (!ordered_.empty() && !runningOrdered_);
}

void Session::waitForTurn() {
    if (awaitingTurn_ || isClosed_ || !hasStartableRequest()) return;
    awaitingTurn_ = true;
    turns_->waitForTurn([weak = weak_from_this()] {
        auto self = weak.lock();
        return self && self->takeTurn();
    });
}

// One request per turn, the oldest that may start: a slider request never waits for the ordinary one
// being handled, an ordinary one waits for it.
bool Session::takeTurn() {
    awaitingTurn_ = false;
    if (isClosed_ || !hasStartableRequest()) return false;
    const bool orderedReady = !ordered_.empty() && !runningOrdered_;
    const bool slider =
        !sliders_.empty() && (!orderedReady || sliders_.front().arrival < ordered_.front().arrival);
    std::deque<Queued>& queue = slider ? sliders_ : ordered_;
    Queued next = std::move(queue.front());
    queue.pop_front();
    queuedBytes_ -= next.bytes;
    startRequest(next.task, next.request, next.receivedAt, slider);
    // Back to the end of the rotation, behind every other session that waits.
    waitForTurn();
    return true;
}

void Session::cutOffBacklog(const ReceivedBacklog& unread) {
    writeLog(logger_, LogTexts::requestBacklogExceeded,
             static_cast<long long>(queuedRequestCount() + unread.messages),
             static_cast<long long>(queuedBytes_ + unread.bytes));
    const std::shared_ptr<Session> self = weak_from_this().lock();
    transport_->close();
    close();
}

void Session::dropQueued() {
    for (std::deque<Queued>* queue : {&ordered_, &sliders_}) {
        for (const Queued& queued : *queue) {
            Task::flag(queued.task).cancel();
            queued.task->finished_ = true;
        }
        // Swapped out rather than cleared, so that the queue's own blocks go too.
        std::deque<Queued>().swap(*queue);
    }
    queuedBytes_ = 0;
}

void Session::runSliderRequest(const std::shared_ptr<Task>& task, const Envelope& request) {
    if (isClosed_) {
        finish(task);
        return;
    }
    router_->route(
        request, HandlerContext{id_},
        [weak = weak_from_this(), task](Envelope reply) {
            if (task->finished_) return;
            if (auto self = weak.lock()) {
                self->send(reply);
                self->finish(task);
            } else {
                task->abandon();
            }
        },
        Task::flag(task));
}

KOVREL_HOT void Session::runOrderedRequest(const std::shared_ptr<Task>& task, const Envelope& request,
                                           Instant receivedAt) {
    if (isClosed_) {
        finish(task);
        return;
    }
    task->session_ = weak_from_this();
    task->requestType_ = request.type();
    task->receivedAt_ = receivedAt;
    router_->route(
        request, HandlerContext{id_},
        [task](Envelope reply) {
            if (task->finished_) return;
            auto self = task->session_.lock();
            if (!self) {
                task->abandon();
                return;
            }
            // Measured from receipt, so the time spent waiting behind earlier requests counts.
            const auto elapsed =
                std::chrono::duration_cast<std::chrono::milliseconds>(self->now_() - task->receivedAt_);
            writeLog(self->logger_, LogTexts::requestHandled, task->requestType_->text(),
                     static_cast<long long>(elapsed.count()), reply.type().text());
            self->send(reply);
            self->finish(task);
        },
        Task::flag(task));
}

KOVREL_HOT void Session::finish(const std::shared_ptr<Task>& task) {
    if (task->finished_) return;
    task->finished_ = true;
    std::erase(inFlight_, task);
    if (task == runningOrdered_) {
        runningOrdered_.reset();
        waitForTurn();
    }
}

KOVREL_HOT void Session::send(const Envelope& envelope) {
    if (isClosed_) return;
    Expected<std::string, EncodeError> encoded = MessageCodec::encode(envelope);
    if (!encoded) {
        writeLog(logger_, LogTexts::encodeFailed, encoded.error());
        return;
    }
    transport_->send(std::move(encoded).value(), false);
}

void Session::send(const EncodedBroadcast& message) {
    if (isClosed_) return;
    transport_->send(message.withId(Uuid::random()), false);
}

void Session::close() {
    if (isClosed_) return;
    const std::shared_ptr<Session> self = weak_from_this().lock();
    isClosed_ = true;
    // Every request of this connection still queued or running is stopped, not only the newest: an earlier
    // handler (a long key sequence) would otherwise keep acting for a phone that has gone. Queued ones are
    // dropped unrouted; replies that still come are dropped by send.
    for (const std::shared_ptr<Task>& task : inFlight_) Task::flag(task).cancel();
    dropQueued();
    if (onClose_) onClose_(self);
}

}  // namespace kovrel
