#include "platform/linux/PulseAudioOutput.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>

namespace kovrel {
namespace {

using Clock = std::chrono::steady_clock;

// The sink the server currently plays to; the server resolves the name itself, so every call follows a
// change of the default at once.
constexpr const char* defaultSinkName = "@DEFAULT_SINK@";

int errorOf(pa_context* context, int fallback) {
    const int error = pa_context_errno(context);
    return error != 0 ? error : fallback;
}

}  // namespace

// The event thread, the context on it, and the waits of the calling thread for its answers. The loop lock
// (pa_threaded_mainloop_lock) guards the context and everything the event thread writes into a request;
// `mutex_` guards only the flags that end a wait, so that the caller never waits holding the loop lock.
class PulseAudioOutput::Connection {
public:
    // One request in flight. Lives on the caller's stack: a request that did not finish in time is
    // cancelled under the loop lock before it goes, so the event thread never sees it afterwards.
    struct Request {
        Connection* connection = nullptr;
        bool finished = false;  // guarded by mutex_
        int error = 0;
        bool found = false;
        std::uint32_t index = PA_INVALID_INDEX;
        pa_cvolume volume{};
        bool muted = false;
    };

    explicit Connection(std::chrono::milliseconds timeout)
        : timeout_(timeout), loop_(pa_threaded_mainloop_new()) {
        if (loop_ != nullptr && pa_threaded_mainloop_start(loop_) < 0) {
            pa_threaded_mainloop_free(loop_);
            loop_ = nullptr;
        }
    }

    ~Connection() {
        if (loop_ == nullptr) return;
        pa_threaded_mainloop_lock(loop_);
        dropContext();
        pa_threaded_mainloop_unlock(loop_);
        pa_threaded_mainloop_stop(loop_);
        pa_threaded_mainloop_free(loop_);
    }

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    Clock::time_point deadline() const { return Clock::now() + timeout_; }

    // 0 once the context is ready; opens a new one when the last one broke.
    int ensureReady(Clock::time_point deadline) {
        if (loop_ == nullptr) return PA_ERR_INTERNAL;
        pa_threaded_mainloop_lock(loop_);
        int status = 0;
        if (context_ == nullptr || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)))
            status = openContext();
        pa_threaded_mainloop_unlock(loop_);
        if (status != 0) return status;

        waitUntil(deadline,
                  [this] { return contextState_ == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(contextState_); });

        pa_threaded_mainloop_lock(loop_);
        const pa_context_state_t state = pa_context_get_state(context_);
        if (state == PA_CONTEXT_READY) {
            status = 0;
        } else if (PA_CONTEXT_IS_GOOD(state)) {
            // Still connecting: the next call goes on waiting for the same attempt.
            status = PA_ERR_TIMEOUT;
        } else {
            status = errorOf(context_, PA_ERR_CONNECTIONREFUSED);
        }
        pa_threaded_mainloop_unlock(loop_);
        return status;
    }

    int sinkByName(const char* name, Request& request, Clock::time_point deadline) {
        return run(request, deadline, [name](pa_context* context, Request* r) {
            return pa_context_get_sink_info_by_name(context, name, &Connection::onSinkInfo, r);
        });
    }

    int sinkByIndex(std::uint32_t index, Request& request, Clock::time_point deadline) {
        return run(request, deadline, [index](pa_context* context, Request* r) {
            return pa_context_get_sink_info_by_index(context, index, &Connection::onSinkInfo, r);
        });
    }

    int setSinkVolume(std::uint32_t index, const pa_cvolume& volume, Clock::time_point deadline) {
        Request request;
        return run(request, deadline, [index, &volume](pa_context* context, Request* r) {
            return pa_context_set_sink_volume_by_index(context, index, &volume, &Connection::onSuccess, r);
        });
    }

    int setSinkMute(std::uint32_t index, bool muted, Clock::time_point deadline) {
        Request request;
        return run(request, deadline, [index, muted](pa_context* context, Request* r) {
            return pa_context_set_sink_mute_by_index(context, index, muted ? 1 : 0, &Connection::onSuccess,
                                                     r);
        });
    }

private:
    // Sends one request through `start` and waits for its end until the deadline; a request still running
    // then is cancelled and answers PA_ERR_TIMEOUT.
    template <typename Start>
    int run(Request& request, Clock::time_point deadline, Start start) {
        if (const int status = ensureReady(deadline); status != 0) return status;
        request.connection = this;

        pa_threaded_mainloop_lock(loop_);
        pa_operation* operation = start(context_, &request);
        if (operation == nullptr) {
            const int status = errorOf(context_, PA_ERR_INTERNAL);
            pa_threaded_mainloop_unlock(loop_);
            return status;
        }
        // Set before the event thread can run it: that thread needs the loop lock held here.
        pa_operation_set_state_callback(operation, &Connection::onOperationState, &request);
        pa_threaded_mainloop_unlock(loop_);

        waitUntil(deadline, [&request] { return request.finished; });

        pa_threaded_mainloop_lock(loop_);
        int status = request.error;
        switch (pa_operation_get_state(operation)) {
            case PA_OPERATION_RUNNING:
                pa_operation_cancel(operation);
                status = PA_ERR_TIMEOUT;
                break;
            case PA_OPERATION_CANCELLED:
                // The context broke while the request was out.
                status = errorOf(context_, PA_ERR_CONNECTIONTERMINATED);
                break;
            case PA_OPERATION_DONE:
                break;
        }
        pa_operation_unref(operation);
        pa_threaded_mainloop_unlock(loop_);
        return status;
    }

    template <typename Predicate>
    void waitUntil(Clock::time_point deadline, Predicate done) {
        std::unique_lock lock(mutex_);
        changed_.wait_until(lock, deadline, done);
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
            return errorOf(context_, PA_ERR_CONNECTIONREFUSED);
        }
        return 0;
    }

    // Under the loop lock.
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
        {
            std::lock_guard lock(self->mutex_);
            self->contextState_ = pa_context_get_state(context);
        }
        self->changed_.notify_all();
    }

    static void onSinkInfo(pa_context* context, const pa_sink_info* info, int eol, void* userdata) {
        auto* request = static_cast<Request*>(userdata);
        if (eol < 0) {
            request->error = errorOf(context, PA_ERR_UNKNOWN);
            return;
        }
        if (info == nullptr) return;
        request->found = true;
        request->index = info->index;
        request->volume = info->volume;
        request->muted = info->mute != 0;
    }

    static void onSuccess(pa_context* context, int success, void* userdata) {
        if (success == 0) static_cast<Request*>(userdata)->error = errorOf(context, PA_ERR_UNKNOWN);
    }

    // Also called on the caller's thread when it cancels the request itself.
    static void onOperationState(pa_operation* operation, void* userdata) {
        if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) return;
        auto* request = static_cast<Request*>(userdata);
        Connection* self = request->connection;
        {
            std::lock_guard lock(self->mutex_);
            request->finished = true;
        }
        self->changed_.notify_all();
    }

    const std::chrono::milliseconds timeout_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;

    std::mutex mutex_;
    std::condition_variable changed_;
    pa_context_state_t contextState_ = PA_CONTEXT_UNCONNECTED;  // guarded by mutex_
};

std::unique_ptr<PulseAudioOutput> PulseAudioOutput::connect(std::chrono::milliseconds timeout) {
    auto connection = std::make_unique<Connection>(timeout);
    if (connection->ensureReady(connection->deadline()) != 0) return nullptr;
    return std::unique_ptr<PulseAudioOutput>(new PulseAudioOutput(std::move(connection)));
}

PulseAudioOutput::PulseAudioOutput(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection)) {}

PulseAudioOutput::~PulseAudioOutput() = default;

std::int32_t PulseAudioOutput::defaultOutputDevice(std::uint32_t& device) {
    device = 0;
    Connection::Request sink;
    const int status = connection_->sinkByName(defaultSinkName, sink, connection_->deadline());
    // A server without sinks has no default one: a desktop without an output device, not a failure.
    if (status == PA_ERR_NOENTITY) return 0;
    if (status != 0) return status;
    if (sink.found && sink.index != PA_INVALID_INDEX) device = sink.index + 1;
    return 0;
}

bool PulseAudioOutput::hasMute(std::uint32_t device) {
    return device != 0;
}

std::int32_t PulseAudioOutput::mute(std::uint32_t device, std::uint32_t& value) {
    if (device == 0) return PA_ERR_NOENTITY;
    Connection::Request sink;
    if (const int status = connection_->sinkByIndex(device - 1, sink, connection_->deadline()); status != 0) {
        return status;
    }
    if (!sink.found) return PA_ERR_NOENTITY;
    value = sink.muted ? 1 : 0;
    return 0;
}

std::int32_t PulseAudioOutput::setMute(std::uint32_t device, std::uint32_t value) {
    if (device == 0) return PA_ERR_NOENTITY;
    return connection_->setSinkMute(device - 1, value != 0, connection_->deadline());
}

bool PulseAudioOutput::hasVolume(std::uint32_t device) {
    return device != 0;
}

std::int32_t PulseAudioOutput::volume(std::uint32_t device, float& value) {
    if (device == 0) return PA_ERR_NOENTITY;
    Connection::Request sink;
    if (const int status = connection_->sinkByIndex(device - 1, sink, connection_->deadline()); status != 0) {
        return status;
    }
    if (!sink.found) return PA_ERR_NOENTITY;
    value = static_cast<float>(static_cast<double>(pa_cvolume_max(&sink.volume)) / PA_VOLUME_NORM);
    return 0;
}

std::int32_t PulseAudioOutput::setVolume(std::uint32_t device, float value) {
    if (device == 0) return PA_ERR_NOENTITY;
    if (!std::isfinite(value) || value < 0) return PA_ERR_INVALID;
    // Reading the channels and writing them back share one wait budget.
    const auto deadline = connection_->deadline();
    Connection::Request sink;
    if (const int status = connection_->sinkByIndex(device - 1, sink, deadline); status != 0) return status;
    if (!sink.found) return PA_ERR_NOENTITY;

    const double scaled = std::round(static_cast<double>(value) * PA_VOLUME_NORM);
    const auto target = static_cast<pa_volume_t>(std::min(scaled, static_cast<double>(PA_VOLUME_MAX)));
    // A sink at 0 on every channel has no balance left to keep: all channels get the target.
    if (pa_cvolume_scale(&sink.volume, target) == nullptr) return PA_ERR_NOTSUPPORTED;
    return connection_->setSinkVolume(sink.index, sink.volume, deadline);
}

}  // namespace kovrel
