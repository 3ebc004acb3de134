#include "Agent/UI/MenuBarWindow.h"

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

#include "Agent/UI/UiText.h"

namespace kovrel {

namespace {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

QFrame* divider() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QLabel* plainLabel() {
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Setting a text re-lays the window out; an unchanged one is left alone.
template <class Widget>
void setText(Widget& widget, const QString& text) {
    if (widget.text() != text) widget.setText(text);
}

// An entry that comes and goes with an optional text.
void drawOptional(QPushButton& button, const std::optional<std::string>& text) {
    if (text) setText(button, qs(*text));
    button.setVisible(text.has_value());
}

}  // namespace

MenuBarWindow::MenuBarWindow(MenuBarPresenter& presenter, MenuBarView::Actions actions)
    : presenter_(presenter), actions_(std::move(actions)) {
    setWindowTitle(QStringLiteral("Kovrel"));
    setWindowIcon(MenuBarView::gridIcon());
    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->setSpacing(6);

    status_ = plainLabel();
    QFont bold = status_->font();
    bold.setBold(true);
    status_->setFont(bold);
    status_->setObjectName(QStringLiteral("status"));
    layout->addWidget(status_);
    accessibility_ = new QPushButton;
    accessibility_->setVisible(false);
    connect(accessibility_, &QPushButton::clicked, this, [this] { presenter_.requestAccessibility(); });
    layout->addWidget(accessibility_);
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

    devicesHeader_ = plainLabel();
    layout->addWidget(devicesHeader_);
    devicesLayout_ = new QVBoxLayout;
    devicesLayout_->setSpacing(6);
    layout->addLayout(devicesLayout_);
    layout->addWidget(divider());

    loginItem_ = new QCheckBox;
    // clicked, not toggled: drawing the state must not count as the user's choice.
    connect(loginItem_, &QCheckBox::clicked, this, [this](bool on) { presenter_.setLoginItemEnabled(on); });
    layout->addWidget(loginItem_);
    approval_ = new QPushButton;
    approval_->setVisible(false);
    connect(approval_, &QPushButton::clicked, this, [this] { presenter_.openLoginItemSettings(); });
    layout->addWidget(approval_);
    auto* languageLine = new QHBoxLayout;
    languageTitle_ = plainLabel();
    languageLine->addWidget(languageTitle_);
    languages_ = new QComboBox;
    connect(languages_, &QComboBox::activated, this, [this](int index) {
        presenter_.chooseLanguage(languages_->itemData(index).toString().toStdString());
    });
    languageLine->addWidget(languages_, 1);
    layout->addLayout(languageLine);
    relaunch_ = new QPushButton;
    relaunch_->setVisible(false);
    connect(relaunch_, &QPushButton::clicked, this, [this] { presenter_.relaunch(); });
    layout->addWidget(relaunch_);
    layout->addWidget(divider());

    version_ = plainLabel();
    version_->setEnabled(false);
    layout->addWidget(version_);
    auto* quit = new QPushButton(qs(uiText("Kovrel 종료")));
    quit->setObjectName(QStringLiteral("quit"));
    connect(quit, &QPushButton::clicked, this, [this] { actions_.quit(); });
    layout->addWidget(quit);
    // The same keys as the tray menu's quit entry.
    auto* quitKeys = new QShortcut(QKeySequence::Quit, this);
    connect(quitKeys, &QShortcut::activated, this, [this] { actions_.quit(); });
}

void MenuBarWindow::draw(const MenuBarViewState& state) {
    if (drawn_ == state) return;
    const auto differs = [&](auto MenuBarViewState::*field) { return fieldDiffers(drawn_, state, field); };

    if (differs(&MenuBarViewState::statusText)) setText(*status_, qs(state.statusText));
    if (differs(&MenuBarViewState::statusTone)) MenuBarView::colourStatus(*status_, state.statusTone);
    if (differs(&MenuBarViewState::accessibilityText)) drawOptional(*accessibility_, state.accessibilityText);
    if (differs(&MenuBarViewState::devicesHeader)) setText(*devicesHeader_, qs(state.devicesHeader));
    if (differs(&MenuBarViewState::devices)) drawDevices(state.devices);
    if (differs(&MenuBarViewState::loginItemTitle)) setText(*loginItem_, qs(state.loginItemTitle));
    if (loginItem_->isChecked() != state.isLoginItemOn) loginItem_->setChecked(state.isLoginItemOn);
    if (differs(&MenuBarViewState::loginItemApprovalText)) drawOptional(*approval_, state.loginItemApprovalText);
    if (differs(&MenuBarViewState::languageTitle)) setText(*languageTitle_, qs(state.languageTitle));
    if (differs(&MenuBarViewState::languageOptions)) drawLanguages(state.languageOptions);
    if (differs(&MenuBarViewState::relaunchTitle)) drawOptional(*relaunch_, state.relaunchTitle);
    if (differs(&MenuBarViewState::versionText)) setText(*version_, qs(state.versionText));
    drawn_ = state;
}

void MenuBarWindow::drawDevices(const std::vector<MenuBarViewState::DeviceRow>& devices) {
    while (deviceLines_.size() < devices.size()) {
        const std::size_t index = deviceLines_.size();
        DeviceLine added;
        added.line = new QWidget;
        auto* row = new QHBoxLayout(added.line);
        row->setContentsMargins(0, 0, 0, 0);
        added.name = plainLabel();
        row->addWidget(added.name, 1);
        added.date = plainLabel();
        added.date->setEnabled(false);
        row->addWidget(added.date);
        auto* unpair = new QPushButton(qs(uiText("연결 해제")));
        // The line stands for whichever device is drawn at its place when it is clicked.
        connect(unpair, &QPushButton::clicked, this, [this, index] {
            if (drawn_ && index < drawn_->devices.size()) presenter_.unpair(drawn_->devices[index].id);
        });
        row->addWidget(unpair);
        devicesLayout_->addWidget(added.line);
        deviceLines_.push_back(added);
    }
    while (deviceLines_.size() > devices.size()) {
        QWidget* gone = deviceLines_.back().line;
        deviceLines_.pop_back();
        gone->hide();
        devicesLayout_->removeWidget(gone);
        // Its button may be the one whose click led here.
        gone->deleteLater();
    }
    for (std::size_t index = 0; index < devices.size(); ++index) {
        setText(*deviceLines_[index].name, MenuBarView::shownName(devices[index].name));
        setText(*deviceLines_[index].date, qs(devices[index].pairedAtText));
    }
}

void MenuBarWindow::drawLanguages(const std::vector<MenuBarViewState::LanguageOption>& options) {
    const QSignalBlocker quiet(languages_);
    bool same = languages_->count() == static_cast<int>(options.size());
    for (int index = 0; same && index < languages_->count(); ++index) {
        const auto& option = options[static_cast<std::size_t>(index)];
        same = languages_->itemData(index).toString() == qs(option.id) &&
               languages_->itemText(index) == qs(option.title);
    }
    if (!same) {
        languages_->clear();
        for (const auto& option : options) languages_->addItem(qs(option.title), qs(option.id));
    }
    const int selected = languages_->findData(qs(presenter_.selectedLanguageId()));
    if (languages_->currentIndex() != selected) languages_->setCurrentIndex(selected);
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
    showMinimized();
}

}  // namespace kovrel
