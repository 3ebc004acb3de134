#include <gtest/gtest.h>

#include <cmath>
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

namespace kovrel {
namespace {

// Same JSON type at every node (1, 1u and 1.0 apart) and the same values.
bool sameTree(const Json& a, const Json& b) {
    if (a.type() != b.type()) return false;
    if (a.is_array()) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!sameTree(a[i], b[i])) return false;
        }
        return true;
    }
    if (a.is_object()) {
        if (a.size() != b.size()) return false;
        for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
            if (ia.key() != ib.key() || !sameTree(*ia, *ib)) return false;
        }
        return true;
    }
    if (a.is_number_float()) return std::signbit(a.get<double>()) == std::signbit(b.get<double>()) && a == b;
    return a == b;
}

// Texts accepted and refused, valid and not, with every kind of number and string escape.
std::vector<std::string> sampleTexts() {
    return {
        R"({"a":1,"b":-1,"c":1.0,"d":-0,"e":-0.0,"f":0.1,"g":1e2,"h":1E-2,"i":true,"j":null,"k":"s"})",
        "[9223372036854775807,9223372036854775808,18446744073709551615,18446744073709551616]",
        "[-9223372036854775808,-9223372036854775809,1e-400,4.9406564584124654e-324,2.2250738585072014e-308]",
        "[0.30000000000000004,123456789012345678901234567890,1.7976931348623157e308,3."
        "141592653589793238462643]",
        R"(["\"\\\/\b\f\n\r\t","\u0000","\u00e9\u4e2d","\ud83c\udf9b","é中🎛",""])",
        R"({"k":1,"k":2,"":{"":[]}})",
        " \t\r\n[ 1 , {} ] \n",
        "\xEF\xBB\xBF{\"bom\":true}",
        "\"just a string\"",
        "0",
        // A zero with an exponent is zero, however large the exponent (RapidJSON's own exact conversion read
        // "0e99" as 6.5e296); a magnitude past the largest double is refused, one below the smallest is zero.
        "[0e99,0E+30,-0e5,0.000e10,0e0092,1e-99999,17976931348623157e292]",
        "[1.8e308]",
        // Refused by both.
        "",
        " ",
        std::string("[\"a\x00\"]", 6),
        "[1,]",
        "{\"a\":1,}",
        "[01]",
        "[+1]",
        "[.5]",
        "[1.]",
        "[1e]",
        "[-]",
        "[NaN]",
        "[Infinity]",
        "[1e400]",
        "['a']",
        "{a:1}",
        "[\"\\x41\"]",
        "[\"\\u12\"]",
        "[\"\\ud800\"]",
        "[\"\\udc00\"]",
        "[\"\\ud800\\u0041\"]",
        "[\"tab\there\"]",
        "[\"\x7f\"]",
        "[\"\xc0\xaf\"]",
        "[\"\xed\xa0\x80\"]",
        "[\"\xf4\x90\x80\x80\"]",
        "[\"\xe2\x82\"]",
        "[\"\xff\"]",
        "[1] [2]",
        "[true false]",
        "[tru]",
        "/* comment */ 1",
        "\xEF\xBB",
        "\xEF\xBB\xBF",
    };
}

// The document reader keeps the JSON library's own reading of every text: what it accepts, the kind of
// every number and every value, down to the sign of zero; only the depth limit is its own.
TEST(JsonDocumentTest, ReadsEveryTextAsTheJsonLibraryItselfWould) {
    const std::vector<std::string> texts = sampleTexts();
    for (const std::string& text : texts) {
        SCOPED_TRACE(Json(text).dump(-1, ' ', true, Json::error_handler_t::replace));
        Json expected;
        bool libraryAccepts = true;
        try {
            expected = Json::parse(text);
        } catch (const Json::exception&) {
            libraryAccepts = false;
        }
        auto parsed = JsonDocument::parse(text);
        ASSERT_EQ(parsed.ok(), libraryAccepts) << (parsed ? parsed->dump() : parsed.error().description);
        if (!libraryAccepts) {
            EXPECT_TRUE(parsed.error().description.starts_with("not JSON: ")) << parsed.error().description;
            continue;
        }
        EXPECT_TRUE(sameTree(*parsed, expected)) << parsed->dump() << " vs " << expected.dump();
    }

    // The library stops reading at a zero byte and would take what follows it for the end of the text;
    // bytes after the document are refused whatever they are.
    for (const std::string& text : {std::string("{}\0", 3), std::string("{}\0 {\"x\":1}", 11)}) {
        auto parsed = JsonDocument::parse(text);
        ASSERT_FALSE(parsed.ok());
        EXPECT_EQ(parsed.error().description, "not JSON: syntax error at byte 2");
    }
}

}  // namespace
}  // namespace kovrel

namespace kovrel {
namespace {

Json toJson(JsonView value) {
    switch (value.type()) {
        case JsonNode::Type::null:
            return Json(nullptr);
        case JsonNode::Type::boolean:
            return Json(value.boolean());
        case JsonNode::Type::integer:
            return Json(static_cast<Json::number_integer_t>(value.integer()));
        case JsonNode::Type::unsignedInteger:
            return Json(static_cast<Json::number_unsigned_t>(value.unsignedInteger()));
        case JsonNode::Type::number:
            return Json(value.number());
        case JsonNode::Type::string:
            return Json(std::string(value.string()));
        case JsonNode::Type::array: {
            Json out = Json::array();
            for (JsonView element : value) out.push_back(toJson(element));
            return out;
        }
        case JsonNode::Type::object: {
            Json out = Json::object();
            for (std::size_t i = 0; i < value.size(); ++i) {
                // Members come sorted and unique: each one lands after the last.
                EXPECT_TRUE(i == 0 || value.keyAt(i - 1) < value.keyAt(i));
                out[std::string(value.keyAt(i))] = toJson(value[i]);
            }
            return out;
        }
    }
    return Json();
}

// The codec's compact tree is read from text exactly as the Json document is: the same texts refused with
// the same descriptions, the same kind and value at every node, the last of repeated keys kept.
TEST(JsonDocumentTest, TreeReadsEveryTextAsTheDocumentDoes) {
    std::vector<std::string> texts = sampleTexts();
    const std::size_t limit = JsonDocument::maxNestingDepth;
    const std::string reordered = R"({"z":1,"b":{"y":[1,2],"x":null},"b":{"w":-0.0},"a":[{"k":1,"k":"2"}]})";
    const std::string surrogates = R"(["\ud800\udc00", "\udc00"])";
    for (std::string text : {arrays(limit), objects(limit), arrays(limit + 1), objects(limit + 1),
                             std::string("{}\0", 3), surrogates, reordered})
        texts.push_back(std::move(text));
    for (const std::string& text : texts) {
        SCOPED_TRACE(Json(text.substr(0, 80)).dump(-1, ' ', true, Json::error_handler_t::replace));
        auto document = JsonDocument::parse(text);
        auto tree = JsonDocument::parseTree(text);
        ASSERT_EQ(tree.ok(), document.ok());
        if (!document.ok()) {
            EXPECT_EQ(tree.error().description, document.error().description);
            continue;
        }
        const Json read = toJson(tree->root());
        EXPECT_TRUE(sameTree(read, *document)) << read.dump() << " vs " << document->dump();
    }
}

// A value built in code reads through a copy of the same shape, texts owned by the copy.
TEST(JsonDocumentTest, TreeCopiesAValueBuiltInCode) {
    Json value = {{"u", 1u},
                  {"i", -1},
                  {"one", 1},
                  {"f", 1.0},
                  {"s", std::string("a\0b", 3)},
                  {"nested",
                   {{"list", {1, "two", nullptr, true, Json::object()}}, {"empty", Json::array()}}}};
    JsonTree tree = JsonTree::copyOf(value);
    const JsonTree moved = std::move(tree);  // views stay valid when the tree moves
    EXPECT_TRUE(sameTree(toJson(moved.root()), value)) << toJson(moved.root()).dump();
    EXPECT_TRUE(sameTree(toJson(JsonTree::copyOf(Json(2.5)).root()), Json(2.5)));
    EXPECT_TRUE(JsonTree().root().isNull());
}

}  // namespace
}  // namespace kovrel
