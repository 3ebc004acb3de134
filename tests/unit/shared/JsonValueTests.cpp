/*
 * Checks that JSONValue::fromJson sorts each parsed Json node into a Kind, keeping signed,
 * unsigned and floating numbers apart. It also checks that equality compares both the case and the
 * value, and that toJson writes back the same tree. Parsing is done by the JSON library first, so
 * every input here is already valid text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "shared/JsonValue.h"

using namespace kovrel;

namespace {

// A failed conversion records a test failure and returns a default JSONValue, so the calling test
// keeps running and reports every bad case.
JSONValue read(const std::string& text) {
    auto value = JSONValue::fromJson(Json::parse(text));
    EXPECT_TRUE(value) << text;
    return value ? *value : JSONValue();
}

}  // namespace

TEST(JSONValue, ReadsEachJsonTypeAsItsCase) {
    using K = JSONValue::Kind;
    // The kind follows the number's range and form. 9223372036854775807 is the largest signed
    // 64-bit value, so it stays integer, and one more becomes unsignedInteger.
    // -9223372036854775809 fits neither and falls to number. 2.0 stays number because the text has
    // a decimal point.
    const struct {
        const char* text;
        K kind;
    } cases[] = {
        {"true", K::boolean},
        {"5", K::integer},
        {"-5", K::integer},
        {"9223372036854775807", K::integer},
        {"9223372036854775808", K::unsignedInteger},
        {"18446744073709551615", K::unsignedInteger},
        {"0.5", K::number},
        {"2.0", K::number},
        {"-9223372036854775809", K::number},
        {"\"x\"", K::string},
        {"[]", K::array},
        {"{}", K::object},
        {"null", K::null},
    };
    for (const auto& c : cases) EXPECT_EQ(read(c.text).kind(), c.kind) << c.text;

    EXPECT_EQ(read("5"), JSONValue::integer(5));
    EXPECT_EQ(read("18446744073709551615"),
              JSONValue::unsignedInteger(std::numeric_limits<std::uint64_t>::max()));
    EXPECT_EQ(read("0.5"), JSONValue::number(0.5));
}

TEST(JSONValue, EqualityKeepsCasesApart) {
    EXPECT_NE(JSONValue::integer(1), JSONValue::number(1.0));
    EXPECT_NE(JSONValue::integer(1), JSONValue::unsignedInteger(1));
    EXPECT_NE(JSONValue::unsignedInteger(1), JSONValue::number(1.0));
    EXPECT_NE(JSONValue::boolean(false), JSONValue::null());
    EXPECT_EQ(JSONValue::number(0.0), JSONValue::number(-0.0));  // floating-point comparison
    EXPECT_NE(read("[1,2]"), read("[2,1]"));
    // Object members compare regardless of order, while the arrays above compare in order.
    EXPECT_EQ(read(R"({"a":1,"b":[null]})"), read(R"({"b":[null],"a":1})"));
    EXPECT_NE(read(R"({"a":1})"), read(R"({"a":1,"b":1})"));
    // The case check applies at every depth, so an integer inside an array differs from the same
    // float.
    EXPECT_NE(read(R"({"a":[1]})"), read(R"({"a":[1.0]})"));
}

TEST(JSONValue, WritesBackTheSameJsonValue) {
    const std::string text =
        R"({"a":[1,2.5,null,true,"한글"],"b":{"c":18446744073709551615,"d":-7,"e":-0.0},"f":2.0})";
    const Json written = read(text).toJson();
    // Equal dumps show that 2.0 is still a float and -0.0 keeps its sign after the round trip.
    EXPECT_EQ(written.dump(), Json::parse(text).dump());
    EXPECT_TRUE(written["a"][0].is_number_integer());
    EXPECT_TRUE(written["a"][1].is_number_float());
    EXPECT_TRUE(written["b"]["c"].is_number_unsigned());
    EXPECT_EQ(JSONValue::fromJson(written).value(), read(text));
}

TEST(JSONValue, NonFiniteNumberStillWritesAFloat) {
    // Infinity has no JSON text form, yet toJson still yields a float node holding it.
    const Json written = JSONValue::number(std::numeric_limits<double>::infinity()).toJson();
    ASSERT_TRUE(written.is_number_float());
    EXPECT_TRUE(std::isinf(written.get<double>()));
}

TEST(JSONValue, DeepNestingRoundTrips) {
    // 256 nested arrays is exactly the depth limit the value reader accepts.
    std::string text;
    for (int i = 0; i < 256; ++i) text += "[";
    text += "1";
    for (int i = 0; i < 256; ++i) text += "]";
    EXPECT_EQ(read(text).toJson().dump(), text);
}
