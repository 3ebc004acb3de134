#pragma once

// Typed reads of JSON members. Each one rejects a wrong JSON type or an out-of-range number with a
// DecodeError instead of converting: nlohmann's get<T>() would wrap -1 into 65535 or truncate 2.5 to 2.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shared/Expected.h"
#include "shared/JsonView.h"
#include "shared/Uuid.h"

namespace kovrel {

using Json = nlohmann::json;

namespace json {

DecodeError fail(std::string_view key, std::string_view what);

// The member under key, or nullptr when it is missing or null (the two mean the same everywhere).
const Json* member(const Json& object, std::string_view key);

Expected<const Json*> requireMember(const Json& object, std::string_view key);
Expected<const Json*> requireObject(const Json& object, std::string_view key);
Expected<const Json*> requireArray(const Json& object, std::string_view key);

Expected<std::string> requireString(const Json& object, std::string_view key);
Expected<std::optional<std::string>> optionalString(const Json& object, std::string_view key);

Expected<bool> requireBool(const Json& object, std::string_view key);
Expected<std::optional<bool>> optionalBool(const Json& object, std::string_view key);

// Any JSON number, as a double (1 reads as 1.0).
Expected<double> requireNumber(const Json& object, std::string_view key);

// An integer within the signed 64-bit range. A float with an integral value in range is accepted;
// a fraction, a string or an unsigned value above the range fails.
Expected<std::int64_t> requireInt64(const Json& object, std::string_view key);
Expected<std::optional<std::int64_t>> optionalInt64(const Json& object, std::string_view key);
Expected<std::uint16_t> requireUInt16(const Json& object, std::string_view key);

Expected<Uuid> requireUuid(const Json& object, std::string_view key);
Expected<std::optional<Uuid>> optionalUuid(const Json& object, std::string_view key);

// Value-level forms, for array elements and bare values.
std::optional<std::int64_t> asInt64(const Json& value);
std::optional<Uuid> asUuid(const Json& value);

// The same reads, with the same answers and failure texts, over the compact tree the codec reads into.
std::optional<JsonView> member(JsonView object, std::string_view key);
Expected<JsonView> requireMember(JsonView object, std::string_view key);
Expected<JsonView> requireObject(JsonView object, std::string_view key);
Expected<JsonView> requireArray(JsonView object, std::string_view key);
Expected<std::string> requireString(JsonView object, std::string_view key);
Expected<std::optional<std::string>> optionalString(JsonView object, std::string_view key);
// A text as a view into the tree, for texts that are only compared: no copy is made.
Expected<std::string_view> requireStringView(JsonView object, std::string_view key);
Expected<std::optional<std::string_view>> optionalStringView(JsonView object, std::string_view key);
Expected<bool> requireBool(JsonView object, std::string_view key);
Expected<std::optional<bool>> optionalBool(JsonView object, std::string_view key);
Expected<double> requireNumber(JsonView object, std::string_view key);
Expected<std::int64_t> requireInt64(JsonView object, std::string_view key);
Expected<std::optional<std::int64_t>> optionalInt64(JsonView object, std::string_view key);
Expected<std::uint16_t> requireUInt16(JsonView object, std::string_view key);
Expected<Uuid> requireUuid(JsonView object, std::string_view key);
Expected<std::optional<Uuid>> optionalUuid(JsonView object, std::string_view key);
std::optional<std::int64_t> asInt64(JsonView value);
std::optional<Uuid> asUuid(JsonView value);

}  // namespace json
}  // namespace kovrel
