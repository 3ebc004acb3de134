/*
 * Keeps a lazily refreshed picture of the window manager's client windows on the shared X
 * connection: which windows are listed, which process and desktop entry each belongs to, their
 * state, kind and title, their front-to-back order and the active one. Events only mark parts
 * stale (apply). Each public query first calls update, which reconnects if needed, attaches again
 * after a new opening, takes in queued events by peeking, rereads only what is stale and then
 * rebuilds the client vector. The stacking and active-window root properties are requested ahead
 * over XCB (ask), and their replies are collected only when a query needs them (take) or discarded
 * (drop). Pointers into clients_ handed out by the queries last only until a later call rebuilds
 * it.
 */
#include "platform/linux/X11ClientWindows.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <set>
#include <utility>

// Last: Xlib defines macros (None, Bool, Status) that clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <xcb/xcb.h>

namespace kovrel {

// Atom ids of the current opening, filled in by attach; None until then.
struct X11ClientWindows::Atoms {
    Atom supported = None;
    Atom clientList = None;
    Atom stacking = None;
    Atom activeWindow = None;
    Atom wmPid = None;
    Atom windowType = None;
    Atom windowTypeNormal = None;
    Atom wmState = None;
    Atom skipTaskbar = None;
    Atom hidden = None;
    // Every EWMH window type that readKind recognises; a type that is not here is passed over.
    std::vector<Atom> knownWindowTypes;
    // Properties the window's application is read from, and those its state, kind and title are read from.
    std::vector<Atom> identity;
    std::vector<Atom> state;
    std::vector<Atom> kind;
    std::vector<Atom> title;
};

X11ClientWindows::X11ClientWindows(std::shared_ptr<X11Connection> connection,
                                   ApplicationIdentityResolver& resolver, Scheduler& scheduler)
    : connection_(std::move(connection)),
      resolver_(resolver),
      scheduler_(scheduler),
      atoms_(std::make_unique<Atoms>()) {
    // The buffer is zero-filled and one byte longer than what gethostname may write, so the name
    // always ends in a NUL. On failure hostName_ stays empty, and then only clients without
    // WM_CLIENT_MACHINE count as local.
    char host[HOST_NAME_MAX + 1] = {};
    if (gethostname(host, sizeof host - 1) == 0) hostName_ = host;
    connection_->addEventListener(*this);
    connectedListener_ = connection_->onConnected([this] { attach(); });
    // When already connected no connect happens here, so attach runs directly; otherwise attach is
    // left to the onConnected listener registered above.
    if (connection_->connected()) {
        attach();
    } else {
        connection_->connect();
    }
}

X11ClientWindows::~X11ClientWindows() {
    // Outstanding root-property requests are discarded, so that their replies do not stay queued
    // on the connection.
    drop(stacking_);
    drop(active_);
    connection_->removeConnectedListener(connectedListener_);
    connection_->removeEventListener(*this);
}

void X11ClientWindows::attach() {
    // A display opened again may be another server: nothing learnt from the old one holds.
    forget();
    // Records which opening the atoms and requests belong to; update, ask and take compare it with
    // the connection's.
    generation_ = connection_->generation();
    const auto atom = [this](const char* name) { return connection_->atom(name); };
    atoms_->supported = atom("_NET_SUPPORTED");
    atoms_->clientList = atom("_NET_CLIENT_LIST");
    atoms_->stacking = atom("_NET_CLIENT_LIST_STACKING");
    atoms_->activeWindow = atom("_NET_ACTIVE_WINDOW");
    // ask and take send and check the two root properties by this atom and expected type.
    stacking_.atom = atoms_->stacking;
    stacking_.type = XA_WINDOW;
    active_.atom = atoms_->activeWindow;
    active_.type = XA_WINDOW;
    atoms_->wmPid = atom("_NET_WM_PID");
    atoms_->windowType = atom("_NET_WM_WINDOW_TYPE");
    atoms_->windowTypeNormal = atom("_NET_WM_WINDOW_TYPE_NORMAL");
    atoms_->wmState = atom("_NET_WM_STATE");
    atoms_->skipTaskbar = atom("_NET_WM_STATE_SKIP_TASKBAR");
    atoms_->hidden = atom("_NET_WM_STATE_HIDDEN");
    atoms_->knownWindowTypes.clear();
    for (const char* type :
         {"_NET_WM_WINDOW_TYPE_DESKTOP", "_NET_WM_WINDOW_TYPE_DOCK", "_NET_WM_WINDOW_TYPE_TOOLBAR",
          "_NET_WM_WINDOW_TYPE_MENU", "_NET_WM_WINDOW_TYPE_UTILITY", "_NET_WM_WINDOW_TYPE_SPLASH",
          "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", "_NET_WM_WINDOW_TYPE_POPUP_MENU",
          "_NET_WM_WINDOW_TYPE_TOOLTIP", "_NET_WM_WINDOW_TYPE_NOTIFICATION", "_NET_WM_WINDOW_TYPE_COMBO",
          "_NET_WM_WINDOW_TYPE_DND", "_NET_WM_WINDOW_TYPE_NORMAL"})
        atoms_->knownWindowTypes.push_back(atom(type));
    atoms_->identity = {XA_WM_CLASS, XA_WM_CLIENT_MACHINE, atoms_->wmPid, atom("_GTK_APPLICATION_ID"),
                        atom("_KDE_NET_WM_DESKTOP_FILE")};
    atoms_->state = {atoms_->wmState};
    atoms_->kind = {atoms_->windowType, XA_WM_TRANSIENT_FOR};
    atoms_->title = {atom("_NET_WM_NAME"), XA_WM_NAME};
    // Brings the root's PropertyNotify events for the supported list, client list, stacking order
    // and active window, which apply turns into stale flags.
    connection_->addEventMask(connection_->rootWindow(), PropertyChangeMask);
}

void X11ClientWindows::forget() {
    // Resets to a state with no display: every cache is emptied and every list is marked stale, so
    // the first update after a connect rereads everything.
    for (RootProperty* property : {&stacking_, &active_}) {
        drop(*property);
        property->value.clear();
        property->stale = true;
    }
    records_.clear();
    staleRecords_.clear();
    listed_.clear();
    clients_.clear();
    // revision_ advances here too, so anything holding the old revision sees a change.
    ++revision_;
    index_.clear();
    ordered_.clear();
    orderedStale_ = true;
    supported_.clear();
    listStale_ = supportedStale_ = true;
    managed_ = false;
    activated_.reset();
}

void X11ClientWindows::handleEvent(const XEvent& event) {
    // What a peek took in already is not taken in twice: it would make read again what has been read since.
    const std::uint64_t number = connection_->dispatchedEvent();
    // An event numbered 0 is applied as it comes; a numbered one only when it lies past
    // seenEvent_. E.g. after a peek took in events up to 7, dispatching 5 to 7 changes nothing and
    // 8 is applied.
    if (number == 0 || number > seenEvent_) apply(event);
    seenEvent_ = std::max(seenEvent_, number);
    // Properties that the event made stale are asked for at once, so their answers are already on
    // the way when a query wants them.
    askAhead();
}

void X11ClientWindows::noteActivation(WindowId window) {
    activated_ = window;
    // A second note before the loop turns only replaces the window: one clearing task is already
    // posted.
    if (std::exchange(activatedClearing_, true)) return;
    // Forgotten once the event loop turns: posted work runs only after the current call has returned to it.
    scheduler_.post(lifetime_.guard([this] {
        activated_.reset();
        activatedClearing_ = false;
    }));
}

void X11ClientWindows::markStale(WindowId window) {
    // Duplicates are allowed; update sorts the list and removes repeats before rereading.
    staleRecords_.push_back(window);
}

void X11ClientWindows::apply(const XEvent& event) {
    // Only marks things stale and reads nothing, so that it stays cheap inside dispatch and peeks.
    if (event.type == PropertyNotify) {
        const auto atom = event.xproperty.atom;
        if (event.xproperty.window == connection_->rootWindow()) {
            // A new supported list can change whether the client list and stacking order are
            // announced, so both are read again.
            if (atom == atoms_->supported) supportedStale_ = listStale_ = stacking_.stale = true;
            if (atom == atoms_->clientList) listStale_ = true;
            if (atom == atoms_->stacking) stacking_.stale = true;
            if (atom == atoms_->activeWindow) active_.stale = true;
            return;
        }
        const auto record = records_.find(event.xproperty.window);
        if (record == records_.end()) return;
        const auto in = [&](const std::vector<Atom>& atoms) {
            return std::find(atoms.begin(), atoms.end(), atom) != atoms.end();
        };
        bool stale = false;
        if (in(atoms_->identity)) stale = record->second.identityStale = true;
        if (in(atoms_->state)) stale = record->second.stateStale = true;
        if (in(atoms_->kind)) stale = record->second.kindStale = true;
        // A title change sets only titleStale without queuing the window: title() reads it on
        // demand and rebuild does not use it.
        if (in(atoms_->title)) record->second.titleStale = true;
        if (stale) markStale(record->first);
        return;
    }
    if (event.type == DestroyNotify) {
        const auto record = records_.find(event.xdestroywindow.window);
        // Applied twice (taken in, then dispatched) it finds the same record gone, or a later window of the
        // same id that the older serial does not touch.
        if (record == records_.end() || event.xany.serial < record->second.since) return;
        records_.erase(record);
        // Marked so that the next update rereads the list and the order without this window.
        listStale_ = stacking_.stale = true;
    }
}

void X11ClientWindows::update() {
    // A display that cannot be reached drops every cache, so queries answer as if there were no
    // clients.
    if (!connection_->connect()) {
        forget();
        return;
    }
    // An opening made since the last attach needs its atoms interned again and the root mask set
    // again.
    if (generation_ != connection_->generation()) attach();
    // What has arrived, without waiting; the events stay queued for the other listeners.
    if (!connection_->peek(seenEvent_, [this](const XEvent& event) { apply(event); })) {
        forget();
        return;
    }
    // An entry installed, changed or removed may claim windows otherwise than before.
    if (const auto revision = resolver_.catalogueRevision(); revision != catalogueRevision_) {
        // On the first reading there is no earlier revision to compare with, so no record is read
        // again.
        if (catalogueRevision_) {
            for (auto& [window, record] : records_) {
                record.identityStale = true;
                markStale(window);
            }
        }
        catalogueRevision_ = revision;
    }

    bool changed = false;
    // Read before the client list: readClientList decides managed_ from it.
    if (supportedStale_) readSupported();
    if (listStale_) {
        readClientList();
        changed = true;
    }
    if (!staleRecords_.empty()) {
        // Taken out first and then sorted and made unique, so a window marked several times is
        // read once.
        auto stale = std::exchange(staleRecords_, {});
        std::ranges::sort(stale);
        stale.erase(std::unique(stale.begin(), stale.end()), stale.end());
        for (const WindowId window : stale) {
            const auto found = records_.find(window);
            // Windows erased since they were marked, destroyed or gone from the list, are skipped.
            if (found == records_.end()) continue;
            Record& record = found->second;
            if (record.identityStale) readIdentity(record);
            if (record.stateStale) readState(record);
            if (record.kindStale) readKind(record);
            changed = true;
        }
    }
    // A read above that lost the connection leaves partial data, so everything is dropped instead
    // of rebuilt.
    if (!connection_->connected()) {
        forget();
        return;
    }
    if (changed) rebuild();
    askAhead();
}

void X11ClientWindows::rebuild() {
    clients_.clear();
    index_.clear();
    orderedStale_ = true;
    // revision_ advances on every rebuild, whether or not any client differs.
    ++revision_;
    // A dialog or helper window may not say which application it belongs to; its process's first window
    // that does speaks for it.
    std::map<std::string, const DesktopEntry*> byProcess;
    for (const WindowId window : listed_) {
        const auto record = records_.find(window);
        if (record == records_.end()) continue;
        // Only local processes are grouped, and try_emplace keeps the first window in list order.
        // E.g. pid 42 with window A (entry E) and dialog B (no entry): B is given E.
        if (record->second.entry && record->second.client.localPid != 0)
            byProcess.try_emplace(record->second.client.processKey, &*record->second.entry);
    }
    for (const WindowId window : listed_) {
        const auto record = records_.find(window);
        if (record == records_.end()) continue;
        Client client = record->second.client;
        const DesktopEntry* entry = record->second.entry ? &*record->second.entry : nullptr;
        if (entry == nullptr) {
            if (const auto process = byProcess.find(client.processKey); process != byProcess.end())
                entry = process->second;
        }
        // Set from the entry on every rebuild, so a window whose entry went away loses both.
        client.bundleId.reset();
        client.location.clear();
        if (entry != nullptr) {
            client.bundleId = entry->id;
            client.location = entry->path.string();
        }
        index_.emplace(window, clients_.size());
        clients_.push_back(std::move(client));
    }
}

void X11ClientWindows::readSupported() {
    supportedStale_ = false;
    auto supported = connection_->readLongs(connection_->rootWindow(), atoms_->supported, XA_ATOM);
    // A failed or missing read leaves an empty list, which makes supports() false for every atom
    // and managed_ false.
    supported_ = supported ? std::move(supported).value() : std::vector<unsigned long>{};
}

void X11ClientWindows::readClientList() {
    listStale_ = false;
    const auto root = connection_->rootWindow();
    managed_ = std::ranges::count(supported_, atoms_->clientList) > 0;
    listed_.clear();
    // The serial of the next request, taken before the list is read: a DestroyNotify with an older
    // serial belongs to an earlier window of the same id (see apply).
    const unsigned long since = NextRequest(connection_->display());
    // Read even where the manager does not announce it: whoever keeps the list knows the clients.
    auto windows = connection_->readLongs(root, atoms_->clientList, XA_WINDOW);
    // A failed read leaves the list empty, and then every record is erased below.
    if (windows) listed_ = std::move(windows).value();
    const std::set<WindowId> now(listed_.begin(), listed_.end());
    // A window that left the list is forgotten: should it come back, it is a new one.
    std::erase_if(records_, [&](const auto& record) { return now.count(record.first) == 0; });
    for (const WindowId window : listed_) {
        if (records_.count(window) == 0) {
            // Its changes and its end are heard from now on; a window already gone is not a client.
            if (connection_->addEventMask(window, PropertyChangeMask | StructureNotifyMask)) continue;
            Record fresh;
            markStale(window);
            fresh.since = since;
            fresh.client.window = window;
            // The high 32 bits come from a counter of this object and the low 32 bits from the
            // window id, so an id the server reuses gets another handle and find() rejects the old
            // one. E.g. counter 3 and window 0x01a00007 give 0x301a00007.
            fresh.client.handle = (nextSerial_++ << 32) | static_cast<WindowHandle>(window);
            records_.emplace(window, std::move(fresh));
        }
    }
}

void X11ClientWindows::readIdentity(Record& record) {
    record.identityStale = false;
    Client& client = record.client;
    const WindowId window = client.window;
    const auto pids = connection_->readLongs(window, atoms_->wmPid, XA_CARDINAL);
    // Only the first _NET_WM_PID value counts; a missing or empty property gives 0.
    const long pid = pids && !pids.value().empty() ? static_cast<long>(pids.value().front()) : 0;
    // A process id means something here only when the window's client runs on this machine.
    const auto machine = connection_->readText(window, XA_WM_CLIENT_MACHINE);
    const std::string host = machine && machine.value() ? *machine.value() : std::string();
    client.localPid = 0;
    // E.g. pid 1234 with WM_CLIENT_MACHINE equal to this host, or absent, gives localPid 1234 and
    // key "pid:1234". The same pid from host "b" gives "remote:b:1234". No pid gives "window:"
    // plus the id, which groups with nothing. A pid above INT_MAX is kept as remote.
    if (pid > 0 && pid <= INT_MAX && (host.empty() || host == hostName_)) {
        client.localPid = static_cast<int>(pid);
        client.processKey = "pid:" + std::to_string(pid);
    } else if (pid > 0) {
        client.processKey = "remote:" + host + ":" + std::to_string(pid);
    } else {
        client.processKey = "window:" + std::to_string(window);
    }
    // Marks windows of this very process.
    client.own = client.localPid != 0 && client.localPid == static_cast<int>(getpid());
    record.entry = resolver_.resolve(ApplicationIdentityResolver::describeWindow(*connection_, window, client.localPid));
}

void X11ClientWindows::readState(Record& record) {
    record.stateStale = false;
    Client& client = record.client;
    auto values = connection_->readLongs(client.window, atoms_->wmState, XA_ATOM);
    const auto state = values ? std::move(values).value() : std::vector<unsigned long>{};
    const auto has = [&](Atom atom) { return std::find(state.begin(), state.end(), atom) != state.end(); };
    client.minimized = has(atoms_->hidden);
    record.skipTaskbar = has(atoms_->skipTaskbar);
    // regular depends on standard (set by readKind) and skipTaskbar (set here), so each reader
    // recomputes it from the other's last value.
    client.regular = client.standard && !record.skipTaskbar;
}

void X11ClientWindows::readKind(Record& record) {
    record.kindStale = false;
    Client& client = record.client;
    auto types = connection_->readLongs(client.window, atoms_->windowType, XA_ATOM);
    client.types = types ? std::move(types).value() : std::vector<unsigned long>{};
    Window transientFor = None;
    Status found = 0;
    connection_->sync(
        [&](Display* display) { found = XGetTransientForHint(display, client.window, &transientFor); });
    // A hint naming no window (None) does not make the window transient.
    client.transient = found != 0 && transientFor != None;
    // The first type this side knows is the one that counts; a window without a type is an ordinary one
    // unless it is kept for another window, which makes it a dialog.
    std::optional<bool> normal;
    for (const auto type : client.types) {
        const auto& known = atoms_->knownWindowTypes;
        if (std::find(known.begin(), known.end(), type) != known.end()) {
            normal = type == atoms_->windowTypeNormal;
            break;
        }
    }
    // E.g. types [UTILITY, NORMAL] give not standard, because UTILITY is known and first. Only
    // unknown types, with WM_TRANSIENT_FOR set, also give not standard.
    client.standard = normal.value_or(!client.transient);
    client.regular = client.standard && !record.skipTaskbar;
}

void X11ClientWindows::drop(RootProperty& property) {
    // An answer on a display since closed went with it.
    if (property.request && connection_->connected() &&
        property.requestGeneration == connection_->generation())
        xcb_discard_reply(XGetXCBConnection(connection_->display()), *property.request);
    // Forgotten either way, so a later take finds nothing to wait for.
    property.request.reset();
}

void X11ClientWindows::askAhead() {
    bool asked = false;
    // The stacking order is asked for only when the manager announces it; the active window always
    // is.
    if (std::ranges::count(supported_, atoms_->stacking) != 0) asked = ask(stacking_);
    // ask comes first in the expression, so it runs even when the stacking order was already asked
    // for.
    asked = ask(active_) || asked;
    // Both go out in one write; unsent, they would wait for whatever writes next.
    if (asked) xcb_flush(XGetXCBConnection(connection_->display()));
}

bool X11ClientWindows::ask(RootProperty& property) {
    // Only a stale property is asked for again, and only on the opening its atom was interned for.
    if (!property.stale || !connection_->connected() || generation_ != connection_->generation())
        return false;
    drop(property);
    xcb_connection_t* xcb = XGetXCBConnection(connection_->display());
    // Written by the caller's flush, or by the wait for the answer.
    const xcb_get_property_cookie_t cookie = xcb_get_property(
        xcb, 0, static_cast<xcb_window_t>(connection_->rootWindow()), static_cast<xcb_atom_t>(property.atom),
        static_cast<xcb_atom_t>(property.type), 0, static_cast<std::uint32_t>(X11Connection::maxListItems));
    property.request = cookie.sequence;
    property.requestGeneration = connection_->generation();
    // Cleared now: a PropertyNotify that arrives later sets it again, and take then asks once
    // more.
    property.stale = false;
    return true;
}

void X11ClientWindows::take(RootProperty& property) {
    // A change heard after the request was made asks again.
    if (property.stale) ask(property);
    if (!property.request || !connection_->connected() ||
        property.requestGeneration != connection_->generation())
        return;
    xcb_connection_t* xcb = XGetXCBConnection(connection_->display());
    xcb_generic_error_t* error = nullptr;
    // Waits for this one reply; other replies stay queued.
    xcb_get_property_reply_t* reply = xcb_get_property_reply(xcb, {*property.request}, &error);
    property.request.reset();
    connection_->afterXcbReplies();
    property.value.clear();
    // A reply of another type or format, an error, or no property leave the value empty. The value
    // length is in bytes, four for each 32-bit item.
    if (reply != nullptr && reply->type == property.type && reply->format == 32) {
        const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        const int count = xcb_get_property_value_length(reply) / 4;
        property.value.assign(values, values + count);
    }
    // XCB hands out both reply and error as malloc'd memory; free on a null pointer does nothing.
    std::free(reply);
    std::free(error);
}

bool X11ClientWindows::managed() {
    update();
    return managed_;
}

const std::vector<X11ClientWindows::Client>& X11ClientWindows::clients() {
    update();
    return clients_;
}

const std::vector<const X11ClientWindows::Client*>& X11ClientWindows::frontToBack() {
    update();
    // Without an announced stacking list the order falls back to the client list's order; the
    // order is rebuilt only when a stacking order was discarded.
    if (std::ranges::count(supported_, atoms_->stacking) == 0) {
        if (!stacking_.value.empty()) orderedStale_ = true;
        drop(stacking_);
        stacking_.value.clear();
    } else if (stacking_.stale || stacking_.request) {
        take(stacking_);
        orderedStale_ = true;
    }
    if (!orderedStale_) return ordered_;
    orderedStale_ = false;

    std::map<WindowId, const Client*> byId;
    for (const Client& client : clients_) byId.emplace(client.window, &client);
    // The stacking order names every client once; the list's order fills in what it lags behind on.
    ordered_.clear();
    ordered_.reserve(clients_.size());
    // _NET_CLIENT_LIST_STACKING runs bottom to top, so it is walked backwards. E.g. stacking [A,
    // B, C] with list [A, B, C, D] gives C, B, A, D.
    for (auto window = stacking_.value.rbegin(); window != stacking_.value.rend(); ++window) {
        if (auto found = byId.find(*window); found != byId.end()) {
            ordered_.push_back(found->second);
            // Erased so that a window named twice is placed once, and so that the pass below adds
            // only the windows still left.
            byId.erase(found);
        }
    }
    for (const Client& client : clients_) {
        if (byId.count(client.window) != 0) ordered_.push_back(&client);
    }
    return ordered_;
}

const X11ClientWindows::Client* X11ClientWindows::findWindow(WindowId window) {
    update();
    const auto found = index_.find(window);
    // index_ holds only the clients of the last rebuild, as positions in clients_.
    return found == index_.end() ? nullptr : &clients_[found->second];
}

const X11ClientWindows::Client* X11ClientWindows::find(WindowHandle handle) {
    const Client* client = findWindow(windowOf(handle));
    // The window must still be the one the handle was made for.
    return client != nullptr && client->handle == handle ? client : nullptr;
}

const X11ClientWindows::Client* X11ClientWindows::active() {
    update();
    if (active_.stale || active_.request) take(active_);
    // An empty or failed read, or None, means no active window; an active window that the client
    // list does not name also gives null.
    if (active_.value.empty() || active_.value.front() == None) return nullptr;
    const auto found = index_.find(active_.value.front());
    return found == index_.end() ? nullptr : &clients_[found->second];
}

bool X11ClientWindows::supports(unsigned long atom) {
    update();
    return connection_->connected() && std::ranges::count(supported_, atom) > 0;
}

const std::optional<std::string>* X11ClientWindows::title(WindowId window) {
    update();
    const auto record = records_.find(window);
    // Null for a window that is not a listed client, as well as when the read below fails.
    if (record == records_.end() || index_.count(window) == 0) return nullptr;
    if (record->second.titleStale) {
        // Either may change while the other is read: whatever changes after this reading makes it stale again.
        record->second.titleStale = false;
        std::optional<std::string> title;
        // _NET_WM_NAME is tried before WM_NAME and the first one present wins; with neither
        // present, an empty optional is stored.
        for (const Atom property : atoms_->title) {
            auto text = connection_->readText(window, property);
            // A failed read, as opposed to an absent property, returns null and leaves the title
            // stale, so the next call tries again.
            if (!text) {
                record->second.titleStale = true;
                return nullptr;
            }
            if (text.value()) {
                title = std::move(text).value();
                break;
            }
        }
        record->second.title = std::move(title);
    }
    return &record->second.title;
}

}  // namespace kovrel
