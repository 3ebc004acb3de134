/*
 * These tests check that Uuid parsing accepts only the canonical hyphenated shape in either letter
 * case and writes text back upper-case, and that random ids have the version 4 layout. They also
 * check that the JsonRead getters fail on wrong types, out-of-range numbers and missing keys, and
 * treat null as absent.
 */
#include <gtest/gtest.h>

#include "shared/JsonRead.h"
#include "shared/Uuid.h"

using namespace kovrel;

TEST(Uuid, ParsesEitherCaseAndWritesUpperCase) {
    auto id = Uuid::parse("7a8b0000-0000-4000-8000-00000000abcd");
    ASSERT_TRUE(id);
    EXPECT_EQ(id->text(), "7A8B0000-0000-4000-8000-00000000ABCD");
    EXPECT_EQ(Uuid::parse(id->text()), id);
}

TEST(Uuid, RejectsEveryOtherShape) {
    // The rejected shapes are braces, no hyphens, surrounding spaces, a non-hex digit, a wrong
    // separator, a misplaced hyphen and empty text.
    for (const char* text : {"{7A8B0000-0000-4000-8000-000000000001}", "7A8B0000000040008000000000000001",
                             "7A8B0000-0000-4000-8000-000000000001 ", " 7A8B0000-0000-4000-8000-000000000001",
                             "7A8B0000-0000-4000-8000-00000000000G", "7A8B0000-0000-4000-8000_000000000001",
                             "7A8B00000-000-4000-8000-000000000001", ""}) {
        EXPECT_FALSE(Uuid::parse(text)) << text;
    }
}

TEST(Uuid, RandomIsVersion4AndDiffers) {
    const Uuid a = Uuid::random(), b = Uuid::random();
    EXPECT_NE(a, b);
    // Character 14 holds the version digit and character 19 the variant digit, which must be 8, 9,
    // A or B.
    EXPECT_EQ(a.text()[14], '4');
    EXPECT_NE(std::string("89AB").find(a.text()[19]), std::string::npos);
}

TEST(JsonRead, CheckedIntegers) {
    // requireUInt16 rejects values above 65535, negatives and fractions. requireInt64 accepts the
    // integral float 2.0 but rejects strings, values past the int64 range and missing keys.
    const Json j = Json::parse(R"({"a":70000,"b":-1,"c":2.5,"d":65535,"e":2.0,"f":"1","g":18446744073709551615})");
    EXPECT_FALSE(json::requireUInt16(j, "a"));
    EXPECT_FALSE(json::requireUInt16(j, "b"));
    EXPECT_FALSE(json::requireUInt16(j, "c"));
    EXPECT_EQ(*json::requireUInt16(j, "d"), 65535);
    EXPECT_EQ(*json::requireInt64(j, "e"), 2);
    EXPECT_FALSE(json::requireInt64(j, "f"));
    EXPECT_FALSE(json::requireInt64(j, "g"));
    EXPECT_FALSE(json::requireInt64(j, "missing"));
}

TEST(JsonRead, NullReadsAsAbsent) {
    const Json j = Json::parse(R"({"a":null,"b":true,"c":1})");
    // A null member reads as success with no value for the optional getter, but as failure for the
    // required one.
    EXPECT_FALSE(json::optionalString(j, "a")->has_value());
    EXPECT_FALSE(json::requireString(j, "a"));
    EXPECT_EQ(json::optionalBool(j, "b")->value(), true);
    EXPECT_FALSE(json::requireBool(j, "c"));  // 1 is not a boolean
}
