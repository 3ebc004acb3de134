/*
 * Converts deck actions between JSON and their typed cases. Reading looks up "kind" and then the
 * keys that case needs, and a missing or mistyped key fails the whole action. An unknown kind, or
 * a systemControl with an unknown control, is kept as `unsupported` holding the object as read,
 * and both writers emit that object unchanged. toJson builds a Json tree, while write streams
 * members to a JsonWriter. Both writers take the names of the known kinds from one shared switch.
 */
#include "shared/Action.h"

#include "shared/JsonTree.h"
#include "shared/JsonWriter.h"

namespace kovrel {

namespace {

// Prefixes the member name to a nested error, so a combo failure "x" becomes "\"combo\": x" and
// the message shows which member held the bad value.
DecodeError within(std::string_view key, const DecodeError& inner) {
    return DecodeError{"\"" + std::string(key) + "\": " + inner.description};
}

// Shared by keyCombo and keyHold. A missing "combo" is reported as is, and a combo that fails to
// decode gets the key prefix.
Expected<KeyCombo> readCombo(JsonView object) {
    auto value = json::requireMember(object, "combo");
    if (!value) return value.error();
    auto combo = KeyCombo::fromJson(*value);
    if (!combo) return within("combo", combo.error());
    return combo;
}

// Keeps the whole object, not just the kind, so writing it back reproduces every key the sender
// put there. A failure converting the object is passed on.
Expected<Action> readUnsupported(std::string_view kind, JsonView object) {
    auto raw = JSONValue::fromJson(object);
    if (!raw) return raw.error();
    return Action::unsupported(std::string(kind), std::move(raw).value());
}

}  // namespace

std::string_view SystemControl::rawValue() const {
    switch (value_) {
        case volume:
            return "volume";
        case brightness:
            return "brightness";
    }
    // Only a stored value outside the enumeration gets here, and it yields an empty text.
    return {};
}

std::optional<SystemControl> SystemControl::fromRawValue(std::string_view text) {
    // Scans the cases through rawValue, so the switch above is the single table of names. The
    // match is exact: "brightness" gives the second case, while "Brightness" gives none.
    for (Value candidate : allCases) {
        if (SystemControl(candidate).rawValue() == text) return SystemControl(candidate);
    }
    return std::nullopt;
}

std::string_view FrontmostBehavior::rawValue() const {
    switch (value_) {
        case hide:
            return "hide";
        case nextWindow:
            return "nextWindow";
        case none:
            return "none";
    }
    return {};
}

std::optional<FrontmostBehavior> FrontmostBehavior::fromRawValue(std::string_view text) {
    for (Value candidate : allCases) {
        if (FrontmostBehavior(candidate).rawValue() == text) return FrontmostBehavior(candidate);
    }
    return std::nullopt;
}

// The raw object is built from the kind before the kind is moved into the action, so both hold the
// same text.
Action Action::makeUnsupported(std::string kind) {
    JSONValue raw = JSONValue::object({{"kind", JSONValue::string(kind)}});
    return unsupported(std::move(kind), std::move(raw));
}

namespace {

// The wire name of each kind the agent knows; an unsupported action keeps the name it arrived with.
std::string_view knownKindName(Action::Case tag) {
    switch (tag) {
        case Action::Case::focusApp:
            return "focusApp";
        case Action::Case::focusWindow:
            return "focusWindow";
        case Action::Case::systemControl:
            return "systemControl";
        case Action::Case::keyCombo:
            return "keyCombo";
        case Action::Case::keySequence:
            return "keySequence";
        case Action::Case::keyHold:
            return "keyHold";
        case Action::Case::minimizeAllWindows:
            return "minimizeAllWindows";
        case Action::Case::unsupported:
            break;
    }
    // Empty for unsupported, so callers check for that case first, as kind() and write do.
    return {};
}

}  // namespace

std::string Action::kind() const {
    if (const auto* unknown = get<Unsupported>()) return unknown->kind;
    return std::string(knownKindName(tag()));
}

std::optional<std::string> Action::bundleId() const {
    if (const auto* app = get<FocusApp>()) return app->bundleId;
    if (const auto* window = get<FocusWindow>()) return window->bundleId;
    return std::nullopt;
}

Json Action::toJson() const {
    // The stored object is emitted as read, so an unknown kind round-trips with all its keys.
    if (const auto* unknown = get<Unsupported>()) return unknown->raw.toJson();

    Json out = Json::object();
    out["kind"] = kind();
    if (const auto* app = get<FocusApp>()) {
        out["bundleId"] = app->bundleId;
        out["whenFrontmost"] = std::string(app->whenFrontmost.rawValue());
    } else if (const auto* window = get<FocusWindow>()) {
        out["bundleId"] = window->bundleId;
        out["titleContains"] = window->titleContains;
    } else if (const auto* control = get<Control>()) {
        out["control"] = std::string(control->control.rawValue());
    } else if (const auto* press = get<Press>()) {
        out["combo"] = press->combo.toJson();
    } else if (const auto* sequence = get<KeySequence>()) {
        Json combos = Json::array();
        for (const KeyCombo& combo : sequence->combos) combos.push_back(combo.toJson());
        out["combos"] = std::move(combos);
        out["delayMs"] = sequence->delayMs;
    } else if (const auto* hold = get<Hold>()) {
        out["combo"] = hold->combo.toJson();
    }
    return out;
}

Expected<Action> Action::fromJson(JsonView value) {
    if (!value.isObject()) return DecodeError{"action: expected an object"};
    // The kind is only compared (and copied for an unknown one): a view into the tree is enough.
    auto kindText = json::requireStringView(value, "kind");
    if (!kindText) return kindText.error();
    const std::string_view kind = *kindText;

    if (kind == "focusApp") {
        auto bundleId = json::requireStringView(value, "bundleId");
        if (!bundleId) return bundleId.error();
        auto behaviorText = json::optionalStringView(value, "whenFrontmost");
        if (!behaviorText) return behaviorText.error();
        // A behaviour added by a newer phone falls back to doing nothing rather than losing the button.
        FrontmostBehavior behavior = FrontmostBehavior::none;
        // An absent whenFrontmost means none, and so does an unknown text. The text itself is not
        // kept, so writing the action back gives "none".
        if (*behaviorText) {
            behavior = FrontmostBehavior::fromRawValue(**behaviorText).value_or(FrontmostBehavior::none);
        }
        return focusApp(std::string(*bundleId), behavior);
    }
    if (kind == "focusWindow") {
        auto bundleId = json::requireStringView(value, "bundleId");
        if (!bundleId) return bundleId.error();
        auto title = json::requireStringView(value, "titleContains");
        if (!title) return title.error();
        return focusWindow(std::string(*bundleId), std::string(*title));
    }
    if (kind == "systemControl") {
        auto controlText = json::requireStringView(value, "control");
        if (!controlText) return controlText.error();
        if (auto control = SystemControl::fromRawValue(*controlText)) return systemControl(*control);
        // An unknown control, unlike an unknown frontmost behaviour, turns the whole action into
        // unsupported, so its original JSON is kept rather than mapped onto a known control.
        return readUnsupported(kind, value);
    }
    if (kind == "keyCombo") {
        auto combo = readCombo(value);
        if (!combo) return combo.error();
        return keyCombo(std::move(combo).value());
    }
    if (kind == "keySequence") {
        // The array must be present, and the first element that fails to decode rejects the whole
        // action with the "combos" prefix. An empty array gives a sequence with no combos.
        auto elements = json::requireArray(value, "combos");
        if (!elements) return elements.error();
        std::vector<KeyCombo> combos;
        combos.reserve(elements->size());
        for (JsonView element : *elements) {
            auto combo = KeyCombo::fromJson(element);
            if (!combo) return within("combos", combo.error());
            combos.push_back(std::move(combo).value());
        }
        auto delay = json::optionalInt64(value, "delayMs");
        if (!delay) return delay.error();
        // An absent delayMs becomes defaultSequenceDelayMs (50), while a present value is taken as
        // given, with no range check here.
        return keySequence(std::move(combos), delay->value_or(defaultSequenceDelayMs));
    }
    if (kind == "keyHold") {
        auto combo = readCombo(value);
        if (!combo) return combo.error();
        return keyHold(std::move(combo).value());
    }
    // No keys beyond "kind" are read, so any others are dropped and are not written back.
    if (kind == "minimizeAllWindows") return minimizeAllWindows();
    // Any other kind is kept whole rather than rejected.
    return readUnsupported(kind, value);
}

// Members in key order: the kind falls among each case's own keys.
void Action::write(JsonWriter& out) const {
    if (const auto* unknown = get<Unsupported>()) return unknown->raw.write(out);

    const std::string_view kindText = knownKindName(tag());
    out.beginObject();
    if (const auto* app = get<FocusApp>()) {
        out.key("bundleId");
        out.string(app->bundleId);
        out.key("kind");
        out.string(kindText);
        out.key("whenFrontmost");
        out.string(app->whenFrontmost.rawValue());
    } else if (const auto* window = get<FocusWindow>()) {
        out.key("bundleId");
        out.string(window->bundleId);
        out.key("kind");
        out.string(kindText);
        out.key("titleContains");
        out.string(window->titleContains);
    } else if (const auto* control = get<Control>()) {
        out.key("control");
        out.string(control->control.rawValue());
        out.key("kind");
        out.string(kindText);
    } else if (const auto* press = get<Press>()) {
        out.key("combo");
        press->combo.write(out);
        out.key("kind");
        out.string(kindText);
    } else if (const auto* sequence = get<KeySequence>()) {
        // For example, a default sequence comes out as
        // {"combos":[…],"delayMs":50,"kind":"keySequence"}.
        out.key("combos");
        out.beginArray();
        for (const KeyCombo& combo : sequence->combos) combo.write(out);
        out.endArray();
        out.key("delayMs");
        out.integer(sequence->delayMs);
        out.key("kind");
        out.string(kindText);
    } else if (const auto* hold = get<Hold>()) {
        out.key("combo");
        hold->combo.write(out);
        out.key("kind");
        out.string(kindText);
    } else {
        out.key("kind");
        out.string(kindText);
    }
    out.endObject();
}

// Values built in code or read by nlohmann are read through a compact copy.

Expected<Action> Action::fromJson(const Json& value) {
    // The copy is a temporary kept alive until the end of this statement, which covers the whole
    // decode that reads through its root view.
    return fromJson(JsonTree::copyOf(value).root());
}

}  // namespace kovrel
