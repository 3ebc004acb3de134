/*
 * Each payload record moves between three forms. toJson builds an nlohmann Json tree;
 * fromJson(JsonView) checks that the value is an object and reads its members in a fixed order,
 * stopping at the first member that fails; write streams the record to a JsonWriter with its
 * members placed in key order by hand; fromJson(const Json&) copies a tree into a JsonTree and
 * runs the view reader on its root. Small shared helpers word the errors so that each names the
 * record, member or element index that failed, and handle lists and the records that carry only a
 * button id.
 */
#include "shared/Payloads.h"

#include "shared/HotPath.h"
#include "shared/JsonTree.h"
#include "shared/JsonWriter.h"

#include <span>
#include <string_view>
#include <utility>

#include "shared/Base64.h"

namespace kovrel {

namespace {

// Gives errors such as "PairOK: expected an object".
DecodeError notAnObject(std::string_view record) {
    return DecodeError{std::string(record) + ": expected an object"};
}

// Prefixes an element's error with its member and index: key "apps", index 2 and "AppInfo:
// expected an object" give "\"apps\"[2]: AppInfo: expected an object". Nested lists stack these
// prefixes.
DecodeError inElement(std::string_view key, std::size_t index, const DecodeError& error) {
    return DecodeError{"\"" + std::string(key) + "\"[" + std::to_string(index) + "]: " + error.description};
}

// A required array member whose elements each read as T.
template <class T>
Expected<std::vector<T>> requireList(JsonView object, std::string_view key) {
    // T must provide fromJson(JsonView). Elements are read in order and the first failing one ends
    // the reading, its index counted from zero; an empty array gives an empty vector.
    KOVREL_TRY(array, json::requireArray(object, key));
    std::vector<T> out;
    out.reserve(array.size());
    std::size_t index = 0;
    for (JsonView element : array) {
        auto item = T::fromJson(element);
        if (!item) return inElement(key, index, item.error());
        out.push_back(std::move(item).value());
        ++index;
    }
    return out;
}

Expected<std::vector<std::string>> requireStringList(JsonView object, std::string_view key) {
    KOVREL_TRY(array, json::requireArray(object, key));
    std::vector<std::string> out;
    out.reserve(array.size());
    std::size_t index = 0;
    for (JsonView element : array) {
        // A number at position 0 of runningBundleIds gives "\"runningBundleIds\"[0]: expected a
        // string".
        if (!element.isString()) return inElement(key, index, DecodeError{"expected a string"});
        out.push_back(std::string(element.string()));
        ++index;
    }
    return out;
}

template <class T>
Json listJson(const std::vector<T>& items) {
    // Starts from Json::array() so that an empty list becomes [] rather than null.
    Json out = Json::array();
    for (const T& item : items) out.push_back(item.toJson());
    return out;
}

// Reads a record whose only field is a required button id.
Expected<Uuid> readButtonIdRecord(JsonView value, std::string_view record) {
    // Only buttonId is read and any other member is ignored. ActionRun, ControlGet and
    // WindowsListRequest share this reader and the matching writer below.
    if (!value.isObject()) return notAnObject(record);
    return json::requireUuid(value, "buttonId");
}

}  // namespace

// PairRequest

Json PairRequest::toJson() const {
    // Optional members are left out when absent instead of being set to null.
    Json out = Json::object();
    out["deviceName"] = deviceName;
    out["publicKey"] = publicKey;
    if (previousDeviceId) out["previousDeviceId"] = previousDeviceId->text();
    if (previousToken) out["previousToken"] = *previousToken;
    return out;
}

// Members are checked in this order, so a payload missing both deviceName and publicKey reports
// deviceName.
Expected<PairRequest> PairRequest::fromJson(JsonView value) {
    if (!value.isObject()) return notAnObject("PairRequest");
    KOVREL_TRY(deviceName, json::requireString(value, "deviceName"));
    KOVREL_TRY(publicKey, json::requireString(value, "publicKey"));
    KOVREL_TRY(previousDeviceId, json::optionalUuid(value, "previousDeviceId"));
    KOVREL_TRY(previousToken, json::optionalString(value, "previousToken"));
    return PairRequest{std::move(deviceName), std::move(publicKey), previousDeviceId,
                       std::move(previousToken)};
}

// PairOK

Json PairOK::toJson() const {
    Json out = Json::object();
    out["deviceId"] = deviceId.text();
    out["agentId"] = agentId.text();
    out["agentName"] = agentName;
    out["publicKey"] = publicKey;
    return out;
}

// Both ids must read as UUIDs; deviceId is checked before agentId.
Expected<PairOK> PairOK::fromJson(JsonView value) {
    if (!value.isObject()) return notAnObject("PairOK");
    KOVREL_TRY(deviceId, json::requireUuid(value, "deviceId"));
    KOVREL_TRY(agentId, json::requireUuid(value, "agentId"));
    KOVREL_TRY(agentName, json::requireString(value, "agentName"));
    KOVREL_TRY(publicKey, json::requireString(value, "publicKey"));
    return PairOK{deviceId, agentId, std::move(agentName), std::move(publicKey)};
}

// ActionRun

Json ActionRun::toJson() const {
    // A braced list of one key-value pair makes an object with that single member.
    return Json{{"buttonId", buttonId.text()}};
}

Expected<ActionRun> ActionRun::fromJson(JsonView value) {
    KOVREL_TRY(buttonId, readButtonIdRecord(value, "ActionRun"));
    return ActionRun{buttonId};
}

// ErrorPayload

Json ErrorPayload::toJson() const {
    Json out = Json::object();
    out["code"] = code.text();
    if (detail) out["detail"] = *detail;
    return out;
}

Expected<ErrorPayload> ErrorPayload::fromJson(JsonView value) {
    if (!value.isObject()) return notAnObject("ErrorPayload");
    // Any string is taken as the code, including codes this side does not name.
    KOVREL_TRY(code, json::requireString(value, "code"));
    KOVREL_TRY(detail, json::optionalString(value, "detail"));
    return ErrorPayload{ErrorCode(std::move(code)), std::move(detail)};
}

// ProfilePayload

Json ProfilePayload::toJson() const {
    return Json{{"profile", profile.toJson()}};
}

Expected<ProfilePayload> ProfilePayload::fromJson(JsonView value) {
    if (!value.isObject()) return notAnObject("ProfilePayload");
    KOVREL_TRY(object, json::requireObject(value, "profile"));
    auto profile = Profile::fromJson(object);
    // The nested error gets the member as prefix: "\"profile\": " followed by the profile's own
    // description.
    if (!profile) return DecodeError{"\"profile\": " + profile.error().description};
    return ProfilePayload{std::move(profile).value()};
}

// AppInfo

Json AppInfo::toJson() const {
    Json out = Json::object();
    out["bundleId"] = bundleId;
    out["name"] = name;
    // The icon uses standard padded base64, not the base64url of the pairing texts, and is written
    // only when present.
    if (icon) out["icon"] = base64Encode(std::span<const std::uint8_t>(*icon));
    return out;
}

Expected<AppInfo> AppInfo::fromJson(JsonView value) {
    if (!value.isObject()) return notAnObject("AppInfo");
    KOVREL_TRY(bundleId, json::requireString(value, "bundleId"));
    KOVREL_TRY(name, json::requireString(value, "name"));
    KOVREL_TRY(iconText, json::optionalString(value, "icon"));
    std::optional<std::vector<std::uint8_t>> icon;
    if (iconText) {
        icon = base64Decode(*iconText);
        // An icon that is present but not valid base64 fails the whole AppInfo rather than being
        // dropped.
        if (!icon) return json::fail("icon", "expected standard padded base64");
    }
    return AppInfo{std::move(bundleId), std::move(name), std::move(icon)};
}

// AppsList

Json AppsList::toJson() const {
    return Json{{"apps", listJson(apps)}};
}

Expected<AppsList> AppsList::fromJson(JsonView value) {
    if (!value.isObject()) return notAnObject("AppsList");
    // One bad app ends the reading of the whole list, with its index in the error.
    KOVREL_TRY(apps, requireList<AppInfo>(value, "apps"));
    return AppsList{std::move(apps)};
}

// ControlGet

Json ControlGet::toJson() const {
    return Json{{"buttonId", buttonId.text()}};
}

Expected<ControlGet> ControlGet::fromJson(JsonView value) {
    KOVREL_TRY(buttonId, readButtonIdRecord(value, "ControlGet"));
    return ControlGet{buttonId};
}

// ControlSet

Json ControlSet::toJson() const {
    Json out = Json::object();
    out["buttonId"] = buttonId.text();
    out["level"] = level;
    return out;
}

Expected<ControlSet> ControlSet::fromJson(JsonView value) {
    if (!value.isObject()) return notAnObject("ControlSet");
    KOVREL_TRY(buttonId, json::requireUuid(value, "buttonId"));
    // Any JSON number is accepted as the level; no range is checked here.
    KOVREL_TRY(level, json::requireNumber(value, "level"));
    return ControlSet{buttonId, level};
}

// ControlValue

Json ControlValue::toJson() const {
    Json out = Json::object();
    out["buttonId"] = buttonId.text();
    out["level"] = level;
    // isMuted is written only when known, so a reader sees it absent rather than false.
    if (isMuted) out["isMuted"] = *isMuted;
    return out;
}

Expected<ControlValue> ControlValue::fromJson(JsonView value) {
    if (!value.isObject()) return notAnObject("ControlValue");
    KOVREL_TRY(buttonId, json::requireUuid(value, "buttonId"));
    KOVREL_TRY(level, json::requireNumber(value, "level"));
    KOVREL_TRY(isMuted, json::optionalBool(value, "isMuted"));
    return ControlValue{buttonId, level, isMuted};
}

// AgentState

Json AgentState::toJson() const {
    Json out = Json::object();
    if (frontmostBundleId) out["frontmostBundleId"] = *frontmostBundleId;
    // An empty vector becomes an empty array, so this member is always present.
    out["runningBundleIds"] = runningBundleIds;
    out["dynamicButtons"] = listJson(dynamicButtons);
    out["secureInput"] = secureInput;
    return out;
}

Expected<AgentState> AgentState::fromJson(JsonView value) {
    if (!value.isObject()) return notAnObject("AgentState");
    KOVREL_TRY(frontmost, json::optionalString(value, "frontmostBundleId"));
    KOVREL_TRY(running, requireStringList(value, "runningBundleIds"));
    // Missing or null means the sender has no buttons beyond the profile.
    std::vector<DeckButton> dynamicButtons;
    if (json::member(value, "dynamicButtons")) {
        // Once present, the member must be an array whose every element reads as a DeckButton; one
        // bad button fails the whole state.
        KOVREL_TRY(buttons, requireList<DeckButton>(value, "dynamicButtons"));
        dynamicButtons = std::move(buttons);
    }
    // Read last, so an error in any earlier member is reported before a missing secureInput.
    KOVREL_TRY(secureInput, json::requireBool(value, "secureInput"));
    return AgentState{std::move(frontmost), std::move(running), std::move(dynamicButtons),
                      secureInput};
}

// WindowsListRequest

Json WindowsListRequest::toJson() const {
    return Json{{"buttonId", buttonId.text()}};
}

Expected<WindowsListRequest> WindowsListRequest::fromJson(JsonView value) {
    KOVREL_TRY(buttonId, readButtonIdRecord(value, "WindowsListRequest"));
    return WindowsListRequest{buttonId};
}

// WindowInfo

Json WindowInfo::toJson() const {
    Json out = Json::object();
    out["ref"] = ref.text();
    out["title"] = title;
    out["isMinimized"] = isMinimized;
    out["isMain"] = isMain;
    return out;
}

Expected<WindowInfo> WindowInfo::fromJson(JsonView value) {
    if (!value.isObject()) return notAnObject("WindowInfo");
    KOVREL_TRY(ref, json::requireUuid(value, "ref"));
    KOVREL_TRY(title, json::requireString(value, "title"));
    KOVREL_TRY(isMinimized, json::requireBool(value, "isMinimized"));
    KOVREL_TRY(isMain, json::requireBool(value, "isMain"));
    return WindowInfo{ref, std::move(title), isMinimized, isMain};
}

// WindowsList

Json WindowsList::toJson() const {
    Json out = Json::object();
    out["bundleId"] = bundleId;
    out["windows"] = listJson(windows);
    return out;
}

Expected<WindowsList> WindowsList::fromJson(JsonView value) {
    if (!value.isObject()) return notAnObject("WindowsList");
    KOVREL_TRY(bundleId, json::requireString(value, "bundleId"));
    KOVREL_TRY(windows, requireList<WindowInfo>(value, "windows"));
    return WindowsList{std::move(bundleId), std::move(windows)};
}

// WindowFocusRequest

Json WindowFocusRequest::toJson() const {
    Json out = Json::object();
    out["windowRef"] = windowRef.text();
    // buttonId is optional here, unlike in the other requests that carry one.
    if (buttonId) out["buttonId"] = buttonId->text();
    return out;
}

Expected<WindowFocusRequest> WindowFocusRequest::fromJson(JsonView value) {
    if (!value.isObject()) return notAnObject("WindowFocusRequest");
    KOVREL_TRY(windowRef, json::requireUuid(value, "windowRef"));
    KOVREL_TRY(buttonId, json::optionalUuid(value, "buttonId"));
    return WindowFocusRequest{windowRef, buttonId};
}

// --- Wire text (members in key order) -----------------------------------------------------------------

namespace {

template <class T>
void writeList(JsonWriter& out, const std::vector<T>& items) {
    out.beginArray();
    for (const T& item : items) item.write(out);
    out.endArray();
}

void writeButtonIdRecord(JsonWriter& out, const Uuid& buttonId) {
    out.beginObject();
    out.key("buttonId");
    out.uuid(buttonId);
    out.endObject();
}

}  // namespace

// Keys go in ascending byte order: deviceName, previousDeviceId, previousToken, publicKey.
// Skipping an absent optional member leaves the rest still in order.
void PairRequest::write(JsonWriter& out) const {
    out.beginObject();
    out.key("deviceName");
    out.string(deviceName);
    if (previousDeviceId) {
        out.key("previousDeviceId");
        out.uuid(*previousDeviceId);
    }
    if (previousToken) {
        out.key("previousToken");
        out.string(*previousToken);
    }
    out.key("publicKey");
    out.string(publicKey);
    out.endObject();
}

// The wire order agentId, agentName, deviceId, publicKey differs from the order in which toJson
// assigns the members.
void PairOK::write(JsonWriter& out) const {
    out.beginObject();
    out.key("agentId");
    out.uuid(agentId);
    out.key("agentName");
    out.string(agentName);
    out.key("deviceId");
    out.uuid(deviceId);
    out.key("publicKey");
    out.string(publicKey);
    out.endObject();
}

void ActionRun::write(JsonWriter& out) const {
    writeButtonIdRecord(out, buttonId);
}

KOVREL_HOT void ErrorPayload::write(JsonWriter& out) const {
    out.beginObject();
    out.key("code");
    out.string(code.text());
    // detail appears only when present; code is always written.
    if (detail) {
        out.key("detail");
        out.string(*detail);
    }
    out.endObject();
}

void ProfilePayload::write(JsonWriter& out) const {
    out.beginObject();
    out.key("profile");
    profile.write(out);
    out.endObject();
}

// icon sorts between bundleId and name, so when present it is written in the middle.
void AppInfo::write(JsonWriter& out) const {
    out.beginObject();
    out.key("bundleId");
    out.string(bundleId);
    if (icon) {
        out.key("icon");
        out.string(base64Encode(std::span<const std::uint8_t>(*icon)));
    }
    out.key("name");
    out.string(name);
    out.endObject();
}

void AppsList::write(JsonWriter& out) const {
    out.beginObject();
    out.key("apps");
    writeList(out, apps);
    out.endObject();
}

void ControlGet::write(JsonWriter& out) const {
    writeButtonIdRecord(out, buttonId);
}

void ControlSet::write(JsonWriter& out) const {
    out.beginObject();
    out.key("buttonId");
    out.uuid(buttonId);
    out.key("level");
    out.number(level);
    out.endObject();
}

// isMuted sorts between buttonId and level.
void ControlValue::write(JsonWriter& out) const {
    out.beginObject();
    out.key("buttonId");
    out.uuid(buttonId);
    if (isMuted) {
        out.key("isMuted");
        out.boolean(*isMuted);
    }
    out.key("level");
    out.number(level);
    out.endObject();
}

// dynamicButtons sorts first and is always written, as [] when empty, though the reader also
// accepts it missing.
void AgentState::write(JsonWriter& out) const {
    out.beginObject();
    out.key("dynamicButtons");
    writeList(out, dynamicButtons);
    if (frontmostBundleId) {
        out.key("frontmostBundleId");
        out.string(*frontmostBundleId);
    }
    out.key("runningBundleIds");
    out.beginArray();
    for (const std::string& id : runningBundleIds) out.string(id);
    out.endArray();
    out.key("secureInput");
    out.boolean(secureInput);
    out.endObject();
}

void WindowsListRequest::write(JsonWriter& out) const {
    writeButtonIdRecord(out, buttonId);
}

// isMain precedes isMinimized because the two keys first differ at their fourth character, where
// "a" sorts before "i".
void WindowInfo::write(JsonWriter& out) const {
    out.beginObject();
    out.key("isMain");
    out.boolean(isMain);
    out.key("isMinimized");
    out.boolean(isMinimized);
    out.key("ref");
    out.uuid(ref);
    out.key("title");
    out.string(title);
    out.endObject();
}

void WindowsList::write(JsonWriter& out) const {
    out.beginObject();
    out.key("bundleId");
    out.string(bundleId);
    out.key("windows");
    writeList(out, windows);
    out.endObject();
}

// buttonId sorts before windowRef, so the optional member comes first when present.
void WindowFocusRequest::write(JsonWriter& out) const {
    out.beginObject();
    if (buttonId) {
        out.key("buttonId");
        out.uuid(*buttonId);
    }
    out.key("windowRef");
    out.uuid(windowRef);
    out.endObject();
}

// Values built in code or read by nlohmann are read through a compact copy.

Expected<PairRequest> PairRequest::fromJson(const Json& value) {
    // The JsonTree copy is a temporary that lasts until the end of this return statement, so the
    // view reader runs entirely while the copy exists; every overload below works the same way.
    return fromJson(JsonTree::copyOf(value).root());
}

Expected<PairOK> PairOK::fromJson(const Json& value) {
    return fromJson(JsonTree::copyOf(value).root());
}

Expected<ActionRun> ActionRun::fromJson(const Json& value) {
    return fromJson(JsonTree::copyOf(value).root());
}

Expected<ErrorPayload> ErrorPayload::fromJson(const Json& value) {
    return fromJson(JsonTree::copyOf(value).root());
}

Expected<ProfilePayload> ProfilePayload::fromJson(const Json& value) {
    return fromJson(JsonTree::copyOf(value).root());
}

Expected<AppInfo> AppInfo::fromJson(const Json& value) {
    return fromJson(JsonTree::copyOf(value).root());
}

Expected<AppsList> AppsList::fromJson(const Json& value) {
    return fromJson(JsonTree::copyOf(value).root());
}

Expected<ControlGet> ControlGet::fromJson(const Json& value) {
    return fromJson(JsonTree::copyOf(value).root());
}

Expected<ControlSet> ControlSet::fromJson(const Json& value) {
    return fromJson(JsonTree::copyOf(value).root());
}

Expected<ControlValue> ControlValue::fromJson(const Json& value) {
    return fromJson(JsonTree::copyOf(value).root());
}

Expected<AgentState> AgentState::fromJson(const Json& value) {
    return fromJson(JsonTree::copyOf(value).root());
}

Expected<WindowsListRequest> WindowsListRequest::fromJson(const Json& value) {
    return fromJson(JsonTree::copyOf(value).root());
}

Expected<WindowInfo> WindowInfo::fromJson(const Json& value) {
    return fromJson(JsonTree::copyOf(value).root());
}

Expected<WindowsList> WindowsList::fromJson(const Json& value) {
    return fromJson(JsonTree::copyOf(value).root());
}

Expected<WindowFocusRequest> WindowFocusRequest::fromJson(const Json& value) {
    return fromJson(JsonTree::copyOf(value).root());
}

}  // namespace kovrel
