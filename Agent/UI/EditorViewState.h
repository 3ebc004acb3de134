#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shared/Action.h"

namespace kovrel {

// PNG bytes of an application icon, passed through as the catalogue gives them.
using EditorIconData = std::vector<std::uint8_t>;

// A system button the editor can add: a system control (volume, brightness) or minimising every window.
class EditorSystemKind {
public:
    enum class Case { control, minimizeAllWindows };

    static EditorSystemKind control(SystemControl control) { return EditorSystemKind(control); }
    static EditorSystemKind minimizeAllWindows() { return EditorSystemKind(std::nullopt); }

    Case tag() const { return control_ ? Case::control : Case::minimizeAllWindows; }
    // The control of a `control` kind; none for minimizeAllWindows.
    const std::optional<SystemControl>& systemControl() const { return control_; }

    friend bool operator==(const EditorSystemKind&, const EditorSystemKind&) = default;

private:
    explicit EditorSystemKind(std::optional<SystemControl> control) : control_(control) {}

    std::optional<SystemControl> control_;
};

// One tab of the page row.
struct EditorPageTab {
    std::int64_t id = 0;  // the page's index in the profile
    std::string title;
    bool isSelected = false;

    friend bool operator==(const EditorPageTab&, const EditorPageTab&) = default;
};

// One cell of the grid of the current page.
struct EditorCell {
    std::string id;  // "row-col", for example "1-3"
    std::int64_t row = 0;
    std::int64_t col = 0;
    std::string label;  // one space for an empty cell, so empty and filled cells are equally tall
    std::optional<EditorIconData> icon;
    std::optional<std::string> symbolName;  // shown in preference to the icon
    bool isEmpty = true;
    bool isSelected = false;
    std::optional<std::string> dragPayload;  // none for an empty cell: it cannot be dragged

    friend bool operator==(const EditorCell&, const EditorCell&) = default;
};

struct EditorRow {
    std::int64_t id = 0;  // the row index
    std::vector<EditorCell> cells;

    friend bool operator==(const EditorRow&, const EditorRow&) = default;
};

// One entry of the behaviour picker.
struct EditorOption {
    FrontmostBehavior id = FrontmostBehavior::hide;
    std::string title;

    friend bool operator==(const EditorOption&, const EditorOption&) = default;
};

// The panel of the button in the selected cell.
struct EditorInspector {
    std::string label;                          // the label being typed, else the button's label
    std::string appName;                        // a short description of the action
    std::optional<FrontmostBehavior> behavior;  // application buttons only
    std::vector<EditorOption> behaviorOptions;
    std::optional<std::string> windowTitle;      // window buttons only
    std::optional<std::string> windowTitleHint;  // present exactly when windowTitle is
    std::optional<std::string> keyText;
    std::optional<bool> isHold;  // false for a key combination, true for a held key, none otherwise
    bool canMoveUp = false;
    bool canMoveDown = false;
    bool canMoveLeft = false;
    bool canMoveRight = false;

    friend bool operator==(const EditorInspector&, const EditorInspector&) = default;
};

// A running application that can still become an application button of the current page.
struct EditorApp {
    std::string id;  // the bundle id
    std::string name;
    std::optional<EditorIconData> icon;
    std::string dragPayload;

    friend bool operator==(const EditorApp&, const EditorApp&) = default;
};

// An open window that can become a window button.
struct EditorWindow {
    std::string id;  // bundle id, a line feed, the title
    std::string bundleId;
    std::string appName;
    std::string title;
    std::optional<EditorIconData> icon;
    std::string dragPayload;  // empty in the presenter's candidate list, set in the view state

    friend bool operator==(const EditorWindow&, const EditorWindow&) = default;
};

struct EditorSystemItem {
    EditorSystemKind id = EditorSystemKind::minimizeAllWindows();
    std::string title;
    std::string symbolName;

    friend bool operator==(const EditorSystemItem&, const EditorSystemItem&) = default;
};

// The help texts of the window, set once.
struct EditorInfo {
    std::string grid;
    std::string label;
    std::string behavior;
    std::string hold;
    std::string apps;
    std::string record;
    std::string system;
    std::string windows;

    friend bool operator==(const EditorInfo&, const EditorInfo&) = default;
};

// Everything the button editor window shows, as plain values. Texts are already localized. Two states
// are equal when every field is, in order; lists compare element by element in order, and an absent
// value differs from an empty one.
struct EditorViewState {
    std::string recordTitle;
    bool isRecording = false;
    std::optional<std::string> recordingHint;
    std::vector<EditorPageTab> pageTabs;
    bool canDeletePage = false;
    std::vector<EditorRow> rows;
    std::string systemTitle;
    std::vector<EditorSystemItem> systemItems;
    std::optional<EditorInspector> inspector;
    std::string labelFieldTitle;
    std::string windowTitleFieldTitle;
    std::optional<std::string> emptyCellHint;
    EditorInfo info;
    std::string addableTitle;
    std::vector<EditorApp> addableApps;
    std::string windowsTitle;
    std::vector<EditorWindow> windows;
    std::optional<std::string> windowsHint;
    bool showsAccessibilityButton = false;
    std::optional<std::string> errorText;

    friend bool operator==(const EditorViewState&, const EditorViewState&) = default;
};

}  // namespace kovrel

template <>
struct std::hash<kovrel::EditorSystemKind> {
    std::size_t operator()(const kovrel::EditorSystemKind& kind) const noexcept {
        const auto& control = kind.systemControl();
        return control ? std::hash<kovrel::SystemControl>{}(*control) : std::size_t{0x9e3779b9};
    }
};
