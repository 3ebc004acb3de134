#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "shared/Expected.h"
#include "shared/JsonRead.h"

namespace kovrel {

class JsonWriter;

// Any JSON value, kept exactly as read so that an action or icon of a kind this version does not know
// survives a load and a save unchanged. Unlike nlohmann's own comparison, the integer 1, the unsigned 1
// and the number 1.0 are three different values here: writing one back must not change its JSON type.
class JSONValue {
public:
    // Cases in declaration order; the storage variant holds them at the same indexes.
    enum class Kind { boolean, integer, unsignedInteger, number, string, array, object, null };

    struct Null {
        friend bool operator==(Null, Null) = default;
    };
    using Array = std::vector<JSONValue>;
    // Member order carries no meaning; a map also gives the sorted order the writers want.
    using Object = std::map<std::string, JSONValue>;
    using Storage = std::variant<bool, std::int64_t, std::uint64_t, double, std::string, Array, Object, Null>;

    JSONValue() : value_(Null{}) {}

    static JSONValue boolean(bool value) { return JSONValue(Storage(std::in_place_index<0>, value)); }
    static JSONValue integer(std::int64_t value) { return JSONValue(Storage(std::in_place_index<1>, value)); }
    static JSONValue unsignedInteger(std::uint64_t value) {
        return JSONValue(Storage(std::in_place_index<2>, value));
    }
    static JSONValue number(double value) { return JSONValue(Storage(std::in_place_index<3>, value)); }
    static JSONValue string(std::string value) {
        return JSONValue(Storage(std::in_place_index<4>, std::move(value)));
    }
    static JSONValue array(Array value) {
        return JSONValue(Storage(std::in_place_index<5>, std::move(value)));
    }
    static JSONValue object(Object value) {
        return JSONValue(Storage(std::in_place_index<6>, std::move(value)));
    }
    static JSONValue null() { return JSONValue(); }

    Kind kind() const { return static_cast<Kind>(value_.index()); }
    const Storage& storage() const { return value_; }

    // The value of one case, or nullptr when this value is another case.
    const bool* asBool() const { return std::get_if<bool>(&value_); }
    const std::int64_t* asInteger() const { return std::get_if<std::int64_t>(&value_); }
    const std::uint64_t* asUnsignedInteger() const { return std::get_if<std::uint64_t>(&value_); }
    const double* asNumber() const { return std::get_if<double>(&value_); }
    const std::string* asString() const { return std::get_if<std::string>(&value_); }
    const Array* asArray() const { return std::get_if<Array>(&value_); }
    const Object* asObject() const { return std::get_if<Object>(&value_); }
    bool isNull() const { return kind() == Kind::null; }

    // A non-negative integer within the signed range reads as `integer` (nlohmann parses every
    // non-negative integer as unsigned); one above it as `unsignedInteger`; any number written with a
    // fraction or an exponent as `number`, even when its value is integral (2.0 stays 2.0 when written).
    static Expected<JSONValue> fromJson(const Json& value);
    static Expected<JSONValue> fromJson(JsonView value);
    // A `number` that is not finite cannot come from a read; it is handed over as such and nlohmann would
    // dump it as null, so whoever turns the result into text must check finiteness first (the message
    // codec does, for the whole tree).
    Json toJson() const;
    void write(JsonWriter& out) const;

    // Same case and equal value: numbers as doubles, arrays element by element, objects by key set and
    // values. Texts compare byte for byte.
    friend bool operator==(const JSONValue& a, const JSONValue& b);

private:
    explicit JSONValue(Storage value) : value_(std::move(value)) {}
    // Reads `value` into `out` where it will stay, so no level is moved into its parent. `depth` is the
    // nesting level of `value`, 1 for the value handed to the public fromJson.
    static std::optional<DecodeError> read(JsonView value, std::size_t depth, JSONValue& out);

    Storage value_;
};

}  // namespace kovrel
