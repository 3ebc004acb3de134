#pragma once

#include <QPointer>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "Agent/UI/EditorViewState.h"
#include "platform/ObserverList.h"

class QDropEvent;
class QFrame;
class QHBoxLayout;
class QLabel;
class QMimeData;
class QPushButton;
class QScrollArea;
class QTabBar;
class QVBoxLayout;

namespace kovrel {

class EditorCellView;
class SelectedButtonPanel;
class EditorItemButton;
class EditorPresenter;
class InfoButton;

// The button editor window ("editor"): the presenter's state drawn in Qt Widgets, top to bottom the page
// row, the grid with the panel of the selected button, the last failure, the running applications, the
// key recorder, the system buttons and the open windows. Every click, drag and typed text is one
// operation of the presenter; the window keeps only which cell a drag is over and which text field has
// the focus.
//
// Drags carry their payload as plain text and the presenter's marker under its own MIME type; drops are
// taken only from this window's own widgets. While a drag runs, the window is not redrawn (the widget
// that started it must outlive it); the drawing follows once the drag ends. Outside texts (application
// names, window titles, labels) are shown as plain text.
class EditorView : public QWidget {
public:
    static constexpr int contentWidth = 620;
    static constexpr int inset = 20;
    static constexpr int sectionSpacing = 16;
    static constexpr int windowListHeight = 120;

    explicit EditorView(EditorPresenter& presenter, QWidget* parent = nullptr);
    ~EditorView() override;

    // Shows the window, or restores and raises the open one.
    void present();

    // The view-local state.
    const std::optional<std::string>& dropTargetId() const { return dropTargetId_; }
    bool isLabelFocused() const;
    bool isTitleFocused() const;
    bool isDragging() const { return dragDepth_ > 0; }

    // For tests, screenshots and benchmarks.
    QTabBar* pageTabs() const { return tabs_; }
    QPushButton* addPageButton() const { return addPage_; }
    QPushButton* deletePageButton() const { return deletePage_; }
    EditorCellView* cellView(std::int64_t row, std::int64_t col) const;
    SelectedButtonPanel* inspector() const { return inspector_; }
    QLabel* errorLabel() const { return error_; }
    const std::vector<EditorItemButton*>& appTiles() const { return tiles_; }
    QPushButton* otherAppButton() const { return otherApp_; }
    QPushButton* recordButton() const { return record_; }
    QWidget* recordingHintRow() const { return recordingRow_; }
    QLabel* recordingHintLabel() const { return recordingHint_; }
    QPushButton* cancelRecordingButton() const { return cancelRecording_; }
    const std::vector<QPushButton*>& systemButtons() const { return systemButtons_; }
    QPushButton* accessibilityButton() const { return accessibility_; }
    QPushButton* reloadButton() const { return reload_; }
    QLabel* windowsHintLabel() const { return windowsHint_; }
    const std::vector<EditorItemButton*>& windowRows() const { return windowRows_; }
    QScrollArea* appStrip() const { return appStrip_; }
    QScrollArea* windowList() const { return windowList_; }
    InfoButton* gridInfoButton() const { return gridInfo_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void stateChanged();
    void render();
    void renderPageRow(const EditorViewState& state);
    void renderGrid(const EditorViewState& state);
    void renderApps(const EditorViewState& state);
    void renderRecordRow(const EditorViewState& state);
    void renderSystemRow(const EditorViewState& state);
    void renderWindows(const EditorViewState& state);
    void fitHeight();

    void startDrag(QWidget* source, const std::string& payload, const QPixmap& preview, QPoint hotSpot);
    bool acceptsDrop(const QDropEvent& event) const;
    std::string marker(const QMimeData& data) const;
    void setDropTarget(const std::string& cellId, bool targeted);

    EditorPresenter& presenter_;
    Subscription subscription_;
    std::optional<EditorViewState> rendered_;
    std::optional<std::string> dropTargetId_;
    int dragDepth_ = 0;
    bool renderPending_ = false;

    QVBoxLayout* content_ = nullptr;
    QTabBar* tabs_ = nullptr;
    QPushButton* addPage_ = nullptr;
    InfoButton* gridInfo_ = nullptr;
    QPushButton* deletePage_ = nullptr;
    QWidget* grid_ = nullptr;
    std::vector<std::vector<EditorCellView*>> cells_;
    SelectedButtonPanel* inspector_ = nullptr;
    QLabel* error_ = nullptr;
    QLabel* addableTitle_ = nullptr;
    InfoButton* appsInfo_ = nullptr;
    QScrollArea* appStrip_ = nullptr;
    QHBoxLayout* tileLayout_ = nullptr;
    std::vector<EditorItemButton*> tiles_;
    QPushButton* otherApp_ = nullptr;
    QPushButton* record_ = nullptr;
    QWidget* recordingRow_ = nullptr;
    QLabel* recordingHint_ = nullptr;
    QPushButton* cancelRecording_ = nullptr;
    InfoButton* recordInfo_ = nullptr;
    QLabel* systemTitle_ = nullptr;
    InfoButton* systemInfo_ = nullptr;
    QHBoxLayout* systemLayout_ = nullptr;
    std::vector<QPushButton*> systemButtons_;
    QLabel* windowsTitle_ = nullptr;
    InfoButton* windowsInfo_ = nullptr;
    QPushButton* accessibility_ = nullptr;
    QPushButton* reload_ = nullptr;
    QLabel* windowsHint_ = nullptr;
    QScrollArea* windowList_ = nullptr;
    QVBoxLayout* rowLayout_ = nullptr;
    std::vector<EditorItemButton*> windowRows_;
};

}  // namespace kovrel
