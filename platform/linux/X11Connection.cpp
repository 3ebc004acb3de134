#include "platform/linux/X11Connection.h"

#include <poll.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <map>
#include <utility>

// Last: Xlib defines macros (None, Bool, Status) that clash with names in the headers above.
#include <X11/Xlib.h>

namespace kovrel {

// Xlib's handlers are process-wide, and its defaults end the process: on any X error (a window that vanished
// between two requests is routine), and on a lost connection. They are installed once, with the first
// connection, and pass whatever happens on displays that are not ours to whoever handled them before.
struct X11ErrorHandlers {
    static std::map<Display*, X11Connection*>& connections() {
        static std::map<Display*, X11Connection*> owners;
        return owners;
    }
    static inline XErrorHandler previousError = nullptr;
    static inline XIOErrorHandler previousIoError = nullptr;
    static inline bool installed = false;

    static void install() {
        if (installed) return;
        previousError = XSetErrorHandler(&X11ErrorHandlers::error);
        previousIoError = XSetIOErrorHandler(&X11ErrorHandlers::ioError);
        installed = true;
    }

    static int error(Display* display, XErrorEvent* event) {
        const auto owner = connections().find(display);
        if (owner == connections().end()) return previousError != nullptr ? previousError(display, event) : 0;
        owner->second->recordError(
            event->serial, {event->error_code, event->request_code, event->minor_code, event->resourceid});
        return 0;
    }

    // For our displays the handler returns, and Xlib then calls the display's exit handler instead of
    // ending the process; the display is unusable from there on.
    static int ioError(Display* display) {
        if (connections().count(display) != 0) return 0;
        return previousIoError != nullptr ? previousIoError(display) : 0;
    }

    static void ioErrorExit(Display* display, void* /*userData*/) {
        const auto owner = connections().find(display);
        if (owner == connections().end()) return;
        X11Connection& connection = *owner->second;
        connection.lost_ = true;
        // The socket would otherwise keep reading as ready.
        if (connection.notifier_) connection.notifier_->setEnabled(false);
    }
};

X11Connection::X11Connection(std::optional<std::string> displayName) : displayName_(std::move(displayName)) {}

X11Connection::~X11Connection() {
    closeDisplay();
}

std::shared_ptr<X11Connection> X11Connection::openIfUsable(std::optional<std::string> displayName) {
    auto connection = std::make_shared<X11Connection>(std::move(displayName));
    if (!connection->connect() || !connection->hasExtension("XTEST")) return nullptr;
    return connection;
}

bool X11Connection::connect() {
    if (connected()) return true;
    closeDisplay();
    display_ = XOpenDisplay(displayName_ ? displayName_->c_str() : nullptr);
    if (display_ == nullptr) return false;
    X11ErrorHandlers::install();
    X11ErrorHandlers::connections()[display_] = this;
    XSetIOErrorExitHandler(display_, &X11ErrorHandlers::ioErrorExit, nullptr);
    lost_ = false;
    root_ = DefaultRootWindow(display_);
    ++generation_;

    if (QCoreApplication::instance() != nullptr) {
        notifier_ = std::make_unique<QSocketNotifier>(ConnectionNumber(display_), QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                         [this] { dispatchEvents(); });
    }

    // A listener may add or remove listeners while being told.
    const auto listeners = connectedListeners_;
    for (const auto& [id, listener] : listeners) {
        if (!connected()) break;
        listener();
    }
    return connected();
}

void X11Connection::closeDisplay() {
    notifier_.reset();
    if (display_ == nullptr) return;
    // Closing still talks to the server, and a lost one answers with an I/O error: ours to swallow until the
    // display is gone.
    XCloseDisplay(display_);
    X11ErrorHandlers::connections().erase(display_);
    display_ = nullptr;
    root_ = 0;
    atoms_.clear();
    captures_.clear();
    taken_.clear();
    dispatchScheduled_ = false;
    unread_ = true;
}

bool X11Connection::connected() const {
    return display_ != nullptr && !lost_;
}

_XDisplay* X11Connection::display() const {
    return connected() ? display_ : nullptr;
}

bool X11Connection::hasExtension(const char* name) {
    if (!connected()) return false;
    int majorOpcode = 0;
    int firstEvent = 0;
    int firstError = 0;
    const bool present = XQueryExtension(display_, name, &majorOpcode, &firstEvent, &firstError) != 0;
    afterRoundTrip();
    return present && connected();
}

bool X11Connection::poll() {
    if (!connected()) return false;
    // A closed socket reads as ready, and the read raises the I/O error that marks the loss.
    readArrived();
    scheduleDispatch(false);
    return connected();
}

bool X11Connection::peek(std::uint64_t& seen, const std::function<void(const _XEvent&)>& see) {
    if (!connected()) return false;
    readArrived();
    if (!connected()) return false;
    for (const TakenEvent& taken : taken_) {
        if (taken.number <= seen) continue;
        seen = taken.number;
        see(*reinterpret_cast<const XEvent*>(taken.event.data()));
    }
    // Whatever was read here is no longer on the socket for the notifier to see.
    scheduleDispatch(false);
    return connected();
}

void X11Connection::readArrived() {
    // Xlib reads nothing while its own queue holds events: that is emptied first.
    takeQueued();
    // Reading the socket costs several system calls even when nothing has come; asking whether anything
    // has costs one. What an earlier read left in XCB's buffer is read whatever the socket says.
    pollfd socket{ConnectionNumber(display_), POLLIN, 0};
    if (std::exchange(unread_, false) || ::poll(&socket, 1, 0) != 0)
        XEventsQueued(display_, QueuedAfterFlush);
    takeQueued();
}

void X11Connection::afterXcbReplies() {
    unread_ = true;
    // What waits in XCB's buffer shows nowhere else: a dispatch reads it.
    scheduleDispatch(true);
}

void X11Connection::takeQueued() {
    static_assert(sizeof(TakenEvent::event) == sizeof(XEvent));
    while (connected() && XEventsQueued(display_, QueuedAlready) > 0) {
        TakenEvent taken;
        taken.number = nextEventNumber_++;
        XNextEvent(display_, reinterpret_cast<XEvent*>(taken.event.data()));
        taken_.push_back(taken);
    }
}

X11Connection::Atom X11Connection::atom(const std::string& name) {
    if (!connected()) return None;
    if (const auto known = atoms_.find(name); known != atoms_.end()) return known->second;
    const Atom interned = XInternAtom(display_, name.c_str(), False);
    afterRoundTrip();
    if (!connected() || interned == None) return None;
    atoms_.emplace(name, interned);
    return interned;
}

std::optional<X11Error> X11Connection::sync(const std::function<void(_XDisplay*)>& requests) {
    if (!connected()) return std::nullopt;
    const unsigned long first = NextRequest(display_);
    captures_.push_back({first, std::nullopt});
    requests(display_);
    // When the last of the requests has been answered, every error of those before it has come too, and a
    // second round trip would only wait again behind whatever the server is busy with.
    if (connected() &&
        (NextRequest(display_) == first || LastKnownRequestProcessed(display_) + 1 != NextRequest(display_)))
        XSync(display_, False);
    std::optional<X11Error> error;
    // A lost display clears the captures when it is reopened from inside `requests`; nothing to report then.
    if (!captures_.empty()) {
        error = captures_.back().error;
        captures_.pop_back();
    }
    afterRoundTrip();
    return error;
}

bool X11Connection::send(const std::function<void(_XDisplay*)>& requests) {
    if (!connected()) return false;
    requests(display_);
    // A display that went away fails the write, which marks the loss.
    if (connected()) XFlush(display_);
    return connected();
}

void X11Connection::recordError(unsigned long serial, const X11Error& error) {
    // The innermost capture that had begun when the failed request was sent owns it; errors of requests sent
    // outside any capture (an event mask on a window that is gone) matter to nobody.
    for (auto capture = captures_.rbegin(); capture != captures_.rend(); ++capture) {
        if (serial >= capture->firstSerial) {
            if (!capture->error) capture->error = error;
            return;
        }
    }
}

std::optional<X11Error> X11Connection::addEventMask(Window window, long mask) {
    if (!connected()) return X11Error{};
    auto error = sync([&](Display* display) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, window, &attributes) != 0)
            XSelectInput(display, window, attributes.your_event_mask | mask);
    });
    if (!error && !connected()) error = X11Error{};
    return error;
}

Expected<std::vector<unsigned long>, X11Error> X11Connection::readLongs(Window window, Atom property,
                                                                        Atom type, long maxItems) {
    std::vector<unsigned long> values;
    const auto error = sync([&](Display* display) {
        Atom actualType = None;
        int actualFormat = 0;
        unsigned long count = 0;
        unsigned long bytesAfter = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, window, property, 0, maxItems, False, type, &actualType,
                               &actualFormat, &count, &bytesAfter, &data) == Success &&
            data != nullptr && actualType == type && actualFormat == 32) {
            // Format 32 comes back as an array of long, whatever the size of long.
            const auto* longs = reinterpret_cast<const unsigned long*>(data);
            values.assign(longs, longs + count);
        }
        if (data != nullptr) XFree(data);
    });
    if (error) return *error;
    if (!connected()) return X11Error{};
    return values;
}

Expected<std::optional<std::string>, X11Error> X11Connection::readText(Window window, Atom property,
                                                                       long maxLongs) {
    std::optional<std::string> text;
    const auto error = sync([&](Display* display) {
        Atom actualType = None;
        int actualFormat = 0;
        unsigned long count = 0;
        unsigned long bytesAfter = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, window, property, 0, maxLongs, False, AnyPropertyType, &actualType,
                               &actualFormat, &count, &bytesAfter, &data) == Success &&
            data != nullptr && actualFormat == 8) {
            text.emplace(reinterpret_cast<const char*>(data), count);
            // Some text properties are lists separated by NUL; the first item is the one that counts.
            if (const auto nul = text->find('\0'); nul != std::string::npos) text->erase(nul);
        }
        if (data != nullptr) XFree(data);
    });
    if (error) return *error;
    if (!connected()) return X11Error{};
    return text;
}

namespace {

void sendMessage(Display* display, X11Connection::Window destination, X11Connection::Window window,
                 X11Connection::Atom messageType, const std::array<long, 5>& data, long eventMask) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = messageType;
    event.xclient.format = 32;
    std::copy(data.begin(), data.end(), event.xclient.data.l);
    XSendEvent(display, destination, False, eventMask, &event);
}

}  // namespace

std::optional<X11Error> X11Connection::sendClientMessage(Window destination, Window window, Atom messageType,
                                                         const std::array<long, 5>& data, long eventMask) {
    if (!connected()) return X11Error{};
    auto error =
        sync([&](Display* display) { sendMessage(display, destination, window, messageType, data, eventMask); });
    if (!error && !connected()) error = X11Error{};
    return error;
}

bool X11Connection::postClientMessage(Window destination, Window window, Atom messageType,
                                      const std::array<long, 5>& data, long eventMask) {
    return send(
        [&](Display* display) { sendMessage(display, destination, window, messageType, data, eventMask); });
}

void X11Connection::addEventListener(X11EventListening& listener) {
    eventListeners_.push_back(std::make_shared<EventListenerEntry>(EventListenerEntry{&listener}));
}

void X11Connection::removeEventListener(X11EventListening& listener) {
    std::erase_if(eventListeners_, [&](const auto& entry) {
        if (entry->listener != &listener) return false;
        // A dispatch in progress holds a copy of the list: it must skip this one from now on.
        entry->listener = nullptr;
        return true;
    });
}

std::size_t X11Connection::onConnected(ConnectedListener listener) {
    connectedListeners_.emplace_back(++nextConnectedId_, std::move(listener));
    return nextConnectedId_;
}

void X11Connection::removeConnectedListener(std::size_t id) {
    std::erase_if(connectedListeners_, [id](const auto& entry) { return entry.first == id; });
}

void X11Connection::afterRoundTrip() {
    unread_ = true;
    scheduleDispatch(false);
}

void X11Connection::scheduleDispatch(bool always) {
    // Round trips may pull events into Xlib's queue, where the socket notifier no longer sees them: hand
    // them out from the event loop.
    if (!notifier_ || dispatching_ || dispatchScheduled_ || !connected()) return;
    if (!always && taken_.empty() && XEventsQueued(display_, QueuedAlready) == 0) return;
    dispatchScheduled_ = true;
    QTimer::singleShot(0, notifier_.get(), [this] {
        dispatchScheduled_ = false;
        dispatchEvents();
    });
}

void X11Connection::dispatchEvents() {
    if (dispatching_ || !connected()) return;
    dispatching_ = true;
    // A batch is what has been read by now and whatever the listeners' own requests bring meanwhile; more
    // that comes is handed out in further batches.
    while (connected() && (!taken_.empty() || XPending(display_) > 0)) {
        while (connected()) {
            takeQueued();
            if (taken_.empty()) {
                if (!connected() || XPending(display_) == 0) break;
                continue;
            }
            const TakenEvent taken = taken_.front();
            taken_.pop_front();
            dispatchedEvent_ = taken.number;
            const XEvent& event = *reinterpret_cast<const XEvent*>(taken.event.data());
            const auto listeners = eventListeners_;
            for (const auto& entry : listeners) {
                if (entry->listener != nullptr) entry->listener->handleEvent(event);
            }
        }
        dispatchedEvent_ = 0;
        if (!connected()) break;
        const auto listeners = eventListeners_;
        for (const auto& entry : listeners) {
            if (entry->listener != nullptr) entry->listener->eventsDispatched();
        }
    }
    dispatchedEvent_ = 0;
    dispatching_ = false;
}

}  // namespace kovrel
