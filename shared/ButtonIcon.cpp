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
    auto kind = json::requireString(value, "kind");
    if (!kind) return kind.error();

    if (*kind == "app") {
        auto bundleId = json::requireString(value, "bundleId");
        if (!bundleId) return bundleId.error();
        return app(std::move(bundleId).value());
    }
    if (*kind == "symbol") {
        auto name = json::requireString(value, "name");
        if (!name) return name.error();
        return symbol(std::move(name).value());
    }
    auto raw = JSONValue::fromJson(value);
    if (!raw) return raw.error();
    return unsupported(std::move(kind).value(), std::move(raw).value());
}

void ButtonIcon::write(JsonWriter& out) const {
    if (const auto* app = get<App>()) {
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
