/*
 * Tests the JSON forms of the payload records. toJson writes keys in sorted order and leaves
 * absent optionals out. fromJson is strict about types, ids and lists, and its error descriptions
 * name the path to the failing field. read and expectFails wrap fromJson, so each failure case
 * gives only its input and the path fragment the description must contain.
 */
#include <gtest/gtest.h>

#include <string>

#include "shared/Payloads.h"

using namespace kovrel;

namespace {

// The id has no hex letters, so its written form equals this text whichever letter case toJson
// uses.
const std::string kButton = "11111111-2222-4333-8444-555555555555";
const Uuid kButtonId = *Uuid::parse(kButton);

template <class T>
Expected<T> read(const std::string& text) {
    return T::fromJson(Json::parse(text));
}

template <class T>
void expectFails(const std::string& text, const std::string& mentions) {
    auto record = read<T>(text);
    ASSERT_FALSE(record) << text;
    EXPECT_NE(record.error().description.find(mentions), std::string::npos) << record.error().description;
}

}  // namespace

TEST(Payloads, WrittenFormsAreSortedAndLeaveAbsentFieldsOut) {
    const Uuid agent = *Uuid::parse("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee");
    // Keys come out in alphabetical order, and the lower-case agent UUID is written upper-case.
    EXPECT_EQ(PairOK(kButtonId, agent, "맥", std::string(43, 'k')).toJson().dump(),
              R"({"agentId":"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE","agentName":"맥","deviceId":")" + kButton +
                  R"(","publicKey":")" + std::string(43, 'k') + "\"}");
    // The agent's state push: no frontmost application, dynamicButtons always present and empty.
    EXPECT_EQ(AgentState({}, {"org.kde.kate"}, {}, false).toJson().dump(),
              R"({"dynamicButtons":[],"runningBundleIds":["org.kde.kate"],"secureInput":false})");
    EXPECT_EQ(AgentState("a", {}, {}, true).toJson().dump(),
              R"({"dynamicButtons":[],"frontmostBundleId":"a","runningBundleIds":[],"secureInput":true})");
    // Brightness has no mute state; a volume output with a mute control has one either way.
    EXPECT_EQ(ControlValue(kButtonId, 0.5).toJson().dump(),
              R"({"buttonId":")" + kButton + R"(","level":0.5})");
    EXPECT_EQ(ControlValue(kButtonId, 0.5, false).toJson().dump(),
              R"({"buttonId":")" + kButton + R"(","isMuted":false,"level":0.5})");
    // An absent detail is omitted, while an empty detail is written as "".
    EXPECT_EQ(ErrorPayload(ErrorCode::unauthorized()).toJson().dump(), R"({"code":"UNAUTHORIZED"})");
    EXPECT_EQ(ErrorPayload(ErrorCode::unauthorized(), "").toJson().dump(),
              R"({"code":"UNAUTHORIZED","detail":""})");
    EXPECT_EQ(PairRequest("p", "k").toJson().dump(), R"({"deviceName":"p","publicKey":"k"})");
    EXPECT_EQ(WindowFocusRequest(kButtonId).toJson().dump(), R"({"windowRef":")" + kButton + "\"}");
    EXPECT_EQ(WindowInfo(kButtonId, "", true, false).toJson().dump(),
              R"({"isMain":false,"isMinimized":true,"ref":")" + kButton + R"(","title":""})");
}

TEST(Payloads, IconIsStrictPaddedStandardBase64) {
    // The icon uses the standard alphabet with padding: three bytes give four characters with
    // none, and one byte gives "AQ==".
    EXPECT_EQ(AppInfo("b", "n", std::vector<std::uint8_t>{0xFB, 0xFF, 0xBF}).toJson().dump(),
              R"({"bundleId":"b","icon":"+/+/","name":"n"})");
    EXPECT_EQ(AppInfo("b", "n", std::vector<std::uint8_t>{1}).toJson()["icon"], "AQ==");
    // With no icon the key is absent, and a null icon reads back as absent.
    EXPECT_FALSE(AppInfo("b", "n").toJson().contains("icon"));

    auto icon = read<AppInfo>(R"({"bundleId":"b","name":"n","icon":"+/+/"})");
    ASSERT_TRUE(icon) << icon.error().description;
    EXPECT_EQ(icon->icon, (std::vector<std::uint8_t>{0xFB, 0xFF, 0xBF}));
    auto none = read<AppInfo>(R"({"bundleId":"b","name":"n","icon":null})");
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->icon);

    // Refused values: missing or partial padding, a JSON-escaped newline after or inside the text,
    // the URL alphabet, text after padding, a space, and padding in the middle.
    for (const char* bad : {"AQ", "AQ=", "AQ==\\n", "AQ\\n==", "-_-_", "AQ==AQ==", "A Q==", "AQ=A"}) {
        // SCOPED_TRACE labels any failure inside expectFails with the bad value.
        SCOPED_TRACE(bad);
        expectFails<AppInfo>(R"({"bundleId":"b","name":"n","icon":")" + std::string(bad) + "\"}", "\"icon\"");
    }
    expectFails<AppInfo>(R"({"bundleId":"b","name":"n","icon":[1,2]})", "\"icon\"");
    // Compared byte by byte.
    EXPECT_NE(AppInfo("b", "n", std::vector<std::uint8_t>{1}),
              AppInfo("b", "n", std::vector<std::uint8_t>{2}));
    // An empty icon is present and so differs from an absent one.
    EXPECT_NE(AppInfo("b", "n", std::vector<std::uint8_t>{}), AppInfo("b", "n"));
}

TEST(Payloads, NumbersBooleansAndIdsAreReadStrictly) {
    // A JSON integer is accepted where a floating level is expected.
    auto integral = read<ControlSet>(R"({"buttonId":")" + kButton + R"(","level":1})");
    ASSERT_TRUE(integral) << integral.error().description;
    EXPECT_EQ(integral->level, 1.0);
    auto lower = read<ControlSet>(R"({"buttonId":"11111111-2222-4333-8444-555555555555","level":-0.25})");
    ASSERT_TRUE(lower);
    EXPECT_EQ(lower->level, -0.25);  // the services clamp; reading keeps the value
    EXPECT_TRUE(read<ControlGet>(R"({"buttonId":"aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee"})"));

    // Strings and booleans are refused as numbers, a number as a boolean, and a braced UUID or a
    // number as an id.
    expectFails<ControlSet>(R"({"buttonId":")" + kButton + R"(","level":"1"})", "\"level\"");
    expectFails<ControlSet>(R"({"buttonId":")" + kButton + R"(","level":true})", "\"level\"");
    expectFails<ControlValue>(R"({"buttonId":")" + kButton + R"(","level":1,"isMuted":0})", "\"isMuted\"");
    expectFails<WindowInfo>(R"({"ref":")" + kButton + R"(","title":"t","isMinimized":false,"isMain":1})",
                            "\"isMain\"");
    expectFails<WindowInfo>(R"({"ref":")" + kButton + R"(","title":"t","isMinimized":"false","isMain":true})",
                            "\"isMinimized\"");
    expectFails<ActionRun>(R"({"buttonId":"{)" + kButton + R"(}"})", "\"buttonId\"");
    expectFails<ActionRun>(R"({"buttonId":7})", "\"buttonId\"");
}

TEST(Payloads, OptionalFieldsMissingOrNullReadAsAbsent) {
    auto pair = read<PairRequest>(R"({"deviceName":"d","publicKey":"k","previousToken":null})");
    ASSERT_TRUE(pair);
    // A null previousToken equals a missing one.
    EXPECT_EQ(*pair, PairRequest("d", "k"));
    auto previous = read<PairRequest>(
        R"({"deviceName":"d","publicKey":"k","previousDeviceId":"11111111-2222-4333-8444-555555555555","previousToken":""})");
    ASSERT_TRUE(previous);
    EXPECT_EQ(previous->previousDeviceId, kButtonId);
    // An empty string is kept as a present value, not read as absent.
    EXPECT_EQ(previous->previousToken, std::optional<std::string>(""));
    expectFails<PairRequest>(R"({"deviceName":"d","publicKey":"k","previousDeviceId":"xyz"})",
                             "\"previousDeviceId\"");
    expectFails<PairRequest>(R"({"deviceName":"d","publicKey":"k","previousToken":5})", "\"previousToken\"");

    // An unknown code is kept and an unknown key is ignored.
    auto error = read<ErrorPayload>(R"({"code":"SOMETHING_NEW","extra":[1]})");
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, ErrorPayload(ErrorCode("SOMETHING_NEW")));
    // An absent detail and an empty detail compare unequal.
    EXPECT_NE(ErrorPayload(ErrorCode("X")), ErrorPayload(ErrorCode("X"), ""));
    expectFails<ErrorPayload>(R"({"code":401})", "\"code\"");

    auto focus = read<WindowFocusRequest>(R"({"windowRef":")" + kButton + "\"}");
    ASSERT_TRUE(focus);
    // With only windowRef given, buttonId reads as absent.
    EXPECT_FALSE(focus->buttonId);
}

TEST(Payloads, AgentStateReadsWithItsOwnRules) {
    // A missing dynamicButtons, a null one and an empty list all read as an empty list.
    for (const char* dynamicButtons : {"", R"(,"dynamicButtons":null)", R"(,"dynamicButtons":[])"}) {
        auto state = read<AgentState>(R"({"runningBundleIds":["a","b"],"secureInput":true)" +
                                      std::string(dynamicButtons) + "}");
        ASSERT_TRUE(state) << dynamicButtons;
        EXPECT_EQ(*state, AgentState({}, {"a", "b"}, {}, true));
    }
    auto withButton = read<AgentState>(
        R"({"frontmostBundleId":"f","runningBundleIds":[],"secureInput":false,"dynamicButtons":[{"id":")" +
        kButton + R"(","row":0,"col":1,"label":"l","action":{"kind":"minimizeAllWindows"}}]})");
    ASSERT_TRUE(withButton) << withButton.error().description;
    ASSERT_EQ(withButton->dynamicButtons.size(), 1u);
    EXPECT_EQ(withButton->frontmostBundleId, std::optional<std::string>("f"));
    EXPECT_EQ(withButton->dynamicButtons[0].action, Action::minimizeAllWindows());

    expectFails<AgentState>(R"({"runningBundleIds":[]})", "\"secureInput\"");
    expectFails<AgentState>(R"({"secureInput":true})", "\"runningBundleIds\"");
    // An error inside a list names the element index after the field, here "[1]".
    expectFails<AgentState>(R"({"runningBundleIds":["a",5],"secureInput":true})", "\"runningBundleIds\"[1]");
    expectFails<AgentState>(R"({"runningBundleIds":[],"secureInput":true,"dynamicButtons":{}})",
                            "\"dynamicButtons\"");
    expectFails<AgentState>(R"({"runningBundleIds":[],"secureInput":true,"dynamicButtons":[{"id":5}]})",
                            "\"dynamicButtons\"[0]");
    expectFails<AgentState>(R"({"runningBundleIds":[],"frontmostBundleId":1,"secureInput":true})",
                            "\"frontmostBundleId\"");
}

TEST(Payloads, ListsFailOnTheirFirstBadElement) {
    auto apps =
        read<AppsList>(R"({"apps":[{"bundleId":"a","name":"A"},{"bundleId":"b","name":"B","icon":"AQID"}]})");
    ASSERT_TRUE(apps) << apps.error().description;
    EXPECT_EQ(*apps, AppsList({AppInfo("a", "A"), AppInfo("b", "B", std::vector<std::uint8_t>{1, 2, 3})}));
    // Nested paths are written as field, index, a colon, then the inner field.
    expectFails<AppsList>(R"({"apps":[{"bundleId":"a","name":"A"},{"bundleId":"b"}]})",
                          "\"apps\"[1]: \"name\"");
    expectFails<AppsList>(R"({"apps":{}})", "\"apps\"");
    expectFails<WindowsList>(R"({"bundleId":"b","windows":[5]})", "\"windows\"[0]");
    expectFails<WindowsList>(R"({"windows":[]})", "\"bundleId\"");

    // Element order is significant.
    EXPECT_NE(AppsList({AppInfo("a", "A"), AppInfo("b", "B")}),
              AppsList({AppInfo("b", "B"), AppInfo("a", "A")}));
}

TEST(Payloads, ProfilePayloadCarriesTheWholeDeck) {
    const ProfilePayload seed(Profile::seed());
    auto back = ProfilePayload::fromJson(seed.toJson());
    ASSERT_TRUE(back) << back.error().description;
    EXPECT_EQ(*back, seed);

    Json broken = seed.toJson();
    // Gives the second button of the first page an app icon carrying only its kind. The failure
    // description must name the "profile" field at the top of its path.
    broken["profile"]["pages"][0]["buttons"][1]["icon"] = Json{{"kind", "app"}};
    auto failed = ProfilePayload::fromJson(broken);
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().description.find("\"profile\""), std::string::npos)
        << failed.error().description;
    // Both null and an array are refused in place of the profile object.
    expectFails<ProfilePayload>(R"({"profile":null})", "\"profile\"");
    expectFails<ProfilePayload>(R"({"profile":[]})", "\"profile\"");
}

TEST(Payloads, EveryRecordRefusesANonObject) {
    // A one-element array, not an object, is the input for every record below.
    const Json notObject = Json::array({1});
    EXPECT_FALSE(PairRequest::fromJson(notObject));
    EXPECT_FALSE(PairOK::fromJson(notObject));
    EXPECT_FALSE(ActionRun::fromJson(notObject));
    EXPECT_FALSE(ErrorPayload::fromJson(notObject));
    EXPECT_FALSE(ProfilePayload::fromJson(notObject));
    EXPECT_FALSE(AppsList::fromJson(notObject));
    EXPECT_FALSE(AppInfo::fromJson(notObject));
    EXPECT_FALSE(ControlGet::fromJson(notObject));
    EXPECT_FALSE(ControlSet::fromJson(notObject));
    EXPECT_FALSE(ControlValue::fromJson(notObject));
    EXPECT_FALSE(AgentState::fromJson(notObject));
    EXPECT_FALSE(WindowsListRequest::fromJson(notObject));
    EXPECT_FALSE(WindowsList::fromJson(notObject));
    // A string and a null Json are refused as well.
    EXPECT_FALSE(WindowInfo::fromJson(Json("x")));
    EXPECT_FALSE(WindowFocusRequest::fromJson(Json()));
}
