#include "Agent/Core/SyncCoordinator.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

namespace kovrel {

namespace {

AgentState agentState(const RunningAppsSnapshot& snapshot) {
    AgentState state;
    state.frontmostBundleId = snapshot.frontmostBundleId;
    state.runningBundleIds = snapshot.runningBundleIds;
    state.secureInput = snapshot.secureInput;
    // Dynamic buttons are part of the protocol but this agent offers none.
    state.dynamicButtons = {};
    return state;
}

}  // namespace

std::shared_ptr<SyncCoordinator> SyncCoordinator::create(DeckStateProviding& deck) {
    return std::shared_ptr<SyncCoordinator>(new SyncCoordinator(deck));
}

SyncCoordinator::SyncCoordinator(DeckStateProviding& deck)
    : deck_(deck), deckChanges_(deck.observe([this](DeckStateEvent event) { broadcast(event); })) {}

void SyncCoordinator::push(Session& session, Message message) {
    if (!session.deviceId()) return;
    session.send(Envelope{Uuid::random(), std::nullopt, std::move(message)});
}

void SyncCoordinator::attach(const std::shared_ptr<Session>& session) {
    if (!session || !session->deviceId()) return;
    peers_[session->id()] = Peer{session, *session->deviceId()};
    sendNewApps(session->id());
    // Each push re-checks the device id: sending may run code that unbinds the session.
    push(*session, Message::profileSync(ProfilePayload{deck_.profile()}));
    push(*session, Message::statePush(agentState(deck_.snapshot())));
}

void SyncCoordinator::broadcast(DeckStateEvent event) {
    const AgentState state = agentState(deck_.snapshot());
    std::optional<Profile> profile;
    if (event == DeckStateEvent::profileChanged) profile = deck_.profile();
    // Sending can close a session and so reach forget(): walk over the ids taken now.
    std::vector<Uuid> sessionIds;
    sessionIds.reserve(peers_.size());
    for (const auto& [sessionId, peer] : peers_) sessionIds.push_back(sessionId);

    for (const Uuid& sessionId : sessionIds) {
        const auto found = peers_.find(sessionId);
        if (found == peers_.end()) continue;
        const std::shared_ptr<Session> session = found->second.session.lock();
        if (!session) continue;  // its entry stays until the listener removes it
        sendNewApps(sessionId);
        if (profile) push(*session, Message::profileUpdate(ProfilePayload{*profile}));
        push(*session, Message::statePush(state));
    }
}

void SyncCoordinator::forget(const Uuid& sessionId) { peers_.erase(sessionId); }

void SyncCoordinator::sendNewApps(const Uuid& sessionId) {
    const auto found = peers_.find(sessionId);
    if (found == peers_.end()) return;
    const std::shared_ptr<Session> session = found->second.session.lock();
    if (!session) return;
    const Uuid deviceId = found->second.deviceId;

    const std::set<std::string> referenced = deck_.referencedBundleIds();
    std::set<std::string> fresh;
    const auto sent = sentApps_.find(deviceId);
    if (sent == sentApps_.end()) {
        fresh = referenced;
    } else {
        std::set_difference(referenced.begin(), referenced.end(), sent->second.begin(), sent->second.end(),
                            std::inserter(fresh, fresh.end()));
    }
    if (fresh.empty()) return;

    std::vector<AppInfo> entries = deck_.appInfos(fresh);
    // Applications that are not installed are not recorded, so they are tried again at the next sync.
    if (entries.empty()) return;
    std::set<std::string>& record = sentApps_[deviceId];
    for (const AppInfo& entry : entries) record.insert(entry.bundleId);
    push(*session, Message::appsList(AppsList{std::move(entries)}));
}

}  // namespace kovrel
