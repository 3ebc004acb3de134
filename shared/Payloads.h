#pragma once

// The records that messages carry as their "payload". Each writes itself as one JSON object (an absent
// optional field writes no member) and reads itself field by field in declaration order; the first failing
// field fails the whole record. Members that are not fields are ignored.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shared/ErrorCode.h"
#include "shared/Expected.h"
#include "shared/JsonRead.h"
#include "shared/Profile.h"
#include "shared/Uuid.h"

namespace kovrel {

class JsonWriter;

struct PairRequest {
    std::string deviceName;
    std::string publicKey;  // the phone's X25519 public key in base64
    std::optional<Uuid> previousDeviceId = std::nullopt;
    std::optional<std::string> previousToken = std::nullopt;

    Json toJson() const;
    void write(JsonWriter& out) const;
    static Expected<PairRequest> fromJson(const Json& value);
    static Expected<PairRequest> fromJson(JsonView value);
    friend bool operator==(const PairRequest&, const PairRequest&) = default;
};

struct PairOK {
    Uuid deviceId;
    Uuid agentId;
    std::string agentName;
    std::string publicKey;  // unpadded base64url, 43 characters

    Json toJson() const;
    void write(JsonWriter& out) const;
    static Expected<PairOK> fromJson(const Json& value);
    static Expected<PairOK> fromJson(JsonView value);
    friend bool operator==(const PairOK&, const PairOK&) = default;
};

// Carried by "action.run", "action.down" and "action.up".
struct ActionRun {
    Uuid buttonId;

    Json toJson() const;
    void write(JsonWriter& out) const;
    static Expected<ActionRun> fromJson(const Json& value);
    static Expected<ActionRun> fromJson(JsonView value);
    friend bool operator==(const ActionRun&, const ActionRun&) = default;
};

struct ErrorPayload {
    ErrorCode code;
    std::optional<std::string> detail = std::nullopt;

    Json toJson() const;
    void write(JsonWriter& out) const;
    static Expected<ErrorPayload> fromJson(const Json& value);
    static Expected<ErrorPayload> fromJson(JsonView value);
    friend bool operator==(const ErrorPayload&, const ErrorPayload&) = default;
};

// Carried by "profile.sync" and "profile.update".
struct ProfilePayload {
    Profile profile;

    Json toJson() const;
    void write(JsonWriter& out) const;
    static Expected<ProfilePayload> fromJson(const Json& value);
    static Expected<ProfilePayload> fromJson(JsonView value);
    friend bool operator==(const ProfilePayload&, const ProfilePayload&) = default;
};

// One application entry; lists of them are keyed by bundleId.
struct AppInfo {
    std::string bundleId;
    std::string name;
    std::optional<std::vector<std::uint8_t>> icon =
        std::nullopt;  // PNG bytes; standard padded base64 on the wire

    Json toJson() const;
    void write(JsonWriter& out) const;
    static Expected<AppInfo> fromJson(const Json& value);
    static Expected<AppInfo> fromJson(JsonView value);
    friend bool operator==(const AppInfo&, const AppInfo&) = default;
};

struct AppsList {
    std::vector<AppInfo> apps;

    Json toJson() const;
    void write(JsonWriter& out) const;
    static Expected<AppsList> fromJson(const Json& value);
    static Expected<AppsList> fromJson(JsonView value);
    friend bool operator==(const AppsList&, const AppsList&) = default;
};

struct ControlGet {
    Uuid buttonId;

    Json toJson() const;
    void write(JsonWriter& out) const;
    static Expected<ControlGet> fromJson(const Json& value);
    static Expected<ControlGet> fromJson(JsonView value);
    friend bool operator==(const ControlGet&, const ControlGet&) = default;
};

struct ControlSet {
    Uuid buttonId;
    double level = 0;  // a fraction from 0 to 1; not range-checked here

    Json toJson() const;
    void write(JsonWriter& out) const;
    static Expected<ControlSet> fromJson(const Json& value);
    static Expected<ControlSet> fromJson(JsonView value);
    friend bool operator==(const ControlSet&, const ControlSet&) = default;
};

struct ControlValue {
    Uuid buttonId;
    double level = 0;
    std::optional<bool> isMuted = std::nullopt;  // only for a volume button whose output has a mute control

    Json toJson() const;
    void write(JsonWriter& out) const;
    static Expected<ControlValue> fromJson(const Json& value);
    static Expected<ControlValue> fromJson(JsonView value);
    friend bool operator==(const ControlValue&, const ControlValue&) = default;
};

// Carried by "state.push".
struct AgentState {
    std::optional<std::string> frontmostBundleId = std::nullopt;
    std::vector<std::string> runningBundleIds;
    std::vector<DeckButton> dynamicButtons;  // always written; missing or null reads as empty
    bool secureInput = false;

    Json toJson() const;
    void write(JsonWriter& out) const;
    static Expected<AgentState> fromJson(const Json& value);
    static Expected<AgentState> fromJson(JsonView value);
    friend bool operator==(const AgentState&, const AgentState&) = default;
};

// Carried by "windows.list".
struct WindowsListRequest {
    Uuid buttonId;

    Json toJson() const;
    void write(JsonWriter& out) const;
    static Expected<WindowsListRequest> fromJson(const Json& value);
    static Expected<WindowsListRequest> fromJson(JsonView value);
    friend bool operator==(const WindowsListRequest&, const WindowsListRequest&) = default;
};

// One window; lists of them are keyed by ref.
struct WindowInfo {
    Uuid ref;
    std::string title;  // empty when the window has none
    bool isMinimized = false;
    bool isMain = false;

    Json toJson() const;
    void write(JsonWriter& out) const;
    static Expected<WindowInfo> fromJson(const Json& value);
    static Expected<WindowInfo> fromJson(JsonView value);
    friend bool operator==(const WindowInfo&, const WindowInfo&) = default;
};

// Carried by "windows".
struct WindowsList {
    std::string bundleId;
    std::vector<WindowInfo> windows;

    Json toJson() const;
    void write(JsonWriter& out) const;
    static Expected<WindowsList> fromJson(const Json& value);
    static Expected<WindowsList> fromJson(JsonView value);
    friend bool operator==(const WindowsList&, const WindowsList&) = default;
};

// Carried by "windows.focus".
struct WindowFocusRequest {
    Uuid windowRef;
    std::optional<Uuid> buttonId = std::nullopt;

    Json toJson() const;
    void write(JsonWriter& out) const;
    static Expected<WindowFocusRequest> fromJson(const Json& value);
    static Expected<WindowFocusRequest> fromJson(JsonView value);
    friend bool operator==(const WindowFocusRequest&, const WindowFocusRequest&) = default;
};

}  // namespace kovrel
