/*
 * Builds the editor's view state from the stored profile and turns the user's edits into saved
 * profiles. Every edit takes the same road: read the profile, change a copy of the current page,
 * save it through profiles_, then rebuild the whole state in refresh. refresh notifies observers
 * once for each field it writes. Selection, page index, text drafts, recording mode and the window
 * list live only here, and drafts are committed before other edits so that typed text is not lost.
 * Drags carry prefixed text payloads, which drop parses back into moves or new buttons.
 */
#include "Agent/UI/EditorPresenter.h"

#include <algorithm>
#include <charconv>
#include <unordered_set>
#include <utility>

#include "Agent/UI/EditorText.h"
#include "Agent/UI/UiText.h"
#include "shared/DeckGrid.h"

namespace kovrel {

namespace {

// Separates combos in the inspector's key text; button labels join them with a plain space
// instead.
constexpr const char* keySequenceArrow = " \u2192 ";
// Matches the one-space label a fresh cell view starts with.
constexpr const char* emptyCellLabel = " ";
constexpr const char* keyboardSymbol = "keyboard";

bool startsWith(std::string_view text, std::string_view prefix) {
    // substr clamps to the text's length, so a prefix longer than the text simply does not match.
    return text.substr(0, prefix.size()) == prefix;
}

// The key combinations an action posts, in order: none for an action that posts no keys.
std::vector<KeyCombo> combosOf(const Action& action) {
    // A press or a hold gives one combo; a sequence gives all of its combos in order.
    if (const auto* press = action.get<Action::Press>()) return {press->combo};
    if (const auto* hold = action.get<Action::Hold>()) return {hold->combo};
    if (const auto* sequence = action.get<Action::KeySequence>()) return sequence->combos;
    return {};
}

std::string joinedDisplayTexts(const std::vector<KeyCombo>& combos, const char* separator) {
    std::string out;
    for (std::size_t i = 0; i < combos.size(); ++i) {
        if (i > 0) out += separator;
        out += combos[i].displayText();
    }
    return out;
}

// Whether the cell one step from (row, col) lies in the grid. Cells far outside are answered first, so
// that the step cannot overflow for a row or column at the end of the 64-bit range.
bool neighbourInGrid(std::int64_t row, std::int64_t col, std::int64_t rowStep, std::int64_t colStep) {
    // Only positions within one step of the grid can reach it. For example, row 0 with step -1
    // asks about row -1, which lies outside, so the button cannot move up.
    if (row < -1 || row > DeckGrid::rows || col < -1 || col > DeckGrid::columns) return false;
    return DeckGrid::contains(row + rowStep, col + colStep);
}

bool isFocusAction(const Action& action) {
    return action.tag() == Action::Case::focusApp || action.tag() == Action::Case::focusWindow;
}

// A whole decimal integer: an optional sign, then digits only, within the signed 64-bit range.
std::optional<std::int64_t> wholeNumber(std::string_view piece) {
    std::string_view digits = piece;
    // At most one sign is stripped: "+-5" leaves "-5", which fails the digit check.
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    // from_chars takes a minus sign but no plus sign.
    if (piece.front() == '+') piece.remove_prefix(1);
    std::int64_t value = 0;
    // A value beyond the 64-bit range fails here. So "9223372036854775808" is refused while
    // "-9223372036854775808" is taken.
    const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (error != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
    return value;
}

// Fixed help texts for the editor's sections, in the declared order of EditorInfo's fields.
EditorInfo makeInfo() {
    return EditorInfo{
        uiText("칸을 눌러 고르고, 버튼을 끌어서 다른 칸으로 옮겨요. 칸 밖으로 끌어내면 지워져요. 한 페이지에 "
               "8개까지 "
               "넣고, 더 필요하면 페이지를 추가해요."),
        uiText("아이폰 버튼 아래에 보이는 글자예요. 비우면 기본 이름으로 돌아가요."),
        uiText("이 앱이 이미 맨 앞에 있을 때 버튼을 누르면 할 일이에요. 숨기기는 앱을 가리고, 다음 창은 그 "
               "앱의 다른 "
               "창으로 넘어가요."),
        uiText("켜면 아이폰 버튼을 누르고 있는 동안 키도 눌린 채로 있어요. 손을 떼면 키도 떼요."),
        uiText("누르면 고른 칸에 버튼이 생겨요. 칸으로 끌어다 놓아도 돼요. 목록에 없는 앱은 '다른 앱…'에서 "
               "골라요."),
        uiText(
            "누른 뒤 맥 키보드로 키 조합을 누르면 버튼이 생겨요. 만든 버튼에서 '키 추가'를 누르면 여러 키를 "
            "차례로 누르게 할 수 있어요."),
        uiText("음량·밝기는 아이폰에서 누르면 슬라이더가 열려요. 모든 창 내리기는 열린 창을 전부 최소화하고, "
               "한 번 "
               "더 누르면 도로 올려요."),
        uiText("특정 창으로 바로 가는 버튼을 만들어요. 누르거나 칸으로 끌어다 놓아요. 창 제목으로 찾기 "
               "때문에 제목이 "
               "바뀌지 않는 창이 좋아요."),
    };
}

// Unguessable by another application, so that its drags cannot pose as the editor's own.
std::string makeDragMarker() {
    return Uuid::random().text();
}

}  // namespace

EditorPresenter::EditorPresenter(ProfileEditing& profiles, RunningAppsProviding& running,
                                 AppCataloging& catalog, AppPicking& picker, WindowServicing& windows,
                                 AccessibilityServicing& accessibility, KeyRecording& recorder,
                                 Scheduler& scheduler)
    : profiles_(profiles),
      running_(running),
      catalog_(catalog),
      picker_(picker),
      windows_(windows),
      accessibility_(accessibility),
      recorder_(recorder),
      scheduler_(scheduler),
      dragMarker_(makeDragMarker()) {
    // The fixed titles are set once; refresh writes only the fields that depend on the profile and
    // the session.
    state_.recordTitle = uiText("키 조합 녹화");
    state_.systemTitle = uiText("시스템");
    state_.labelFieldTitle = uiText("버튼 이름");
    state_.windowTitleFieldTitle = uiText("찾을 창 제목");
    state_.addableTitle = uiText("실행 중인 앱");
    state_.windowsTitle = uiText("열린 창");
    state_.info = makeInfo();

    // Any change to the profile or to the running applications rebuilds the whole state.
    profileSubscription_ = profiles_.observe(lifetime_.guard([this] { refresh(); }));
    runningSubscription_ = running_.observe(lifetime_.guard([this] { refresh(); }));
    // Window titles are read only while the window is on screen; its next appearance reloads them.
    accessibilitySubscription_ = accessibility_.observe(lifetime_.guard([this] {
        if (isVisible_) reloadWindows();
    }));
    // The first refresh fills the state before any view reads it.
    refresh();
}

// MARK: - Observable fields

template <class T, class V>
void EditorPresenter::writeState(T EditorViewState::*field, V&& value) {
    // Notifies even when the value is unchanged, so every refresh notifies once per field it
    // writes.
    state_.*field = std::forward<V>(value);
    observers_.notify();
}

template <class T, class V>
void EditorPresenter::writeField(T& field, V&& value) {
    // An unchanged value notifies nobody.
    if (field == value) return;
    field = std::forward<V>(value);
    observers_.notify();
}

void EditorPresenter::writeRecording(std::optional<RecordingMode> mode) {
    recording_ = std::move(mode);
    observers_.notify();
}

void EditorPresenter::setErrorText(std::optional<std::string> text) {
    writeState(&EditorViewState::errorText, std::move(text));
}

// MARK: - System items

const std::vector<EditorSystemKind>& EditorPresenter::systemKinds() {
    // Built once, on first use: every system control in its declared order, then minimize-all
    // windows as the last item.
    static const std::vector<EditorSystemKind> kinds = [] {
        std::vector<EditorSystemKind> made;
        for (const auto control : SystemControl::allCases) made.push_back(EditorSystemKind::control(control));
        made.push_back(EditorSystemKind::minimizeAllWindows());
        return made;
    }();
    return kinds;
}

std::string EditorPresenter::systemItemTitle(const EditorSystemKind& kind) {
    const auto& control = kind.systemControl();
    // A kind without a control is the minimize-all item. Any control other than volume takes the
    // second title, and likewise the second symbol below.
    if (!control) return uiText("모든 창 내리기");
    return *control == SystemControl::volume ? uiText("음량") : uiText("밝기");
}

std::string EditorPresenter::systemItemSymbolName(const EditorSystemKind& kind) {
    const auto& control = kind.systemControl();
    if (!control) return "dock.arrow.down.rectangle";
    return *control == SystemControl::volume ? "speaker.wave.2.fill" : "sun.max.fill";
}

// MARK: - Reading the profile

std::vector<DeckButton> EditorPresenter::currentPageButtons() const {
    const Profile profile = profiles_.profile();
    // An index out of range, as with a profile without pages, gives an empty page.
    if (pageIndex_ < 0 || pageIndex_ >= static_cast<std::int64_t>(profile.pages.size())) return {};
    return profile.pages[static_cast<std::size_t>(pageIndex_)].buttons;
}

namespace {

const DeckButton* buttonIn(const std::vector<DeckButton>& buttons, std::int64_t row, std::int64_t col) {
    for (const auto& button : buttons) {
        // The first button at the position wins. The pointer points into the given vector and is
        // valid only while that vector lives.
        if (button.row == row && button.col == col) return &button;
    }
    return nullptr;
}

}  // namespace

std::optional<DeckButton> EditorPresenter::buttonAt(std::int64_t row, std::int64_t col) const {
    const auto buttons = currentPageButtons();
    if (const DeckButton* button = buttonIn(buttons, row, col)) return *button;
    return std::nullopt;
}

std::string EditorPresenter::appName(const std::string& bundleId) {
    // An application the catalogue does not know is shown by its id.
    if (auto info = catalog_.appInfo(bundleId)) return std::move(info->name);
    return bundleId;
}

std::string EditorPresenter::actionSummary(const DeckButton& button) {
    const Action& action = button.action;
    switch (action.tag()) {
        case Action::Case::systemControl:
            return systemItemTitle(EditorSystemKind::control(action.get<Action::Control>()->control));
        case Action::Case::minimizeAllWindows:
            return systemItemTitle(EditorSystemKind::minimizeAllWindows());
        case Action::Case::keyCombo:
        case Action::Case::keyHold:
        case Action::Case::keySequence:
            // A key action whose combo list is empty falls back to the button's own label.
            if (!combosOf(action).empty()) return uiText("키 조합");
            return button.label;
        case Action::Case::focusApp:
        case Action::Case::focusWindow:
            return appName(*action.bundleId());
        case Action::Case::unsupported:
            return button.label;
    }
    return button.label;
}

std::string EditorPresenter::defaultLabel(const DeckButton& button) {
    const Action& action = button.action;
    if (const auto* window = action.get<Action::FocusWindow>()) {
        // A window button is named after the start of its title, at most windowLabelLength
        // graphemes, so no character is cut apart.
        return EditorText::graphemePrefix(window->titleContains, windowLabelLength);
    }
    const auto combos = combosOf(action);
    // Two combos with display texts A and B give "A B".
    if (!combos.empty()) return joinedDisplayTexts(combos, " ");
    return actionSummary(button);
}

std::vector<EditorWindow> EditorPresenter::loadWindowCandidates(const std::vector<std::string>& bundleIds) {
    std::vector<EditorWindow> candidates;
    // Holds the ids already seen across all applications, so a title listed twice by one
    // application yields one row.
    std::unordered_set<std::string> seen;
    for (const auto& bundleId : bundleIds) {
        const auto info = catalog_.appInfo(bundleId);
        const std::string name = info ? info->name : bundleId;
        auto titles = windows_.windowTitles(bundleId);
        // A failure for one application costs only its own windows.
        if (!titles) continue;
        for (const auto& title : *titles) {
            if (title.empty()) continue;
            // The newline joins id and title, so the same title in two applications gives two
            // distinct ids.
            std::string id = bundleId + '\n' + title;
            if (!seen.insert(id).second) continue;
            candidates.push_back(EditorWindow{std::move(id), bundleId, name, title,
                                              info ? info->icon : std::nullopt, std::string()});
        }
    }
    return candidates;
}

// MARK: - Refresh

void EditorPresenter::refresh() {
    writeState(&EditorViewState::isRecording, recording_.has_value());
    writeState(&EditorViewState::recordingHint,
               recording_ ? std::optional<std::string>(uiText("녹화할 키 조합을 누르세요 (\u238B 취소)"))
                          : std::nullopt);

    // One reading serves the whole refresh: nothing can change the profile while it runs.
    const Profile profile = profiles_.profile();
    const auto pageCount = static_cast<std::int64_t>(profile.pages.size());
    // With no pages lastPage is 0, not -1, so the index is never pulled below zero here; the cells
    // then read from noButtons.
    const std::int64_t lastPage = std::max<std::int64_t>(pageCount - 1, 0);
    if (pageIndex_ > lastPage) writeField(pageIndex_, lastPage);

    std::vector<EditorPageTab> tabs;
    tabs.reserve(profile.pages.size());
    for (std::int64_t i = 0; i < pageCount; ++i) {
        // Tabs are numbered from 1 for display: index 0 reads as page 1.
        tabs.push_back(EditorPageTab{i, uiText("%lld페이지", {std::to_string(i + 1)}), i == pageIndex_});
    }
    writeState(&EditorViewState::pageTabs, std::move(tabs));
    // With one page left, deleting is not offered.
    writeState(&EditorViewState::canDeletePage, pageCount >= 2);

    std::vector<EditorSystemItem> items;
    for (const auto& kind : systemKinds()) {
        items.push_back(EditorSystemItem{kind, systemItemTitle(kind), systemItemSymbolName(kind)});
    }
    writeState(&EditorViewState::systemItems, std::move(items));

    static const std::vector<DeckButton> noButtons;
    // Refers to the page inside the profile read above, or to the static empty vector, so no page
    // is copied.
    const std::vector<DeckButton>& buttons = pageIndex_ >= 0 && pageIndex_ < pageCount
                                                 ? profile.pages[static_cast<std::size_t>(pageIndex_)].buttons
                                                 : noButtons;
    std::vector<EditorRow> rows;
    for (std::int64_t row = 0; row < DeckGrid::rows; ++row) {
        EditorRow editorRow{row, {}};
        for (std::int64_t col = 0; col < DeckGrid::columns; ++col)
            editorRow.cells.push_back(cell(buttons, row, col));
        rows.push_back(std::move(editorRow));
    }
    writeState(&EditorViewState::rows, std::move(rows));

    refreshInspector(buttons);
    writeState(&EditorViewState::addableApps, addableApps(buttons));
    writeState(&EditorViewState::windows, listedWindows(buttons));

    const bool trusted = accessibility_.isTrusted();
    if (trusted) {
        // When trusted, the hint appears only for an empty window list.
        writeState(&EditorViewState::windowsHint, state_.windows.empty()
                                                      ? std::optional<std::string>(uiText("열린 창이 없어요"))
                                                      : std::nullopt);
    } else {
        writeState(&EditorViewState::windowsHint,
                   std::optional<std::string>(uiText("창을 버튼으로 만들려면 손쉬운 사용 권한이 필요해요")));
    }
    writeState(&EditorViewState::showsAccessibilityButton, !trusted);
}

EditorCell EditorPresenter::cell(const std::vector<DeckButton>& buttons, std::int64_t row, std::int64_t col) {
    EditorCell cell;
    // The id "row-col" (such as "1-3") names the cell for the view. The drag payload below uses a
    // comma ("1,3"), which cellFromPayload parses back.
    cell.id = std::to_string(row) + "-" + std::to_string(col);
    cell.row = row;
    cell.col = col;
    // The selection is marked even on an empty cell.
    cell.isSelected = selected_ == Position{row, col};
    const DeckButton* button = buttonIn(buttons, row, col);
    if (!button) {
        cell.label = emptyCellLabel;
        cell.isEmpty = true;
        return cell;
    }
    cell.label = button->label;
    cell.isEmpty = false;
    if (isFocusAction(button->action)) {
        // The application's own icon, whatever icon the button was saved with.
        if (auto info = catalog_.appInfo(*button->action.bundleId())) cell.icon = std::move(info->icon);
    } else if (button->icon) {
        // Only a symbol icon shows. Other saved icon kinds set neither symbol nor icon, so the
        // cell view draws the placeholder.
        if (const auto* symbol = button->icon->get<ButtonIcon::Symbol>()) cell.symbolName = symbol->name;
    }
    cell.dragPayload = std::string(cellPayloadPrefix) + std::to_string(row) + "," + std::to_string(col);
    return cell;
}

void EditorPresenter::refreshInspector(const std::vector<DeckButton>& buttons) {
    // An empty selected cell gets no inspector but a hint instead.
    const DeckButton* button = buttonIn(buttons, selected_.row, selected_.col);
    if (!button) {
        writeState(&EditorViewState::inspector, std::nullopt);
        writeState(&EditorViewState::emptyCellHint,
                   std::optional<std::string>(
                       uiText("빈 칸이에요. 아래에서 앱을 고르거나 이 칸으로 끌어다 놓으면 들어가요.")));
        return;
    }
    const Action& action = button->action;
    EditorInspector inspector;
    // A draft being typed wins over the saved label, so a refresh does not overwrite the field
    // under the user's hands.
    inspector.label = labelDraft_ ? *labelDraft_ : button->label;
    inspector.appName = actionSummary(*button);
    if (const auto* app = action.get<Action::FocusApp>()) inspector.behavior = app->whenFrontmost;
    inspector.behaviorOptions = {
        EditorOption{FrontmostBehavior::hide, uiText("숨기기")},
        EditorOption{FrontmostBehavior::nextWindow, uiText("다음 창")},
        EditorOption{FrontmostBehavior::none, uiText("그대로 두기")},
    };
    if (const auto* window = action.get<Action::FocusWindow>()) {
        inspector.windowTitle = titleDraft_ ? *titleDraft_ : window->titleContains;
        inspector.windowTitleHint = uiText(
            "이 글자가 제목에 들어간 창으로 가요. 제목이 자주 바뀌는 창(탭, 읽지 않은 수 등)은 바뀌지 않는 "
            "부분만 남겨 주세요.");
    }
    const auto combos = combosOf(action);
    if (!combos.empty()) inspector.keyText = joinedDisplayTexts(combos, keySequenceArrow);
    // isHold stays unset for any action other than a single press or hold, so the hold switch
    // applies to those two only.
    if (action.tag() == Action::Case::keyCombo) inspector.isHold = false;
    if (action.tag() == Action::Case::keyHold) inspector.isHold = true;
    inspector.canMoveUp = neighbourInGrid(selected_.row, selected_.col, -1, 0);
    inspector.canMoveDown = neighbourInGrid(selected_.row, selected_.col, 1, 0);
    inspector.canMoveLeft = neighbourInGrid(selected_.row, selected_.col, 0, -1);
    inspector.canMoveRight = neighbourInGrid(selected_.row, selected_.col, 0, 1);
    writeState(&EditorViewState::inspector, std::move(inspector));
    writeState(&EditorViewState::emptyCellHint, std::nullopt);
}

std::vector<EditorApp> EditorPresenter::addableApps(const std::vector<DeckButton>& buttons) {
    std::unordered_set<std::string> skipped;
    for (const auto& button : buttons) {
        // Only applications placed on this page are left out; buttons on other pages do not hide
        // them.
        if (const auto* app = button.action.get<Action::FocusApp>()) skipped.insert(app->bundleId);
    }
    std::vector<AppInfo> infos;
    for (const auto& bundleId : running_.snapshot().runningBundleIds) {
        // An application running twice is offered once: the window's list tells its rows apart by id.
        if (!skipped.insert(bundleId).second) continue;
        // Running ids the catalogue does not know are dropped.
        if (auto info = catalog_.appInfo(bundleId)) infos.push_back(std::move(*info));
    }
    // Stable, so applications with equal names keep their running order.
    std::stable_sort(infos.begin(), infos.end(), [](const AppInfo& a, const AppInfo& b) {
        return EditorText::compareNames(a.name, b.name) < 0;
    });
    std::vector<EditorApp> apps;
    apps.reserve(infos.size());
    for (auto& info : infos) {
        // The payload is built before the id is moved into the item.
        std::string payload = std::string(appPayloadPrefix) + info.bundleId;
        apps.push_back(EditorApp{std::move(info.bundleId), std::move(info.name), std::move(info.icon),
                                 std::move(payload)});
    }
    return apps;
}

std::vector<EditorWindow> EditorPresenter::listedWindows(const std::vector<DeckButton>& buttons) const {
    std::vector<EditorWindow> listed;
    for (const auto& candidate : windowCandidates_) {
        // A window already on a button of this page, with the same application and title, is not
        // listed again.
        const Action action = Action::focusWindow(candidate.bundleId, candidate.title);
        const bool hasButton = std::any_of(buttons.begin(), buttons.end(),
                                           [&](const DeckButton& button) { return button.action == action; });
        if (hasButton) continue;
        EditorWindow window = candidate;
        window.dragPayload = std::string(windowPayloadPrefix) + window.id;
        listed.push_back(std::move(window));
    }
    return listed;
}

// MARK: - Visibility

void EditorPresenter::onAppear() {
    writeField(isVisible_, true);
    // Posted, so that the work already queued (the window's first layout among it) runs first.
    scheduler_.post(lifetime_.guard([this] {
        if (isVisible_) reloadWindows();
    }));
}

void EditorPresenter::onDisappear() {
    // Drafts are saved and recording is stopped before the window counts as hidden.
    commitLabelDraft();
    commitTitleDraft();
    cancelRecording();
    writeField(isVisible_, false);
}

void EditorPresenter::reloadWindows() {
    if (accessibility_.isTrusted()) {
        // Without accessibility the list is emptied rather than left stale.
        writeField(windowCandidates_, loadWindowCandidates(running_.snapshot().runningBundleIds));
    } else {
        writeField(windowCandidates_, std::vector<EditorWindow>());
    }
    refresh();
}

void EditorPresenter::requestAccessibility() {
    accessibility_.requestAccess();
}

// MARK: - The save road

bool EditorPresenter::save(const Profile& profile) {
    const FileStatus saved = profiles_.update(profile);
    if (!saved) {
        // The message carries the error's description; a successful save clears any earlier error.
        setErrorText(uiText("저장하지 못했어요: %@", {saved.error().description}));
        return false;
    }
    setErrorText(std::nullopt);
    return true;
}

bool EditorPresenter::mutateCurrentPage(const std::function<void(Page&)>& change) {
    Profile profile = profiles_.profile();
    // With no page to change, nothing is saved or refreshed and the answer is false.
    if (pageIndex_ < 0 || pageIndex_ >= static_cast<std::int64_t>(profile.pages.size())) return false;
    change(profile.pages[static_cast<std::size_t>(pageIndex_)]);
    const bool saved = save(profile);
    // Refresh runs whether or not the save worked, so after a failed save the view shows the
    // stored profile again.
    refresh();
    return saved;
}

void EditorPresenter::updateButton(Page& page, const Uuid& id,
                                   const std::function<void(DeckButton&)>& change) {
    // Only the first button with the id is changed; no match leaves the page as it was.
    for (auto& button : page.buttons) {
        if (button.id == id) {
            change(button);
            return;
        }
    }
}

void EditorPresenter::removeButton(Page& page, const Uuid& id) {
    std::erase_if(page.buttons, [&](const DeckButton& button) { return button.id == id; });
}

// MARK: - Drafts

void EditorPresenter::editLabelDraft(const std::string& text) {
    writeField(labelDraft_, std::optional<std::string>(text));
    refresh();
}

void EditorPresenter::editTitleDraft(const std::string& text) {
    writeField(titleDraft_, std::optional<std::string>(text));
    refresh();
}

void EditorPresenter::commitDrafts() {
    commitLabelDraft();
    commitTitleDraft();
}

void EditorPresenter::commitLabelDraft() {
    if (!labelDraft_) return;
    const std::string text = *labelDraft_;
    // The draft is cleared before saving, so the refresh inside mutateCurrentPage shows the stored
    // label and not the draft.
    writeField(labelDraft_, std::nullopt);
    const auto button = buttonAt(selected_.row, selected_.col);
    if (!button) return;
    std::string label = EditorText::trimmed(text);
    // A label that is blank after trimming falls back to the default name; a window button, for
    // one, gets the start of its title again.
    if (label.empty()) label = defaultLabel(*button);
    mutateCurrentPage([&](Page& page) {
        updateButton(page, button->id, [&](DeckButton& target) { target.label = label; });
    });
}

void EditorPresenter::commitTitleDraft() {
    if (!titleDraft_) return;
    const std::string text = *titleDraft_;
    writeField(titleDraft_, std::nullopt);
    const std::string title = EditorText::trimmed(text);
    // A blank title is dropped and the button keeps its old one. The refresh puts that old title
    // back into the field.
    if (title.empty()) {
        refresh();
        return;
    }
    const auto button = buttonAt(selected_.row, selected_.col);
    if (!button) return;
    mutateCurrentPage([&](Page& page) {
        updateButton(page, button->id, [&](DeckButton& target) {
            // Only window buttons take the title; any other action stays as it is.
            if (const auto* window = target.action.get<Action::FocusWindow>()) {
                target.action = Action::focusWindow(window->bundleId, title);
            }
        });
    });
}

// MARK: - Selection and pages

void EditorPresenter::select(std::int64_t row, std::int64_t col) {
    // Drafts belong to the button selected so far, so they are committed before the selection
    // moves.
    commitDrafts();
    writeField(selected_, Position{row, col});
    setErrorText(std::nullopt);
    refresh();
}

void EditorPresenter::selectPage(std::int64_t index) {
    const auto pageCount = static_cast<std::int64_t>(profiles_.profile().pages.size());
    if (index < 0 || index >= pageCount) return;
    commitDrafts();
    writeField(pageIndex_, index);
    // Switching pages resets the selection to the top-left cell.
    writeField(selected_, Position{0, 0});
    setErrorText(std::nullopt);
    refresh();
}

void EditorPresenter::addPage() {
    commitDrafts();
    Profile profile = profiles_.profile();
    const std::size_t formerCount = profile.pages.size();
    // Named after its position: with two pages, the new one is named "3" and becomes index 2.
    profile.pages.push_back(Page{Uuid::random(), std::to_string(formerCount + 1), std::nullopt, {}});
    // The new page is shown only once it is saved.
    if (save(profile)) {
        writeField(pageIndex_, static_cast<std::int64_t>(formerCount));
        writeField(selected_, Position{0, 0});
    }
    refresh();
}

void EditorPresenter::deletePage() {
    Profile profile = profiles_.profile();
    const auto pageCount = static_cast<std::int64_t>(profile.pages.size());
    if (pageCount < 2 || pageIndex_ < 0 || pageIndex_ >= pageCount) return;
    // A page with buttons is not deleted, so no button is lost with it.
    if (!profile.pages[static_cast<std::size_t>(pageIndex_)].buttons.empty()) {
        setErrorText(uiText("페이지의 버튼을 먼저 지워 주세요"));
        refresh();
        return;
    }
    profile.pages.erase(profile.pages.begin() + pageIndex_);
    // The index stays, or moves back one when the last page went. With 3 pages, deleting index 2
    // shows index 1, and deleting index 0 shows the new index 0.
    if (save(profile)) writeField(pageIndex_, std::min(pageIndex_, pageCount - 2));
    refresh();
}

// MARK: - New buttons

std::optional<EditorPresenter::Position> EditorPresenter::firstEmptyCell() const {
    const auto buttons = currentPageButtons();
    // DeckGrid::position sets the order in which cells are filled.
    for (std::int64_t index = 0; index < DeckGrid::cellsPerPage; ++index) {
        const auto position = DeckGrid::position(index);
        if (!buttonIn(buttons, position.row, position.col)) return Position{position.row, position.col};
    }
    return std::nullopt;
}

void EditorPresenter::place(std::string label, std::optional<ButtonIcon> icon, Action action,
                            std::optional<Position> target) {
    commitDrafts();
    Position cell;
    if (!target) {
        // The selected cell only when it is a cell of the grid: a button is never saved outside it.
        if (DeckGrid::contains(selected_.row, selected_.col) && !buttonAt(selected_.row, selected_.col)) {
            cell = selected_;
        } else if (const auto empty = firstEmptyCell()) {
            cell = *empty;
        } else {
            setErrorText(uiText("이 페이지에 빈 칸이 없어요. 새 페이지를 만들거나 버튼을 지워 주세요."));
            refresh();
            return;
        }
    } else {
        if (!DeckGrid::contains(target->row, target->col)) return;
        // An occupied target is selected instead, with an error, and nothing is placed.
        if (buttonAt(target->row, target->col)) {
            writeField(selected_, *target);
            setErrorText(uiText("빈 칸에 놓아 주세요"));
            refresh();
            return;
        }
        cell = *target;
    }
    DeckButton button(Uuid::random(), cell.row, cell.col, std::move(label), std::move(icon),
                      std::move(action));
    // The new button's cell becomes the selection before the save and the refresh.
    writeField(selected_, cell);
    mutateCurrentPage([&](Page& page) { page.buttons.push_back(std::move(button)); });
}

std::optional<EditorPresenter::Found> EditorPresenter::findAppButton(const std::string& bundleId) const {
    const Profile profile = profiles_.profile();
    for (std::size_t page = 0; page < profile.pages.size(); ++page) {
        for (const auto& button : profile.pages[page].buttons) {
            const auto* app = button.action.get<Action::FocusApp>();
            // The first match in page order wins.
            if (app && app->bundleId == bundleId) return Found{page, Position{button.row, button.col}};
        }
    }
    return std::nullopt;
}

std::optional<EditorPresenter::Found> EditorPresenter::findButtonWithAction(const Action& action) const {
    const Profile profile = profiles_.profile();
    for (std::size_t page = 0; page < profile.pages.size(); ++page) {
        for (const auto& button : profile.pages[page].buttons) {
            if (button.action == action) return Found{page, Position{button.row, button.col}};
        }
    }
    return std::nullopt;
}

void EditorPresenter::jumpTo(const Found& found, const char* message) {
    commitDrafts();
    writeField(pageIndex_, static_cast<std::int64_t>(found.pageIndex));
    writeField(selected_, found.cell);
    setErrorText(uiText(message));
    refresh();
}

void EditorPresenter::addApp(const std::string& bundleId, std::optional<Position> target) {
    // No application has an empty id; a button for one would do nothing and could not be named.
    if (bundleId.empty()) return;
    if (const auto found = findAppButton(bundleId)) {
        // An application gets one button in the whole profile; a second add jumps to the existing
        // one.
        jumpTo(*found, "이미 추가한 앱이에요");
        return;
    }
    // A new application button defaults to hiding the application when it is already frontmost.
    place(appName(bundleId), ButtonIcon::app(bundleId), Action::focusApp(bundleId, FrontmostBehavior::hide),
          target);
}

void EditorPresenter::pickOtherApp() {
    // A cancelled or refused pick adds nothing; a picked id goes through the same duplicate check
    // as any other.
    if (const auto bundleId = picker_.pickApp()) addApp(*bundleId);
}

void EditorPresenter::addWindow(const std::string& candidateId, std::optional<Position> target) {
    const auto candidate = std::find_if(windowCandidates_.begin(), windowCandidates_.end(),
                                        [&](const EditorWindow& window) { return window.id == candidateId; });
    // An id no longer in the list adds nothing.
    if (candidate == windowCandidates_.end()) return;
    const std::string bundleId = candidate->bundleId;
    const std::string title = candidate->title;
    Action action = Action::focusWindow(bundleId, title);
    // A window counts as already added only with the same application and the same title.
    if (const auto found = findButtonWithAction(action)) {
        jumpTo(*found, "이미 추가한 창이에요");
        return;
    }
    place(EditorText::graphemePrefix(title, windowLabelLength), ButtonIcon::app(bundleId), std::move(action),
          target);
}

void EditorPresenter::addSystemItem(const EditorSystemKind& kind) {
    const auto& control = kind.systemControl();
    Action action = control ? Action::systemControl(*control) : Action::minimizeAllWindows();
    if (const auto found = findButtonWithAction(action)) {
        jumpTo(*found, "이미 추가한 버튼이에요");
        return;
    }
    place(systemItemTitle(kind), ButtonIcon::symbol(systemItemSymbolName(kind)), std::move(action),
          std::nullopt);
}

// MARK: - Recording

void EditorPresenter::startRecording(const RecordingMode& mode) {
    commitDrafts();
    writeRecording(mode);
    setErrorText(std::nullopt);
    // The recorder reports back through one of two callbacks: a combo, or a cancel.
    recorder_.startRecording(lifetime_.guard([this](const KeyCombo& combo) { onRecorded(combo); }),
                             lifetime_.guard([this] { onRecordingCancelled(); }));
    refresh();
}

void EditorPresenter::recordAppend() {
    if (const auto button = buttonAt(selected_.row, selected_.col)) {
        startRecording(RecordingMode::append(button->id));
    }
}

void EditorPresenter::recordReplace() {
    if (const auto button = buttonAt(selected_.row, selected_.col)) {
        startRecording(RecordingMode::replace(button->id));
    }
}

void EditorPresenter::cancelRecording() {
    if (!recording_) return;
    recorder_.stopRecording();
    writeRecording(std::nullopt);
    refresh();
}

void EditorPresenter::onRecorded(const KeyCombo& combo) {
    if (!recording_) return;
    // The mode is copied and cleared first, so a second report finds no mode and returns early.
    const RecordingMode mode = *recording_;
    writeRecording(std::nullopt);
    switch (mode.tag()) {
        case RecordingMode::Case::newButton:
            place(combo.displayText(), ButtonIcon::symbol(keyboardSymbol), Action::keyCombo(combo),
                  std::nullopt);
            break;
        case RecordingMode::Case::append:
            mutateCurrentPage([&](Page& page) {
                updateButton(page, *mode.buttonId(), [&](DeckButton& button) { appendCombo(button, combo); });
            });
            break;
        case RecordingMode::Case::replace:
            mutateCurrentPage([&](Page& page) {
                updateButton(page, *mode.buttonId(),
                             [&](DeckButton& button) { replaceCombo(button, combo); });
            });
            break;
    }
}

void EditorPresenter::onRecordingCancelled() {
    writeRecording(std::nullopt);
    refresh();
}

void EditorPresenter::appendCombo(DeckButton& button, const KeyCombo& combo) {
    std::vector<KeyCombo> combos = combosOf(button.action);
    // Appending turns any action into a sequence: a press of A becomes A then B, and a hold loses
    // its hold. An action with no keys becomes a sequence of the new combo alone. The label is
    // rebuilt from all the combos.
    combos.push_back(combo);
    button.label = joinedDisplayTexts(combos, " ");
    button.action = Action::keySequence(std::move(combos), appendedSequenceDelayMs);
}

void EditorPresenter::replaceCombo(DeckButton& button, const KeyCombo& combo) {
    button.action =
        button.action.tag() == Action::Case::keyHold ? Action::keyHold(combo) : Action::keyCombo(combo);
    button.label = combo.displayText();
}

// MARK: - The selected button

void EditorPresenter::setBehaviorOfSelected(FrontmostBehavior behavior) {
    const auto selectedButton = buttonAt(selected_.row, selected_.col);
    if (!selectedButton) return;
    mutateCurrentPage([&](Page& page) {
        updateButton(page, selectedButton->id, [&](DeckButton& button) {
            // Only focus-app buttons have a frontmost behaviour; any other button keeps its
            // action.
            if (const auto* app = button.action.get<Action::FocusApp>()) {
                button.action = Action::focusApp(app->bundleId, behavior);
            }
        });
    });
}

void EditorPresenter::setHoldOfSelected(bool isHold) {
    const auto selectedButton = buttonAt(selected_.row, selected_.col);
    if (!selectedButton) return;
    mutateCurrentPage([&](Page& page) {
        updateButton(page, selectedButton->id, [&](DeckButton& button) {
            // Only a press becomes a hold, and only a hold becomes a press. Asking for what the
            // button already is changes nothing.
            if (const auto* press = button.action.get<Action::Press>(); press && isHold) {
                button.action = Action::keyHold(press->combo);
            } else if (const auto* hold = button.action.get<Action::Hold>(); hold && !isHold) {
                button.action = Action::keyCombo(hold->combo);
            }
        });
    });
}

void EditorPresenter::move(Position from, Position to) {
    commitDrafts();
    // The same cell or a target outside the grid does nothing.
    if (!DeckGrid::contains(to.row, to.col) || from == to) return;
    const auto moved = buttonAt(from.row, from.col);
    if (!moved) return;
    const auto occupant = buttonAt(to.row, to.col);
    // A swap: moving (0,0) onto a button at (1,2) puts that button at (0,0).
    const bool saved = mutateCurrentPage([&](Page& page) {
        for (auto& button : page.buttons) {
            if (button.id == moved->id) {
                button.row = to.row;
                button.col = to.col;
            } else if (occupant && button.id == occupant->id) {
                button.row = from.row;
                button.col = from.col;
            }
        }
    });
    // The selection follows the moved button.
    if (saved) writeField(selected_, to);
    refresh();
}

void EditorPresenter::deleteSelected() {
    const auto button = buttonAt(selected_.row, selected_.col);
    if (!button) return;
    // An edit in progress belongs to the button going away: it is dropped, not saved.
    writeField(labelDraft_, std::nullopt);
    writeField(titleDraft_, std::nullopt);
    mutateCurrentPage([&](Page& page) { removeButton(page, button->id); });
}

// MARK: - Drops

std::optional<EditorPresenter::Position> EditorPresenter::cellFromPayload(std::string_view payload) {
    std::vector<std::int64_t> numbers;
    std::size_t at = 0;
    while (at <= payload.size()) {
        // With no comma left, the piece runs to the end of the payload.
        const std::size_t comma = std::min(payload.find(',', at), payload.size());
        const std::string_view piece = payload.substr(at, comma - at);
        // Empty pieces and pieces that are not whole numbers are skipped, and exactly two numbers
        // must remain. "2,3" gives (2,3), "2,,3" gives the same, and "2" gives nothing.
        if (!piece.empty()) {
            if (const auto number = wholeNumber(piece)) numbers.push_back(*number);
        }
        // Past the last piece, at exceeds the size and the loop ends.
        at = comma + 1;
    }
    if (numbers.size() != 2) return std::nullopt;
    return Position{numbers[0], numbers[1]};
}

void EditorPresenter::drop(const std::string& payload, std::int64_t row, std::int64_t col,
                           const std::string& marker) {
    // Drags from elsewhere, and drops outside the grid, are ignored.
    if (!isOwnDrag(marker) || !DeckGrid::contains(row, col)) return;
    const std::string_view text = payload;
    const Position target{row, col};
    if (startsWith(text, cellPayloadPrefix)) {
        // A payload with no known prefix does nothing.
        if (const auto from = cellFromPayload(text.substr(cellPayloadPrefix.size()))) move(*from, target);
    } else if (startsWith(text, appPayloadPrefix)) {
        addApp(std::string(text.substr(appPayloadPrefix.size())), target);
    } else if (startsWith(text, windowPayloadPrefix)) {
        addWindow(std::string(text.substr(windowPayloadPrefix.size())), target);
    }
}

void EditorPresenter::dropOutside(const std::string& payload, const std::string& marker) {
    if (!isOwnDrag(marker)) return;
    const std::string_view text = payload;
    // Only a cell's drag deletes when dropped outside; an application or window dragged out adds
    // nothing.
    if (!startsWith(text, cellPayloadPrefix)) return;
    const auto from = cellFromPayload(text.substr(cellPayloadPrefix.size()));
    if (!from) return;
    const auto button = buttonAt(from->row, from->col);
    if (!button) return;
    // Drafts are committed before the removal, so an edit to another button is still saved.
    commitDrafts();
    mutateCurrentPage([&](Page& page) { removeButton(page, button->id); });
}

}  // namespace kovrel
