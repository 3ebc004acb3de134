/*
 * Splits a simulated network connection into the object handed to the code under test and Control
 * handles kept by the test, both sharing one State through a shared_ptr. The connection records
 * sends, holds at most one pending receive and queues send completions. The test uses Control to
 * deliver messages, report state changes and complete sends, and can still inspect everything
 * after the connection is destroyed. Destruction marks the State gone and drops every stored
 * callback, so later Control calls return false rather than invoking them.
 */
#include "platform/sim/SimNetworkConnection.h"

#include <algorithm>
#include <utility>

namespace kovrel {

// sent keeps every message ever sent, while pendingSends and pendingSendSizes are parallel queues
// that are always pushed and popped together.
struct SimNetworkConnection::State {
    std::string peerAddress;
    std::uint16_t peerPort = 0;
    std::optional<std::string> identity;
    bool gone = false;
    bool started = false;
    bool cancelled = false;
    bool aborted = false;
    HandshakeProgress progress = HandshakeProgress::connected;
    int cancelCount = 0;
    int receiveRequests = 0;
    StateHandler onState;
    ReceiveCompletion pendingReceive;
    std::vector<std::vector<std::uint8_t>> sent;
    std::deque<SendCompletion> pendingSends;
    std::deque<std::size_t> pendingSendSizes;
    ReceivedBacklog receivedBacklog;
    bool unreadBytes = false;

    // Deliveries and send completions are possible only while the connection is neither destroyed
    // nor cancelled or aborted.
    bool live() const { return !gone && !cancelled; }
};

SimNetworkConnection::SimNetworkConnection(std::string peerAddress, std::uint16_t peerPort)
    : state_(std::make_shared<State>()) {
    state_->peerAddress = std::move(peerAddress);
    state_->peerPort = peerPort;
}

// Clearing the callbacks releases whatever they captured, even though Controls keep the State
// alive.
SimNetworkConnection::~SimNetworkConnection() {
    state_->gone = true;
    state_->onState = nullptr;
    state_->pendingReceive = nullptr;
    state_->pendingSends.clear();
    state_->pendingSendSizes.clear();
}

SimNetworkConnection::Control SimNetworkConnection::control() const {
    return Control(state_);
}

// Only the first call counts; a later call keeps the first handler.
void SimNetworkConnection::start(StateHandler onState) {
    if (state_->started) return;
    state_->started = true;
    state_->onState = std::move(onState);
}

// A new request replaces any pending completion without calling it. After cancellation, requests
// are neither stored nor counted.
void SimNetworkConnection::receiveMessage(ReceiveCompletion completion) {
    if (state_->cancelled) return;
    ++state_->receiveRequests;
    state_->pendingReceive = std::move(completion);
}

// With failuresOnly, the completion is wrapped so it runs only on error. A send without a
// completion still queues an empty entry, which keeps both queues in step. After cancellation
// nothing is recorded.
void SimNetworkConnection::send(std::string text, SendCompletion completion, SendReport report) {
    if (state_->cancelled) return;
    if (report == SendReport::failuresOnly && completion) {
        completion = [completion = std::move(completion)](const std::optional<NetworkError>& error) {
            if (error) completion(error);
        };
    }
    state_->pendingSendSizes.push_back(text.size());
    state_->sent.emplace_back(text.begin(), text.end());
    state_->pendingSends.push_back(std::move(completion));
}

// Both cancel and abort drop pending callbacks without calling onState; the test reports the
// cancelled state itself. Only cancel raises cancelCount.
void SimNetworkConnection::cancel() {
    ++state_->cancelCount;
    state_->cancelled = true;
    state_->pendingReceive = nullptr;
    state_->pendingSends.clear();
    state_->pendingSendSizes.clear();
}

void SimNetworkConnection::abort() {
    state_->aborted = true;
    state_->cancelled = true;
    state_->pendingReceive = nullptr;
    state_->pendingSends.clear();
    state_->pendingSendSizes.clear();
}

std::uint64_t SimNetworkConnection::unsentByteCount() const {
    return control().unsentByteCount();
}

HandshakeProgress SimNetworkConnection::handshakeProgress() const {
    return state_->progress;
}

ReceivedBacklog SimNetworkConnection::receivedBacklog() const {
    return state_->receivedBacklog;
}

void SimNetworkConnection::Control::setReceivedBacklog(ReceivedBacklog backlog) const {
    state_->receivedBacklog = backlog;
}

bool SimNetworkConnection::hasUnreadInput() const {
    return state_->unreadBytes;
}

void SimNetworkConnection::Control::setUnreadBytes(bool waiting) const {
    state_->unreadBytes = waiting;
}

std::optional<std::string> SimNetworkConnection::preSharedKeyIdentity() const {
    return state_->identity;
}

std::string SimNetworkConnection::peerAddress() const {
    return state_->peerAddress;
}

std::uint16_t SimNetworkConnection::peerPort() const {
    return state_->peerPort;
}

// Returns false when no receive is pending. A delivered message marks the handshake as secured.
// The completion is taken out before it is called, so it may arm the next receive.
bool SimNetworkConnection::Control::deliver(ReceivedMessage message) const {
    if (!state_->live() || !state_->pendingReceive) return false;
    // The state may go away inside the completion; keep it for the call.
    const std::shared_ptr<State> keep = state_;
    keep->progress = HandshakeProgress::secured;
    ReceiveCompletion completion = std::exchange(keep->pendingReceive, nullptr);
    completion(std::move(message));
    return true;
}

bool SimNetworkConnection::Control::deliverText(std::string_view text) const {
    return deliver(
        {std::vector<std::uint8_t>(text.begin(), text.end()), WebSocketOpcode::text, std::nullopt});
}

bool SimNetworkConnection::Control::deliverBinary(std::vector<std::uint8_t> bytes) const {
    return deliver({std::move(bytes), WebSocketOpcode::binary, std::nullopt});
}

bool SimNetworkConnection::Control::deliverClose() const {
    return deliver({std::nullopt, WebSocketOpcode::close, std::nullopt});
}

bool SimNetworkConnection::Control::deliverError(std::string description) const {
    return deliver({std::nullopt, std::nullopt, NetworkError{false, std::move(description)}});
}

// After cancellation only the cancelled state gets through, and ready marks the handshake as
// secured. The handler is copied so it stays alive even if the call destroys the connection.
bool SimNetworkConnection::Control::reportState(NetworkConnectionState state,
                                                std::optional<NetworkError> error) const {
    if (state_->gone || !state_->started || !state_->onState) return false;
    if (state_->cancelled && state != NetworkConnectionState::cancelled) return false;
    if (state == NetworkConnectionState::ready) state_->progress = HandshakeProgress::secured;
    const StateHandler handler = state_->onState;
    handler(state, error);
    return true;
}

bool SimNetworkConnection::Control::failWithTlsError(std::string description) const {
    return reportState(NetworkConnectionState::failed, NetworkError{true, std::move(description)});
}

bool SimNetworkConnection::Control::reportCancelled() const {
    return reportState(NetworkConnectionState::cancelled);
}

// Completes sends first in, first out. Both queues are popped before the call, so the completion
// may send again. An empty completion still counts.
bool SimNetworkConnection::Control::completeNextSend(std::optional<NetworkError> error) const {
    if (!state_->live() || state_->pendingSends.empty()) return false;
    const std::shared_ptr<State> keep = state_;
    SendCompletion completion = std::move(keep->pendingSends.front());
    keep->pendingSends.pop_front();
    keep->pendingSendSizes.pop_front();
    if (completion) completion(error);
    return true;
}

// Keeps going until the queue is empty or the connection is no longer live, so sends queued by
// completions during the loop are completed too.
std::size_t SimNetworkConnection::Control::completeSends(std::optional<NetworkError> error) const {
    std::size_t count = 0;
    while (completeNextSend(error)) ++count;
    return count;
}

// Takes the later of the current and given progress in the enum's order, so it never moves back.
void SimNetworkConnection::Control::reach(HandshakeProgress progress) const {
    state_->progress = std::max(state_->progress, progress);
}

void SimNetworkConnection::Control::setPreSharedKeyIdentity(std::optional<std::string> identity) const {
    state_->identity = std::move(identity);
}

bool SimNetworkConnection::Control::isStarted() const {
    return state_->started;
}
bool SimNetworkConnection::Control::isCancelled() const {
    return state_->cancelled;
}
int SimNetworkConnection::Control::cancelCount() const {
    return state_->cancelCount;
}
bool SimNetworkConnection::Control::isAborted() const {
    return state_->aborted;
}
bool SimNetworkConnection::Control::isGone() const {
    return state_->gone;
}
bool SimNetworkConnection::Control::isReceiving() const {
    return static_cast<bool>(state_->pendingReceive);
}
int SimNetworkConnection::Control::receiveRequests() const {
    return state_->receiveRequests;
}

std::vector<std::vector<std::uint8_t>> SimNetworkConnection::Control::sentMessages() const {
    return state_->sent;
}

// Turns each message's bytes into a string unchanged.
std::vector<std::string> SimNetworkConnection::Control::sentTexts() const {
    std::vector<std::string> texts;
    for (const auto& message : state_->sent) texts.emplace_back(message.begin(), message.end());
    return texts;
}

std::size_t SimNetworkConnection::Control::pendingSendCount() const {
    return state_->pendingSends.size();
}

// Sums the sizes of sends not yet completed: after sends of 5 and 3 bytes and one completion, this
// gives 3.
std::uint64_t SimNetworkConnection::Control::unsentByteCount() const {
    std::uint64_t total = 0;
    for (const std::size_t size : state_->pendingSendSizes) total += size;
    return total;
}

}  // namespace kovrel
