/*
 * Builds the fallback window's controls once, in the constructor, and records each line's widget
 * in lines_ under its MenuBarDrawing::Line. From then on, drawing_ (a MenuBarDrawing drawing onto
 * this window) changes those widgets through the Surface overrides below. Clicks go to the
 * presenter, to drawing_ (language choice, unpairing) or to actions_. When the window is shown or
 * activated, the presenter is told, and a close from the desktop only minimises the window.
 */
#include "Agent/UI/MenuBarWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <QVariant>

#include "Agent/UI/UiText.h"

namespace kovrel {

namespace {

using Line = MenuBarDrawing::Line;

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// A sunken horizontal rule between groups of entries; it has no parent until a layout takes it.
QFrame* divider() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// Plain text only, because a device's name comes from the phone and must never be read as rich
// text.
QLabel* plainLabel() {
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Setting a text re-lays the window out; an unchanged one is left alone.
void setText(QLabel& label, const QString& text) {
    if (label.text() != text) label.setText(text);
}

}  // namespace

MenuBarWindow::MenuBarWindow(MenuBarPresenter& presenter, const MonotonicClock& clock,
                             MenuBarView::Actions actions)
    : presenter_(presenter), actions_(std::move(actions)), drawing_(presenter, clock, *this) {
    setWindowTitle(QStringLiteral("Kovrel"));
    setWindowIcon(MenuBarView::gridIcon());
    auto* layout = new QVBoxLayout(this);
    // The window takes its layout's size, so it grows and shrinks as optional lines appear and
    // device rows come and go; the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->setSpacing(6);
    // Each Line that drawing_ sets must be registered here, because setLineText and setLineShown
    // dereference lines_ without a check.
    const auto line = [&](Line which, auto* widget) {
        lines_[static_cast<std::size_t>(which)] = widget;
        return widget;
    };
    // An entry that comes and goes with an optional text.
    const auto optionalButton = [&](Line which, auto choice) {
        auto* button = line(which, new QPushButton);
        // Hidden until drawing_ gives the line a text and shows it.
        button->setVisible(false);
        connect(button, &QPushButton::clicked, this, choice);
        layout->addWidget(button);
    };

    status_ = line(Line::status, plainLabel());
    QFont bold = status_->font();
    bold.setBold(true);
    status_->setFont(bold);
    status_->setObjectName(QStringLiteral("status"));
    layout->addWidget(status_);
    optionalButton(Line::accessibility, [this] { presenter_.requestAccessibility(); });
    layout->addWidget(divider());

    auto* editor = new QPushButton(qs(uiText("버튼 편집…")));
    editor->setObjectName(QStringLiteral("editor"));
    connect(editor, &QPushButton::clicked, this,
            [this] { presenter_.openWindow(actions_.openEditorWindow); });
    layout->addWidget(editor);
    auto* pairing = new QPushButton(qs(uiText("아이폰 연결하기…")));
    pairing->setObjectName(QStringLiteral("pairing"));
    connect(pairing, &QPushButton::clicked, this,
            [this] { presenter_.openWindow(actions_.openPairingWindow); });
    layout->addWidget(pairing);
    layout->addWidget(divider());

    layout->addWidget(line(Line::devicesHeader, plainLabel()));
    // Holds one row per device, added and removed at its end, between the devices header and the
    // divider.
    devicesLayout_ = new QVBoxLayout;
    devicesLayout_->setSpacing(6);
    layout->addLayout(devicesLayout_);
    layout->addWidget(divider());

    loginItem_ = line(Line::loginItem, new QCheckBox);
    // clicked, not toggled: drawing the state must not count as the user's choice.
    connect(loginItem_, &QCheckBox::clicked, this, [this](bool on) { presenter_.setLoginItemEnabled(on); });
    layout->addWidget(loginItem_);
    optionalButton(Line::approval, [this] { presenter_.openLoginItemSettings(); });
    auto* languageLine = new QHBoxLayout;
    languageLine->addWidget(line(Line::languageTitle, plainLabel()));
    languages_ = new QComboBox;
    // activated, not currentIndexChanged, so that only a choice the user makes reaches drawing_.
    connect(languages_, &QComboBox::activated, this,
            [this](int index) { drawing_.chooseLanguage(static_cast<std::size_t>(index)); });
    languageLine->addWidget(languages_, 1);
    layout->addLayout(languageLine);
    optionalButton(Line::relaunch, [this] { presenter_.relaunch(); });
    layout->addWidget(divider());

    QLabel* version = line(Line::version, plainLabel());
    version->setEnabled(false);
    layout->addWidget(version);
    auto* quit = new QPushButton(qs(uiText("Kovrel 종료")));
    quit->setObjectName(QStringLiteral("quit"));
    connect(quit, &QPushButton::clicked, this, [this] { actions_.quit(); });
    layout->addWidget(quit);
    // The same keys as the tray menu's quit entry.
    auto* quitKeys = new QShortcut(QKeySequence::Quit, this);
    connect(quitKeys, &QShortcut::activated, this, [this] { actions_.quit(); });
}

void MenuBarWindow::draw(const MenuBarViewState& state) {
    drawing_.draw(state);
}

void MenuBarWindow::setLineText(Line line, const QString& text) {
    // QLabel, QPushButton and QCheckBox each have a "text" property, so one path serves all lines;
    // an unchanged text is not written, which avoids a relayout.
    QWidget& widget = *lines_[static_cast<std::size_t>(line)];
    if (widget.property("text").toString() != text) widget.setProperty("text", text);
}

void MenuBarWindow::setLineShown(Line line, bool shown) {
    lines_[static_cast<std::size_t>(line)]->setVisible(shown);
}

void MenuBarWindow::setStatusTone(MenuBarViewState::Tone tone) {
    // Every colour group: an inactive line would otherwise be drawn in the greyed colour and lose its tone.
    QPalette palette = status_->palette();
    // The tone colour is derived from the application's palette for the label, not from the
    // label's own tinted palette.
    palette.setColor(QPalette::WindowText, MenuBarDrawing::toneColour(tone, QApplication::palette(status_)));
    status_->setPalette(palette);
}

void MenuBarWindow::setLoginItemOn(bool on) {
    if (loginItem_->isChecked() != on) loginItem_->setChecked(on);
}

void MenuBarWindow::addDevice(std::size_t row) {
    // The row is captured by value below. This holds only because rows are added and removed at
    // the end, so a row's index stays the same for as long as its widgets live.
    DeviceLine added;
    added.line = new QWidget;
    auto* layout = new QHBoxLayout(added.line);
    layout->setContentsMargins(0, 0, 0, 0);
    added.name = plainLabel();
    layout->addWidget(added.name, 1);
    added.date = plainLabel();
    added.date->setEnabled(false);
    layout->addWidget(added.date);
    auto* unpair = new QPushButton(qs(uiText("연결 해제")));
    unpair->setObjectName(QStringLiteral("unpair"));
    connect(unpair, &QPushButton::clicked, this, [this, row] { drawing_.unpair(row); });
    layout->addWidget(unpair);
    devicesLayout_->addWidget(added.line);
    deviceLines_.push_back(added);
}

void MenuBarWindow::removeLastDevice() {
    // deviceLines_ must not be empty.
    QWidget* gone = deviceLines_.back().line;
    deviceLines_.pop_back();
    // removeWidget leaves the widget a child of the window, so hiding it keeps it from showing
    // until deletion.
    gone->hide();
    devicesLayout_->removeWidget(gone);
    // Its button may be the one whose click led here.
    gone->deleteLater();
}

void MenuBarWindow::setDevice(std::size_t row, const QString& name, const QString& pairedAt) {
    // The row must already exist through addDevice; indexing is unchecked.
    setText(*deviceLines_[row].name, name);
    setText(*deviceLines_[row].date, pairedAt);
}

void MenuBarWindow::resetLanguages(std::size_t count) {
    // Blocked while the items are rebuilt. They start empty, and setLanguage fills their titles.
    const QSignalBlocker quiet(languages_);
    languages_->clear();
    for (std::size_t index = 0; index < count; ++index) languages_->addItem(QString());
}

void MenuBarWindow::setLanguage(std::size_t index, const QString& title, bool chosen) {
    const QSignalBlocker quiet(languages_);
    const int item = static_cast<int>(index);
    if (languages_->itemText(item) != title) languages_->setItemText(item, title);
    // Only the chosen entry moves the selection; an unchosen one never clears it.
    if (chosen && languages_->currentIndex() != item) languages_->setCurrentIndex(item);
}

bool MenuBarWindow::event(QEvent* event) {
    // The window's counterpart of the menu opening: the login item may have changed outside.
    if (event->type() == QEvent::Show || event->type() == QEvent::WindowActivate) presenter_.statusShown();
    return QWidget::event(event);
}

void MenuBarWindow::closeEvent(QCloseEvent* event) {
    // The application quitting closes its windows itself, and a refused close would cancel the quit.
    if (!event->spontaneous()) {
        QWidget::closeEvent(event);
        return;
    }
    // The desktop's close (its button, Alt+F4): without a tray host this window is the only way to the
    // pairing window, the editor and quitting.
    event->ignore();
    // Minimised rather than hidden, so the window stays reachable from the desktop's task list.
    showMinimized();
}

}  // namespace kovrel
