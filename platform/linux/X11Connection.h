#pragma once

// The one connection to the X display that every X11 backend of the process shares (the client windows and
// the workspace, running applications and window control built on them, the accessibility check, key
// posting, the keyboard layout and the key positions of recorded keys): the display, the process-wide X
// error handlers, an atom cache, and the socket notifier that hands the display's events to listeners on
// the Qt event loop.
//
// Errors are values. A request made through `sync` (or the property and message helpers built on it) reports
// the first X error it raised, such as BadWindow for a window that vanished meanwhile; errors of requests
// sent outside it are dropped. A lost display ends nothing: the connection reads as not connected, and the
// next `connect` (asked for by any backend) opens the display again.
//
// Main thread only. The connection opens nothing until `connect` is called.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "shared/Expected.h"

struct _XDisplay;
union _XEvent;
class QSocketNotifier;

namespace kovrel {

// An X protocol error, as the server reported it.
struct X11Error {
    // BadWindow, BadAtom, BadMatch... (the protocol's error codes).
    int errorCode = 0;
    // The request that failed: its major and minor opcode, and the resource it named.
    int requestCode = 0;
    int minorCode = 0;
    unsigned long resourceId = 0;

    friend bool operator==(const X11Error&, const X11Error&) = default;
};

// Told of every event read from the connection. Events come in batches (what has been read by then, and
// whatever the listeners' own requests bring in meanwhile); after each batch every listener hears
// `eventsDispatched`, so that it can announce what the batch changed at once. Requests made from inside
// either call are fine; `connect` is not.
class X11EventListening {
public:
    virtual ~X11EventListening() = default;
    virtual void handleEvent(const _XEvent& event) = 0;
    virtual void eventsDispatched() {}
};

class X11Connection {
public:
    using Window = unsigned long;
    using Atom = unsigned long;
    // Called after every successful (re)opening, before `connect` returns; backends set up their watches on
    // the new display here (atoms and the root window of a reopened display may differ from the old one's).
    using ConnectedListener = std::function<void()>;

    // Bounds of the property helpers: a client list of 65536 windows or a 4 KiB text is already absurd.
    static constexpr long maxListItems = 65536;
    static constexpr long maxTextLongs = 1024;

    // displayName: none means $DISPLAY, read at each opening.
    explicit X11Connection(std::optional<std::string> displayName = std::nullopt);
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    // The availability probe of the X11 backends: a connection when the display opens and offers XTEST
    // (through which key events are posted), else none.
    static std::shared_ptr<X11Connection> openIfUsable(std::optional<std::string> displayName = std::nullopt);

    // Opens the display when it is not open, or no longer answers. True when connected afterwards.
    bool connect();
    // Whether the display is open and has not been lost. Loss is seen on the next request or event read.
    bool connected() const;
    // The open display for requests the helpers here do not cover; null when not connected. Make such
    // requests inside `sync`, so that their errors come back as values.
    _XDisplay* display() const;
    Window rootWindow() const { return root_; }
    // Counts the successful openings, so that a backend can tell the display it set up from a new one.
    unsigned generation() const { return generation_; }

    // Whether the display offers the extension. A round trip: a display that went away is seen here.
    bool hasExtension(const char* name);
    // Reads what the server has sent so far, without waiting for it: a display that went away is seen
    // here without a round trip. Whether still connected.
    bool poll();
    // Takes in what the server has sent so far, without waiting for it, and shows `see` every event not yet
    // handed out that is numbered above `seen` (0 at first), in order; `seen` is then the number of the last
    // one. The events stay queued: the listeners still get each one from the event loop, and a listener
    // that peeks can tell by `dispatchedEvent` which it has seen already. Whether still connected. `see`
    // must make no requests.
    bool peek(std::uint64_t& seen, const std::function<void(const _XEvent&)>& see);
    // The number of the event being handed out to the listeners now; 0 outside a dispatch.
    std::uint64_t dispatchedEvent() const { return dispatchedEvent_; }
    // To be called after waiting for replies through XCB on this display: the wait read whatever the server
    // had sent, events included, where neither the socket notifier nor `peek` would otherwise look.
    void afterXcbReplies();

    // The atom of this name, interned on the first ask for each opening; None (0) when not connected.
    Atom atom(const std::string& name);

    // Runs `requests` against the display and waits until the server has handled them. Returns the first X
    // error they raised, or none; also none when not connected (`requests` is not run then), or when the
    // display is lost meanwhile (check `connected`).
    std::optional<X11Error> sync(const std::function<void(_XDisplay*)>& requests);
    // Runs `requests` and sends them at once, without waiting for the server: for requests that cannot fail
    // on a live display, whose errors (should one come) are dropped. Whether still connected; false (and
    // `requests` not run) when not connected.
    bool send(const std::function<void(_XDisplay*)>& requests);

    // Adds to the events this connection selects on the window, keeping those other backends selected
    // (selecting replaces the whole mask of a connection). The error when the window is gone.
    std::optional<X11Error> addEventMask(Window window, long mask);

    // Property reads under `sync`. A property that is missing, of another type or format, reads as empty;
    // an X error (the window is gone) or a lost display is the error value (lost: error code 0).
    Expected<std::vector<unsigned long>, X11Error> readLongs(Window window, Atom property, Atom type,
                                                             long maxItems = maxListItems);
    // An 8-bit text property of any type, up to its first NUL; none when missing.
    Expected<std::optional<std::string>, X11Error> readText(Window window, Atom property,
                                                            long maxLongs = maxTextLongs);
    // Sends a 32-bit client message about `window` to `destination` with the event mask given (EWMH
    // requests go to the root window with SubstructureRedirect and SubstructureNotify).
    std::optional<X11Error> sendClientMessage(Window destination, Window window, Atom messageType,
                                              const std::array<long, 5>& data, long eventMask);
    // The same through `send`, without waiting: for messages to a window that cannot be gone (the root).
    // Whether still connected.
    bool postClientMessage(Window destination, Window window, Atom messageType, const std::array<long, 5>& data,
                           long eventMask);

    // Listeners stay registered across reopenings. Removing one during a dispatch takes effect at once.
    void addEventListener(X11EventListening& listener);
    void removeEventListener(X11EventListening& listener);
    // The returned id removes it again.
    std::size_t onConnected(ConnectedListener listener);
    void removeConnectedListener(std::size_t id);

    // Reads and hands out every event the display has sent. The socket notifier calls it on the Qt loop;
    // tests without an event loop may call it by hand.
    void dispatchEvents();

private:
    struct Capture {
        unsigned long firstSerial = 0;
        std::optional<X11Error> error;
    };
    struct EventListenerEntry {
        X11EventListening* listener = nullptr;
    };

    friend struct X11ErrorHandlers;

    // An event taken out of Xlib's queue, as Xlib lays out its XEvent union.
    struct TakenEvent {
        std::uint64_t number = 0;
        std::array<long, 24> event{};
    };

    void recordError(unsigned long serial, const X11Error& error);
    void closeDisplay();
    void afterRoundTrip();
    // Moves what Xlib has queued to `taken_`, numbered.
    void takeQueued();
    // Reads what the server has sent so far, without waiting for it, into `taken_`.
    void readArrived();
    // Hands out what is queued from the event loop; `always` also when nothing shows queued.
    void scheduleDispatch(bool always);

    std::optional<std::string> displayName_;
    _XDisplay* display_ = nullptr;
    Window root_ = 0;
    bool lost_ = false;
    bool dispatching_ = false;
    bool dispatchScheduled_ = false;
    // Set when something may have read the socket since `peek` last did: events can then wait in XCB's
    // buffer, which a readable socket no longer shows.
    bool unread_ = true;
    // Events read but not handed out yet, oldest first. Xlib's queue is emptied into it before anyone looks
    // at it, so that `peek` shows each event once and in no time when nothing has come.
    std::deque<TakenEvent> taken_;
    std::uint64_t nextEventNumber_ = 1;
    std::uint64_t dispatchedEvent_ = 0;
    unsigned generation_ = 0;
    std::unordered_map<std::string, Atom> atoms_;
    std::vector<Capture> captures_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::vector<std::shared_ptr<EventListenerEntry>> eventListeners_;
    std::size_t nextConnectedId_ = 0;
    std::vector<std::pair<std::size_t, ConnectedListener>> connectedListeners_;
};

}  // namespace kovrel
