/*
 * Checks the JSON form of KeyCombo: a keyCode number, a modifiers array read as a set, and an
 * optional keyLabel string. It also checks that malformed objects are refused, that displayText
 * follows a fixed modifier order, and that hashing agrees with equality.
 */
#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

#include "shared/KeyCombo.h"

using namespace kovrel;

namespace {

// Returns the Expected unchanged so tests can check refusal. Every input here is valid JSON, so
// Json::parse does not throw.
Expected<KeyCombo> read(const std::string& text) {
    return KeyCombo::fromJson(Json::parse(text));
}

}  // namespace

TEST(KeyCombo, RoundTripsAndWritesEachModifierOnce) {
    const KeyCombo combo{1, {KeyModifier::shift, KeyModifier::command}, "S"};
    const Json written = combo.toJson();
    EXPECT_EQ(written["keyCode"], 1);
    EXPECT_EQ(written["keyLabel"], "S");
    // Two distinct modifiers give two array entries.
    ASSERT_EQ(written["modifiers"].size(), 2u);
    EXPECT_EQ(KeyCombo::fromJson(written).value(), combo);

    // A code of 65535 is written and read back, while 70000 and -1 are refused below. An absent
    // label leaves out the keyLabel member entirely.
    const KeyCombo bare{65535, {}, std::nullopt};
    EXPECT_EQ(bare.toJson(), Json::parse(R"({"keyCode":65535,"modifiers":[]})"));
    EXPECT_EQ(KeyCombo::fromJson(bare.toJson()).value(), bare);
}

TEST(KeyCombo, ReadsModifiersAsASetAndNullLabelAsAbsent) {
    // Repeated modifiers collapse into one and a null label reads as absent. An empty-string label
    // is kept and stays distinct from absent.
    auto combo = read(R"({"keyCode":3,"modifiers":["shift","shift"],"keyLabel":null})");
    ASSERT_TRUE(combo);
    EXPECT_EQ(*combo, (KeyCombo{3, {KeyModifier::shift}, std::nullopt}));
    EXPECT_EQ(read(R"({"keyCode":3,"modifiers":["command","shift"]})").value(),
              read(R"({"keyCode":3,"modifiers":["shift","command","shift"]})").value());
    EXPECT_EQ(read(R"({"keyCode":3,"modifiers":[],"keyLabel":""})")->keyLabel,
              std::optional<std::string>(""));
}

TEST(KeyCombo, RejectsMalformedInput) {
    // The refusals cover an out-of-range, fractional or string code and a missing member. They
    // also cover modifiers that are null or a bare string, unknown or wrongly cased names, a
    // non-string entry or label, and a non-object top level.
    for (const char* text : {
             R"({"keyCode":70000,"modifiers":[]})",
             R"({"keyCode":-1,"modifiers":[]})",
             R"({"keyCode":2.5,"modifiers":[]})",
             R"({"keyCode":"1","modifiers":[]})",
             R"({"modifiers":[]})",
             R"({"keyCode":1})",
             R"({"keyCode":1,"modifiers":null})",
             R"({"keyCode":1,"modifiers":"shift"})",
             R"({"keyCode":1,"modifiers":["hyper"]})",
             R"({"keyCode":1,"modifiers":["Shift"]})",
             R"({"keyCode":1,"modifiers":[1]})",
             R"({"keyCode":1,"modifiers":[],"keyLabel":5})",
             R"([1])",
         }) {
        EXPECT_FALSE(read(text)) << text;
    }
}

TEST(KeyCombo, DisplayText) {
    using M = KeyModifier;
    const struct {
        KeyCombo combo;
        const char* text;
    } cases[] = {
        {{1, {M::command, M::shift}, "S"}, "⇧⌘S"},
        {{36, {M::function}, std::nullopt}, "fn#36"},
        {{96, {}, "F5"}, "F5"},
        {{1, {M::command}, ""}, "⌘"},
        {{0, {}, std::nullopt}, "#0"},
        {{0, {M::command, M::shift, M::option, M::control, M::function}, "A"}, "fn⌃⌥⇧⌘A"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.combo.displayText(), c.text) << c.text;
}

// Modifier order does not change the hash, but an empty label is a different key from an absent
// one.
TEST(KeyCombo, HashesLikeItCompares) {
    std::unordered_set<KeyCombo> set;
    set.insert(KeyCombo{1, {KeyModifier::shift, KeyModifier::command}, std::nullopt});
    EXPECT_TRUE(set.contains(read(R"({"keyCode":1,"modifiers":["command","shift"]})").value()));
    EXPECT_FALSE(set.contains(KeyCombo{1, {KeyModifier::shift, KeyModifier::command}, ""}));
    EXPECT_FALSE(set.contains(KeyCombo{1, {KeyModifier::shift}, std::nullopt}));
}
