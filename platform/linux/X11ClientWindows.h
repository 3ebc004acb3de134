#pragma once

// The client windows of an X11 desktop and the application each one belongs to, kept for the whole
// process and shared by the workspace, the running applications and window control, so that they never
// disagree about which application a window belongs to and none of them asks the server or the process
// table again for what has not changed.
//
// An application on this desktop is the set of windows the identity resolver gives to its desktop entry,
// whichever process shows them and whether or not they name one. A running copy is the windows of one
// local process; a window without a (local) process is a copy on its own.
//
// What is cached stays true through the events it depends on: the window manager's root properties
// (_NET_SUPPORTED, _NET_CLIENT_LIST, _NET_CLIENT_LIST_STACKING, _NET_ACTIVE_WINDOW), each client window's own
// properties (class, application id, process, state, type, title) and its destruction. Every query first
// takes in the events that have arrived, without handing them out to other listeners (they still get them
// later) and without a round trip: what the server did before a caller could learn of it has been sent by
// then, and a round trip per query was most of the cost of listing many windows.
//
// The server reuses the ids of destroyed windows. A window is therefore handed out under a handle that
// joins its id with a serial number given when the window was first seen: a handle is never valid for a
// later window of the same id.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Lifetime.h"
#include "platform/Scheduler.h"
#include "platform/WindowSystem.h"
#include "platform/linux/ApplicationIdentityResolver.h"
#include "platform/linux/X11Connection.h"

namespace kovrel {

class X11ClientWindows : private X11EventListening {
public:
    using WindowId = unsigned long;

    struct Client {
        WindowId window = 0;
        // Unique over the life of the process; see above.
        WindowHandle handle = 0;
        // Windows with the same key are one running copy.
        std::string processKey;
        // The process of this machine that shows the window; 0 when none is known.
        int localPid = 0;
        // A window of this very process.
        bool own = false;
        // The desktop entry the window belongs to: the one it names, else that of its process's first
        // window that names one; none when no entry claims it.
        std::optional<std::string> bundleId;
        // The file of that entry; empty where entries are not files.
        std::string location;
        // An ordinary window: of type normal (or untyped and not kept for another window), on the task bar.
        bool regular = false;
        // Of an ordinary type, whatever its task bar state: what window control lists.
        bool standard = false;
        bool minimized = false;
        // Its _NET_WM_WINDOW_TYPE, in the order given.
        std::vector<unsigned long> types;
        // Kept for another window (WM_TRANSIENT_FOR names one).
        bool transient = false;
    };

    // Opens the connection when it is not open yet. The resolver and the scheduler must outlive this object.
    X11ClientWindows(std::shared_ptr<X11Connection> connection, ApplicationIdentityResolver& resolver,
                     Scheduler& scheduler);
    ~X11ClientWindows() override;
    X11ClientWindows(const X11ClientWindows&) = delete;
    X11ClientWindows& operator=(const X11ClientWindows&) = delete;

    const std::shared_ptr<X11Connection>& connection() const { return connection_; }
    // This machine's name, as windows of local clients give it in WM_CLIENT_MACHINE.
    const std::string& hostName() const { return hostName_; }

    // Whether the window manager announces a client list (_NET_SUPPORTED); false without a reachable
    // display.
    bool managed();
    // The client windows in the order of _NET_CLIENT_LIST (oldest first); empty without a display or a
    // client list. Valid until the next call of any member.
    const std::vector<Client>& clients();
    // Changes whenever the clients do, as the latest query found them: what was made of them before may be
    // kept until then.
    std::uint64_t revision() const { return revision_; }
    // The same windows front to back, where the manager publishes a stacking order, else as listed. Valid
    // until the next call of any member.
    const std::vector<const Client*>& frontToBack();
    // The window with this handle while it is a client; null when it is gone or never was one.
    const Client* find(WindowHandle handle);
    // The client window with this id now; null when it is none.
    const Client* findWindow(WindowId window);
    // The client window the manager names active; null when none is.
    const Client* active();
    // Whether the manager names the atom on _NET_SUPPORTED; false without a display.
    bool supports(unsigned long atom);
    // The client window's title (_NET_WM_NAME, else WM_NAME), read when first asked for and again only after
    // either changed; holds none when the window has neither. Null when the window is no client, or could
    // not be read (it went away meanwhile). Valid until the next call of any member.
    const std::optional<std::string>* title(WindowId window);

    // Activation requests sent for a window in this turn of the event loop: the manager acts on the first,
    // and a second one for the same window before the loop turns asks for nothing new.
    bool activationAsked(WindowId window) const { return activated_ == window; }
    void noteActivation(WindowId window);

    // The handle's window id.
    static WindowId windowOf(WindowHandle handle) { return static_cast<WindowId>(handle & 0xffffffffU); }

private:
    struct Record {
        Client client;
        // The request serial from which on the server had the window: a destruction reported with an older
        // serial is that of an earlier window of the same id.
        unsigned long since = 0;
        // The entry the window itself names, as the resolver found it.
        std::optional<DesktopEntry> entry;
        bool identityStale = true;
        bool stateStale = true;
        bool kindStale = true;
        bool titleStale = true;
        bool skipTaskbar = false;
        std::optional<std::string> title;
    };
    struct Atoms;
    // A property of the root window that the manager rewrites on every change of focus. It is asked for as
    // soon as its change is heard, without waiting for the answer, which is collected when needed: by then
    // it has usually come, where a round trip made only then would wait behind the manager's own work on
    // that change and the events it sends every client.
    struct RootProperty {
        unsigned long atom = 0;
        unsigned long type = 0;
        bool stale = true;
        // The request under way, and the opening of the display it was made on.
        std::optional<unsigned> request;
        unsigned requestGeneration = 0;
        std::vector<std::uint32_t> value;
    };

    void attach();
    void forget();
    // Takes in what the server has sent so far, then reads again what it made stale.
    void update();
    void apply(const _XEvent& event);
    void readClientList();
    void readIdentity(Record& record);
    void readState(Record& record);
    void readKind(Record& record);
    void readSupported();
    void markStale(WindowId window);
    // Asks for the root properties that changed, without waiting for the answers.
    void askAhead();
    // Whether a request was made; it is not flushed.
    bool ask(RootProperty& property);
    // The property's value: the answer asked for, or read now when none was asked for since it changed.
    void take(RootProperty& property);
    void drop(RootProperty& property);
    void rebuild();
    void handleEvent(const _XEvent& event) override;

    std::shared_ptr<X11Connection> connection_;
    ApplicationIdentityResolver& resolver_;
    Scheduler& scheduler_;
    std::string hostName_;
    std::unique_ptr<Atoms> atoms_;
    std::size_t connectedListener_ = 0;
    unsigned generation_ = 0;
    bool listStale_ = true;
    bool supportedStale_ = true;
    bool managed_ = false;
    std::vector<unsigned long> supported_;
    RootProperty stacking_;
    RootProperty active_;
    // Records with something to read again.
    std::vector<WindowId> staleRecords_;
    // The number of the last event taken in, by peeking or from the listeners' dispatch.
    std::uint64_t seenEvent_ = 0;
    std::uint64_t nextSerial_ = 1;
    // The catalogue's revision the windows' entries were resolved against.
    std::optional<std::uint64_t> catalogueRevision_;
    std::map<WindowId, Record> records_;
    // _NET_CLIENT_LIST as last read; the clients are those of its windows that have a record.
    std::vector<WindowId> listed_;
    std::vector<Client> clients_;
    std::map<WindowId, std::size_t> index_;
    // frontToBack's answer, until the clients or their stacking change.
    std::vector<const Client*> ordered_;
    bool orderedStale_ = true;
    std::uint64_t revision_ = 0;
    std::optional<WindowId> activated_;
    bool activatedClearing_ = false;
    Lifetime lifetime_;
};

}  // namespace kovrel
