#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shared/JsonDocument.h"
#include "shared/JsonValue.h"

namespace kovrel {
namespace {

std::string arrays(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

std::string objects(std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += R"({"k":)";
    text += "0";
    text += std::string(depth, '}');
    return text;
}

TEST(JsonDocumentTest, RefusesWhatWouldHurtTheReadersAfterIt) {
    struct Case {
        const char* label;
        std::string text;
        const char* failure;  // part of the description; none when the text parses
    };
    const std::size_t limit = JsonDocument::maxNestingDepth;
    const std::vector<Case> cases{
        {"arrays at the limit", arrays(limit), nullptr},
        {"objects at the limit", objects(limit), nullptr},
        {"arrays past the limit", arrays(limit + 1), "nested deeper than 256 levels"},
        {"objects past the limit", objects(limit + 1), "nested deeper than 256 levels"},
        {"very deep", arrays(1'000'000), "nested deeper than 256 levels"},
        {"1e999", R"({"n":1e999})", "number out of range"},
        {"-1e999", "[-1e999]", "number out of range"},
        {"largest double", "1.7976931348623157e308", nullptr},
        {"truncated", R"({"token":"SECRET)", "syntax error"},
        {"trailing bytes", R"({"token":"SECRET"} SECRET)", "syntax error"},
        {"empty", "", "syntax error"},
        {"invalid UTF-8", "[\"SECRET\xff\"]", "syntax error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto parsed = JsonDocument::parse(c.text);
        if (c.failure == nullptr) {
            EXPECT_TRUE(parsed.ok()) << parsed.error().description;
            continue;
        }
        ASSERT_FALSE(parsed.ok());
        const std::string& description = parsed.error().description;
        EXPECT_TRUE(description.starts_with("not JSON: ")) << description;
        EXPECT_NE(description.find(c.failure), std::string::npos) << description;
        EXPECT_EQ(description.find("SECRET"), std::string::npos) << description;
    }
}

// A Json built in code is not bounded by the parse; the value reader bounds itself.
TEST(JsonDocumentTest, ValueReaderRefusesDepthThatNoParseWouldGive) {
    auto deep = [](std::size_t depth) {
        Json value = Json::array();
        for (std::size_t i = 1; i < depth; ++i) {
            Json outer = Json::array();
            outer.push_back(std::move(value));
            value = std::move(outer);
        }
        return value;
    };
    EXPECT_TRUE(JSONValue::fromJson(deep(JsonDocument::maxNestingDepth)).ok());
    auto refused = JSONValue::fromJson(deep(100'000));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().description, "nested deeper than 256 levels");
}

}  // namespace
}  // namespace kovrel
