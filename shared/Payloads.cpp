#include "shared/Payloads.h"

#include <span>
#include <string_view>
#include <utility>

#include "shared/Base64.h"

namespace kovrel {

namespace {

DecodeError notAnObject(std::string_view record) {
    return DecodeError{std::string(record) + ": expected an object"};
}

DecodeError inElement(std::string_view key, std::size_t index, const DecodeError& error) {
    return DecodeError{"\"" + std::string(key) + "\"[" + std::to_string(index) + "]: " + error.description};
}

// A required array member whose elements each read as T.
template <class T>
Expected<std::vector<T>> requireList(const Json& object, std::string_view key) {
    auto array = json::requireArray(object, key);
    if (!array) return array.error();
    std::vector<T> out;
    out.reserve((*array)->size());
    std::size_t index = 0;
    for (const Json& element : **array) {
        auto item = T::fromJson(element);
        if (!item) return inElement(key, index, item.error());
        out.push_back(std::move(item).value());
        ++index;
    }
    return out;
}

Expected<std::vector<std::string>> requireStringList(const Json& object, std::string_view key) {
    auto array = json::requireArray(object, key);
    if (!array) return array.error();
    std::vector<std::string> out;
    out.reserve((*array)->size());
    std::size_t index = 0;
    for (const Json& element : **array) {
        if (!element.is_string()) return inElement(key, index, DecodeError{"expected a string"});
        out.push_back(element.get_ref<const std::string&>());
        ++index;
    }
    return out;
}

template <class T>
Json listJson(const std::vector<T>& items) {
    Json out = Json::array();
    for (const T& item : items) out.push_back(item.toJson());
    return out;
}

// Reads a record whose only field is a required button id.
Expected<Uuid> readButtonIdRecord(const Json& value, std::string_view record) {
    if (!value.is_object()) return notAnObject(record);
    return json::requireUuid(value, "buttonId");
}

}  // namespace

// PairRequest

Json PairRequest::toJson() const {
    Json out = Json::object();
    out["deviceName"] = deviceName;
    out["publicKey"] = publicKey;
    if (previousDeviceId) out["previousDeviceId"] = previousDeviceId->text();
    if (previousToken) out["previousToken"] = *previousToken;
    return out;
}

Expected<PairRequest> PairRequest::fromJson(const Json& value) {
    if (!value.is_object()) return notAnObject("PairRequest");
    auto deviceName = json::requireString(value, "deviceName");
    if (!deviceName) return deviceName.error();
    auto publicKey = json::requireString(value, "publicKey");
    if (!publicKey) return publicKey.error();
    auto previousDeviceId = json::optionalUuid(value, "previousDeviceId");
    if (!previousDeviceId) return previousDeviceId.error();
    auto previousToken = json::optionalString(value, "previousToken");
    if (!previousToken) return previousToken.error();
    return PairRequest{std::move(deviceName).value(), std::move(publicKey).value(), *previousDeviceId,
                       std::move(previousToken).value()};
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

Expected<PairOK> PairOK::fromJson(const Json& value) {
    if (!value.is_object()) return notAnObject("PairOK");
    auto deviceId = json::requireUuid(value, "deviceId");
    if (!deviceId) return deviceId.error();
    auto agentId = json::requireUuid(value, "agentId");
    if (!agentId) return agentId.error();
    auto agentName = json::requireString(value, "agentName");
    if (!agentName) return agentName.error();
    auto publicKey = json::requireString(value, "publicKey");
    if (!publicKey) return publicKey.error();
    return PairOK{*deviceId, *agentId, std::move(agentName).value(), std::move(publicKey).value()};
}

// ActionRun

Json ActionRun::toJson() const {
    return Json{{"buttonId", buttonId.text()}};
}

Expected<ActionRun> ActionRun::fromJson(const Json& value) {
    auto buttonId = readButtonIdRecord(value, "ActionRun");
    if (!buttonId) return buttonId.error();
    return ActionRun{*buttonId};
}

// ErrorPayload

Json ErrorPayload::toJson() const {
    Json out = Json::object();
    out["code"] = code.text();
    if (detail) out["detail"] = *detail;
    return out;
}

Expected<ErrorPayload> ErrorPayload::fromJson(const Json& value) {
    if (!value.is_object()) return notAnObject("ErrorPayload");
    auto code = json::requireString(value, "code");
    if (!code) return code.error();
    auto detail = json::optionalString(value, "detail");
    if (!detail) return detail.error();
    return ErrorPayload{ErrorCode(std::move(code).value()), std::move(detail).value()};
}

// ProfilePayload

Json ProfilePayload::toJson() const {
    return Json{{"profile", profile.toJson()}};
}

Expected<ProfilePayload> ProfilePayload::fromJson(const Json& value) {
    if (!value.is_object()) return notAnObject("ProfilePayload");
    auto object = json::requireObject(value, "profile");
    if (!object) return object.error();
    auto profile = Profile::fromJson(**object);
    if (!profile) return DecodeError{"\"profile\": " + profile.error().description};
    return ProfilePayload{std::move(profile).value()};
}

// AppInfo

Json AppInfo::toJson() const {
    Json out = Json::object();
    out["bundleId"] = bundleId;
    out["name"] = name;
    if (icon) out["icon"] = base64Encode(std::span<const std::uint8_t>(*icon));
    return out;
}

Expected<AppInfo> AppInfo::fromJson(const Json& value) {
    if (!value.is_object()) return notAnObject("AppInfo");
    auto bundleId = json::requireString(value, "bundleId");
    if (!bundleId) return bundleId.error();
    auto name = json::requireString(value, "name");
    if (!name) return name.error();
    auto iconText = json::optionalString(value, "icon");
    if (!iconText) return iconText.error();
    std::optional<std::vector<std::uint8_t>> icon;
    if (*iconText) {
        icon = base64Decode(**iconText);
        if (!icon) return json::fail("icon", "expected standard padded base64");
    }
    return AppInfo{std::move(bundleId).value(), std::move(name).value(), std::move(icon)};
}

// AppsList

Json AppsList::toJson() const {
    return Json{{"apps", listJson(apps)}};
}

Expected<AppsList> AppsList::fromJson(const Json& value) {
    if (!value.is_object()) return notAnObject("AppsList");
    auto apps = requireList<AppInfo>(value, "apps");
    if (!apps) return apps.error();
    return AppsList{std::move(apps).value()};
}

// ControlGet

Json ControlGet::toJson() const {
    return Json{{"buttonId", buttonId.text()}};
}

Expected<ControlGet> ControlGet::fromJson(const Json& value) {
    auto buttonId = readButtonIdRecord(value, "ControlGet");
    if (!buttonId) return buttonId.error();
    return ControlGet{*buttonId};
}

// ControlSet

Json ControlSet::toJson() const {
    Json out = Json::object();
    out["buttonId"] = buttonId.text();
    out["level"] = level;
    return out;
}

Expected<ControlSet> ControlSet::fromJson(const Json& value) {
    if (!value.is_object()) return notAnObject("ControlSet");
    auto buttonId = json::requireUuid(value, "buttonId");
    if (!buttonId) return buttonId.error();
    auto level = json::requireNumber(value, "level");
    if (!level) return level.error();
    return ControlSet{*buttonId, *level};
}

// ControlValue

Json ControlValue::toJson() const {
    Json out = Json::object();
    out["buttonId"] = buttonId.text();
    out["level"] = level;
    if (isMuted) out["isMuted"] = *isMuted;
    return out;
}

Expected<ControlValue> ControlValue::fromJson(const Json& value) {
    if (!value.is_object()) return notAnObject("ControlValue");
    auto buttonId = json::requireUuid(value, "buttonId");
    if (!buttonId) return buttonId.error();
    auto level = json::requireNumber(value, "level");
    if (!level) return level.error();
    auto isMuted = json::optionalBool(value, "isMuted");
    if (!isMuted) return isMuted.error();
    return ControlValue{*buttonId, *level, *isMuted};
}

// AgentState

Json AgentState::toJson() const {
    Json out = Json::object();
    if (frontmostBundleId) out["frontmostBundleId"] = *frontmostBundleId;
    out["runningBundleIds"] = runningBundleIds;
    out["dynamicButtons"] = listJson(dynamicButtons);
    out["secureInput"] = secureInput;
    return out;
}

Expected<AgentState> AgentState::fromJson(const Json& value) {
    if (!value.is_object()) return notAnObject("AgentState");
    auto frontmost = json::optionalString(value, "frontmostBundleId");
    if (!frontmost) return frontmost.error();
    auto running = requireStringList(value, "runningBundleIds");
    if (!running) return running.error();
    // Missing or null means the sender has no buttons beyond the profile.
    std::vector<DeckButton> dynamicButtons;
    if (json::member(value, "dynamicButtons") != nullptr) {
        auto buttons = requireList<DeckButton>(value, "dynamicButtons");
        if (!buttons) return buttons.error();
        dynamicButtons = std::move(buttons).value();
    }
    auto secureInput = json::requireBool(value, "secureInput");
    if (!secureInput) return secureInput.error();
    return AgentState{std::move(frontmost).value(), std::move(running).value(), std::move(dynamicButtons),
                      *secureInput};
}

// WindowsListRequest

Json WindowsListRequest::toJson() const {
    return Json{{"buttonId", buttonId.text()}};
}

Expected<WindowsListRequest> WindowsListRequest::fromJson(const Json& value) {
    auto buttonId = readButtonIdRecord(value, "WindowsListRequest");
    if (!buttonId) return buttonId.error();
    return WindowsListRequest{*buttonId};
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

Expected<WindowInfo> WindowInfo::fromJson(const Json& value) {
    if (!value.is_object()) return notAnObject("WindowInfo");
    auto ref = json::requireUuid(value, "ref");
    if (!ref) return ref.error();
    auto title = json::requireString(value, "title");
    if (!title) return title.error();
    auto isMinimized = json::requireBool(value, "isMinimized");
    if (!isMinimized) return isMinimized.error();
    auto isMain = json::requireBool(value, "isMain");
    if (!isMain) return isMain.error();
    return WindowInfo{*ref, std::move(title).value(), *isMinimized, *isMain};
}

// WindowsList

Json WindowsList::toJson() const {
    Json out = Json::object();
    out["bundleId"] = bundleId;
    out["windows"] = listJson(windows);
    return out;
}

Expected<WindowsList> WindowsList::fromJson(const Json& value) {
    if (!value.is_object()) return notAnObject("WindowsList");
    auto bundleId = json::requireString(value, "bundleId");
    if (!bundleId) return bundleId.error();
    auto windows = requireList<WindowInfo>(value, "windows");
    if (!windows) return windows.error();
    return WindowsList{std::move(bundleId).value(), std::move(windows).value()};
}

// WindowFocusRequest

Json WindowFocusRequest::toJson() const {
    Json out = Json::object();
    out["windowRef"] = windowRef.text();
    if (buttonId) out["buttonId"] = buttonId->text();
    return out;
}

Expected<WindowFocusRequest> WindowFocusRequest::fromJson(const Json& value) {
    if (!value.is_object()) return notAnObject("WindowFocusRequest");
    auto windowRef = json::requireUuid(value, "windowRef");
    if (!windowRef) return windowRef.error();
    auto buttonId = json::optionalUuid(value, "buttonId");
    if (!buttonId) return buttonId.error();
    return WindowFocusRequest{*windowRef, *buttonId};
}

}  // namespace kovrel
