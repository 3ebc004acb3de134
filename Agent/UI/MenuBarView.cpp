#include "Agent/UI/MenuBarView.h"

#include <QActionGroup>
#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>

#include "Agent/UI/MenuBarWindow.h"
#include "Agent/UI/UiText.h"
#include "Agent/UI/WindowPresentation.h"

namespace kovrel {

namespace {

// Longest device name a menu entry shows; the rest is cut with an ellipsis.
constexpr qsizetype maximumShownNameLength = 60;

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

// Draws the status entry in its tone's colour: a menu entry has no colour of its own, and an inactive one
// is greyed. Everything else is drawn as the application's style draws it, so the line sits in the menu
// like every other entry.
class MenuBarView::StatusStyle : public QProxyStyle {
public:
    void setStatus(const QAction* status, const QColor& colour) {
        status_ = status;
        colour_ = colour;
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        const auto* menu = qobject_cast<const QMenu*>(widget);
        if (element != CE_MenuItem || item == nullptr || menu == nullptr || status_ == nullptr ||
            menu->actionAt(item->rect.center()) != status_) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        QStyleOptionMenuItem toned = *item;
        // Drawn as an active entry's text would be; the entry itself stays inactive.
        toned.state |= State_Enabled;
        for (const auto role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText}) {
            toned.palette.setColor(role, colour_);
        }
        QProxyStyle::drawControl(element, &toned, painter, widget);
    }

private:
    const QAction* status_ = nullptr;
    QColor colour_;
};

MenuBarView::MenuBarView(MenuBarPresenter& presenter, Actions actions, QObject* parent)
    : QObject(parent), presenter_(presenter), actions_(std::move(actions)), menu_(std::make_unique<QMenu>()) {
    if (!actions_.quit) actions_.quit = [] { QCoreApplication::quit(); };
    buildMenu();
    connect(menu_.get(), &QMenu::aboutToShow, this, [this] {
        presenter_.statusShown();
        // Nothing is being chosen while the menu opens, so it can be drawn at once.
        draw();
    });
    subscription_ = presenter_.observe([this] { stateChanged(); });
    draw();
}

MenuBarView::~MenuBarView() {
    if (trayWatch_) trayWatch_->cancel();
    if (tray_ != nullptr) tray_->setContextMenu(nullptr);
}

void MenuBarView::show(Scheduler& scheduler, std::function<bool()> trayAvailable) {
    trayAvailable_ = trayAvailable ? std::move(trayAvailable) : [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    place(trayAvailable_());
    if (trayWatch_) trayWatch_->cancel();
    trayWatch_ = scheduler.every(trayCheckInterval, lifetime_.guard([this] { place(trayAvailable_()); }));
}

void MenuBarView::place(bool inTray) {
    if (inTray_ == inTray) return;
    inTray_ = inTray;
    if (inTray) {
        tray().show();
        if (window_) window_->hide();
        return;
    }
    if (tray_ != nullptr) tray_->hide();
    QWidget* shown = window();
    // Back from the tray as it was left, minus a minimised state that would hide it again.
    shown->setWindowState(shown->windowState() & ~Qt::WindowMinimized);
    shown->show();
}

QSystemTrayIcon& MenuBarView::tray() {
    if (tray_ == nullptr) {
        tray_ = new QSystemTrayIcon(gridIcon(), this);
        tray_->setToolTip(QStringLiteral("Kovrel"));
        tray_->setContextMenu(menu_.get());
        connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger) menu_->popup(QCursor::pos());
        });
    }
    return *tray_;
}

void MenuBarView::bringForward() {
    if (inTray()) {
        if (menu_->isVisible()) return;
        // At the icon, as a click on it would open it; where the tray does not say where the icon is, at
        // the pointer.
        const QRect icon = tray().geometry();
        menu_->popup(icon.isValid() ? icon.bottomLeft() : QCursor::pos());
        return;
    }
    presentWindow(*window());
}

QWidget* MenuBarView::window() {
    if (!window_) {
        window_ = std::make_unique<MenuBarWindow>(presenter_, actions_);
        window_->draw(presenter_.state());
    }
    return window_.get();
}

QIcon MenuBarView::gridIcon() {
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x3d, 0x3d, 0x3d));
        const qreal margin = size * 0.1;
        const qreal gap = size * 0.12;
        const qreal cell = (size - 2 * margin - gap) / 2;
        const qreal radius = cell * 0.25;
        for (int row = 0; row < 2; ++row) {
            for (int column = 0; column < 2; ++column) {
                painter.drawRoundedRect(
                    QRectF(margin + column * (cell + gap), margin + row * (cell + gap), cell, cell), radius,
                    radius);
            }
        }
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QString MenuBarView::shownName(const std::string& text) {
    QString shown;
    for (const QChar c : QString::fromStdString(text)) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator) {
            shown += QLatin1Char(' ');
        } else {
            shown += c;
        }
    }
    shown = shown.simplified();
    if (shown.size() > maximumShownNameLength) shown = shown.left(maximumShownNameLength - 1) + QChar(0x2026);
    return shown;
}

QString MenuBarView::menuText(const QString& text) {
    QString shown = text;
    // A single '&' would mark the next letter as a mnemonic and vanish; a tab would open a shortcut column.
    shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
    shown.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return shown;
}

QColor MenuBarView::toneColour(MenuBarViewState::Tone tone, const QPalette& palette) {
    switch (tone) {
        case MenuBarViewState::Tone::positive:
            return QColor(0x2e, 0x9d, 0x48);
        case MenuBarViewState::Tone::negative:
            return QColor(0xd3, 0x2f, 0x2f);
        case MenuBarViewState::Tone::neutral:
            break;
    }
    return palette.color(QPalette::Active, QPalette::WindowText);
}

void MenuBarView::colourStatus(QLabel& label, MenuBarViewState::Tone tone) {
    // Every colour group: an inactive line would otherwise be drawn in the greyed colour and lose its tone.
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, toneColour(tone, QApplication::palette(&label)));
    label.setPalette(palette);
}

void MenuBarView::stateChanged() {
    // Drawn after the current event, once for the several fields that one change writes.
    if (drawPending_) return;
    drawPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (drawPending_) draw();
        },
        Qt::QueuedConnection);
}

void MenuBarView::draw() {
    drawPending_ = false;
    const MenuBarViewState& state = presenter_.state();
    drawMenu(state);
    if (window_) window_->draw(state);
}

void MenuBarView::quit() {
    actions_.quit();
}

void MenuBarView::buildMenu() {
    QMenu& menu = *menu_;
    menu.setTitle(QStringLiteral("Kovrel"));

    menuStyle_ = std::make_unique<StatusStyle>();
    menu.setStyle(menuStyle_.get());
    status_ = menu.addAction(QString());
    status_->setEnabled(false);
    accessibility_ = menu.addAction(QString(), this, [this] { presenter_.requestAccessibility(); });
    menu.addSeparator();
    menu.addAction(qs(uiText("버튼 편집…")), this, [this] { presenter_.openWindow(actions_.openEditorWindow); });
    menu.addAction(qs(uiText("아이폰 연결하기…")), this,
                   [this] { presenter_.openWindow(actions_.openPairingWindow); });
    menu.addSeparator();
    devicesHeader_ = menu.addAction(QString());
    devicesHeader_->setEnabled(false);
    devicesEnd_ = menu.addSeparator();
    loginItem_ = menu.addAction(QString());
    loginItem_->setCheckable(true);
    connect(loginItem_, &QAction::triggered, this, [this](bool on) { presenter_.setLoginItemEnabled(on); });
    approval_ = menu.addAction(QString(), this, [this] { presenter_.openLoginItemSettings(); });
    languages_ = menu.addMenu(QString());
    languageGroup_ = new QActionGroup(languages_);
    languageGroup_->setExclusive(true);
    relaunch_ = menu.addAction(QString(), this, [this] { presenter_.relaunch(); });
    menu.addSeparator();
    version_ = menu.addAction(QString());
    version_->setEnabled(false);
    QAction* quitAction = menu.addAction(qs(uiText("Kovrel 종료")), this, [this] { quit(); });
    quitAction->setShortcut(QKeySequence::Quit);
}

namespace {

void setText(QAction& action, const QString& text) {
    if (action.text() != text) action.setText(text);
}

void drawOptional(QAction& action, const std::optional<std::string>& text) {
    if (text) setText(action, MenuBarView::menuText(qs(*text)));
    action.setVisible(text.has_value());
}

}  // namespace

void MenuBarView::drawMenu(const MenuBarViewState& state) {
    if (drawn_ == state) return;
    const auto differs = [&](auto MenuBarViewState::*field) { return fieldDiffers(drawn_, state, field); };

    if (differs(&MenuBarViewState::statusText)) setText(*status_, menuText(qs(state.statusText)));
    if (differs(&MenuBarViewState::statusTone)) {
        menuStyle_->setStatus(status_, toneColour(state.statusTone, menu_->palette()));
        menu_->update();
    }
    if (differs(&MenuBarViewState::accessibilityText)) drawOptional(*accessibility_, state.accessibilityText);
    if (differs(&MenuBarViewState::devicesHeader)) setText(*devicesHeader_, menuText(qs(state.devicesHeader)));
    if (differs(&MenuBarViewState::devices)) drawDevices(state.devices);
    if (differs(&MenuBarViewState::loginItemTitle)) setText(*loginItem_, menuText(qs(state.loginItemTitle)));
    if (loginItem_->isChecked() != state.isLoginItemOn) loginItem_->setChecked(state.isLoginItemOn);
    if (differs(&MenuBarViewState::loginItemApprovalText)) drawOptional(*approval_, state.loginItemApprovalText);
    if (differs(&MenuBarViewState::languageTitle)) languages_->setTitle(menuText(qs(state.languageTitle)));
    if (differs(&MenuBarViewState::languageOptions)) drawLanguages(state.languageOptions);
    if (differs(&MenuBarViewState::relaunchTitle)) drawOptional(*relaunch_, state.relaunchTitle);
    if (differs(&MenuBarViewState::versionText)) setText(*version_, menuText(qs(state.versionText)));
    drawn_ = state;
}

void MenuBarView::drawDevices(const std::vector<MenuBarViewState::DeviceRow>& devices) {
    while (devices_.size() < devices.size()) {
        const std::size_t index = devices_.size();
        DeviceEntry added;
        added.menu = new QMenu(menu_.get());
        added.date = added.menu->addAction(QString());
        added.date->setEnabled(false);
        // The entry stands for whichever device is drawn at its place when it is chosen.
        added.menu->addAction(qs(uiText("연결 해제")), this, [this, index] {
            if (drawn_ && index < drawn_->devices.size()) presenter_.unpair(drawn_->devices[index].id);
        });
        menu_->insertMenu(devicesEnd_, added.menu);
        devices_.push_back(added);
    }
    while (devices_.size() > devices.size()) {
        QMenu* gone = devices_.back().menu;
        devices_.pop_back();
        menu_->removeAction(gone->menuAction());
        // Its entry may be the one whose choice led here.
        gone->deleteLater();
    }
    for (std::size_t index = 0; index < devices.size(); ++index) {
        const QString title = menuText(shownName(devices[index].name));
        if (devices_[index].menu->title() != title) devices_[index].menu->setTitle(title);
        setText(*devices_[index].date, menuText(qs(devices[index].pairedAtText)));
    }
}

void MenuBarView::drawLanguages(const std::vector<MenuBarViewState::LanguageOption>& options) {
    QList<QAction*> choices = languageGroup_->actions();
    bool same = choices.size() == static_cast<qsizetype>(options.size());
    for (qsizetype index = 0; same && index < choices.size(); ++index) {
        same = choices[index]->data().toString() == qs(options[static_cast<std::size_t>(index)].id);
    }
    if (!same) {
        for (QAction* choice : choices) {
            languages_->removeAction(choice);
            languageGroup_->removeAction(choice);
            choice->deleteLater();
        }
        choices.clear();
        for (const auto& option : options) {
            QAction* choice = languages_->addAction(QString());
            choice->setCheckable(true);
            choice->setData(qs(option.id));
            languageGroup_->addAction(choice);
            const std::string id = option.id;
            connect(choice, &QAction::triggered, this, [this, id] { presenter_.chooseLanguage(id); });
            choices.push_back(choice);
        }
    }
    const QString selected = qs(presenter_.selectedLanguageId());
    for (qsizetype index = 0; index < choices.size(); ++index) {
        setText(*choices[index], menuText(qs(options[static_cast<std::size_t>(index)].title)));
        const bool chosen = choices[index]->data().toString() == selected;
        if (choices[index]->isChecked() != chosen) choices[index]->setChecked(chosen);
    }
}

}  // namespace kovrel
