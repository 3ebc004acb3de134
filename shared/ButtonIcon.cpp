/*
 * Converts button icons between JSON and their three cases: an application icon, a named symbol,
 * and an unsupported kind kept as the object it was read from. Both writers treat anything that is
 * neither app nor symbol as unsupported and emit its stored object unchanged.
 */
#include "shared/ButtonIcon.h"

#include "shared/JsonTree.h"
#include "shared/JsonWriter.h"

namespace kovrel {

ButtonIcon ButtonIcon::makeUnsupported(std::string kind) {
    JSONValue raw = JSONValue::object({{"kind", JSONValue::string(kind)}});
    return unsupported(std::move(kind), std::move(raw));
}

Json ButtonIcon::toJson() const {
    if (const auto* app = get<App>()) return Json{{"kind", "app"}, {"bundleId", app->bundleId}};
    if (const auto* symbol = get<Symbol>()) return Json{{"kind", "symbol"}, {"name", symbol->name}};
    return get<Unsupported>()->raw.toJson();
}

Expected<ButtonIcon> ButtonIcon::fromJson(JsonView value) {
    if (!value.isObject()) return DecodeError{"icon: expected an object"};
    auto kind = json::requireStringView(value, "kind");
    if (!kind) return kind.error();

    // Texts are copied once, straight into the icon.
    if (*kind == "app") {
        // A known kind that lacks its key is an error, not an unsupported icon.
        auto bundleId = json::requireStringView(value, "bundleId");
        if (!bundleId) return bundleId.error();
        return app(std::string(*bundleId));
    }
    if (*kind == "symbol") {
        auto name = json::requireStringView(value, "name");
        if (!name) return name.error();
        return symbol(std::string(*name));
    }
    // Every other kind keeps all its keys, so such an icon round-trips through this reader
    // unchanged.
    auto raw = JSONValue::fromJson(value);
    if (!raw) return raw.error();
    return unsupported(std::string(*kind), std::move(raw).value());
}

void ButtonIcon::write(JsonWriter& out) const {
    if (const auto* app = get<App>()) {
        // Keys are written in sorted order, "bundleId" before "kind". The symbol case below
        // likewise puts "kind" before "name".
        out.beginObject();
        out.key("bundleId");
        out.string(app->bundleId);
        out.key("kind");
        out.string("app");
        return out.endObject();
    }
    if (const auto* symbol = get<Symbol>()) {
        out.beginObject();
        out.key("kind");
        out.string("symbol");
        out.key("name");
        out.string(symbol->name);
        return out.endObject();
    }
    get<Unsupported>()->raw.write(out);
}

// Values built in code or read by nlohmann are read through a compact copy.

Expected<ButtonIcon> ButtonIcon::fromJson(const Json& value) {
    return fromJson(JsonTree::copyOf(value).root());
}

}  // namespace kovrel
