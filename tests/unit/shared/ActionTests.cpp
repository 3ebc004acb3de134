/*
 * Tests Action's JSON form through read(), which parses text and passes it to Action::fromJson.
 * Each built kind must write exactly the expected object and read back equal. Reading fills
 * defaults for absent, null or unrecognised optional values, drops members a kind does not use,
 * and refuses wrong types and bad key codes or modifiers. An unrecognised kind, or a known kind
 * with an unrecognised control, becomes Case::unsupported holding its raw JSON, which is written
 * back unchanged. The remaining tests pin kind(), bundleId(), makeUnsupported and field-by-field
 * equality.
 */
#include <gtest/gtest.h>

#include <string>

#include "shared/Action.h"

using namespace kovrel;

namespace {

Expected<Action> read(const std::string& text) {
    return Action::fromJson(Json::parse(text));
}

// cmdS has a key label and tab has none, so the cases cover a combo written both with and without
// keyLabel.
const KeyCombo cmdS{1, {KeyModifier::command}, "S"};
const KeyCombo tab{48, {}, std::nullopt};

}  // namespace

TEST(Action, WritesEachKindAndReadsItBack) {
    const struct {
        Action action;
        const char* json;
    } cases[] = {
        {Action::focusApp("com.apple.Safari"),
         R"({"kind":"focusApp","bundleId":"com.apple.Safari","whenFrontmost":"none"})"},
        {Action::focusApp("b", FrontmostBehavior::hide),
         R"({"kind":"focusApp","bundleId":"b","whenFrontmost":"hide"})"},
        {Action::focusApp("", FrontmostBehavior::nextWindow),
         R"({"kind":"focusApp","bundleId":"","whenFrontmost":"nextWindow"})"},
        {Action::focusWindow("b", "제목"), R"({"kind":"focusWindow","bundleId":"b","titleContains":"제목"})"},
        {Action::systemControl(SystemControl::volume), R"({"kind":"systemControl","control":"volume"})"},
        {Action::systemControl(SystemControl::brightness),
         R"({"kind":"systemControl","control":"brightness"})"},
        {Action::keyCombo(cmdS),
         R"({"kind":"keyCombo","combo":{"keyCode":1,"modifiers":["command"],"keyLabel":"S"}})"},
        {Action::keySequence({cmdS, tab}, 120),
         R"({"kind":"keySequence","delayMs":120,"combos":[
              {"keyCode":1,"modifiers":["command"],"keyLabel":"S"},{"keyCode":48,"modifiers":[]}]})"},
        {Action::keySequence({}, -20), R"({"kind":"keySequence","combos":[],"delayMs":-20})"},
        {Action::keyHold(tab), R"({"kind":"keyHold","combo":{"keyCode":48,"modifiers":[]}})"},
        {Action::minimizeAllWindows(), R"({"kind":"minimizeAllWindows"})"},
    };
    // Both directions are checked: toJson must equal the parsed text, and fromJson must rebuild an
    // equal Action. The two keySequence cases list delayMs and combos in opposite orders, so
    // member order in the text is not significant here. An empty bundleId and a negative delay are
    // written back as given.
    for (const auto& c : cases) {
        EXPECT_EQ(c.action.toJson(), Json::parse(c.json)) << c.json;
        auto back = read(c.json);
        ASSERT_TRUE(back) << c.json << ": " << back.error().description;
        EXPECT_EQ(*back, c.action) << c.json;
    }
}

// An absent or null whenFrontmost falls back to none, and so does unrecognised text, including
// "Hide" with a capital. An absent or null delayMs falls back to 50, while -20 is kept. Members
// the kind does not use are ignored.
TEST(Action, ReadingDefaultsAndLenience) {
    const struct {
        const char* json;
        Action expected;
    } cases[] = {
        {R"({"kind":"focusApp","bundleId":"b"})", Action::focusApp("b", FrontmostBehavior::none)},
        {R"({"kind":"focusApp","bundleId":"b","whenFrontmost":null})", Action::focusApp("b")},
        {R"({"kind":"focusApp","bundleId":"b","whenFrontmost":"sideways"})", Action::focusApp("b")},
        {R"({"kind":"focusApp","bundleId":"b","whenFrontmost":"Hide"})", Action::focusApp("b")},
        {R"({"kind":"focusApp","bundleId":"b","combo":{"keyCode":1,"modifiers":[]},"extra":1})",
         Action::focusApp("b")},
        {R"({"kind":"keySequence","combos":[]})", Action::keySequence({}, 50)},
        {R"({"kind":"keySequence","combos":[],"delayMs":null})", Action::keySequence({}, 50)},
        {R"({"kind":"keySequence","combos":[],"delayMs":-20})", Action::keySequence({}, -20)},
        {R"({"kind":"minimizeAllWindows","bundleId":"b"})", Action::minimizeAllWindows()},
    };
    for (const auto& c : cases) {
        auto action = read(c.json);
        ASSERT_TRUE(action) << c.json;
        EXPECT_EQ(*action, c.expected) << c.json;
    }
    // Unused members are not kept.
    EXPECT_FALSE(read(R"({"kind":"focusApp","bundleId":"b","combo":{}})")->toJson().contains("combo"));
}

// Unrecognised behaviour text falls back to a default, but a behaviour of the wrong JSON type is
// refused. Also refused: a non-object, a missing or non-string kind, a missing or mistyped
// required member, key codes 70000 and -1, an unknown modifier name, and a delay that is a string
// or a fraction.
TEST(Action, RejectsMalformedInput) {
    for (const char* text : {
             R"("focusApp")",
             R"({"bundleId":"b"})",
             R"({"kind":null})",
             R"({"kind":5})",
             R"({"kind":"focusApp"})",
             R"({"kind":"focusApp","bundleId":7})",
             R"({"kind":"focusApp","bundleId":"b","whenFrontmost":3})",
             R"({"kind":"focusApp","bundleId":"b","whenFrontmost":true})",
             R"({"kind":"focusWindow","bundleId":"b"})",
             R"({"kind":"systemControl"})",
             R"({"kind":"systemControl","control":1})",
             R"({"kind":"keyCombo"})",
             R"({"kind":"keyCombo","combo":[]})",
             R"({"kind":"keyCombo","combo":{"keyCode":70000,"modifiers":[]}})",
             R"({"kind":"keyHold","combo":{"keyCode":1,"modifiers":["hyper"]}})",
             R"({"kind":"keySequence"})",
             R"({"kind":"keySequence","combos":{}})",
             R"({"kind":"keySequence","combos":[{"keyCode":-1,"modifiers":[]}]})",
             R"({"kind":"keySequence","combos":[5]})",
             R"({"kind":"keySequence","combos":[],"delayMs":"50"})",
             R"({"kind":"keySequence","combos":[],"delayMs":2.5})",
         }) {
        EXPECT_FALSE(read(text)) << text;
    }
}

TEST(Action, UnknownKindsAreKeptAndWrittenBackUnchanged) {
    // The second text shows that kind names are case sensitive: "FocusApp" is not read as
    // focusApp.
    for (const char* text : {
             R"({"kind":"teleport","x":[1,2.5,null],"y":{"z":18446744073709551615,"w":false}})",
             R"({"kind":"FocusApp","bundleId":"b"})",
             R"({"kind":"systemControl","control":"mic","step":1})",
         }) {
        auto action = read(text);
        ASSERT_TRUE(action) << text;
        ASSERT_EQ(action->tag(), Action::Case::unsupported) << text;
        const Json written = action->toJson();
        // Comparing dumps pins exact text, including the largest unsigned 64-bit integer and the
        // float 2.5. Reading that written form again must give an equal action.
        EXPECT_EQ(written.dump(), Json::parse(text).dump()) << text;
        EXPECT_EQ(Action::fromJson(written).value(), *action) << text;
        // An unsupported action reports no bundle id, even when its JSON has a bundleId member.
        EXPECT_FALSE(action->bundleId()) << text;
    }
    // kind() returns the raw kind text, including for a known kind whose control is not
    // recognised.
    EXPECT_EQ(read(R"({"kind":"teleport"})")->kind(), "teleport");
    EXPECT_EQ(read(R"({"kind":"systemControl","control":"mic"})")->kind(), "systemControl");
    const Json written = read(R"({"kind":"teleport","x":[1,2.5,null]})")->toJson();
    // The raw value keeps JSON's distinction between integer and float numbers.
    EXPECT_TRUE(written["x"][0].is_number_integer());
    EXPECT_TRUE(written["x"][1].is_number_float());

    // The raw value decides equality, so an integer and a float are different actions.
    EXPECT_NE(read(R"({"kind":"teleport","x":1})").value(), read(R"({"kind":"teleport","x":1.0})").value());
}

TEST(Action, KindAndBundleId) {
    const struct {
        Action action;
        const char* kind;
        std::optional<std::string> bundleId;
    } cases[] = {
        {Action::focusApp("a"), "focusApp", "a"},
        {Action::focusWindow("w", "t"), "focusWindow", "w"},
        {Action::systemControl(SystemControl::volume), "systemControl", std::nullopt},
        {Action::keyCombo(tab), "keyCombo", std::nullopt},
        {Action::keySequence({}, 50), "keySequence", std::nullopt},
        {Action::keyHold(tab), "keyHold", std::nullopt},
        {Action::makeUnsupported("x"), "x", std::nullopt},
        {Action::minimizeAllWindows(), "minimizeAllWindows", std::nullopt},
    };
    // Only focusApp and focusWindow report a bundle id. makeUnsupported takes its kind straight
    // from its argument.
    for (const auto& c : cases) {
        EXPECT_EQ(c.action.kind(), c.kind);
        EXPECT_EQ(c.action.bundleId(), c.bundleId) << c.kind;
    }
}

TEST(Action, MakeUnsupported) {
    // makeUnsupported writes only the kind, so what reading it back gives depends on that kind. An
    // unknown kind stays unsupported, and minimizeAllWindows needs nothing more so becomes the
    // real action. focusApp fails because bundleId is missing.
    EXPECT_EQ(Action::makeUnsupported("teleport").toJson(), Json::parse(R"({"kind":"teleport"})"));
    EXPECT_EQ(Action::fromJson(Action::makeUnsupported("teleport").toJson()).value(),
              Action::makeUnsupported("teleport"));
    EXPECT_EQ(Action::fromJson(Action::makeUnsupported("minimizeAllWindows").toJson()).value(),
              Action::minimizeAllWindows());
    EXPECT_FALSE(Action::fromJson(Action::makeUnsupported("focusApp").toJson()));
}

// Each unequal pair differs in one thing: behaviour, kind with the same bundle id, kind with the
// same combo, delay, or combo order. So equality must compare all of them and treat sequences as
// ordered.
TEST(Action, EqualityComparesEveryField) {
    EXPECT_NE(Action::focusApp("a"), Action::focusApp("a", FrontmostBehavior::hide));
    EXPECT_NE(Action::focusApp("a"), Action::focusWindow("a", ""));
    EXPECT_NE(Action::keyCombo(tab), Action::keyHold(tab));
    EXPECT_NE(Action::keySequence({tab}, 50), Action::keySequence({tab}, 51));
    EXPECT_NE(Action::keySequence({tab, cmdS}, 50), Action::keySequence({cmdS, tab}, 50));
    EXPECT_EQ(Action::systemControl(SystemControl::brightness),
              Action::systemControl(SystemControl::brightness));
}
