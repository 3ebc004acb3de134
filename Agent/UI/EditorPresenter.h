#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Agent/Control/AccessibilityService.h"
#include "Agent/Control/AppCatalogService.h"
#include "Agent/Control/ProfileStore.h"
#include "Agent/Control/RunningAppsMonitor.h"
#include "Agent/Control/WindowService.h"
#include "Agent/UI/AppPicking.h"
#include "Agent/UI/EditorViewState.h"
#include "Agent/UI/KeyRecording.h"
#include "platform/Lifetime.h"
#include "platform/ObserverList.h"
#include "platform/Scheduler.h"
#include "shared/KeyCombo.h"
#include "shared/Profile.h"
#include "shared/Uuid.h"

namespace kovrel {

// The model behind the button editor window: turns the saved profile, the running applications, the
// catalogue, the open windows and the Accessibility permission into an EditorViewState, and carries out
// every editing operation of the window. Every change of the profile goes through ProfileEditing::update,
// whose observers (the deck state and with it the phones, then this presenter) run before it returns.
// The profile is read fresh from the store for every operation; no copy is kept.
//
// One presenter lives as long as the agent. Main thread only.
class EditorPresenter {
public:
    // A grid cell. Cells inside the grid are rows 0 to 1 and columns 0 to 3.
    struct Position {
        std::int64_t row = 0;
        std::int64_t col = 0;

        friend bool operator==(const Position&, const Position&) = default;
    };

    // What a running key recording will do with the combination.
    class RecordingMode {
    public:
        enum class Case {
            append,     // add the combination to the keys of `buttonId`
            replace,    // replace the key of `buttonId`
            newButton,  // make a new key button
        };

        static RecordingMode append(Uuid buttonId) { return RecordingMode(Case::append, buttonId); }
        static RecordingMode replace(Uuid buttonId) { return RecordingMode(Case::replace, buttonId); }
        static RecordingMode newButton() { return RecordingMode(Case::newButton, std::nullopt); }

        Case tag() const { return tag_; }
        // The button of append and replace; none for newButton.
        const std::optional<Uuid>& buttonId() const { return buttonId_; }

        friend bool operator==(const RecordingMode&, const RecordingMode&) = default;

    private:
        RecordingMode(Case tag, std::optional<Uuid> buttonId) : tag_(tag), buttonId_(buttonId) {}

        Case tag_;
        std::optional<Uuid> buttonId_;
    };

    // Drag payload prefixes.
    static constexpr std::string_view cellPayloadPrefix = "kovrel.cell:";
    static constexpr std::string_view appPayloadPrefix = "kovrel.app:";
    static constexpr std::string_view windowPayloadPrefix = "kovrel.window:";
    // The MIME type under which the window puts dragMarker() into the data of every drag it starts, beside
    // the payload text. A drop whose marker is not this presenter's is refused: plain text dragged in from
    // another application must not add, move or delete buttons.
    static constexpr const char* dragMarkerMimeType = "application/x-kovrel-editor-drag";
    // How many user-perceived characters of a window title a new window button's label keeps.
    static constexpr std::size_t windowLabelLength = 16;
    // The pause between the keys of a sequence made by adding a key to a button.
    static constexpr std::int64_t appendedSequenceDelayMs = 50;

    // Stores the collaborators, sets the fixed texts, registers with the profile store, the monitor and
    // the Accessibility service (in that order), then builds the first state. The scheduler runs the
    // window-list reload that the window's appearance starts.
    EditorPresenter(ProfileEditing& profiles, RunningAppsProviding& running, AppCataloging& catalog,
                    AppPicking& picker, WindowServicing& windows, AccessibilityServicing& accessibility,
                    KeyRecording& recorder, Scheduler& scheduler);

    EditorPresenter(const EditorPresenter&) = delete;
    EditorPresenter& operator=(const EditorPresenter&) = delete;

    // Observable state. The observers are called after every write of a field of `state` (also when the
    // value did not change), after every write of `recording`, and after a write of any other field below
    // that changes its value.
    Subscription observe(std::function<void()> observer) { return observers_.observe(std::move(observer)); }

    const EditorViewState& state() const { return state_; }
    const std::optional<RecordingMode>& recording() const { return recording_; }
    std::int64_t pageIndex() const { return pageIndex_; }
    const Position& selected() const { return selected_; }
    const std::optional<std::string>& labelDraft() const { return labelDraft_; }
    const std::optional<std::string>& titleDraft() const { return titleDraft_; }
    const std::vector<EditorWindow>& windowCandidates() const { return windowCandidates_; }
    bool isVisible() const { return isVisible_; }
    // The marker that the editor's own drags carry (see dragMarkerMimeType); random per presenter.
    const std::string& dragMarker() const { return dragMarker_; }

    // The three system buttons in display order: volume, brightness, minimising every window.
    static const std::vector<EditorSystemKind>& systemKinds();
    static std::string systemItemTitle(const EditorSystemKind& kind);
    static std::string systemItemSymbolName(const EditorSystemKind& kind);

    // Rebuilds every computed field of the state; never touches errorText, the fixed titles or info.
    void refresh();
    // The editor window appeared: the window list is reloaded once the work already queued has run.
    void onAppear();
    // The editor window disappeared: an edit in progress is saved and a recording cancelled.
    void onDisappear();
    // Reloads the window candidates (none without the Accessibility permission), then refreshes.
    void reloadWindows();

    // The buttons of the current page; none when pageIndex is not a page of the profile.
    std::vector<DeckButton> currentPageButtons() const;
    // The first button of the current page, in list order, at that cell.
    std::optional<DeckButton> buttonAt(std::int64_t row, std::int64_t col) const;
    std::string actionSummary(const DeckButton& button);
    // The label a button gets when its typed label is empty.
    std::string defaultLabel(const DeckButton& button);
    // The open windows with a title of these applications, one per application and title, in order.
    std::vector<EditorWindow> loadWindowCandidates(const std::vector<std::string>& bundleIds);

    // The window's controls.
    void select(std::int64_t row, std::int64_t col);
    void selectPage(std::int64_t index);
    void addPage();
    void deletePage();
    // An empty bundle id is ignored.
    void addApp(const std::string& bundleId, std::optional<Position> target = std::nullopt);
    void pickOtherApp();
    void addWindow(const std::string& candidateId, std::optional<Position> target = std::nullopt);
    void addSystemItem(const EditorSystemKind& kind);
    void startRecording(const RecordingMode& mode);
    void recordAppend();
    void recordReplace();
    void cancelRecording();
    void editLabelDraft(const std::string& text);
    void editTitleDraft(const std::string& text);
    void commitLabelDraft();
    void commitTitleDraft();
    void setBehaviorOfSelected(FrontmostBehavior behavior);
    void setHoldOfSelected(bool isHold);
    void move(Position from, Position to);
    void deleteSelected();
    // A text dropped on a grid cell or on the window's background; `marker` is what the drag carried
    // under dragMarkerMimeType (empty when it carried none).
    void drop(const std::string& payload, std::int64_t row, std::int64_t col, const std::string& marker);
    void dropOutside(const std::string& payload, const std::string& marker);
    // The window's "권한 허용하기…" control.
    void requestAccessibility();

    // The key recorder's callbacks.
    void onRecorded(const KeyCombo& combo);
    void onRecordingCancelled();

private:
    // Writes one field of the state and tells the observers, changed or not.
    template <class T, class V>
    void writeState(T EditorViewState::*field, V&& value);
    // Writes one presenter field and tells the observers only when the value changed.
    template <class T, class V>
    void writeField(T& field, V&& value);
    void writeRecording(std::optional<RecordingMode> mode);
    void setErrorText(std::optional<std::string> text);

    EditorCell cell(const std::vector<DeckButton>& buttons, std::int64_t row, std::int64_t col);
    void refreshInspector(const std::vector<DeckButton>& buttons);
    std::vector<EditorApp> addableApps(const std::vector<DeckButton>& buttons);
    std::vector<EditorWindow> listedWindows(const std::vector<DeckButton>& buttons) const;
    std::string appName(const std::string& bundleId);

    void commitDrafts();
    bool save(const Profile& profile);
    bool mutateCurrentPage(const std::function<void(Page&)>& change);
    void place(std::string label, std::optional<ButtonIcon> icon, Action action,
               std::optional<Position> target);
    std::optional<Position> firstEmptyCell() const;
    struct Found {
        std::size_t pageIndex;
        Position cell;
    };
    std::optional<Found> findAppButton(const std::string& bundleId) const;
    std::optional<Found> findButtonWithAction(const Action& action) const;
    void jumpTo(const Found& found, const char* message);
    static void updateButton(Page& page, const Uuid& id, const std::function<void(DeckButton&)>& change);
    static void removeButton(Page& page, const Uuid& id);
    static void appendCombo(DeckButton& button, const KeyCombo& combo);
    static void replaceCombo(DeckButton& button, const KeyCombo& combo);
    // The two numbers of a cell payload, when it holds exactly two.
    static std::optional<Position> cellFromPayload(std::string_view payload);
    bool isOwnDrag(const std::string& marker) const { return marker == dragMarker_; }

    EditorViewState state_;
    ProfileEditing& profiles_;
    RunningAppsProviding& running_;
    AppCataloging& catalog_;
    AppPicking& picker_;
    WindowServicing& windows_;
    AccessibilityServicing& accessibility_;
    KeyRecording& recorder_;
    Scheduler& scheduler_;
    std::optional<RecordingMode> recording_;
    std::int64_t pageIndex_ = 0;
    Position selected_;
    std::optional<std::string> labelDraft_;
    std::optional<std::string> titleDraft_;
    std::vector<EditorWindow> windowCandidates_;
    bool isVisible_ = false;
    std::string dragMarker_;

    ObserverList<> observers_;
    Subscription profileSubscription_;
    Subscription runningSubscription_;
    Subscription accessibilitySubscription_;
    Lifetime lifetime_;
};

}  // namespace kovrel
