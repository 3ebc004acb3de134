/*
 * Builds the inspector panel for the editor's selected cell and keeps it in step with the
 * presenter. The constructor lays out every control once and wires each to one presenter call.
 * render then shows, hides and refills those controls from an EditorViewState, and rebuilds the
 * behaviour picker's items only when the option list changes. Text fields send each keystroke to
 * the presenter as a draft. A draft is committed on Return or on a real focus loss, which the
 * event filter detects and records in the two focus flags.
 */
#include "Agent/UI/SelectedButtonPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "Agent/UI/EditorPresenter.h"
#include "Agent/UI/EditorStyle.h"
#include "Agent/UI/FieldTitle.h"
#include "Agent/UI/InfoButton.h"
#include "Agent/UI/UiText.h"

namespace kovrel {

namespace {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// Makes a bare container with a margin-free horizontal layout. The layout is handed back through
// the reference so the caller can fill it, and the widget is returned for adding to the parent's
// layout.
QWidget* row(QWidget* parent, QHBoxLayout*& layout, int spacing) {
    auto* widget = new QWidget(parent);
    layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return widget;
}

// A click must leave the keyboard focus where it is (in a text field being typed into); Tab still
// reaches the control.
template <class Control>
Control* clickWithoutFocus(Control* control) {
    // Qt::TabFocus accepts focus from the Tab key but not from the mouse, so a text field being
    // edited keeps the focus and its FocusOut commit does not fire.
    control->setFocusPolicy(Qt::TabFocus);
    return control;
}

void setTextIfDifferent(QLineEdit* field, const std::string& text) {
    const QString shown = qs(text);
    // Setting the same text again would move the caret to the end while the user types.
    if (field->text() != shown) field->setText(shown);
}

// Leaves an unchanged label untouched, so a render that repeats the same state does nothing to it.
void setLabelText(QLabel* label, const QString& text) {
    if (label->text() != text) label->setText(text);
}

}  // namespace

// The outer column holds panel_ (all inspector controls) and emptyHint_, of which render shows at
// most one, then a stretch that keeps them at the top.
SelectedButtonPanel::SelectedButtonPanel(EditorPresenter& presenter, QWidget* parent)
    : QWidget(parent), presenter_(presenter) {
    setFixedWidth(panelWidth);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    panel_ = new QWidget(this);
    auto* stack = new QVBoxLayout(panel_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(spacing);

    appName_ = EditorStyle::plainLabel(panel_);
    appName_->setFont(EditorStyle::headline(font()));
    appName_->setWordWrap(true);
    stack->addWidget(appName_);

    // The label's heading sits right over its field.
    auto* labelGroup = new QWidget(panel_);
    auto* labelLayout = new QVBoxLayout(labelGroup);
    labelLayout->setContentsMargins(0, 0, 0, 0);
    labelLayout->setSpacing(4);
    labelTitle_ = new FieldTitle(labelGroup);
    labelField_ = new QLineEdit(labelGroup);
    labelField_->setAcceptDrops(false);
    labelField_->setClearButtonEnabled(false);
    // Routes this field's focus events through eventFilter, which commits the draft when the focus
    // really leaves.
    labelField_->installEventFilter(this);
    labelLayout->addWidget(labelTitle_);
    labelLayout->addWidget(labelField_);
    stack->addWidget(labelGroup);
    // textEdited fires only for user edits, not for render's setText, so a redraw never echoes
    // back as a new draft.
    connect(labelField_, &QLineEdit::textEdited, this,
            [this](const QString& text) { presenter_.editLabelDraft(text.toStdString()); });
    // Return commits without leaving the field; leaving it commits through eventFilter instead.
    connect(labelField_, &QLineEdit::returnPressed, this, [this] { presenter_.commitLabelDraft(); });

    QHBoxLayout* behaviorLayout = nullptr;
    behaviorRow_ = row(panel_, behaviorLayout, 6);
    behaviorTitle_ = EditorStyle::plainLabel(behaviorRow_);
    behaviorTitle_->setText(qs(uiText("이미 맨 앞일 때")));
    behaviorPicker_ = clickWithoutFocus(new QComboBox(behaviorRow_));
    // With stretch factor 1 below, the picker takes the row's spare width between its heading and
    // the info button.
    behaviorPicker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    behaviorInfo_ = new InfoButton(behaviorRow_);
    behaviorLayout->addWidget(behaviorTitle_);
    behaviorLayout->addWidget(behaviorPicker_, 1);
    behaviorLayout->addWidget(behaviorInfo_);
    stack->addWidget(behaviorRow_);
    // The picker's items mirror shownOptions_ by index, so the index is checked before it is used
    // to look up the option id.
    connect(behaviorPicker_, &QComboBox::activated, this, [this](int index) {
        if (index < 0 || index >= static_cast<int>(shownOptions_.size())) return;
        presenter_.setBehaviorOfSelected(shownOptions_[static_cast<std::size_t>(index)].id);
    });

    keyGroup_ = new QWidget(panel_);
    auto* keyLayout = new QVBoxLayout(keyGroup_);
    keyLayout->setContentsMargins(0, 0, 0, 0);
    keyLayout->setSpacing(spacing);
    keyText_ = EditorStyle::plainLabel(keyGroup_);
    keyText_->setFont(EditorStyle::title3Monospaced());
    keyText_->setWordWrap(true);
    keyLayout->addWidget(keyText_);
    QHBoxLayout* holdLayout = nullptr;
    holdRow_ = row(keyGroup_, holdLayout, 6);
    holdSwitch_ = clickWithoutFocus(new QCheckBox(qs(uiText("누르는 동안 유지")), holdRow_));
    holdInfo_ = new InfoButton(holdRow_);
    holdLayout->addWidget(holdSwitch_);
    holdLayout->addWidget(holdInfo_);
    holdLayout->addStretch(1);
    keyLayout->addWidget(holdRow_);
    // clicked carries the new checked state and is not sent when render calls setChecked.
    connect(holdSwitch_, &QCheckBox::clicked, this, [this](bool on) { presenter_.setHoldOfSelected(on); });
    QHBoxLayout* recordLayout = nullptr;
    QWidget* recordRow = row(keyGroup_, recordLayout, 6);
    recordReplace_ = clickWithoutFocus(new QPushButton(qs(uiText("다시 녹화")), recordRow));
    recordAppend_ = clickWithoutFocus(new QPushButton(qs(uiText("키 추가")), recordRow));
    recordLayout->addWidget(recordReplace_);
    recordLayout->addWidget(recordAppend_);
    recordLayout->addStretch(1);
    keyLayout->addWidget(recordRow);
    stack->addWidget(keyGroup_);
    connect(recordReplace_, &QPushButton::clicked, this, [this] { presenter_.recordReplace(); });
    connect(recordAppend_, &QPushButton::clicked, this, [this] { presenter_.recordAppend(); });

    titleGroup_ = new QWidget(panel_);
    auto* titleLayout = new QVBoxLayout(titleGroup_);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    titleLayout->setSpacing(4);
    windowTitleHeading_ = new FieldTitle(titleGroup_);
    titleField_ = new QLineEdit(titleGroup_);
    titleField_->setAcceptDrops(false);
    titleField_->installEventFilter(this);
    titleLayout->addWidget(windowTitleHeading_);
    titleLayout->addWidget(titleField_);
    stack->addWidget(titleGroup_);
    connect(titleField_, &QLineEdit::textEdited, this,
            [this](const QString& text) { presenter_.editTitleDraft(text.toStdString()); });
    connect(titleField_, &QLineEdit::returnPressed, this, [this] { presenter_.commitTitleDraft(); });

    QHBoxLayout* arrowLayout = nullptr;
    QWidget* arrowRow = row(panel_, arrowLayout, 6);
    // Arrows in the order left, up, down, right, each paired with a (row, column) step: left (0,
    // -1), up (-1, 0), down (1, 0), right (0, 1). render enables them in this same order.
    const char* arrowTexts[4] = {"\u2190", "\u2191", "\u2193", "\u2192"};
    const std::pair<std::int64_t, std::int64_t> steps[4] = {{0, -1}, {-1, 0}, {1, 0}, {0, 1}};
    for (int index = 0; index < 4; ++index) {
        arrows_[index] = clickWithoutFocus(new QPushButton(QString::fromUtf8(arrowTexts[index]), arrowRow));
        arrows_[index]->setFixedWidth(40);
        arrowLayout->addWidget(arrows_[index]);
        // The step is captured by value, so each button's lambda keeps its own pair.
        const auto [rowStep, colStep] = steps[index];
        connect(arrows_[index], &QPushButton::clicked, this,
                [this, rowStep, colStep] { moveSelected(rowStep, colStep); });
    }
    arrowLayout->addStretch(1);
    stack->addWidget(arrowRow);

    // Like the other buttons, delete takes no focus on a click, so an unfinished label edit is not
    // committed by a focus change first.
    delete_ = clickWithoutFocus(new QPushButton(qs(uiText("삭제")), panel_));
    EditorStyle::setTextColour(delete_, EditorStyle::red());
    stack->addWidget(delete_, 0, Qt::AlignLeft);
    connect(delete_, &QPushButton::clicked, this, [this] { presenter_.deleteSelected(); });

    outer->addWidget(panel_);
    emptyHint_ = EditorStyle::plainLabel(this);
    emptyHint_->setWordWrap(true);
    // The hint is drawn in the palette's secondary colour, set apart from the panel's own texts.
    EditorStyle::setTextColour(emptyHint_, EditorStyle::secondary(palette()));
    outer->addWidget(emptyHint_);
    outer->addStretch(1);
}

void SelectedButtonPanel::moveSelected(std::int64_t rowStep, std::int64_t colStep) {
    // The selected cell at the moment of the click, not the one the panel was drawn for.
    const EditorPresenter::Position from = presenter_.selected();
    // With (2, 3) selected, the up arrow's step (-1, 0) asks the presenter to move the button to
    // (1, 3).
    presenter_.move(from, {from.row + rowStep, from.col + colStep});
}

// Each group's visibility follows whether the inspector carries its optional field, and only
// visible groups are refilled; hidden groups keep their old contents.
void SelectedButtonPanel::render(const EditorViewState& state) {
    const bool hasInspector = state.inspector.has_value();
    panel_->setVisible(hasInspector);
    // With neither an inspector nor a hint, both are hidden and the panel shows nothing.
    emptyHint_->setVisible(!hasInspector && state.emptyCellHint.has_value());
    if (!hasInspector) {
        if (state.emptyCellHint) setLabelText(emptyHint_, qs(*state.emptyCellHint));
        return;
    }
    const EditorInspector& inspector = *state.inspector;
    setLabelText(appName_, qs(inspector.appName));
    labelTitle_->setTitle(state.labelFieldTitle, state.info.label);
    labelField_->setPlaceholderText(qs(state.labelFieldTitle));
    // When the presenter hands back the draft just typed, the field and its caret stay as they
    // are.
    setTextIfDifferent(labelField_, inspector.label);

    behaviorRow_->setVisible(inspector.behavior.has_value());
    if (inspector.behavior) {
        const QSignalBlocker blocker(behaviorPicker_);
        // Clearing and refilling on every render is avoided; the items change only when the option
        // list does.
        if (shownOptions_ != inspector.behaviorOptions) {
            shownOptions_ = inspector.behaviorOptions;
            behaviorPicker_->clear();
            for (const EditorOption& option : shownOptions_) behaviorPicker_->addItem(qs(option.title));
        }
        // Stays -1 when the current behaviour is not among the options, which leaves the picker
        // with no item chosen.
        int current = -1;
        for (std::size_t index = 0; index < shownOptions_.size(); ++index) {
            if (shownOptions_[index].id == *inspector.behavior) current = static_cast<int>(index);
        }
        behaviorPicker_->setCurrentIndex(current);
        behaviorInfo_->setText(state.info.behavior);
    }

    keyGroup_->setVisible(inspector.keyText.has_value());
    if (inspector.keyText) {
        setLabelText(keyText_, qs(*inspector.keyText));
        holdRow_->setVisible(inspector.isHold.has_value());
        if (inspector.isHold) {
            const QSignalBlocker blocker(holdSwitch_);
            holdSwitch_->setChecked(*inspector.isHold);
        }
        holdInfo_->setText(state.info.hold);
        // Both record buttons are off while a recording runs, so a second one cannot be started
        // from here.
        recordReplace_->setEnabled(!state.isRecording);
        recordAppend_->setEnabled(!state.isRecording);
    }

    titleGroup_->setVisible(inspector.windowTitle.has_value());
    if (inspector.windowTitle) {
        // A missing hint gives the heading an empty info text.
        windowTitleHeading_->setTitle(state.windowTitleFieldTitle, inspector.windowTitleHint.value_or(""));
        titleField_->setPlaceholderText(qs(state.windowTitleFieldTitle));
        setTextIfDifferent(titleField_, *inspector.windowTitle);
    }

    // Same order as arrowTexts: left, up, down, right.
    arrows_[0]->setEnabled(inspector.canMoveLeft);
    arrows_[1]->setEnabled(inspector.canMoveUp);
    arrows_[2]->setEnabled(inspector.canMoveDown);
    arrows_[3]->setEnabled(inspector.canMoveRight);
}

// Only the two text fields are handled. Their events still go on to the base filter, so the fields
// behave as usual.
bool SelectedButtonPanel::eventFilter(QObject* watched, QEvent* event) {
    const bool isLabel = watched == labelField_;
    const bool isTitle = watched == titleField_;
    if (!isLabel && !isTitle) return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::FocusIn) {
        (isLabel ? isLabelFocused_ : isTitleFocused_) = true;
    } else if (event->type() == QEvent::FocusOut) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // A picker's popup or another application's window takes the focus only for a while; the field
        // keeps its place as the window's focus, as it does on screen.
        if (reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason) {
            return QWidget::eventFilter(watched, event);
        }
        bool& focused = isLabel ? isLabelFocused_ : isTitleFocused_;
        // The flag makes the commit happen once per stay in the field: a FocusOut without a
        // FocusIn before it commits nothing.
        if (focused) {
            focused = false;
            if (isLabel) {
                presenter_.commitLabelDraft();
            } else {
                presenter_.commitTitleDraft();
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace kovrel
