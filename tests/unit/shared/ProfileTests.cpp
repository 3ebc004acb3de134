/*
 * These tests cover the deck grid's cell arithmetic, button icon JSON, and reading and writing
 * whole profiles. They also check the fixed seed profile, the normalizer that moves misplaced
 * buttons onto the grid, the relabelling of app buttons, and lookup of buttons by id. The helpers
 * build each button's id, label and action from a single number. That lets `layout` read each
 * button's number back from its label and compare whole pages as short (number, row, col) lists.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "shared/DeckGrid.h"
#include "shared/Profile.h"

using namespace kovrel;

namespace {

// The number fills the twelve-digit last group, so 42 gives
// "00000000-0000-4000-8000-000000000042". The tests pass only small non-negative numbers.
Uuid idOf(int number) {
    // 36 characters of UUID text plus the terminating null.
    char text[37];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", number);
    // Dereferencing relies on the formatted text always parsing, which holds for the numbers the
    // tests use.
    return *Uuid::parse(text);
}

// A button whose id, label and action all derive from its number, so that moves are easy to follow.
DeckButton button(int number, std::int64_t row, std::int64_t col) {
    return DeckButton(idOf(number), row, col, "b" + std::to_string(number),
                      Action::focusApp("app" + std::to_string(number)));
}

// Pages built here never carry an autoForBundleId.
Page page(int number, std::vector<DeckButton> buttons) {
    return Page{idOf(number), "page" + std::to_string(number), std::nullopt, std::move(buttons)};
}

// Fills all eight cells in row-major order, so i = 5 goes to row 1, col 1. The buttons are
// numbered firstButton through firstButton + 7.
Page fullPage(int number, int firstButton) {
    std::vector<DeckButton> buttons;
    for (int i = 0; i < 8; ++i) buttons.push_back(button(firstButton + i, i / 4, i % 4));
    return page(number, std::move(buttons));
}

// A flattened view of one button, compared member by member through the defaulted ==.
struct Placed {
    int number;
    std::int64_t row;
    std::int64_t col;
    friend bool operator==(const Placed&, const Placed&) = default;
};

// Each page's buttons as (number, row, col), in list order.
std::vector<std::vector<Placed>> layout(const Profile& profile) {
    std::vector<std::vector<Placed>> pages;
    for (const Page& p : profile.pages) {
        auto& out = pages.emplace_back();
        // Reads the number back from a label of the form "b<number>", so this only works for
        // buttons made by `button`.
        for (const DeckButton& b : p.buttons) out.push_back({std::stoi(b.label.substr(1)), b.row, b.col});
    }
    return pages;
}

Expected<Profile> readProfile(const std::string& text) {
    return Profile::fromJson(Json::parse(text));
}

// Wraps one button's JSON in a valid profile with one page, so that any failed read points at the
// button.
std::string profileWithButton(const std::string& buttonJson) {
    return R"({"id":"7A8B0000-0000-4000-8000-000000000001","pages":[{)"
           R"("id":"7A8B0000-0000-4000-8000-000000000100","name":"p","buttons":[)" +
           buttonJson + "]}]}";
}

// A minimal valid button. The bad-part test edits substrings of this text, so each string it
// searches for must occur here.
const std::string goodButton = R"({"id":"7A8B0000-0000-4000-8000-000000000201","row":0,"col":0,"label":"x",)"
                               R"("action":{"kind":"minimizeAllWindows"}})";

}  // namespace

// The grid is 2 rows by 4 columns. index is row * 4 + col, so (1, 2) gives 6, and position(7) goes
// back to (1, 3).
TEST(DeckGrid, CellArithmetic) {
    EXPECT_EQ(DeckGrid::cellsPerPage, 8);
    EXPECT_EQ(DeckGrid::index(1, 2), 6);
    EXPECT_EQ(DeckGrid::position(7), (DeckGrid::Position{1, 3}));
    EXPECT_TRUE(DeckGrid::contains(1, 3));
    EXPECT_FALSE(DeckGrid::contains(2, 0));
    EXPECT_FALSE(DeckGrid::contains(0, 4));
    EXPECT_FALSE(DeckGrid::contains(-1, 0));
    EXPECT_FALSE(DeckGrid::contains(0, std::numeric_limits<std::int64_t>::min()));
}

TEST(ButtonIcon, JsonForms) {
    EXPECT_EQ(ButtonIcon::app("com.x").toJson(), Json::parse(R"({"kind":"app","bundleId":"com.x"})"));
    EXPECT_EQ(ButtonIcon::symbol("folder").toJson(), Json::parse(R"({"kind":"symbol","name":"folder"})"));
    for (const ButtonIcon& icon : {ButtonIcon::app("com.x"), ButtonIcon::symbol("folder")})
        EXPECT_EQ(ButtonIcon::fromJson(icon.toJson()).value(), icon);

    // An unknown kind reads as an unsupported icon that keeps every member, so writing it back
    // gives exactly the input text.
    const char* unknown = R"({"kind":"emoji","text":"🙂","size":[1,2.5,null]})";
    auto icon = ButtonIcon::fromJson(Json::parse(unknown));
    ASSERT_TRUE(icon);
    ASSERT_EQ(icon->tag(), ButtonIcon::Case::unsupported);
    EXPECT_EQ(icon->get<ButtonIcon::Unsupported>()->kind, "emoji");
    EXPECT_EQ(icon->toJson().dump(), Json::parse(unknown).dump());

    // Known kinds with a missing or wrongly typed member fail. So do an object without a kind, a
    // kind that is not a string, and a value that is not an object.
    for (const char* bad : {R"({"kind":"app"})", R"({"kind":"app","bundleId":1})", R"({"kind":"symbol"})",
                            R"({"name":"x"})", R"({"kind":3})", R"("app")"}) {
        EXPECT_FALSE(ButtonIcon::fromJson(Json::parse(bad))) << bad;
    }
    // An unsupported icon whose kind names a supported case will not read back, while one with an
    // unknown kind round-trips.
    EXPECT_FALSE(ButtonIcon::fromJson(ButtonIcon::makeUnsupported("app").toJson()));
    EXPECT_EQ(ButtonIcon::fromJson(ButtonIcon::makeUnsupported("emoji").toJson()).value(),
              ButtonIcon::makeUnsupported("emoji"));
}

TEST(Profile, JsonRoundTripAndOptionalMembers) {
    // Covers a non-ASCII name, out-of-grid coordinates, a missing icon, an unsupported action and
    // an empty page. The round trip shows that reading and writing keep coordinates unchanged
    // instead of normalizing them.
    const Profile profile{
        idOf(1),
        {Page{idOf(2),
              "첫",
              "com.apple.Safari",
              {DeckButton(idOf(3), 1, 2, "a", ButtonIcon::app("com.x"), Action::focusApp("x")),
               DeckButton(idOf(4), -5, 1LL << 62, "", Action::makeUnsupported("teleport"))}},
         Page{idOf(5), "", std::nullopt, {}}}};
    const Json written = profile.toJson();
    EXPECT_EQ(Profile::fromJson(written).value(), profile);
    EXPECT_EQ(written["pages"][0]["autoForBundleId"], "com.apple.Safari");
    // An absent optional member is left out of the output, not written as null.
    EXPECT_FALSE(written["pages"][1].contains("autoForBundleId"));
    EXPECT_TRUE(written["pages"][0]["buttons"][0].contains("icon"));
    EXPECT_FALSE(written["pages"][0]["buttons"][1].contains("icon"));
    EXPECT_EQ(written["id"], "00000000-0000-4000-8000-000000000001");

    // Null optional members read as absent; a lower-case id reads; unknown members are dropped.
    auto read = readProfile(R"({"id":"7a8b0000-0000-4000-8000-00000000000a","extra":1,"pages":[{
        "id":"7A8B0000-0000-4000-8000-000000000100","name":"p","autoForBundleId":null,"buttons":[{
        "id":"7A8B0000-0000-4000-8000-000000000201","row":0,"col":0,"label":"x","icon":null,
        "action":{"kind":"minimizeAllWindows"}}]}]})");
    ASSERT_TRUE(read) << read.error().description;
    // Ids read in either case are written out upper-case.
    EXPECT_EQ(read->id.text(), "7A8B0000-0000-4000-8000-00000000000A");
    EXPECT_FALSE(read->pages[0].autoForBundleId);
    EXPECT_FALSE(read->pages[0].buttons[0].icon);
    EXPECT_FALSE(read->toJson().contains("extra"));
}

TEST(Profile, AnyBadPartFailsTheWholeRead) {
    ASSERT_TRUE(readProfile(profileWithButton(goodButton)));
    // Each replacement breaks the button in exactly one way. The row becomes a string or a
    // fraction, the col goes past the int64 range, or the label becomes null. The id gets braces,
    // the icon is incomplete or not an object, a focusWindow action lacks its second member, or
    // the action is removed.
    const std::vector<std::pair<std::string, std::string>> replacements = {
        {R"("row":0)", R"("row":"0")"},
        {R"("row":0)", R"("row":0.5)"},
        {R"("col":0)", R"("col":18446744073709551615)"},
        {R"("label":"x")", R"("label":null)"},
        {R"("id":"7A8B0000-0000-4000-8000-000000000201")",
         R"("id":"{7A8B0000-0000-4000-8000-000000000201}")"},
        {R"("label":"x")", R"("label":"x","icon":{"kind":"app"})"},
        {R"("label":"x")", R"("label":"x","icon":"folder")"},
        {R"({"kind":"minimizeAllWindows"})", R"({"kind":"focusWindow","bundleId":"b"})"},
        {R"(,"action":{"kind":"minimizeAllWindows"})", ""},
    };
    for (const auto& [from, to] : replacements) {
        std::string buttonJson = goodButton;
        // Only the first occurrence is replaced, and find must succeed for every entry.
        buttonJson.replace(buttonJson.find(from), from.size(), to);
        EXPECT_FALSE(readProfile(profileWithButton(buttonJson))) << buttonJson;
    }
    // A missing pages array, a page without an id and a page that is not an object each fail the
    // whole read.
    EXPECT_FALSE(readProfile(R"({"id":"7A8B0000-0000-4000-8000-000000000001"})"));
    EXPECT_FALSE(
        readProfile(R"({"id":"7A8B0000-0000-4000-8000-000000000001","pages":[{"name":"p","buttons":[]}]})"));
    EXPECT_FALSE(readProfile(R"({"id":"7A8B0000-0000-4000-8000-000000000001","pages":[[]]})"));
}

TEST(Profile, Seed) {
    // The seed must be the same on every call, already fit the grid, round-trip through JSON and
    // match this exact JSON.
    const Profile seed = Profile::seed();
    EXPECT_EQ(seed, Profile::seed());
    EXPECT_EQ(seed.normalizedToGrid(), seed);
    EXPECT_EQ(Profile::fromJson(seed.toJson()).value(), seed);
    EXPECT_EQ(seed.toJson(), Json::parse(R"({"id":"7A8B0000-0000-4000-8000-000000000001","pages":[{
        "id":"7A8B0000-0000-4000-8000-000000000100","name":"기본","buttons":[
        {"id":"7A8B0000-0000-4000-8000-000000000201","row":0,"col":0,"label":"Safari",
         "icon":{"kind":"symbol","name":"safari"},
         "action":{"kind":"focusApp","bundleId":"com.apple.Safari","whenFrontmost":"none"}},
        {"id":"7A8B0000-0000-4000-8000-000000000202","row":0,"col":1,"label":"Finder",
         "icon":{"kind":"symbol","name":"folder"},
         "action":{"kind":"focusApp","bundleId":"com.apple.finder","whenFrontmost":"none"}},
        {"id":"7A8B0000-0000-4000-8000-000000000203","row":0,"col":2,"label":"터미널",
         "icon":{"kind":"symbol","name":"terminal"},
         "action":{"kind":"focusApp","bundleId":"com.apple.Terminal","whenFrontmost":"none"}},
        {"id":"7A8B0000-0000-4000-8000-000000000204","row":0,"col":3,"label":"메모",
         "icon":{"kind":"symbol","name":"note.text"},
         "action":{"kind":"focusApp","bundleId":"com.apple.Notes","whenFrontmost":"none"}}]}]})"));
}

TEST(Normalizer, LeavesAGridProfileAlone) {
    const Profile empty{idOf(1), {}};
    EXPECT_EQ(empty.normalizedToGrid(), empty);

    // Buttons listed out of cell order, an empty page and an autoForBundleId all survive
    // normalization unchanged.
    Profile profile{idOf(1),
                    {page(10, {button(1, 1, 3), button(2, 0, 0), button(3, 1, 0)}), page(11, {}),
                     page(12, {button(4, 0, 0)})}};
    profile.pages[0].autoForBundleId = "com.x";
    EXPECT_EQ(profile.normalizedToGrid(), profile);
}

TEST(Normalizer, MovesDuplicatesAndOutOfGridButtonsToTheLowestFreeCell) {
    constexpr std::int64_t huge = std::int64_t{1} << 62;
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    const struct {
        std::int64_t row, col;
    } strays[] = {{0, 0}, {2, 0}, {0, 4}, {-1, 0}, {0, -1}, {huge, 0}, {0, huge}, {max, max}, {min, min}};
    for (const auto& stray : strays) {
        const Profile profile{
            idOf(1), {page(10, {button(1, 0, 0), button(2, stray.row, stray.col), button(3, 0, 1)})}};
        const Profile result = profile.normalizedToGrid();
        // Buttons 1 and 3 keep (0, 0) and (0, 1), so button 2 takes the lowest free cell, (0, 2),
        // and moves to the end of the list.
        EXPECT_EQ(layout(result), (std::vector<std::vector<Placed>>{{{1, 0, 0}, {3, 0, 1}, {2, 0, 2}}}))
            << stray.row << "," << stray.col;
        // Everything but the cell is kept.
        const DeckButton moved = *result.button(idOf(2));
        EXPECT_EQ(moved, DeckButton(idOf(2), 0, 2, "b2", Action::focusApp("app2")));
        EXPECT_EQ(result.pages[0].id, idOf(10));
        EXPECT_EQ(result.pages[0].name, "page10");
    }
}

TEST(Normalizer, AppendsNumberedPagesOnlyWhenEveryPageIsFull) {
    {
        // Button 1 at (5, 5) cannot fit on full page 10, so it lands at (0, 0) of page 11.
        const Profile profile{idOf(1), {fullPage(10, 100), page(11, {button(1, 5, 5)})}};
        // Page 11 is empty after the keep pass but still comes before any new page.
        EXPECT_EQ(layout(profile.normalizedToGrid())[1], (std::vector<Placed>{{1, 0, 0}}));
    }
    {
        // The ninth button duplicates (0, 0) on a full page. The only option is a new page, named
        // after its position ("2"), with a new non-nil id and no autoForBundleId.
        Page first = fullPage(10, 100);
        first.buttons.push_back(button(1, 0, 0));
        const Profile result = Profile{idOf(1), {first}}.normalizedToGrid();
        ASSERT_EQ(result.pages.size(), 2u);
        EXPECT_EQ(result.pages[0], fullPage(10, 100));
        EXPECT_EQ(result.pages[1].name, "2");
        EXPECT_FALSE(result.pages[1].autoForBundleId);
        EXPECT_NE(result.pages[1].id, Uuid());
        EXPECT_NE(result.pages[1].id, idOf(10));
        EXPECT_EQ(layout(result)[1], (std::vector<Placed>{{1, 0, 0}}));
    }
    {
        const Profile profile{idOf(1), {fullPage(10, 100), fullPage(11, 200), page(12, {})}};
        Profile crowded = profile;
        // Removing the empty page 12 leaves no free cell anywhere. Both extra buttons then go to a
        // new third page, filling (0, 0) and (0, 1).
        crowded.pages.pop_back();
        crowded.pages[1].buttons.push_back(button(1, 0, 0));
        crowded.pages[1].buttons.push_back(button(2, 7, 7));
        const Profile result = crowded.normalizedToGrid();
        ASSERT_EQ(result.pages.size(), 3u);
        EXPECT_EQ(result.pages[2].name, "3");
        EXPECT_EQ(layout(result)[2], (std::vector<Placed>{{1, 0, 0}, {2, 0, 1}}));
    }
}

TEST(Normalizer, OverflowFromALaterPageFillsAnEarlierOne) {
    std::vector<DeckButton> seven;
    // Page 10 gets seven buttons, leaving only its cell (1, 3) free.
    for (int i = 0; i < 7; ++i) seven.push_back(button(100 + i, i / 4, i % 4));
    const Profile profile{idOf(1),
                          {page(10, seven), page(11, {button(1, 0, 0), button(2, 0, 0), button(3, 9, 9)})}};
    const auto result = layout(profile.normalizedToGrid());
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[0].back(), (Placed{2, 1, 3}));  // the first page's last free cell
    EXPECT_EQ(result[1], (std::vector<Placed>{{1, 0, 0}, {3, 0, 1}}));
}

TEST(Profile, ApplyingAppLabels) {
    const Profile profile{
        idOf(1),
        {page(10, {DeckButton(idOf(1), 0, 0, "old", Action::focusApp("com.apple.Safari")),
                   DeckButton(idOf(2), 0, 1, "window", Action::focusWindow("com.apple.Safari", "t")),
                   DeckButton(idOf(3), 0, 2, "unknown", Action::focusApp("com.unknown")),
                   DeckButton(idOf(4), 0, 3, "blank", Action::focusApp("com.blank")),
                   DeckButton(idOf(5), 1, 0, "keys", Action::keyCombo(KeyCombo{1, {}, std::nullopt}))}),
         page(11, {DeckButton(idOf(6), 0, 0, "again",
                              Action::focusApp("com.apple.Safari", FrontmostBehavior::hide))})}};
    // The lookup returns nothing for com.unknown, so that label is kept. It returns an empty name
    // for com.blank, which replaces the label with an empty string.
    const std::map<std::string, std::string> names = {{"com.apple.Safari", "Safari"}, {"com.blank", ""}};
    const Profile result =
        profile.applyingAppLabels([&](const std::string& bundleId) -> std::optional<std::string> {
            auto it = names.find(bundleId);
            if (it == names.end()) return std::nullopt;
            return it->second;
        });

    std::vector<std::string> labels;
    for (const Page& p : result.pages)
        for (const DeckButton& b : p.buttons) labels.push_back(b.label);
    // Only focusApp buttons are relabelled, whatever their frontmost behaviour. The focusWindow
    // button for the same bundle and the key-combo button keep their labels.
    EXPECT_EQ(labels, (std::vector<std::string>{"Safari", "window", "unknown", "", "keys", "Safari"}));

    Profile relabelled = profile;
    relabelled.pages[0].buttons[0].label = "Safari";
    relabelled.pages[0].buttons[3].label = "";
    relabelled.pages[1].buttons[0].label = "Safari";
    EXPECT_EQ(result, relabelled);  // nothing but the labels changed
}

TEST(Profile, ButtonLookup) {
    // Id 2 appears on both pages, and lookup returns the first match in page order.
    const Profile profile{idOf(1),
                          {page(10, {button(1, 0, 0), button(2, 0, 1)}),
                           page(11, {DeckButton(idOf(2), 1, 1, "later", Action::minimizeAllWindows())})}};
    EXPECT_EQ(profile.button(idOf(2))->label, "b2");
    EXPECT_EQ(profile.button(idOf(1))->col, 0);
    EXPECT_FALSE(profile.button(idOf(99)));
}
