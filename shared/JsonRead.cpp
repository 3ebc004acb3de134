/*
 * Typed reads of object members, written twice with the same checks and the same failure texts:
 * once over nlohmann Json values and once over JsonView nodes of the compact tree. Each require
 * form goes through requireMember, which rejects a non-object parent and then looks the key up
 * with member, where a null member counts as missing. The caller's JSON type is then checked, and
 * a mismatch becomes a DecodeError from fail. Each optional form calls member directly, so absent
 * and null both give an empty optional. Every integer read goes through asInt64, and requireUInt16
 * narrows what requireInt64 returns.
 */
#include "shared/JsonRead.h"

#include <cmath>
#include <limits>

#include "shared/HotPath.h"

namespace kovrel::json {

// The key is quoted and joined to the reason, so a missing "port" reads as "port": missing, with
// the quotes.
DecodeError fail(std::string_view key, std::string_view what) {
    return DecodeError{"\"" + std::string(key) + "\": " + std::string(what)};
}

// Checking is_object first keeps find away from arrays and scalars. A member holding null is
// returned as nullptr just like an absent one.
const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

// A non-object parent gets a message without a key, which keeps it apart from a missing member.
Expected<const Json*> requireMember(const Json& object, std::string_view key) {
    if (!object.is_object()) return DecodeError{"expected an object"};
    const Json* value = member(object, key);
    if (value == nullptr) return fail(key, "missing");
    return value;
}

Expected<const Json*> requireObject(const Json& object, std::string_view key) {
    auto value = requireMember(object, key);
    if (!value) return value.error();
    if (!(*value)->is_object()) return fail(key, "expected an object");
    return *value;
}

Expected<const Json*> requireArray(const Json& object, std::string_view key) {
    auto value = requireMember(object, key);
    if (!value) return value.error();
    if (!(*value)->is_array()) return fail(key, "expected an array");
    return *value;
}

// The text is copied out of the Json, so the result does not depend on the document staying alive.
Expected<std::string> requireString(const Json& object, std::string_view key) {
    auto value = requireMember(object, key);
    if (!value) return value.error();
    if (!(*value)->is_string()) return fail(key, "expected a string");
    return (*value)->get_ref<const std::string&>();
}

// On a non-object parent, member returns nullptr, so this form answers with an empty optional
// instead of failing.
Expected<std::optional<std::string>> optionalString(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (value == nullptr) return std::optional<std::string>{};
    if (!value->is_string()) return fail(key, "expected a string");
    return std::optional<std::string>{value->get_ref<const std::string&>()};
}

Expected<bool> requireBool(const Json& object, std::string_view key) {
    auto value = requireMember(object, key);
    if (!value) return value.error();
    if (!(*value)->is_boolean()) return fail(key, "expected a boolean");
    return (*value)->get<bool>();
}

Expected<std::optional<bool>> optionalBool(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (value == nullptr) return std::optional<bool>{};
    if (!value->is_boolean()) return fail(key, "expected a boolean");
    return std::optional<bool>{value->get<bool>()};
}

// nlohmann also reports unsigned numbers as integers, so the signed case has to exclude them.
// Integers above 2^53 round when converted: 9007199254740993 reads as 9007199254740992.0.
Expected<double> requireNumber(const Json& object, std::string_view key) {
    auto value = requireMember(object, key);
    if (!value) return value.error();
    const Json& v = **value;
    if (v.is_number_integer() && !v.is_number_unsigned()) return static_cast<double>(v.get<std::int64_t>());
    if (v.is_number_unsigned()) return static_cast<double>(v.get<std::uint64_t>());
    if (v.is_number_float()) return v.get<double>();
    return fail(key, "expected a number");
}

// Unsigned is tested first because is_number_integer is also true for unsigned values. For
// example, 5u gives 5, and 9223372036854775808u fails. 3.0 gives 3, while 2.5, NaN and infinity
// fail, and a string or an object also fails.
std::optional<std::int64_t> asInt64(const Json& value) {
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // 2^63 is exactly representable; every double below it and at or above -2^63 converts safely.
        if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
            return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

Expected<std::int64_t> requireInt64(const Json& object, std::string_view key) {
    auto value = requireMember(object, key);
    if (!value) return value.error();
    if (auto i = asInt64(**value)) return *i;
    return fail(key, "expected a signed 64-bit integer");
}

Expected<std::optional<std::int64_t>> optionalInt64(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (value == nullptr) return std::optional<std::int64_t>{};
    if (auto i = asInt64(*value)) return std::optional<std::int64_t>{*i};
    return fail(key, "expected a signed 64-bit integer");
}

// The width comes from requireInt64 first, so 8080.0 passes as 8080. -1 and 70000 fail with the
// range text, and a string fails with the signed 64-bit text instead.
Expected<std::uint16_t> requireUInt16(const Json& object, std::string_view key) {
    auto value = requireInt64(object, key);
    if (!value) return value.error();
    if (*value < 0 || *value > 65535) return fail(key, "out of range 0 to 65535");
    return static_cast<std::uint16_t>(*value);
}

// A non-string fails here, before Uuid::parse ever sees it. Whether the text itself is accepted is
// up to Uuid::parse.
std::optional<Uuid> asUuid(const Json& value) {
    if (!value.is_string()) return std::nullopt;
    return Uuid::parse(value.get_ref<const std::string&>());
}

Expected<Uuid> requireUuid(const Json& object, std::string_view key) {
    auto value = requireMember(object, key);
    if (!value) return value.error();
    if (auto id = asUuid(**value)) return *id;
    return fail(key, "expected a UUID text");
}

Expected<std::optional<Uuid>> optionalUuid(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (value == nullptr) return std::optional<Uuid>{};
    if (auto id = asUuid(*value)) return std::optional<Uuid>{*id};
    return fail(key, "expected a UUID text");
}

// --- Over the compact tree ------------------------------------------------------------------------------

namespace {

// The same bounds as the Json form of asInt64, shared by the tree readers. 1e19 fails, and
// -9223372036854775808.0 passes as INT64_MIN.
std::optional<std::int64_t> integralDouble(double d) {
    // 2^63 is exactly representable; every double below it and at or above -2^63 converts safely.
    if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
        return std::nullopt;
    return static_cast<std::int64_t>(d);
}

}  // namespace

// A node whose type is null is treated as absent, as in the Json form. The view points into the
// same table as object, so it is only usable while the tree that owns that table lives.
KOVREL_HOT std::optional<JsonView> member(JsonView object, std::string_view key) {
    const JsonNode* found = object.find(key);
    if (found == nullptr || found->type == JsonNode::Type::null) return std::nullopt;
    return JsonView(found, object.table());
}

// Unlike the Json form of member, this one never checks the object kind itself, so the object test
// has to come before the lookup.
Expected<JsonView> requireMember(JsonView object, std::string_view key) {
    if (!object.isObject()) return DecodeError{"expected an object"};
    auto value = member(object, key);
    if (!value) return fail(key, "missing");
    return *value;
}

Expected<JsonView> requireObject(JsonView object, std::string_view key) {
    auto value = requireMember(object, key);
    if (!value) return value.error();
    if (!value->isObject()) return fail(key, "expected an object");
    return *value;
}

Expected<JsonView> requireArray(JsonView object, std::string_view key) {
    auto value = requireMember(object, key);
    if (!value) return value.error();
    if (!value->isArray()) return fail(key, "expected an array");
    return *value;
}

// The text is copied out of the tree's buffer, so the result outlives the JsonTree.
KOVREL_HOT Expected<std::string> requireString(JsonView object, std::string_view key) {
    auto value = requireMember(object, key);
    if (!value) return value.error();
    if (!value->isString()) return fail(key, "expected a string");
    return std::string(value->string());
}

KOVREL_HOT Expected<std::optional<std::string>> optionalString(JsonView object, std::string_view key) {
    auto value = member(object, key);
    if (!value) return std::optional<std::string>{};
    if (!value->isString()) return fail(key, "expected a string");
    return std::optional<std::string>{std::string(value->string())};
}

// The view points into text the tree holds, so it must not be used once the JsonTree is gone or
// replaced.
KOVREL_HOT Expected<std::string_view> requireStringView(JsonView object, std::string_view key) {
    auto value = requireMember(object, key);
    if (!value) return value.error();
    if (!value->isString()) return fail(key, "expected a string");
    return value->string();
}

// Absent or null gives an empty optional, while a present non-string still fails.
KOVREL_HOT Expected<std::optional<std::string_view>> optionalStringView(JsonView object, std::string_view key) {
    auto value = member(object, key);
    if (!value) return std::optional<std::string_view>{};
    if (!value->isString()) return fail(key, "expected a string");
    return std::optional<std::string_view>{value->string()};
}

Expected<bool> requireBool(JsonView object, std::string_view key) {
    auto value = requireMember(object, key);
    if (!value) return value.error();
    if (!value->isBool()) return fail(key, "expected a boolean");
    return value->boolean();
}

Expected<std::optional<bool>> optionalBool(JsonView object, std::string_view key) {
    auto value = member(object, key);
    if (!value) return std::optional<bool>{};
    if (!value->isBool()) return fail(key, "expected a boolean");
    return std::optional<bool>{value->boolean()};
}

// Signed, unsigned and floating nodes are separate kinds in the tree, so no guard is needed
// between the first two tests. The same rounding above 2^53 applies.
Expected<double> requireNumber(JsonView object, std::string_view key) {
    auto value = requireMember(object, key);
    if (!value) return value.error();
    if (value->isInteger()) return static_cast<double>(value->integer());
    if (value->isUnsigned()) return static_cast<double>(value->unsignedInteger());
    if (value->isNumber()) return value->number();
    return fail(key, "expected a number");
}

// The checks run in the same order with the same answers as the Json form. A signed node needs no
// range test, and a floating node is handed to integralDouble.
std::optional<std::int64_t> asInt64(JsonView value) {
    if (value.isUnsigned()) {
        const auto u = value.unsignedInteger();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (value.isInteger()) return value.integer();
    if (value.isNumber()) return integralDouble(value.number());
    return std::nullopt;
}

Expected<std::int64_t> requireInt64(JsonView object, std::string_view key) {
    auto value = requireMember(object, key);
    if (!value) return value.error();
    if (auto i = asInt64(*value)) return *i;
    return fail(key, "expected a signed 64-bit integer");
}

Expected<std::optional<std::int64_t>> optionalInt64(JsonView object, std::string_view key) {
    auto value = member(object, key);
    if (!value) return std::optional<std::int64_t>{};
    if (auto i = asInt64(*value)) return std::optional<std::int64_t>{*i};
    return fail(key, "expected a signed 64-bit integer");
}

// Every failure text matches the Json form, so callers see identical errors from either reader.
Expected<std::uint16_t> requireUInt16(JsonView object, std::string_view key) {
    auto value = requireInt64(object, key);
    if (!value) return value.error();
    if (*value < 0 || *value > 65535) return fail(key, "out of range 0 to 65535");
    return static_cast<std::uint16_t>(*value);
}

// The tree's string view goes straight to Uuid::parse, with no copy of the text.
KOVREL_HOT std::optional<Uuid> asUuid(JsonView value) {
    if (!value.isString()) return std::nullopt;
    return Uuid::parse(value.string());
}

// A member that is present but is not a UUID text fails with the same message whether its type is
// wrong or its text does not parse.
KOVREL_HOT Expected<Uuid> requireUuid(JsonView object, std::string_view key) {
    auto value = requireMember(object, key);
    if (!value) return value.error();
    if (auto id = asUuid(*value)) return *id;
    return fail(key, "expected a UUID text");
}

// Absent or null gives an empty optional, while a present value that does not parse fails.
Expected<std::optional<Uuid>> optionalUuid(JsonView object, std::string_view key) {
    auto value = member(object, key);
    if (!value) return std::optional<Uuid>{};
    if (auto id = asUuid(*value)) return std::optional<Uuid>{*id};
    return fail(key, "expected a UUID text");
}

}  // namespace kovrel::json
