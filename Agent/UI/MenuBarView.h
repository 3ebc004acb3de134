#pragma once

#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Agent/UI/MenuBarPresenter.h"
#include "platform/Lifetime.h"
#include "platform/ObserverList.h"
#include "platform/Scheduler.h"

class QAction;
class QActionGroup;
class QIcon;
class QColor;
class QLabel;
class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace kovrel {

class MenuBarWindow;

// The agent's menu: a tray icon with its menu, or, on a desktop without a tray host, the same entries in
// a small window so that they stay reachable. Draws only the presenter's state and hands every choice to
// the presenter. The menu's entries are made once and changed in place, so that an open menu stays open
// and an entry stays under the pointer while the state changes.
class MenuBarView : public QObject {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> openEditorWindow;
        std::function<void()> openPairingWindow;
        // Ends the agent in its orderly way; QCoreApplication::quit when not given.
        std::function<void()> quit;
    };

    // How often the view asks whether a tray host has come or gone. Qt keeps the tray it found and
    // hears when it goes away, so an answer costs one X round trip at most, and only while there is none.
    static constexpr std::chrono::seconds trayCheckInterval{2};

    MenuBarView(MenuBarPresenter& presenter, Actions actions, QObject* parent = nullptr);
    ~MenuBarView() override;

    // Shows the menu in the tray while `trayAvailable` says the desktop has a tray host, else in the
    // window, and asks again every trayCheckInterval on `scheduler`: a tray host that comes takes the
    // menu and the window closes; when it goes, the window comes back. `trayAvailable` defaults to Qt's
    // QSystemTrayIcon::isSystemTrayAvailable.
    void show(Scheduler& scheduler, std::function<bool()> trayAvailable = {});
    // What a second start of the agent asks for: the menu in front of the user, as the tray's menu
    // opened at its icon or as the window raised.
    void bringForward();

    // The tray menu.
    QMenu* menu() const { return menu_.get(); }
    // The window; made on first use.
    QWidget* window();
    QSystemTrayIcon* trayIcon() const { return tray_; }
    // Whether the menu is in the tray now (as opposed to the window).
    bool inTray() const { return inTray_.value_or(false); }

    // The tray icon: four rounded squares in a two-by-two grid.
    static QIcon gridIcon();
    // A phone's device name as the menu and the window show it: control characters and line breaks as
    // blanks, and cut with an ellipsis past a readable length.
    static QString shownName(const std::string& text);
    // `text` as a menu entry's label: '&' shown as itself, not as a mnemonic mark.
    static QString menuText(const QString& text);
    // The status line's colour for `tone`: green, red, or the palette's text colour for neutral.
    static QColor toneColour(MenuBarViewState::Tone tone, const QPalette& palette);
    // The status line's colours: the whole text in the tone's colour, also while the line is inactive.
    static void colourStatus(QLabel& label, MenuBarViewState::Tone tone);

private:
    class StatusStyle;
    struct DeviceEntry {
        QMenu* menu = nullptr;
        QAction* date = nullptr;
    };

    void buildMenu();
    void stateChanged();
    void draw();
    void drawMenu(const MenuBarViewState& state);
    void drawDevices(const std::vector<MenuBarViewState::DeviceRow>& devices);
    void drawLanguages(const std::vector<MenuBarViewState::LanguageOption>& options);
    void place(bool inTray);
    QSystemTrayIcon& tray();
    void quit();

    MenuBarPresenter& presenter_;
    Actions actions_;
    // Before the menu, which draws with it to its end.
    std::unique_ptr<StatusStyle> menuStyle_;
    std::unique_ptr<QMenu> menu_;
    std::optional<MenuBarViewState> drawn_;
    QAction* status_ = nullptr;
    QAction* accessibility_ = nullptr;
    QAction* devicesHeader_ = nullptr;
    QAction* devicesEnd_ = nullptr;
    std::vector<DeviceEntry> devices_;
    QAction* loginItem_ = nullptr;
    QAction* approval_ = nullptr;
    QMenu* languages_ = nullptr;
    QActionGroup* languageGroup_ = nullptr;
    QAction* relaunch_ = nullptr;
    QAction* version_ = nullptr;

    QSystemTrayIcon* tray_ = nullptr;
    std::unique_ptr<MenuBarWindow> window_;
    std::optional<bool> inTray_;
    std::function<bool()> trayAvailable_;
    std::shared_ptr<TimerToken> trayWatch_;
    bool drawPending_ = false;
    Subscription subscription_;
    Lifetime lifetime_;
};

}  // namespace kovrel
