#include "shared/JsonValue.h"

#include "shared/JsonWriter.h"

#include <limits>
#include <tuple>

#include "shared/JsonDocument.h"
#include "shared/JsonTree.h"

namespace kovrel {

Expected<JSONValue> JSONValue::fromJson(const Json& value) {
    return fromJson(JsonTree::copyOf(value).root());
}

Expected<JSONValue> JSONValue::fromJson(JsonView value) {
    JSONValue out;
    if (auto failed = read(value, 1, out)) return std::move(*failed);
    return out;
}

// Recurses once per level. A parsed document cannot be deeper than the parse allows, but a Json built in
// code can; the bound keeps this reader (and the recursive copy, comparison and destruction of what it
// returns) within the stack either way.
std::optional<DecodeError> JSONValue::read(JsonView value, std::size_t depth, JSONValue& out) {
    if (value.isContainer() && depth > JsonDocument::maxNestingDepth)
        return DecodeError{"nested deeper than " + std::to_string(JsonDocument::maxNestingDepth) + " levels"};
    switch (value.type()) {
        case JsonNode::Type::null:
            out.value_.emplace<Null>();
            return std::nullopt;
        case JsonNode::Type::boolean:
            out.value_.emplace<bool>(value.boolean());
            return std::nullopt;
        case JsonNode::Type::integer:
            out.value_.emplace<std::int64_t>(value.integer());
            return std::nullopt;
        case JsonNode::Type::unsignedInteger: {
            const auto u = value.unsignedInteger();
            if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                out.value_.emplace<std::int64_t>(static_cast<std::int64_t>(u));
            } else {
                out.value_.emplace<std::uint64_t>(u);
            }
            return std::nullopt;
        }
        case JsonNode::Type::number:
            out.value_.emplace<double>(value.number());
            return std::nullopt;
        case JsonNode::Type::string:
            out.value_.emplace<std::string>(value.string());
            return std::nullopt;
        case JsonNode::Type::array: {
            Array& elements = out.value_.emplace<Array>();
            elements.resize(value.size());
            std::size_t i = 0;
            for (JsonView element : value) {
                if (auto failed = read(element, depth + 1, elements[i++])) return failed;
            }
            return std::nullopt;
        }
        case JsonNode::Type::object: {
            Object& members = out.value_.emplace<Object>();
            // The tree keeps members sorted by key, so every insertion lands at the end.
            for (std::size_t i = 0; i < value.size(); ++i) {
                const auto at = members.emplace_hint(members.end(), std::piecewise_construct,
                                                     std::forward_as_tuple(value.keyAt(i)), std::tuple<>());
                if (auto failed = read(value[i], depth + 1, at->second)) return failed;
            }
            return std::nullopt;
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
