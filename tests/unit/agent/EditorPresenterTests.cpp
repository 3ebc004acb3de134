// The button editor's model driven as the window drives it: every operation checked on the whole view
// state it leaves behind, on the profile it saved and on how often it saved.

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Agent/UI/EditorPresenter.h"
#include "Agent/UI/EditorText.h"
#include "platform/sim/SimClock.h"
#include "platform/sim/SimScheduler.h"
#include "tests/support/FakeEditorServices.h"
#include "tests/support/FakeRunningApps.h"

namespace kovrel {

// Readable failure output for whole-state comparisons.
void PrintTo(const EditorViewState& state, std::ostream* out) {
    // Present optional text is printed in quotes and absent as -, so an empty string and a missing
    // value look different in failure output.
    auto text = [](const std::optional<std::string>& value) { return value ? "\"" + *value + "\"" : "-"; };
    *out << "\n  recording " << state.isRecording << " hint " << text(state.recordingHint) << "\n  tabs";
    for (const auto& tab : state.pageTabs)
        *out << " [" << tab.id << " " << tab.title << (tab.isSelected ? "*" : "") << "]";
    *out << " canDelete " << state.canDeletePage << "\n  cells";
    for (const auto& row : state.rows) {
        for (const auto& cell : row.cells) {
            *out << " [" << cell.id << " '" << cell.label << "' icon " << (cell.icon ? cell.icon->size() : 0)
                 << " sym " << text(cell.symbolName) << (cell.isEmpty ? " empty" : "")
                 << (cell.isSelected ? " sel" : "") << " " << text(cell.dragPayload) << "]";
        }
    }
    // Absent behaviour and hold print as -1, present ones as their integer value; the four move
    // flags print as digits in up, down, left, right order.
    if (state.inspector) {
        const auto& i = *state.inspector;
        *out << "\n  inspector '" << i.label << "' " << i.appName << " behavior "
             << (i.behavior ? static_cast<int>(*i.behavior) : -1) << " title " << text(i.windowTitle)
             << " keys " << text(i.keyText) << " hold " << (i.isHold ? static_cast<int>(*i.isHold) : -1)
             << " moves " << i.canMoveUp << i.canMoveDown << i.canMoveLeft << i.canMoveRight;
    }
    *out << "\n  emptyCellHint " << text(state.emptyCellHint) << "\n  apps";
    for (const auto& app : state.addableApps) *out << " [" << app.id << " " << app.name << "]";
    *out << "\n  windows";
    for (const auto& window : state.windows) *out << " [" << window.bundleId << " " << window.title << "]";
    *out << "\n  windowsHint " << text(state.windowsHint) << " a11yButton " << state.showsAccessibilityButton
         << "\n  error " << text(state.errorText) << "\n";
}

namespace {

using Position = EditorPresenter::Position;

// Bundle ids of the three applications the fixture catalogue and running list know.
const std::string firefox = "org.mozilla.firefox";
const std::string gedit = "org.gnome.gedit";
const std::string terminal = "org.gnome.Terminal";
// The two icons differ only in their last byte, so a cell showing the wrong application's icon
// fails the comparison.
const EditorIconData firefoxIcon{0x89, 'P', 'N', 'G', 1};
const EditorIconData geditIcon{0x89, 'P', 'N', 'G', 2};
const KeyCombo copyCombo{8, {KeyModifier::command}, "C"};
// The recorded combination carries command and shift; its label comes out as ⇧⌘K, shift first.
const KeyCombo recordedCombo{40, {KeyModifier::command, KeyModifier::shift}, "K"};

// Every helper button gets a random id, so tests find buttons by position, label or place in the
// page's list, never by a fixed id.
DeckButton button(std::int64_t row, std::int64_t col, std::string label, std::optional<ButtonIcon> icon,
                  Action action) {
    return DeckButton(Uuid::random(), row, col, std::move(label), std::move(icon), std::move(action));
}

Page page(std::string name, std::vector<DeckButton> buttons) {
    return Page{Uuid::random(), std::move(name), std::nullopt, std::move(buttons)};
}

// Page 1: Firefox (0,0), a copy key (0,1), a terminal window (1,3). Page 2: the volume slider (0,0).
Profile fixtureProfile() {
    return Profile{Uuid::random(),
                   {page("1", {button(0, 0, "Firefox", ButtonIcon::symbol("globe"),
                                      Action::focusApp(firefox, FrontmostBehavior::hide)),
                               button(0, 1, "Copy", ButtonIcon::app("x"), Action::keyCombo(copyCombo)),
                               button(1, 3, "Build", ButtonIcon::app(terminal),
                                      Action::focusWindow(terminal, "Build log"))}),
                    page("2", {button(0, 0, "음량", ButtonIcon::symbol("speaker.wave.2.fill"),
                                      Action::systemControl(SystemControl::volume))})}};
}

// A filled cell as the window should get it.
struct Filled {
    std::int64_t row;
    std::int64_t col;
    std::string label;
    std::optional<EditorIconData> icon = std::nullopt;
    std::optional<std::string> symbol = std::nullopt;
};

// Builds the expected two-row, four-column grid: each cell has id r-c; an empty one shows a single
// space, has no payload and is marked empty; a filled one takes the given label, icon and symbol
// and the payload kovrel.cell:r,c. Only the cell equal to selected is marked, so a selection
// outside the grid marks none.
std::vector<EditorRow> grid(const std::vector<Filled>& filled, Position selected) {
    std::vector<EditorRow> rows;
    for (std::int64_t r = 0; r < 2; ++r) {
        EditorRow row{r, {}};
        for (std::int64_t c = 0; c < 4; ++c) {
            EditorCell cell{std::to_string(r) + "-" + std::to_string(c),
                            r,
                            c,
                            " ",
                            std::nullopt,
                            std::nullopt,
                            true,
                            selected == Position{r, c},
                            std::nullopt};
            for (const auto& f : filled) {
                if (f.row != r || f.col != c) continue;
                cell.label = f.label;
                cell.icon = f.icon;
                cell.symbolName = f.symbol;
                cell.isEmpty = false;
                cell.dragPayload = "kovrel.cell:" + std::to_string(r) + "," + std::to_string(c);
            }
            row.cells.push_back(cell);
        }
        rows.push_back(row);
    }
    return rows;
}

// Move flags follow the cell's place in the 2×4 grid: at (1,3) only up and left are allowed, at
// (0,0) only down and right. The three behaviour options are always listed in the same order.
EditorInspector inspector(std::string label, std::string appName, Position at) {
    EditorInspector made;
    made.label = std::move(label);
    made.appName = std::move(appName);
    made.behaviorOptions = {{FrontmostBehavior::hide, "숨기기"},
                            {FrontmostBehavior::nextWindow, "다음 창"},
                            {FrontmostBehavior::none, "그대로 두기"}};
    made.canMoveUp = at.row > 0;
    made.canMoveDown = at.row < 1;
    made.canMoveLeft = at.col > 0;
    made.canMoveRight = at.col < 3;
    return made;
}

EditorInspector appInspector(std::string label, std::string name, FrontmostBehavior behavior, Position at) {
    auto made = inspector(std::move(label), std::move(name), at);
    made.behavior = behavior;
    return made;
}

// Key buttons show the fixed summary 키 조합 where an application name would go; isHold is absent for
// a sequence.
EditorInspector keyInspector(std::string label, std::string keys, std::optional<bool> isHold, Position at) {
    auto made = inspector(std::move(label), "키 조합", at);
    made.keyText = std::move(keys);
    made.isHold = isHold;
    return made;
}

// Addable applications carry the payload kovrel.app: followed by their id.
EditorApp app(const std::string& id, const std::string& name, std::optional<EditorIconData> icon) {
    return EditorApp{id, name, std::move(icon), "kovrel.app:" + id};
}

// Shown in place of the inspector whenever the selected cell is empty.
const std::string emptyHint = "빈 칸이에요. 아래에서 앱을 고르거나 이 칸으로 끌어다 놓으면 들어가요.";

class EditorPresenterTest : public ::testing::Test {
protected:
    // The running list holds an id with no catalogue entry and one application twice, so the
    // addable list must drop the first and list the second once; the terminal has no icon.
    EditorPresenterTest() {
        profiles.current = fixtureProfile();
        catalog.apps[firefox] = AppInfo{firefox, "Firefox", firefoxIcon};
        catalog.apps[gedit] = AppInfo{gedit, "Text Editor", geditIcon};
        catalog.apps[terminal] = AppInfo{terminal, "Terminal", std::nullopt};
        running.current =
            RunningAppsSnapshot{firefox, {firefox, gedit, "unknown.app", gedit, terminal}, false};
    }

    // Created on first use, so a test can change the fakes before the presenter reads them;
    // made.reset() forces a new one.
    EditorPresenter& presenter() {
        if (!made)
            made = std::make_unique<EditorPresenter>(profiles, running, catalog, picker, windows,
                                                     accessibility, recorder, scheduler);
        return *made;
    }

    // The state the fixture gives on page 1 with (0,0) selected, before any operation.
    static EditorViewState fixtureState() {
        EditorViewState state;
        state.recordTitle = "키 조합 녹화";
        // Tab titles count from 1 while tab indices count from 0.
        state.pageTabs = {{0, "1페이지", true}, {1, "2페이지", false}};
        // True here although the first page has buttons: the flag follows the page count (one page
        // gives false), and deleting a page with buttons is refused later with a message.
        state.canDeletePage = true;
        // The first cell shows the catalogue icon and no symbol although its button stores a
        // symbol; the Copy button's icon names an id with no catalogue entry and the terminal has
        // no icon, so those cells show none.
        state.rows = grid({{0, 0, "Firefox", firefoxIcon}, {0, 1, "Copy"}, {1, 3, "Build"}}, {0, 0});
        state.systemTitle = "시스템";
        state.systemItems = {
            {EditorSystemKind::control(SystemControl::volume), "음량", "speaker.wave.2.fill"},
            {EditorSystemKind::control(SystemControl::brightness), "밝기", "sun.max.fill"},
            {EditorSystemKind::minimizeAllWindows(), "모든 창 내리기", "dock.arrow.down.rectangle"}};
        state.inspector = appInspector("Firefox", "Firefox", FrontmostBehavior::hide, {0, 0});
        state.labelFieldTitle = "버튼 이름";
        state.windowTitleFieldTitle = "찾을 창 제목";
        state.info = EditorInfo{
            "칸을 눌러 고르고, 버튼을 끌어서 다른 칸으로 옮겨요. 칸 밖으로 끌어내면 지워져요. 한 페이지에 "
            "8개까지 "
            "넣고, 더 필요하면 페이지를 추가해요.",
            "아이폰 버튼 아래에 보이는 글자예요. 비우면 기본 이름으로 돌아가요.",
            "이 앱이 이미 맨 앞에 있을 때 버튼을 누르면 할 일이에요. 숨기기는 앱을 가리고, 다음 창은 그 앱의 "
            "다른 창으로 "
            "넘어가요.",
            "켜면 아이폰 버튼을 누르고 있는 동안 키도 눌린 채로 있어요. 손을 떼면 키도 떼요.",
            "누르면 고른 칸에 버튼이 생겨요. 칸으로 끌어다 놓아도 돼요. 목록에 없는 앱은 '다른 앱…'에서 "
            "골라요.",
            "누른 뒤 맥 키보드로 키 조합을 누르면 버튼이 생겨요. 만든 버튼에서 '키 추가'를 누르면 여러 키를 "
            "차례로 "
            "누르게 할 수 있어요.",
            "음량·밝기는 아이폰에서 누르면 슬라이더가 열려요. 모든 창 내리기는 열린 창을 전부 최소화하고, 한 "
            "번 더 "
            "누르면 도로 올려요.",
            "특정 창으로 바로 가는 버튼을 만들어요. 누르거나 칸으로 끌어다 놓아요. 창 제목으로 찾기 때문에 "
            "제목이 "
            "바뀌지 않는 창이 좋아요."};
        state.addableTitle = "실행 중인 앱";
        // Firefox has a button on this page; a window button does not hide its application; the unknown
        // application is left out, and gedit, running twice, is offered once.
        state.addableApps = {app(terminal, "Terminal", std::nullopt), app(gedit, "Text Editor", geditIcon)};
        state.windowsTitle = "열린 창";
        // No window candidates are loaded before the window appears, so the list is empty and this
        // hint shows.
        state.windowsHint = "열린 창이 없어요";
        return state;
    }

    // Reads the profile as last saved through the fake, not the presenter's view of it.
    std::vector<DeckButton> pageButtons(std::size_t index) const {
        return profiles.current.pages.at(index).buttons;
    }

    FakeProfiles profiles;
    FakeRunningApps running;
    FakeCatalog catalog;
    FakePicker picker;
    FakeWindows windows;
    FakeAccessibility accessibility;
    FakeRecorder recorder;
    SimClock clock;
    SimScheduler scheduler{clock};
    std::unique_ptr<EditorPresenter> made;
};

TEST_F(EditorPresenterTest, FirstStateShowsTheFirstPageWithItsCellsInspectorAndAddableApplications) {
    EXPECT_EQ(presenter().state(), fixtureState());
    EXPECT_EQ(presenter().pageIndex(), 0);
    EXPECT_EQ(presenter().selected(), (Position{0, 0}));
    EXPECT_FALSE(presenter().isVisible());
    EXPECT_EQ(profiles.updates, 0);
}

// One row per operation: what the window does, the state it must then show, and how many saves it took.
struct OperationCase {
    const char* name;
    std::function<void(EditorPresenter&)> operation;
    std::function<void(EditorViewState&)> expectedChange;
    // The exact number of profile updates the operation may make.
    int saves;
};

TEST_F(EditorPresenterTest, OperationsLeaveTheWholeExpectedState) {
    const std::vector<OperationCase> cases{
        {"select an empty cell", [](EditorPresenter& p) { p.select(1, 0); },
         [](EditorViewState& s) {
             // Selecting an empty cell drops the inspector for the empty-cell hint and saves
             // nothing.
             s.rows = grid({{0, 0, "Firefox", firefoxIcon}, {0, 1, "Copy"}, {1, 3, "Build"}}, {1, 0});
             s.inspector = std::nullopt;
             s.emptyCellHint = emptyHint;
         },
         0},
        {"select a key button", [](EditorPresenter& p) { p.select(0, 1); },
         [](EditorViewState& s) {
             s.rows = grid({{0, 0, "Firefox", firefoxIcon}, {0, 1, "Copy"}, {1, 3, "Build"}}, {0, 1});
             // A plain combination's inspector shows ⌘C with hold present and false.
             s.inspector = keyInspector("Copy", "⌘C", false, {0, 1});
         },
         0},
        {"select a window button", [](EditorPresenter& p) { p.select(1, 3); },
         [](EditorViewState& s) {
             s.rows = grid({{0, 0, "Firefox", firefoxIcon}, {0, 1, "Copy"}, {1, 3, "Build"}}, {1, 3});
             // A window button's inspector names the catalogue name of the window's application
             // and adds the title field and its hint.
             auto window = inspector("Build", "Terminal", {1, 3});
             window.windowTitle = "Build log";
             window.windowTitleHint =
                 "이 글자가 제목에 들어간 창으로 가요. 제목이 자주 바뀌는 창(탭, 읽지 않은 수 등)은 바뀌지 "
                 "않는 부분만 "
                 "남겨 주세요.";
             s.inspector = window;
         },
         0},
        {"an application tile with the selected cell filled goes to the first empty cell",
         [](EditorPresenter& p) { p.addApp(gedit); },
         [](EditorViewState& s) {
             // With (0,0) selected and filled the button takes the first empty cell in row order,
             // (0,2); the selection follows it and the application leaves the addable list.
             s.rows = grid({{0, 0, "Firefox", firefoxIcon},
                            {0, 1, "Copy"},
                            {0, 2, "Text Editor", geditIcon},
                            {1, 3, "Build"}},
                           {0, 2});
             s.inspector = appInspector("Text Editor", "Text Editor", FrontmostBehavior::hide, {0, 2});
             s.addableApps = {app(terminal, "Terminal", std::nullopt)};
         },
         1},
        {"an application tile goes to the selected cell when it is empty",
         [](EditorPresenter& p) {
             p.select(1, 1);
             p.addApp(gedit);
         },
         [](EditorViewState& s) {
             // When the selected cell is empty the new button goes there, not to the first empty
             // cell.
             s.rows = grid({{0, 0, "Firefox", firefoxIcon},
                            {0, 1, "Copy"},
                            {1, 1, "Text Editor", geditIcon},
                            {1, 3, "Build"}},
                           {1, 1});
             s.inspector = appInspector("Text Editor", "Text Editor", FrontmostBehavior::hide, {1, 1});
             s.addableApps = {app(terminal, "Terminal", std::nullopt)};
         },
         1},
        {"a selection outside the grid never places a button outside it",
         [](EditorPresenter& p) {
             // (5,5) is accepted as a selection but never as a place: the add falls back to the
             // first empty cell, (0,2).
             p.select(5, 5);
             p.addApp(gedit);
         },
         [](EditorViewState& s) {
             s.rows = grid({{0, 0, "Firefox", firefoxIcon},
                            {0, 1, "Copy"},
                            {0, 2, "Text Editor", geditIcon},
                            {1, 3, "Build"}},
                           {0, 2});
             s.inspector = appInspector("Text Editor", "Text Editor", FrontmostBehavior::hide, {0, 2});
             s.addableApps = {app(terminal, "Terminal", std::nullopt)};
         },
         1},
        {"an application that already has a button jumps to it",
         [](EditorPresenter& p) {
             p.select(1, 0);
             // The existing button is at (0,0), so the expected state is the fixture's own with
             // only the message added.
             p.addApp(firefox);
         },
         [](EditorViewState& s) { s.errorText = "이미 추가한 앱이에요"; }, 0},
        {"a system item that already has a button on another page jumps there",
         [](EditorPresenter& p) { p.addSystemItem(EditorSystemKind::control(SystemControl::volume)); },
         [](EditorViewState& s) {
             // The volume button lives on the second page, so the editor switches to it and
             // selects (0,0); every running application becomes addable there, since none has a
             // button on that page.
             s.pageTabs = {{0, "1페이지", false}, {1, "2페이지", true}};
             s.rows = grid({{0, 0, "음량", std::nullopt, "speaker.wave.2.fill"}}, {0, 0});
             // A system button's inspector uses its title in place of an application name.
             s.inspector = inspector("음량", "음량", {0, 0});
             s.addableApps = {app(firefox, "Firefox", firefoxIcon), app(terminal, "Terminal", std::nullopt),
                              app(gedit, "Text Editor", geditIcon)};
             s.errorText = "이미 추가한 버튼이에요";
         },
         0},
        {"a new system item takes its title and symbol",
         [](EditorPresenter& p) { p.addSystemItem(EditorSystemKind::minimizeAllWindows()); },
         [](EditorViewState& s) {
             s.rows = grid({{0, 0, "Firefox", firefoxIcon},
                            {0, 1, "Copy"},
                            {0, 2, "모든 창 내리기", std::nullopt, "dock.arrow.down.rectangle"},
                            {1, 3, "Build"}},
                           {0, 2});
             s.inspector = inspector("모든 창 내리기", "모든 창 내리기", {0, 2});
         },
         1},
        {"a cell payload with junk pieces moves the button it names",
         [](EditorPresenter& p) { p.drop("kovrel.cell:0,x,1", 1, 2, p.dragMarker()); },
         [](EditorViewState& s) {
             s.rows = grid({{0, 0, "Firefox", firefoxIcon}, {1, 2, "Copy"}, {1, 3, "Build"}}, {1, 2});
             s.inspector = keyInspector("Copy", "⌘C", false, {1, 2});
         },
         1},
        {"empty pieces of a cell payload are left out",
         [](EditorPresenter& p) { p.drop("kovrel.cell:,0,,+1", 1, 2, p.dragMarker()); },
         [](EditorViewState& s) {
             s.rows = grid({{0, 0, "Firefox", firefoxIcon}, {1, 2, "Copy"}, {1, 3, "Build"}}, {1, 2});
             s.inspector = keyInspector("Copy", "⌘C", false, {1, 2});
         },
         1},
        {"a button dropped on a filled cell swaps with it",
         [](EditorPresenter& p) { p.drop("kovrel.cell:0,0", 0, 1, p.dragMarker()); },
         [](EditorViewState& s) {
             // The dragged button and the one in the target cell trade places; the selection
             // follows the dragged one to (0,1).
             s.rows = grid({{0, 1, "Firefox", firefoxIcon}, {0, 0, "Copy"}, {1, 3, "Build"}}, {0, 1});
             s.inspector = appInspector("Firefox", "Firefox", FrontmostBehavior::hide, {0, 1});
         },
         1},
        {"a cell dragged onto the background removes its button and keeps the selection",
         [](EditorPresenter& p) { p.dropOutside("kovrel.cell:0,1", p.dragMarker()); },
         [](EditorViewState& s) {
             // The removed button was not the selected one, so the selection and inspector stay on
             // (0,0).
             s.rows = grid({{0, 0, "Firefox", firefoxIcon}, {1, 3, "Build"}}, {0, 0});
         },
         1},
        {"an application dropped on a filled cell selects it and asks for an empty one",
         [](EditorPresenter& p) { p.drop("kovrel.app:" + gedit, 0, 1, p.dragMarker()); },
         [](EditorViewState& s) {
             // A new application goes only into an empty cell; a filled target is selected and the
             // message asks for an empty one, with no save.
             s.rows = grid({{0, 0, "Firefox", firefoxIcon}, {0, 1, "Copy"}, {1, 3, "Build"}}, {0, 1});
             s.inspector = keyInspector("Copy", "⌘C", false, {0, 1});
             s.errorText = "빈 칸에 놓아 주세요";
         },
         0},
        {"an application dropped on an empty cell goes there",
         [](EditorPresenter& p) { p.drop("kovrel.app:" + gedit, 1, 0, p.dragMarker()); },
         [](EditorViewState& s) {
             s.rows = grid({{0, 0, "Firefox", firefoxIcon},
                            {0, 1, "Copy"},
                            {1, 0, "Text Editor", geditIcon},
                            {1, 3, "Build"}},
                           {1, 0});
             s.inspector = appInspector("Text Editor", "Text Editor", FrontmostBehavior::hide, {1, 0});
             s.addableApps = {app(terminal, "Terminal", std::nullopt)};
         },
         1},
        {"the arrows move the selected button and the selection follows",
         [](EditorPresenter& p) {
             p.move({0, 0}, {1, 0});
         },
         [](EditorViewState& s) {
             // Moving by the arrows carries the selection with the button to (1,0).
             s.rows = grid({{1, 0, "Firefox", firefoxIcon}, {0, 1, "Copy"}, {1, 3, "Build"}}, {1, 0});
             s.inspector = appInspector("Firefox", "Firefox", FrontmostBehavior::hide, {1, 0});
         },
         1},
        {"the behaviour picker changes the application button",
         [](EditorPresenter& p) { p.setBehaviorOfSelected(FrontmostBehavior::nextWindow); },
         [](EditorViewState& s) {
             s.inspector = appInspector("Firefox", "Firefox", FrontmostBehavior::nextWindow, {0, 0});
         },
         1},
        {"the hold switch makes a key combination a held key",
         [](EditorPresenter& p) {
             p.select(0, 1);
             p.setHoldOfSelected(true);
         },
         [](EditorViewState& s) {
             s.rows = grid({{0, 0, "Firefox", firefoxIcon}, {0, 1, "Copy"}, {1, 3, "Build"}}, {0, 1});
             // Hold on a plain combination shows as true in the inspector, with one save.
             s.inspector = keyInspector("Copy", "⌘C", true, {0, 1});
         },
         1},
        {"delete removes the selected button and keeps the cell selected",
         [](EditorPresenter& p) { p.deleteSelected(); },
         [](EditorViewState& s) {
             // With the first application's button gone it is addable again; the list is sorted by
             // name, so it comes first.
             s.rows = grid({{0, 1, "Copy"}, {1, 3, "Build"}}, {0, 0});
             s.inspector = std::nullopt;
             s.emptyCellHint = emptyHint;
             s.addableApps = {app(firefox, "Firefox", firefoxIcon), app(terminal, "Terminal", std::nullopt),
                              app(gedit, "Text Editor", geditIcon)};
         },
         1},
        // Refused without a trace.
        {"a cell payload without exactly two numbers",
         [](EditorPresenter& p) {
             // Three numbers, one number, and a number too large for a 64-bit integer are all
             // refused.
             p.drop("kovrel.cell:0,1,2", 1, 2, p.dragMarker());
             p.drop("kovrel.cell:0", 1, 2, p.dragMarker());
             p.drop("kovrel.cell:99999999999999999999,1", 1, 2, p.dragMarker());
         },
         [](EditorViewState&) {}, 0},
        {"a drop outside the grid, a cell onto itself, an unknown payload",
         [](EditorPresenter& p) {
             // Row 2 is outside the two rows, a cell dropped on itself is no change, the file URL
             // payload has no known prefix and column 4 is outside the four columns.
             p.drop("kovrel.app:" + gedit, 2, 0, p.dragMarker());
             p.drop("kovrel.cell:0,0", 0, 0, p.dragMarker());
             p.drop("file:///etc/passwd", 1, 0, p.dragMarker());
             p.move({0, 0}, {0, 4});
         },
         [](EditorViewState&) {}, 0},
        {"drops that did not come from the editor",
         [](EditorPresenter& p) {
             // Only drops carrying the presenter's own dragMarker count; an empty or other marker
             // is refused whatever the payload.
             p.drop("kovrel.app:" + gedit, 1, 0, "");
             p.drop("kovrel.cell:0,0", 1, 0, "forged");
             p.dropOutside("kovrel.cell:0,0", "");
         },
         [](EditorViewState&) {}, 0},
        {"an empty application id and a window that is not a candidate",
         [](EditorPresenter& p) {
             p.addApp("");
             p.drop("kovrel.app:", 1, 0, p.dragMarker());
             // The window id has the bundle, newline, title form, but no candidates have been
             // loaded, so nothing matches.
             p.addWindow(terminal + "\nBuild log");
         },
         [](EditorViewState&) {}, 0},
        {"recording keys with an empty cell selected",
         [](EditorPresenter& p) {
             // On an empty cell the recording, hold and delete actions do nothing; the check after
             // the loop confirms the recorder was never started.
             p.select(1, 0);
             p.recordAppend();
             p.recordReplace();
             p.setHoldOfSelected(true);
             p.deleteSelected();
         },
         [](EditorViewState& s) {
             s.rows = grid({{0, 0, "Firefox", firefoxIcon}, {0, 1, "Copy"}, {1, 3, "Build"}}, {1, 0});
             s.inspector = std::nullopt;
             s.emptyCellHint = emptyHint;
         },
         0},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Each case starts from a new presenter and a fresh profile; the recorder's start count is
        // never reset, so the zero check covers every case so far.
        made.reset();
        profiles.current = fixtureProfile();
        profiles.updates = 0;
        testCase.operation(presenter());
        EditorViewState expected = fixtureState();
        testCase.expectedChange(expected);
        EXPECT_EQ(presenter().state(), expected);
        EXPECT_EQ(profiles.updates, testCase.saves);
        // No operation in the table may start the key recorder.
        EXPECT_EQ(recorder.starts, 0);
    }
}

TEST_F(EditorPresenterTest, NewButtonsAreSavedWithTheirLabelIconAndAction) {
    // An explicit position puts the button at (1,0); the system item then goes to the first empty
    // cell, (0,2). New buttons are appended to the page's list, so they are [3] and [4].
    presenter().addApp(gedit, Position{1, 0});
    presenter().addSystemItem(EditorSystemKind::control(SystemControl::brightness));
    const auto buttons = pageButtons(0);
    ASSERT_EQ(buttons.size(), 5u);
    EXPECT_EQ(buttons[3].label, "Text Editor");
    EXPECT_EQ(buttons[3].icon, ButtonIcon::app(gedit));
    EXPECT_EQ(buttons[3].action, Action::focusApp(gedit, FrontmostBehavior::hide));
    EXPECT_EQ((Position{buttons[3].row, buttons[3].col}), (Position{1, 0}));
    EXPECT_EQ(buttons[4].label, "밝기");
    EXPECT_EQ(buttons[4].icon, ButtonIcon::symbol("sun.max.fill"));
    EXPECT_EQ(buttons[4].action, Action::systemControl(SystemControl::brightness));
    EXPECT_EQ((Position{buttons[4].row, buttons[4].col}), (Position{0, 2}));
    EXPECT_NE(buttons[3].id, buttons[4].id);

    // An application without catalogue entry, chosen in the picker, is named by its id.
    picker.answer = "org.example.Tool";
    presenter().pickOtherApp();
    EXPECT_EQ(pageButtons(0).back().label, "org.example.Tool");
    // A picker with no answer saves nothing, leaving three saves in all: the two adds and the
    // picked application.
    picker.answer = std::nullopt;
    presenter().pickOtherApp();
    EXPECT_EQ(profiles.updates, 3);
}

TEST_F(EditorPresenterTest, AFullPageRefusesANewButtonAndNothingIsSaved) {
    std::vector<DeckButton> eight;
    for (std::int64_t i = 0; i < 8; ++i) {
        // i / 4 and i % 4 fill the grid in row order, e.g. i = 5 lands at (1,1), so all eight
        // cells are taken.
        eight.push_back(button(i / 4, i % 4, "k" + std::to_string(i), std::nullopt,
                               Action::keyCombo(KeyCombo{static_cast<std::uint16_t>(i), {}, "k"})));
    }
    profiles.current.pages[0].buttons = eight;
    // Eight buttons fill every cell, so the add is refused with a message and nothing is saved;
    // selecting any cell clears the message.
    presenter().addApp(gedit);
    EXPECT_EQ(presenter().state().errorText,
              "이 페이지에 빈 칸이 없어요. 새 페이지를 만들거나 버튼을 지워 주세요.");
    EXPECT_EQ(profiles.updates, 0);
    // A tap on a cell takes the message away.
    presenter().select(0, 1);
    EXPECT_EQ(presenter().state().errorText, std::nullopt);
}

// The failed save leaves the saved profile as it was and the grid, read from it, shows (1,0) still
// empty; the message carries the store's own error text.
TEST_F(EditorPresenterTest, AFailedSaveShowsWhyKeepsTheGridAndTheNextSaveClearsIt) {
    profiles.failure = FileError{FileError::Kind::other, "disk full"};
    presenter().select(1, 0);
    presenter().addApp(gedit);
    EXPECT_EQ(presenter().state().errorText, "저장하지 못했어요: disk full");
    EXPECT_TRUE(presenter().state().rows[1].cells[0].isEmpty);
    EXPECT_EQ(pageButtons(0).size(), 3u);

    // addPage and move change nothing of the selection or the page when the save fails.
    presenter().select(0, 0);
    presenter().addPage();
    // With saves failing, addPage keeps the current page and move keeps the selection, and the
    // message stays.
    presenter().move({0, 0}, {1, 1});
    EXPECT_EQ(presenter().pageIndex(), 0);
    EXPECT_EQ(presenter().selected(), (Position{0, 0}));
    EXPECT_EQ(presenter().state().errorText, "저장하지 못했어요: disk full");

    // The next successful save, here a behaviour change on (0,0), clears the message.
    profiles.failure = std::nullopt;
    presenter().setBehaviorOfSelected(FrontmostBehavior::none);
    EXPECT_EQ(presenter().state().errorText, std::nullopt);
}

TEST_F(EditorPresenterTest, LabelAndTitleDraftsShowAtOnceAndAreSavedOnlyWhenCommitted) {
    presenter().editLabelDraft("Web");
    EXPECT_EQ(presenter().state().inspector->label, "Web");
    EXPECT_EQ(profiles.updates, 0);
    presenter().commitLabelDraft();
    EXPECT_EQ(pageButtons(0)[0].label, "Web");
    EXPECT_EQ(presenter().labelDraft(), std::nullopt);

    // Only spaces and tabs: the default label (the application's name); a line break is kept.
    presenter().editLabelDraft(" \t\u3000 ");
    // Selecting another cell commits the pending draft; spaces, a tab and an ideographic space
    // trim to nothing, so the label goes back to the default, the application's name.
    presenter().select(0, 1);
    EXPECT_EQ(pageButtons(0)[0].label, "Firefox");
    // Trimming stops at the line break, so the draft with a trailing space is saved as line break
    // and x.
    presenter().editLabelDraft("\nx ");
    presenter().commitLabelDraft();
    EXPECT_EQ(pageButtons(0)[1].label, "\nx");

    // The window title: trimmed when saved, left as it was when emptied; the label stays.
    presenter().select(1, 3);
    presenter().editTitleDraft("  Release log ");
    // The inspector shows the draft untrimmed; only the saved title is trimmed.
    EXPECT_EQ(presenter().state().inspector->windowTitle, "  Release log ");
    presenter().commitTitleDraft();
    EXPECT_EQ(pageButtons(0)[2].action, Action::focusWindow(terminal, "Release log"));
    EXPECT_EQ(pageButtons(0)[2].label, "Build");
    const int saves = profiles.updates;
    // A title that trims to nothing is not saved, and the inspector goes back to the saved title.
    presenter().editTitleDraft(" ");
    presenter().commitTitleDraft();
    EXPECT_EQ(profiles.updates, saves);
    EXPECT_EQ(presenter().state().inspector->windowTitle, "Release log");

    // A label typed and then deleted with its button is never saved.
    presenter().editLabelDraft("Gone");
    presenter().deleteSelected();
    EXPECT_EQ(pageButtons(0).size(), 2u);
    EXPECT_EQ(presenter().labelDraft(), std::nullopt);
    EXPECT_EQ(profiles.updates, saves + 1);
}

TEST_F(EditorPresenterTest, DefaultLabelsAndSummariesFollowTheAction) {
    auto& p = presenter();
    const KeyCombo a{0, {}, "A"};
    const KeyCombo b{11, {KeyModifier::control}, "B"};
    struct Row {
        Action action;
        std::string label;
        std::string defaultLabel;
        std::string summary;
    };
    // A window title gives a default label of its first 16 graphemes, the joined family emoji
    // counting as one, so the label ends after 긴 and a space; the summary is the catalogue name,
    // or the bundle id when there is none. Key actions show their symbols, a sequence joined by
    // spaces; an empty sequence falls back to the button's own label, as does an unsupported
    // action.
    const std::vector<Row> rows{
        {Action::focusWindow(terminal, "창 제목 👩‍👩‍👧 끝까지 아주 긴 제목"), "w",
         "창 제목 👩‍👩‍👧 끝까지 아주 긴 ", "Terminal"},
        {Action::focusWindow("gone.app", "short"), "w", "short", "gone.app"},
        {Action::keyHold(b), "h", "⌃B", "키 조합"},
        {Action::keySequence({a, b}, 50), "s", "A ⌃B", "키 조합"},
        {Action::keySequence({}, 50), "empty", "empty", "empty"},
        {Action::systemControl(SystemControl::brightness), "x", "밝기", "밝기"},
        {Action::minimizeAllWindows(), "x", "모든 창 내리기", "모든 창 내리기"},
        {Action::makeUnsupported("teleport"), "beam", "beam", "beam"},
    };
    for (const auto& row : rows) {
        const DeckButton b1 = button(0, 0, row.label, std::nullopt, row.action);
        EXPECT_EQ(p.defaultLabel(b1), row.defaultLabel) << row.label;
        EXPECT_EQ(p.actionSummary(b1), row.summary) << row.label;
    }
}

TEST_F(EditorPresenterTest, RecordingMakesAppendsAndReplacesKeys) {
    auto& p = presenter();
    p.select(1, 0);
    // With the empty (1,0) selected, a new-button recording places its button there once a key is
    // pressed.
    p.startRecording(EditorPresenter::RecordingMode::newButton());
    EXPECT_TRUE(p.state().isRecording);
    EXPECT_EQ(p.state().recordingHint, "녹화할 키 조합을 누르세요 (\u238B 취소)");
    EXPECT_EQ(recorder.starts, 1);
    recorder.press(recordedCombo);
    EXPECT_FALSE(p.state().isRecording);
    EXPECT_EQ(p.state().recordingHint, std::nullopt);
    const DeckButton made = pageButtons(0).back();
    EXPECT_EQ(made.label, "⇧⌘K");
    EXPECT_EQ(made.icon, ButtonIcon::symbol("keyboard"));
    EXPECT_EQ(made.action, Action::keyCombo(recordedCombo));
    EXPECT_EQ((Position{made.row, made.col}), (Position{1, 0}));

    // "키 추가" on a held key makes a sequence of both keys.
    p.setHoldOfSelected(true);
    // Appending to a held key turns it into a sequence; the label joins the keys with a space, the
    // inspector with an arrow, and hold no longer applies.
    p.recordAppend();
    recorder.press(copyCombo);
    EXPECT_EQ(pageButtons(0).back().action, Action::keySequence({recordedCombo, copyCombo}, 50));
    EXPECT_EQ(pageButtons(0).back().label, "⇧⌘K ⌘C");
    EXPECT_EQ(p.state().inspector->keyText, "⇧⌘K → ⌘C");
    EXPECT_EQ(p.state().inspector->isHold, std::nullopt);

    // "다시 녹화" makes a sequence one combination again, and keeps a held key held.
    p.recordReplace();
    recorder.press(copyCombo);
    EXPECT_EQ(pageButtons(0).back().action, Action::keyCombo(copyCombo));
    EXPECT_EQ(pageButtons(0).back().label, "⌘C");
    p.setHoldOfSelected(true);
    p.recordReplace();
    recorder.press(recordedCombo);
    EXPECT_EQ(pageButtons(0).back().action, Action::keyHold(recordedCombo));
    EXPECT_EQ(pageButtons(0).back().icon, ButtonIcon::symbol("keyboard"));

    // A combination after a cancel is ignored; cancelling stops the recorder.
    p.startRecording(EditorPresenter::RecordingMode::newButton());
    const int saves = profiles.updates;
    p.cancelRecording();
    // Five recordings have been started so far and the recorder has been stopped as many times.
    EXPECT_EQ(recorder.stops, 5);
    EXPECT_EQ(p.recording(), std::nullopt);
    p.onRecorded(copyCombo);
    EXPECT_EQ(profiles.updates, saves);

    // The recorder's own cancel (Escape, the agent losing focus).
    p.startRecording(EditorPresenter::RecordingMode::newButton());
    // The cancel callback is copied first, so it can still be called once the recorder has
    // stopped.
    auto cancel = recorder.onCancel;
    recorder.stopRecording();
    cancel();
    EXPECT_FALSE(p.state().isRecording);
}

TEST_F(EditorPresenterTest, AKeyRecordedForAButtonOnAnotherPageChangesNoButtonButSaves) {
    auto& p = presenter();
    p.select(0, 1);
    // The append targets the button at (0,1) on the first page; after switching pages the recorded
    // key finds no such button on the page shown, yet one save is still made.
    p.recordAppend();
    p.selectPage(1);
    const Profile before = profiles.current;
    recorder.press(recordedCombo);
    EXPECT_EQ(profiles.current, before);
    EXPECT_EQ(profiles.updates, 1);
}

TEST_F(EditorPresenterTest, PagesAreAddedNamedByCountAndDeletedOnlyWhenEmpty) {
    auto& p = presenter();
    // New pages are named by the page count: the third is named 3 and shown as 3페이지, and the new
    // page becomes current.
    p.addPage();
    EXPECT_EQ(profiles.current.pages.size(), 3u);
    EXPECT_EQ(profiles.current.pages[2].name, "3");
    EXPECT_EQ(p.pageIndex(), 2);
    p.addPage();
    EXPECT_EQ(profiles.current.pages[3].name, "4");
    EXPECT_EQ(p.pageIndex(), 3);
    EXPECT_EQ(p.state().pageTabs.back(), (EditorPageTab{3, "4페이지", true}));

    p.deletePage();  // the last of several: the new last page is selected
    EXPECT_EQ(profiles.current.pages.size(), 3u);
    EXPECT_EQ(p.pageIndex(), 2);

    p.selectPage(0);
    const int saves = profiles.updates;
    // The first page still has buttons, so its deletion is refused with a message and no save.
    p.deletePage();
    EXPECT_EQ(p.state().errorText, "페이지의 버튼을 먼저 지워 주세요");
    EXPECT_EQ(profiles.updates, saves);

    // An index that is no page changes nothing, not even the message.
    p.selectPage(7);
    p.selectPage(-1);
    EXPECT_EQ(p.pageIndex(), 0);
    EXPECT_EQ(p.state().errorText, "페이지의 버튼을 먼저 지워 주세요");
}

// With no pages the grid is empty with (0,0) selected, every running application is addable, and
// every change is dropped without a message or save.
TEST_F(EditorPresenterTest, AProfileWithoutPagesShowsAnEmptyGridAndIgnoresEveryChange) {
    profiles.current.pages.clear();
    auto& p = presenter();
    EditorViewState expected = fixtureState();
    expected.pageTabs = {};
    expected.canDeletePage = false;
    expected.rows = grid({}, {0, 0});
    expected.inspector = std::nullopt;
    expected.emptyCellHint = emptyHint;
    expected.addableApps = {app(firefox, "Firefox", firefoxIcon), app(terminal, "Terminal", std::nullopt),
                            app(gedit, "Text Editor", geditIcon)};
    EXPECT_EQ(p.state(), expected);
    p.addApp(gedit);
    p.addSystemItem(EditorSystemKind::minimizeAllWindows());
    p.deletePage();
    EXPECT_EQ(profiles.updates, 0);
    EXPECT_EQ(p.state().errorText, std::nullopt);
}

TEST_F(EditorPresenterTest, AButtonStoredFarOutsideTheGridOffersNoMoves) {
    // The stray button sits at the lowest row and highest column a 64-bit integer holds; the move
    // flags must all come out false for a place that far outside the grid.
    const std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    profiles.current.pages[0].buttons.push_back(button(lowest, std::numeric_limits<std::int64_t>::max(),
                                                       "Stray", std::nullopt, Action::keyCombo(copyCombo)));
    auto& p = presenter();
    p.select(lowest, std::numeric_limits<std::int64_t>::max());
    ASSERT_TRUE(p.state().inspector.has_value());
    EXPECT_FALSE(p.state().inspector->canMoveUp || p.state().inspector->canMoveDown ||
                 p.state().inspector->canMoveLeft || p.state().inspector->canMoveRight);
    // Dragged back into the grid, it lands where it is dropped.
    p.drop("kovrel.cell:-9223372036854775808,9223372036854775807", 1, 0, p.dragMarker());
    EXPECT_EQ(pageButtons(0).back().row, 1);
    EXPECT_EQ(pageButtons(0).back().col, 0);
}

TEST_F(EditorPresenterTest, APageThatGoesAwayLowersThePageIndex) {
    auto& p = presenter();
    // The second page is current when a store update removes it; the index drops to the last
    // remaining page and a single page cannot be deleted.
    p.selectPage(1);
    Profile shorter = profiles.current;
    shorter.pages.pop_back();
    ASSERT_TRUE(profiles.update(shorter).ok());
    EXPECT_EQ(p.pageIndex(), 0);
    EXPECT_EQ(p.state().pageTabs, (std::vector<EditorPageTab>{{0, "1페이지", true}}));
    EXPECT_FALSE(p.state().canDeletePage);
}

TEST_F(EditorPresenterTest, WindowCandidatesLoadWhenTheWindowAppearsAndBecomeWindowButtons) {
    // The browser has an empty title and a repeated one, the text editor's lookup fails, and the
    // terminal's Build log already has a button on the first page.
    windows.titles[firefox] = {"Mozilla Firefox", "", "Mozilla Firefox",
                               "메일 — 받은 편지함 (3) — 아주 긴 제목"};
    windows.titles[gedit] = {"notes.txt"};
    windows.titles[terminal] = {"Build log", "shell"};
    windows.failing = gedit;
    auto& p = presenter();
    p.onAppear();
    EXPECT_TRUE(p.isVisible());
    EXPECT_TRUE(p.windowCandidates().empty());  // not before the queued work has run
    // runPosted runs the queued load; candidates are listed per application, empty and repeated
    // titles dropped, each with id bundle, newline, title and no drag payload.
    scheduler.runPosted();

    // gedit's windows fail and give none; its second run gives no second set; the same title once.
    const std::vector<std::string> ids{firefox + "\nMozilla Firefox",
                                       firefox + "\n메일 — 받은 편지함 (3) — 아주 긴 제목",
                                       terminal + "\nBuild log", terminal + "\nshell"};
    ASSERT_EQ(p.windowCandidates().size(), ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(p.windowCandidates()[i].id, ids[i]);
        EXPECT_EQ(p.windowCandidates()[i].dragPayload, "");
    }
    EXPECT_EQ(p.windowCandidates()[0],
              (EditorWindow{ids[0], firefox, "Firefox", "Mozilla Firefox", firefoxIcon, ""}));

    // The terminal's "Build log" already has a button on this page.
    std::vector<EditorWindow> listed;
    // Indices 0, 1 and 3 skip the terminal's Build log, which already has a button on this page;
    // the state's copy adds the kovrel.window: payload.
    for (std::size_t i : {0u, 1u, 3u}) {
        EditorWindow window = p.windowCandidates()[i];
        window.dragPayload = "kovrel.window:" + window.id;
        listed.push_back(window);
    }
    EXPECT_EQ(p.state().windows, listed);
    EXPECT_EQ(p.state().windowsHint, std::nullopt);

    // The new button's label is the title's first 16 graphemes, ending after (3) and a space; the
    // action keeps the whole title and the icon names the application.
    p.drop("kovrel.window:" + ids[1], 1, 1, p.dragMarker());
    const DeckButton made = pageButtons(0).back();
    EXPECT_EQ(made.label, "메일 — 받은 편지함 (3) ");
    EXPECT_EQ(made.action, Action::focusWindow(firefox, "메일 — 받은 편지함 (3) — 아주 긴 제목"));
    EXPECT_EQ(made.icon, ButtonIcon::app(firefox));
    EXPECT_EQ(p.state().windows.size(), 2u);

    // The same window again: jump to its button, nothing saved.
    p.select(0, 3);
    const int saves = profiles.updates;
    p.addWindow(ids[1]);
    EXPECT_EQ(p.selected(), (Position{1, 1}));
    EXPECT_EQ(p.state().errorText, "이미 추가한 창이에요");
    EXPECT_EQ(profiles.updates, saves);

    // The permission lost while the window shows: the list empties and the hint asks for it.
    accessibility.change(false);
    // Losing the permission while visible empties the list at once and swaps in the permission
    // hint and button.
    EXPECT_TRUE(p.windowCandidates().empty());
    EXPECT_EQ(p.state().windowsHint, "창을 버튼으로 만들려면 손쉬운 사용 권한이 필요해요");
    EXPECT_TRUE(p.state().showsAccessibilityButton);
    // The request is passed straight to the accessibility fake, counted once.
    p.requestAccessibility();
    EXPECT_EQ(accessibility.requests, 1);

    // Hidden, a change of the permission does nothing at all; the next appearance reloads.
    p.onDisappear();
    // While hidden, a permission change neither reloads nor changes the hint.
    accessibility.change(true);
    EXPECT_TRUE(p.windowCandidates().empty());
    EXPECT_EQ(p.state().windowsHint, "창을 버튼으로 만들려면 손쉬운 사용 권한이 필요해요");
    p.onAppear();
    p.onDisappear();
    scheduler.runPosted();  // the window went away before the reload ran
    EXPECT_TRUE(p.windowCandidates().empty());
    p.onAppear();
    // Shown again, the posted load runs and all four candidates return.
    scheduler.runPosted();
    EXPECT_EQ(p.windowCandidates().size(), ids.size());
}

TEST_F(EditorPresenterTest, DisappearingSavesTheDraftsAndCancelsTheRecording) {
    auto& p = presenter();
    p.onAppear();
    p.editLabelDraft("Browser");
    p.startRecording(EditorPresenter::RecordingMode::newButton());  // commits the draft first
    EXPECT_EQ(pageButtons(0)[0].label, "Browser");
    p.editLabelDraft("Web");
    p.onDisappear();
    EXPECT_EQ(pageButtons(0)[0].label, "Web");
    EXPECT_EQ(p.recording(), std::nullopt);
    EXPECT_EQ(recorder.stops, 1);
    EXPECT_FALSE(p.isVisible());
}

TEST_F(EditorPresenterTest, AddableApplicationsSortLikeFileNamesAndStably) {
    // Names compare numbers by value and ignore case, and equal names keep running order: app2
    // before App10, then beta, Twin before twin as they run, Zeta last.
    running.current.runningBundleIds = {"a.ten", "a.two", "b.beta", "a.zeta", "b.twin1", "b.twin2"};
    catalog.apps = {{"a.ten", AppInfo{"a.ten", "App10"}},    {"a.two", AppInfo{"a.two", "app2"}},
                    {"b.beta", AppInfo{"b.beta", "beta"}},   {"a.zeta", AppInfo{"a.zeta", "Zeta"}},
                    {"b.twin1", AppInfo{"b.twin1", "Twin"}}, {"b.twin2", AppInfo{"b.twin2", "twin"}}};
    std::vector<std::string> ids;
    for (const auto& a : presenter().state().addableApps) ids.push_back(a.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"a.two", "a.ten", "b.beta", "b.twin1", "b.twin2", "a.zeta"}));

    // A change of the running applications refreshes the list.
    running.change(RunningAppsSnapshot{std::nullopt, {"b.beta"}, false});
    // The running-list change arrives through the fake's observer and rebuilds the addable list
    // without any call on the presenter.
    ASSERT_EQ(presenter().state().addableApps.size(), 1u);
    EXPECT_EQ(presenter().state().addableApps[0].dragPayload, "kovrel.app:b.beta");
}

TEST_F(EditorPresenterTest, ObserversHearEveryStateWriteAndAnUnchangedRefreshGivesAnEqualState) {
    auto& p = presenter();
    int notices = 0;
    const Subscription subscription = p.observe([&notices] { ++notices; });
    const EditorViewState before = p.state();
    // An unchanged refresh still notifies observers, yet leaves an equal state.
    p.refresh();
    EXPECT_EQ(p.state(), before);
    EXPECT_GT(notices, 0);
    notices = 0;
    p.editLabelDraft("x");
    const int withDraft = notices;
    notices = 0;
    p.editLabelDraft("x");  // the same draft again: one notice fewer, for the draft itself
    EXPECT_EQ(notices, withDraft - 1);
}

// The view state and its parts compare every field: a false hold differs from no hold, an empty
// window title from none, and order, icon bytes and selection all count; distinct system kinds
// hash differently here.
TEST(EditorViewStateTest, EveryFieldCountsAndAbsentDiffersFromEmpty) {
    EditorInspector held;
    held.isHold = false;
    EXPECT_NE(held, EditorInspector{});
    EditorInspector titled;
    titled.windowTitle = "";
    EXPECT_NE(titled, EditorInspector{});

    EditorViewState a;
    a.addableApps = {EditorApp{"x", "X", EditorIconData{1, 2}, "kovrel.app:x"},
                     EditorApp{"y", "Y", std::nullopt, "kovrel.app:y"}};
    EditorViewState b = a;
    EXPECT_EQ(a, b);
    std::swap(b.addableApps[0], b.addableApps[1]);
    EXPECT_NE(a, b);
    b = a;
    b.addableApps[0].icon->back() = 3;
    EXPECT_NE(a, b);
    b = a;
    b.rows = {
        EditorRow{0, {EditorCell{"0-0", 0, 0, " ", std::nullopt, std::nullopt, true, true, std::nullopt}}}};
    EditorViewState c = b;
    c.rows[0].cells[0].isSelected = false;
    EXPECT_NE(b, c);

    const auto volume = EditorSystemKind::control(SystemControl::volume);
    const auto brightness = EditorSystemKind::control(SystemControl::brightness);
    EXPECT_NE(volume, brightness);
    EXPECT_NE(volume, EditorSystemKind::minimizeAllWindows());
    EXPECT_EQ(EditorSystemKind::minimizeAllWindows(), EditorSystemKind::minimizeAllWindows());
    EXPECT_NE(std::hash<EditorSystemKind>{}(volume), std::hash<EditorSystemKind>{}(brightness));
}

TEST(EditorTextTest, TrimsSpacesAndTabsButNotLineBreaksAndCutsByGrapheme) {
    // Trimming removes spaces, tabs, no-break and ideographic spaces at both ends but keeps line
    // breaks; graphemePrefix keeps a combining accent with its letter and a flag's two regional
    // indicators together; compareNames orders numbers by value and ignores case.
    EXPECT_EQ(EditorText::trimmed("\t\u00A0 a b\u3000 "), "a b");
    EXPECT_EQ(EditorText::trimmed("\na\n"), "\na\n");
    EXPECT_EQ(EditorText::trimmed(" \t "), "");
    EXPECT_EQ(EditorText::graphemePrefix("e\u0301a", 1), "e\u0301");
    EXPECT_EQ(EditorText::graphemePrefix("🇰🇷🇯🇵", 1), "🇰🇷");
    EXPECT_EQ(EditorText::graphemePrefix("abc", 16), "abc");
    EXPECT_LT(EditorText::compareNames("file9", "File10"), 0);
    EXPECT_EQ(EditorText::compareNames("Twin", "twin"), 0);
}

}  // namespace
}  // namespace kovrel
