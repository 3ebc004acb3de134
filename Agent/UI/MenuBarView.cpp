#include "Agent/UI/MenuBarView.h"

#include <QActionGroup>
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QPen>
#include <QPixmap>
#include <QProxyStyle>
#include <QScreen>
#include <QStyleOptionMenuItem>
#include <QSystemTrayIcon>
#include <algorithm>

#include "Agent/UI/MenuBarWindow.h"
#include "Agent/UI/UiText.h"
#include "Agent/UI/WindowPresentation.h"

namespace kovrel {

namespace {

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

MenuBarView::MenuBarView(MenuBarPresenter& presenter, const MonotonicClock& clock, Actions actions,
                         QObject* parent)
    : QObject(parent),
      presenter_(presenter),
      clock_(clock),
      actions_(std::move(actions)),
      drawing_(presenter, clock, *this),
      menu_(std::make_unique<QMenu>()) {
    if (!actions_.quit) actions_.quit = [] { QCoreApplication::quit(); };
    buildMenu();
    menu_->installEventFilter(this);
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
    // The menu goes after this object's own parts, which the filter reads.
    menu_->removeEventFilter(this);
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
        window_ = std::make_unique<MenuBarWindow>(presenter_, clock_, actions_);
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
        // The light inside reads on a dark panel, the dark edge on a light one, and both on one between.
        const qreal edge = std::max(1.0, size / 16.0);
        painter.setPen(QPen(QColor(0x1e, 0x1e, 0x1e), edge));
        painter.setBrush(QColor(0xf5, 0xf5, 0xf5));
        const qreal margin = size * 0.06 + edge / 2;
        const qreal gap = size * 0.1 + edge;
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

QString MenuBarView::menuText(const QString& text) {
    QString shown = text;
    // A single '&' would mark the next letter as a mnemonic and vanish; a tab would open a shortcut column.
    shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
    shown.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return shown;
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
    drawing_.draw(state);
    if (window_) window_->draw(state);
}

void MenuBarView::quit() {
    actions_.quit();
}

void MenuBarView::buildMenu() {
    using Line = MenuBarDrawing::Line;
    QMenu& menu = *menu_;
    menu.setTitle(QStringLiteral("Kovrel"));
    const auto line = [&](Line which, QAction* action) {
        lines_[static_cast<std::size_t>(which)] = action;
        return action;
    };

    menuStyle_ = std::make_unique<StatusStyle>();
    menu.setStyle(menuStyle_.get());
    line(Line::status, menu.addAction(QString()))->setEnabled(false);
    line(Line::accessibility, menu.addAction(QString(), this, [this] { presenter_.requestAccessibility(); }));
    menu.addSeparator();
    menu.addAction(qs(uiText("버튼 편집…")), this, [this] { presenter_.openWindow(actions_.openEditorWindow); });
    menu.addAction(qs(uiText("아이폰 연결하기…")), this,
                   [this] { presenter_.openWindow(actions_.openPairingWindow); });
    menu.addSeparator();
    line(Line::devicesHeader, menu.addAction(QString()))->setEnabled(false);
    devicesEnd_ = menu.addSeparator();
    QAction* loginItem = line(Line::loginItem, menu.addAction(QString()));
    loginItem->setCheckable(true);
    connect(loginItem, &QAction::triggered, this, [this](bool on) { presenter_.setLoginItemEnabled(on); });
    line(Line::approval, menu.addAction(QString(), this, [this] { presenter_.openLoginItemSettings(); }));
    languages_ = menu.addMenu(QString());
    line(Line::languageTitle, languages_->menuAction());
    languageGroup_ = new QActionGroup(languages_);
    languageGroup_->setExclusive(true);
    line(Line::relaunch, menu.addAction(QString(), this, [this] { presenter_.relaunch(); }));
    menu.addSeparator();
    line(Line::version, menu.addAction(QString()))->setEnabled(false);
    QAction* quitAction = menu.addAction(qs(uiText("Kovrel 종료")), this, [this] { quit(); });
    quitAction->setShortcut(QKeySequence::Quit);
}

bool MenuBarView::eventFilter(QObject* watched, QEvent* event) {
    // An open menu grows where it stands when a phone pairs; Qt keeps it within the screen only as it
    // opens. It goes left and up as far as it must, never past the screen's other edges.
    if (watched == menu_.get() && event->type() == QEvent::Resize && menu_->isVisible()) {
        if (const QScreen* screen = menu_->screen()) {
            const QRect area = screen->availableGeometry();
            QRect shown = menu_->geometry();
            if (shown.right() > area.right()) {
                shown.moveLeft(std::max(area.left(), area.right() - shown.width() + 1));
            }
            if (shown.bottom() > area.bottom()) {
                shown.moveTop(std::max(area.top(), area.bottom() - shown.height() + 1));
            }
            if (shown.topLeft() != menu_->pos()) menu_->move(shown.topLeft());
        }
    }
    return QObject::eventFilter(watched, event);
}

namespace {

void setText(QAction& action, const QString& text) {
    if (action.text() != text) action.setText(text);
}

}  // namespace

void MenuBarView::setLineText(MenuBarDrawing::Line line, const QString& text) {
    setText(*lines_[static_cast<std::size_t>(line)], menuText(text));
}

void MenuBarView::setLineShown(MenuBarDrawing::Line line, bool shown) {
    lines_[static_cast<std::size_t>(line)]->setVisible(shown);
}

void MenuBarView::setStatusTone(MenuBarViewState::Tone tone) {
    menuStyle_->setStatus(lines_[static_cast<std::size_t>(MenuBarDrawing::Line::status)],
                          MenuBarDrawing::toneColour(tone, menu_->palette()));
    menu_->update();
}

void MenuBarView::setLoginItemOn(bool on) {
    QAction& loginItem = *lines_[static_cast<std::size_t>(MenuBarDrawing::Line::loginItem)];
    if (loginItem.isChecked() != on) loginItem.setChecked(on);
}

void MenuBarView::addDevice(std::size_t row) {
    DeviceEntry added;
    added.menu = new QMenu(menu_.get());
    added.date = added.menu->addAction(QString());
    added.date->setEnabled(false);
    added.menu->addAction(qs(uiText("연결 해제")), this, [this, row] { drawing_.unpair(row); });
    menu_->insertMenu(devicesEnd_, added.menu);
    devices_.push_back(added);
}

void MenuBarView::removeLastDevice() {
    QMenu* gone = devices_.back().menu;
    devices_.pop_back();
    menu_->removeAction(gone->menuAction());
    // Its entry may be the one whose choice led here.
    gone->deleteLater();
}

void MenuBarView::setDevice(std::size_t row, const QString& name, const QString& pairedAt) {
    setText(*devices_[row].menu->menuAction(), menuText(name));
    setText(*devices_[row].date, menuText(pairedAt));
}

void MenuBarView::resetLanguages(std::size_t count) {
    for (QAction* choice : languageChoices_) {
        languages_->removeAction(choice);
        languageGroup_->removeAction(choice);
        choice->deleteLater();
    }
    languageChoices_.clear();
    for (std::size_t index = 0; index < count; ++index) {
        QAction* choice = languages_->addAction(QString());
        choice->setCheckable(true);
        languageGroup_->addAction(choice);
        connect(choice, &QAction::triggered, this, [this, index] { drawing_.chooseLanguage(index); });
        languageChoices_.push_back(choice);
    }
}

void MenuBarView::setLanguage(std::size_t index, const QString& title, bool chosen) {
    QAction& choice = *languageChoices_[index];
    setText(choice, menuText(title));
    if (choice.isChecked() != chosen) choice.setChecked(chosen);
}

}  // namespace kovrel
