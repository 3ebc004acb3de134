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

void SyncCoordinator::push(Session& session, const Expected<EncodedBroadcast, EncodeError>& encoded,
                           const Message& message) {
    if (!encoded) return push(session, message);
    if (!session.deviceId()) return;
    session.send(*encoded);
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
    // Each message is encoded once for every phone; only the message ids differ.
    const Message state = Message::statePush(agentState(deck_.snapshot()));
    const auto encodedState = EncodedBroadcast::make(state);
    std::optional<Message> profile;
    std::optional<Expected<EncodedBroadcast, EncodeError>> encodedProfile;
    if (event == DeckStateEvent::profileChanged) {
        profile = Message::profileUpdate(ProfilePayload{deck_.profile()});
        encodedProfile = EncodedBroadcast::make(*profile);
    }
    EncodedApps encodedApps;
    // Sending can close a session and so reach forget(): walk over the ids taken now.
    std::vector<Uuid> sessionIds;
    sessionIds.reserve(peers_.size());
    for (const auto& [sessionId, peer] : peers_) sessionIds.push_back(sessionId);

    for (const Uuid& sessionId : sessionIds) {
        const auto found = peers_.find(sessionId);
        if (found == peers_.end()) continue;
        const std::shared_ptr<Session> session = found->second.session.lock();
        if (!session) continue;  // its entry stays until the listener removes it
        sendNewApps(sessionId, &encodedApps);
        if (profile) push(*session, *encodedProfile, *profile);
        push(*session, encodedState, state);
    }
}

void SyncCoordinator::forget(const Uuid& sessionId) { peers_.erase(sessionId); }

SyncCoordinator::AppsText SyncCoordinator::appsText(const std::set<std::string>& bundleIds) const {
    std::vector<AppInfo> entries = deck_.appInfos(bundleIds);
    std::set<std::string> carried;
    for (const AppInfo& entry : entries) carried.insert(entry.bundleId);
    Message message = Message::appsList(AppsList{std::move(entries)});
    auto encoded = EncodedBroadcast::make(message);
    return AppsText{std::move(carried), std::move(message), std::move(encoded)};
}

void SyncCoordinator::sendNewApps(const Uuid& sessionId, EncodedApps* encoded) {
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

    // Phones that lack the same applications in one broadcast get one list, looked up and encoded once.
    const AppsText* text = nullptr;
    std::optional<AppsText> alone;
    if (encoded != nullptr) {
        auto known = encoded->find(fresh);
        if (known == encoded->end()) known = encoded->emplace(fresh, appsText(fresh)).first;
        text = &known->second;
    } else {
        alone.emplace(appsText(fresh));
        text = &*alone;
    }
    // Applications that are not installed are not recorded, so they are tried again at the next sync.
    if (text->carried.empty()) return;
    sentApps_[deviceId].insert(text->carried.begin(), text->carried.end());
    push(*session, text->encoded, text->message);
}

}  // namespace kovrel
