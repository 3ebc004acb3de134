#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>

#include "Agent/Core/DeckStateProviding.h"
#include "Agent/Core/Session.h"
#include "platform/ObserverList.h"
#include "shared/EncodedBroadcast.h"
#include "shared/Envelope.h"
#include "shared/Uuid.h"

namespace kovrel {

// Keeps every authenticated phone in step with the deck. A session that binds itself to a device gets the
// application entries its device still lacks, the whole profile and the live state; afterwards every
// saved profile and every change of the running applications goes to all authenticated sessions.
//
// Application entries (with their icons) are sent to each device once per process: the coordinator
// remembers per device which bundle ids it has sent, and later "apps.list" messages carry only new ones.
// An entry counts as sent once it was handed to a session, whether or not it was delivered.
//
// Main thread only. The listener shares it, so it is built through create().
class SyncCoordinator {
public:
    // One attached session. The listener owns sessions; the coordinator only looks at them.
    struct Peer {
        std::weak_ptr<Session> session;
        // The device the session authenticated as, fixed when attached.
        Uuid deviceId;
    };

    // Registers an observer on `deck` that broadcasts each of its events while the coordinator lives.
    static std::shared_ptr<SyncCoordinator> create(DeckStateProviding& deck);

    SyncCoordinator(const SyncCoordinator&) = delete;
    SyncCoordinator& operator=(const SyncCoordinator&) = delete;

    // Called once per session, when it binds itself to a device. Sends, in this order: "apps.list" (only
    // when the device lacks entries), "profile.sync", "state.push". A session without a device id is
    // ignored.
    void attach(const std::shared_ptr<Session>& session);

    // Pushes to every live attached session: new entries, "profile.update" for a profile change, and
    // "state.push" with one snapshot read for the whole broadcast.
    void broadcast(DeckStateEvent event);

    // Removes a closed session's entry; the listener calls it when the session closes.
    void forget(const Uuid& sessionId);

    const std::unordered_map<Uuid, Peer>& peers() const { return peers_; }
    // Per device, the bundle ids whose entries it has been sent in this process. Only ever grows.
    const std::unordered_map<Uuid, std::set<std::string>>& sentApps() const { return sentApps_; }

private:
    explicit SyncCoordinator(DeckStateProviding& deck);

    // Texts of "apps.list" already encoded during one broadcast, by the entries they carry: phones that lack
    // the same applications get the same text.
    struct AppsText {
        std::set<std::string> carried;  // the bundle ids of the entries found
        Message message;
        Expected<EncodedBroadcast, EncodeError> encoded;
    };
    using EncodedApps = std::map<std::set<std::string>, AppsText>;

    AppsText appsText(const std::set<std::string>& bundleIds) const;
    void sendNewApps(const Uuid& sessionId, EncodedApps* encoded = nullptr);
    // Sends a message the agent starts (new id, no token), only while the session is still bound.
    static void push(Session& session, Message message);
    // The same for a message encoded once for many sessions; a message that cannot be encoded goes through
    // push(), which logs the failure for each session as it would have alone.
    static void push(Session& session, const Expected<EncodedBroadcast, EncodeError>& encoded,
                     const Message& message);

    DeckStateProviding& deck_;
    std::unordered_map<Uuid, Peer> peers_;
    std::unordered_map<Uuid, std::set<std::string>> sentApps_;
    Subscription deckChanges_;
};

}  // namespace kovrel
