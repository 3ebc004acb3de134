#pragma once

// Constants that agent and phone must agree on. The durations are whole seconds on the monotonic clock.

#include <chrono>
#include <string_view>

namespace kovrel::KovrelProtocol {

// The DNS-SD service type under which the agent advertises its WebSocket server.
inline constexpr std::string_view serviceType = "_kovrel._tcp";

// How often the phone sends its keep-alive ping; the agent reads it nowhere.
inline constexpr std::chrono::seconds pingInterval{2};

// A session silent for longer than this is closed; one silent for exactly this long survives.
inline constexpr std::chrono::seconds livenessTimeout{6};

// A pairing window (code and invitation) counts as expired from this long after it opened.
inline constexpr std::chrono::seconds pairingWindowLifetime{300};

}  // namespace kovrel::KovrelProtocol
