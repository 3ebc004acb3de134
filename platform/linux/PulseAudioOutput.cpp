#include "platform/linux/PulseAudioOutput.h"

#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

namespace kovrel {
namespace {

// The sink the server currently plays to; the server resolves the name itself, so every call follows a
// change of the default at once.
constexpr const char* defaultSinkName = "@DEFAULT_SINK@";

int errorOf(pa_context* context, int fallback) {
    const int error = context != nullptr ? pa_context_errno(context) : 0;
    return error != 0 ? error : fallback;
}

}  // namespace

// What a request found out, and how it ended.
struct PulseAudioOutput::Sink {
    int status = 0;
    bool found = false;
    std::uint32_t index = PA_INVALID_INDEX;
    pa_cvolume volume{};
    bool muted = false;
};

// The event thread and the context on it. Everything here is guarded by the loop lock
// (pa_threaded_mainloop_lock), which the event thread holds while it runs callbacks and the main thread
// takes only to hand a request over; no thread ever waits for the server while holding it.
class PulseAudioOutput::Connection {
public:
    struct Request;
    // Sends the request's next step; null when it could not be sent (then the request's status, or the
    // context's error, says why).
    using Step = std::function<pa_operation*(pa_context*, Request*)>;
    // Called once on the event thread (or, for a request refused at once, on the caller's), with what the
    // request found; it only hands that on to the main thread.
    using Deliver = std::function<void(const Sink&)>;

    // One request on its way: owned by the connection from submit until finish.
    struct Request {
        Connection* connection = nullptr;
        std::deque<Step> steps;
        Deliver deliver;
        Sink sink;
        pa_operation* operation = nullptr;
        pa_time_event* deadline = nullptr;
    };

    explicit Connection(std::chrono::milliseconds timeout) : timeout_(timeout), loop_(pa_threaded_mainloop_new()) {
        if (loop_ != nullptr && pa_threaded_mainloop_start(loop_) < 0) {
            pa_threaded_mainloop_free(loop_);
            loop_ = nullptr;
        }
    }

    ~Connection() {
        if (loop_ == nullptr) return;
        pa_threaded_mainloop_lock(loop_);
        // Requests waiting for the connection end here, those on it when the context goes.
        for (Request* request : std::vector<Request*>(waiting_.begin(), waiting_.end()))
            finish(request, PA_ERR_CONNECTIONTERMINATED);
        dropContext();
        pa_threaded_mainloop_unlock(loop_);
        pa_threaded_mainloop_stop(loop_);
        pa_threaded_mainloop_free(loop_);
    }

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The one wait of the calling thread: at start, for the server to accept the connection.
    bool waitUntilReady(std::chrono::milliseconds probeTimeout) {
        if (loop_ == nullptr) return false;
        pa_threaded_mainloop_lock(loop_);
        const int status = openContext();
        pa_threaded_mainloop_unlock(loop_);
        if (status != 0) return false;
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, probeTimeout, [this] {
            return contextState_ == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(contextState_);
        }) && contextState_ == PA_CONTEXT_READY;
    }

    // Hands the request to the event thread and returns; its deliver runs once, when it ends.
    void submit(std::deque<Step> steps, Deliver deliver) {
        auto* request = new Request;
        request->connection = this;
        request->steps = std::move(steps);
        request->deliver = std::move(deliver);
        if (loop_ == nullptr) {
            request->sink.status = PA_ERR_INTERNAL;
            request->deliver(request->sink);
            delete request;
            return;
        }
        pa_threaded_mainloop_lock(loop_);
        int status = 0;
        if (context_ == nullptr || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) status = openContext();
        if (status != 0) {
            finish(request, status);
        } else {
            request->deadline = pa_context_rttime_new(
                context_, pa_rtclock_now() + std::chrono::microseconds(timeout_).count(), &Connection::onDeadline,
                request);
            if (pa_context_get_state(context_) == PA_CONTEXT_READY) {
                sendNext(request);
            } else {
                waiting_.push_back(request);
            }
        }
        pa_threaded_mainloop_unlock(loop_);
    }

private:
    // Under the loop lock.
    void sendNext(Request* request) {
        Step step = std::move(request->steps.front());
        request->steps.pop_front();
        pa_operation* operation = step(context_, request);
        if (operation == nullptr) {
            finish(request, request->sink.status != 0 ? request->sink.status : errorOf(context_, PA_ERR_INTERNAL));
            return;
        }
        request->operation = operation;
        pa_operation_set_state_callback(operation, &Connection::onOperationState, request);
    }

    // Under the loop lock: stops whatever of the request is still out, hands its answer on and frees it.
    void finish(Request* request, int status) {
        if (request->operation != nullptr) {
            pa_operation_set_state_callback(request->operation, nullptr, nullptr);
            // An answer that still comes is dropped by libpulse.
            pa_operation_cancel(request->operation);
            pa_operation_unref(request->operation);
            request->operation = nullptr;
        }
        if (request->deadline != nullptr) {
            pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
            api->time_free(request->deadline);
            request->deadline = nullptr;
        }
        std::erase(waiting_, request);
        request->sink.status = status;
        request->deliver(request->sink);
        delete request;
    }

    // Under the loop lock.
    int openContext() {
        dropContext();
        {
            std::lock_guard lock(mutex_);
            contextState_ = PA_CONTEXT_UNCONNECTED;
        }
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Kovrel");
        if (context_ == nullptr) return PA_ERR_INTERNAL;
        pa_context_set_state_callback(context_, &Connection::onContextState, this);
        // Never start a server of our own: where none runs, the desktop has no sound server to control.
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            const int status = errorOf(context_, PA_ERR_CONNECTIONREFUSED);
            dropContext();
            return status;
        }
        return 0;
    }

    // Under the loop lock. Requests on the context are cancelled with it and end through their state
    // callbacks.
    void dropContext() {
        if (context_ == nullptr) return;
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }

    // The callbacks run on the event thread, under the loop lock.
    static void onContextState(pa_context* context, void* userdata) {
        auto* self = static_cast<Connection*>(userdata);
        const pa_context_state_t state = pa_context_get_state(context);
        {
            std::lock_guard lock(self->mutex_);
            self->contextState_ = state;
        }
        self->changed_.notify_all();
        if (state != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(state)) return;
        const std::vector<Request*> waiting(self->waiting_.begin(), self->waiting_.end());
        self->waiting_.clear();
        for (Request* request : waiting) {
            if (state == PA_CONTEXT_READY) {
                self->sendNext(request);
            } else {
                self->finish(request, errorOf(context, PA_ERR_CONNECTIONREFUSED));
            }
        }
    }

    static void onOperationState(pa_operation* operation, void* userdata) {
        const pa_operation_state_t state = pa_operation_get_state(operation);
        if (state == PA_OPERATION_RUNNING) return;
        auto* request = static_cast<Request*>(userdata);
        Connection* self = request->connection;
        pa_operation_set_state_callback(operation, nullptr, nullptr);
        pa_operation_unref(operation);
        request->operation = nullptr;
        if (state == PA_OPERATION_CANCELLED) {
            // The context broke while the request was out.
            self->finish(request, errorOf(self->context_, PA_ERR_CONNECTIONTERMINATED));
        } else if (request->sink.status != 0 || request->steps.empty()) {
            self->finish(request, request->sink.status);
        } else {
            self->sendNext(request);
        }
    }

    static void onDeadline(pa_mainloop_api* /*api*/, pa_time_event* /*event*/, const struct timeval* /*time*/,
                           void* userdata) {
        auto* request = static_cast<Request*>(userdata);
        request->connection->finish(request, PA_ERR_TIMEOUT);
    }

public:
    static Step sinkByName(const char* name) {
        return [name](pa_context* context, Request* request) {
            return pa_context_get_sink_info_by_name(context, name, &Connection::onSinkInfo, request);
        };
    }

    static Step sinkByIndex(std::uint32_t index) {
        return [index](pa_context* context, Request* request) {
            return pa_context_get_sink_info_by_index(context, index, &Connection::onSinkInfo, request);
        };
    }

    static Step setSinkMute(std::uint32_t index, bool muted) {
        return [index, muted](pa_context* context, Request* request) {
            return pa_context_set_sink_mute_by_index(context, index, muted ? 1 : 0, &Connection::onSuccess,
                                                     request);
        };
    }

    // After sinkByIndex: the channels it read, scaled so that the loudest reaches `target`.
    static Step scaleSinkVolume(pa_volume_t target) {
        return [target](pa_context* context, Request* request) -> pa_operation* {
            Sink& sink = request->sink;
            if (!sink.found) {
                sink.status = PA_ERR_NOENTITY;
                return nullptr;
            }
            // A sink at 0 on every channel has no balance left to keep: all channels get the target.
            if (pa_cvolume_scale(&sink.volume, target) == nullptr) {
                sink.status = PA_ERR_NOTSUPPORTED;
                return nullptr;
            }
            return pa_context_set_sink_volume_by_index(context, sink.index, &sink.volume, &Connection::onSuccess,
                                                       request);
        };
    }

private:
    static void onSinkInfo(pa_context* context, const pa_sink_info* info, int eol, void* userdata) {
        auto* request = static_cast<Request*>(userdata);
        if (eol < 0) {
            request->sink.status = errorOf(context, PA_ERR_UNKNOWN);
            return;
        }
        if (info == nullptr) return;
        request->sink.found = true;
        request->sink.index = info->index;
        request->sink.volume = info->volume;
        request->sink.muted = info->mute != 0;
    }

    static void onSuccess(pa_context* context, int success, void* userdata) {
        if (success == 0) static_cast<Request*>(userdata)->sink.status = errorOf(context, PA_ERR_UNKNOWN);
    }

    const std::chrono::milliseconds timeout_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    // Requests made while the context was still connecting.
    std::vector<Request*> waiting_;

    // Only for waitUntilReady.
    std::mutex mutex_;
    std::condition_variable changed_;
    pa_context_state_t contextState_ = PA_CONTEXT_UNCONNECTED;  // guarded by mutex_
};

std::unique_ptr<PulseAudioOutput> PulseAudioOutput::connect(Scheduler& scheduler,
                                                            std::chrono::milliseconds probeTimeout,
                                                            std::chrono::milliseconds timeout) {
    auto connection = std::make_unique<Connection>(timeout);
    if (!connection->waitUntilReady(probeTimeout)) return nullptr;
    return std::unique_ptr<PulseAudioOutput>(new PulseAudioOutput(scheduler, std::move(connection)));
}

PulseAudioOutput::PulseAudioOutput(Scheduler& scheduler, std::unique_ptr<Connection> connection)
    : scheduler_(scheduler), connection_(std::move(connection)) {}

// The lifetime ends first, so that answers the connection still hands on while it closes are dropped.
PulseAudioOutput::~PulseAudioOutput() = default;

void PulseAudioOutput::answerSoon(std::function<void()> answer) {
    scheduler_.post(lifetime_.guard(std::move(answer)));
}

std::function<void(const PulseAudioOutput::Sink&)> PulseAudioOutput::onMainThread(
    std::function<void(const Sink&)> answer) {
    // Called once: the answer moves on to the main thread, and with it everything it holds, so that nothing of
    // the caller's is destroyed on the event thread.
    return [&scheduler = scheduler_, alive = lifetime_.token(),
            answer = std::move(answer)](const Sink& sink) mutable {
        scheduler.post([alive, answer = std::move(answer), sink] {
            if (!alive.expired()) answer(sink);
        });
    };
}

void PulseAudioOutput::defaultOutputDevice(Answer<std::uint32_t> answer) {
    connection_->submit({Connection::sinkByName(defaultSinkName)},
                        onMainThread([answer = std::move(answer)](const Sink& sink) {
                            // A server without sinks has no default one: a desktop without an output device,
                            // not a failure.
                            if (sink.status == PA_ERR_NOENTITY) {
                                answer(0, 0);
                            } else if (sink.status != 0) {
                                answer(sink.status, 0);
                            } else {
                                answer(0, sink.found && sink.index != PA_INVALID_INDEX ? sink.index + 1 : 0);
                            }
                        }));
}

bool PulseAudioOutput::hasMute(std::uint32_t device) {
    return device != 0;
}

void PulseAudioOutput::readSink(std::uint32_t device, std::function<void(std::int32_t, const Sink&)> answer) {
    if (device == 0) {
        answerSoon([answer = std::move(answer)] { answer(PA_ERR_NOENTITY, Sink{}); });
        return;
    }
    connection_->submit({Connection::sinkByIndex(device - 1)},
                        onMainThread([answer = std::move(answer)](const Sink& sink) {
                            if (sink.status == 0 && !sink.found) {
                                answer(PA_ERR_NOENTITY, sink);
                            } else {
                                answer(sink.status, sink);
                            }
                        }));
}

void PulseAudioOutput::mute(std::uint32_t device, Answer<std::uint32_t> answer) {
    readSink(device, [answer = std::move(answer)](std::int32_t status, const Sink& sink) {
        answer(status, status == 0 && sink.muted ? 1 : 0);
    });
}

void PulseAudioOutput::setMute(std::uint32_t device, std::uint32_t value, WriteAnswer answer) {
    if (device == 0) {
        answerSoon([answer = std::move(answer)] { answer(PA_ERR_NOENTITY); });
        return;
    }
    connection_->submit({Connection::setSinkMute(device - 1, value != 0)},
                        onMainThread([answer = std::move(answer)](const Sink& sink) { answer(sink.status); }));
}

bool PulseAudioOutput::hasVolume(std::uint32_t device) {
    return device != 0;
}

void PulseAudioOutput::volume(std::uint32_t device, Answer<float> answer) {
    readSink(device, [answer = std::move(answer)](std::int32_t status, const Sink& sink) {
        answer(status, status == 0 ? static_cast<float>(static_cast<double>(pa_cvolume_max(&sink.volume)) /
                                                        PA_VOLUME_NORM)
                                   : 0.0F);
    });
}

void PulseAudioOutput::setVolume(std::uint32_t device, float value, WriteAnswer answer) {
    if (device == 0 || !std::isfinite(value) || value < 0) {
        const int status = device == 0 ? PA_ERR_NOENTITY : PA_ERR_INVALID;
        answerSoon([answer = std::move(answer), status] { answer(status); });
        return;
    }
    const double scaled = std::round(static_cast<double>(value) * PA_VOLUME_NORM);
    const auto target = static_cast<pa_volume_t>(std::min(scaled, static_cast<double>(PA_VOLUME_MAX)));
    connection_->submit({Connection::sinkByIndex(device - 1), Connection::scaleSinkVolume(target)},
                        onMainThread([answer = std::move(answer)](const Sink& sink) { answer(sink.status); }));
}

}  // namespace kovrel
