#pragma once

#include <QWidget>
#include <optional>

#include "Agent/UI/EditorViewState.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kovrel {

class EditorPresenter;
class FieldTitle;
class InfoButton;

// The panel beside the editor's grid for the button in the selected cell: its heading, label field,
// behaviour picker, keys with the hold switch and the record buttons, window-title field, position
// arrows and delete button; the empty-cell hint when the cell is empty. Every control calls one
// presenter operation. No button, picker or switch here takes the keyboard focus on a click, so a click
// on one never commits a label being typed first (delete discards it).
class SelectedButtonPanel : public QWidget {
public:
    static constexpr int panelWidth = 220;
    static constexpr int spacing = 12;

    SelectedButtonPanel(EditorPresenter& presenter, QWidget* parent = nullptr);

    void render(const EditorViewState& state);

    // The focus flags of the window's two text fields.
    bool isLabelFocused() const { return isLabelFocused_; }
    bool isTitleFocused() const { return isTitleFocused_; }

    // For tests and screenshots.
    QLabel* appNameLabel() const { return appName_; }
    QLineEdit* labelField() const { return labelField_; }
    QComboBox* behaviorPicker() const { return behaviorPicker_; }
    QLabel* keyTextLabel() const { return keyText_; }
    QCheckBox* holdSwitch() const { return holdSwitch_; }
    QPushButton* recordReplaceButton() const { return recordReplace_; }
    QPushButton* recordAppendButton() const { return recordAppend_; }
    QLineEdit* windowTitleField() const { return titleField_; }
    FieldTitle* labelHeading() const { return labelTitle_; }
    FieldTitle* windowTitleHeading() const { return windowTitleHeading_; }
    QPushButton* moveButton(int index) const { return arrows_[index]; }  // ← ↑ ↓ →
    QPushButton* deleteButton() const { return delete_; }
    QLabel* emptyCellHintLabel() const { return emptyHint_; }
    QWidget* panel() const { return panel_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void moveSelected(std::int64_t rowStep, std::int64_t colStep);

    EditorPresenter& presenter_;
    bool isLabelFocused_ = false;
    bool isTitleFocused_ = false;
    std::vector<EditorOption> shownOptions_;

    QWidget* panel_ = nullptr;
    QLabel* appName_ = nullptr;
    FieldTitle* labelTitle_ = nullptr;
    QLineEdit* labelField_ = nullptr;
    QWidget* behaviorRow_ = nullptr;
    QLabel* behaviorTitle_ = nullptr;
    QComboBox* behaviorPicker_ = nullptr;
    InfoButton* behaviorInfo_ = nullptr;
    QWidget* keyGroup_ = nullptr;
    QLabel* keyText_ = nullptr;
    QWidget* holdRow_ = nullptr;
    QCheckBox* holdSwitch_ = nullptr;
    InfoButton* holdInfo_ = nullptr;
    QPushButton* recordReplace_ = nullptr;
    QPushButton* recordAppend_ = nullptr;
    QWidget* titleGroup_ = nullptr;
    FieldTitle* windowTitleHeading_ = nullptr;
    QLineEdit* titleField_ = nullptr;
    QPushButton* arrows_[4] = {};
    QPushButton* delete_ = nullptr;
    QLabel* emptyHint_ = nullptr;
};

}  // namespace kovrel
