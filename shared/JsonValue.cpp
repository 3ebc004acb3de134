#include "shared/JsonValue.h"

#include "shared/JsonWriter.h"

#include <limits>

#include "shared/JsonDocument.h"
#include "shared/JsonTree.h"

namespace kovrel {

Expected<JSONValue> JSONValue::fromJson(const Json& value) {
    return fromJson(JsonTree::copyOf(value).root(), 1);
}

Expected<JSONValue> JSONValue::fromJson(JsonView value) {
    return fromJson(value, 1);
}

// Recurses once per level. A parsed document cannot be deeper than the parse allows, but a Json built in
// code can; the bound keeps this reader (and the recursive copy, comparison and destruction of what it
// returns) within the stack either way.
Expected<JSONValue> JSONValue::fromJson(JsonView value, std::size_t depth) {
    if (value.isContainer() && depth > JsonDocument::maxNestingDepth)
        return DecodeError{"nested deeper than " + std::to_string(JsonDocument::maxNestingDepth) + " levels"};
    switch (value.type()) {
        case JsonNode::Type::null:
            return JSONValue::null();
        case JsonNode::Type::boolean:
            return JSONValue::boolean(value.boolean());
        case JsonNode::Type::integer:
            return JSONValue::integer(value.integer());
        case JsonNode::Type::unsignedInteger: {
            const auto u = value.unsignedInteger();
            if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return JSONValue::integer(static_cast<std::int64_t>(u));
            return JSONValue::unsignedInteger(u);
        }
        case JsonNode::Type::number:
            return JSONValue::number(value.number());
        case JsonNode::Type::string:
            return JSONValue::string(std::string(value.string()));
        case JsonNode::Type::array: {
            Array elements;
            elements.reserve(value.size());
            for (JsonView element : value) {
                auto read = fromJson(element, depth + 1);
                if (!read) return read.error();
                elements.push_back(std::move(read).value());
            }
            return JSONValue::array(std::move(elements));
        }
        case JsonNode::Type::object: {
            Object members;
            // The tree keeps members sorted by key, so every insertion lands at the end.
            for (std::size_t i = 0; i < value.size(); ++i) {
                auto read = fromJson(value[i], depth + 1);
                if (!read) return read.error();
                members.emplace_hint(members.end(), std::string(value.keyAt(i)), std::move(read).value());
            }
            return JSONValue::object(std::move(members));
        }
    }
    return DecodeError{"expected a JSON value"};
}

Json JSONValue::toJson() const {
    switch (kind()) {
        case Kind::boolean:
            return Json(*asBool());
        case Kind::integer:
            return Json(*asInteger());
        case Kind::unsignedInteger:
            return Json(*asUnsignedInteger());
        case Kind::number:
            return Json(*asNumber());
        case Kind::string:
            return Json(*asString());
        case Kind::array: {
            Json out = Json::array();
            for (const JSONValue& element : *asArray()) out.push_back(element.toJson());
            return out;
        }
        case Kind::object: {
            Json out = Json::object();
            for (const auto& [key, member] : *asObject()) out.emplace(key, member.toJson());
            return out;
        }
        case Kind::null:
            break;
    }
    return Json(nullptr);
}

bool operator==(const JSONValue& a, const JSONValue& b) {
    // The variant compares the case first, so 1, 1u and 1.0 differ; within a case the alternatives'
    // own equality applies (doubles as floating point, vectors in order, maps by keys and values).
    return a.value_ == b.value_;
}

void JSONValue::write(JsonWriter& out) const {
    switch (kind()) {
        case Kind::boolean:
            return out.boolean(*asBool());
        case Kind::integer:
            return out.integer(*asInteger());
        case Kind::unsignedInteger:
            return out.unsignedInteger(*asUnsignedInteger());
        case Kind::number:
            return out.number(*asNumber());
        case Kind::string:
            return out.string(*asString());
        case Kind::array:
            out.beginArray();
            for (const JSONValue& element : *asArray()) element.write(out);
            return out.endArray();
        case Kind::object:
            // The map's order is the byte order of the keys, the order the wire wants.
            out.beginObject();
            for (const auto& [key, member] : *asObject()) {
                out.key(key);
                member.write(out);
            }
            return out.endObject();
        case Kind::null:
            break;
    }
    out.null();
}

}  // namespace kovrel
