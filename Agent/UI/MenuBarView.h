#pragma once

#include <QObject>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Agent/UI/MenuBarDrawing.h"
#include "Agent/UI/MenuBarPresenter.h"
#include "platform/Lifetime.h"
#include "platform/MonotonicClock.h"
#include "platform/ObserverList.h"
#include "platform/Scheduler.h"

class QAction;
class QActionGroup;
class QIcon;
class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace kovrel {

class MenuBarWindow;

// The agent's menu: a tray icon with its menu, or, on a desktop without a tray host, the same entries in
// a small window so that they stay reachable. Draws only the presenter's state and hands every choice to
// the presenter. The menu's entries are made once and changed in place, so that an open menu stays open
// and an entry stays under the pointer while the state changes; an open menu that grows is kept within
// its screen.
class MenuBarView : public QObject, private MenuBarDrawing::Surface {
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

    // `clock` times how long a device entry has shown its device (see MenuBarDrawing::unpair).
    MenuBarView(MenuBarPresenter& presenter, const MonotonicClock& clock, Actions actions,
                QObject* parent = nullptr);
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

    // The tray icon: four rounded squares in a two-by-two grid, light with a dark edge, so that it reads
    // on light and dark panels alike: the agent is not told the panel's colours.
    static QIcon gridIcon();
    // `text` as a menu entry's label: '&' shown as itself, not as a mnemonic mark.
    static QString menuText(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class StatusStyle;
    struct DeviceEntry {
        QMenu* menu = nullptr;
        QAction* date = nullptr;
    };

    void buildMenu();
    void stateChanged();
    void draw();
    void place(bool inTray);
    QSystemTrayIcon& tray();
    void quit();

    void setLineText(MenuBarDrawing::Line line, const QString& text) override;
    void setLineShown(MenuBarDrawing::Line line, bool shown) override;
    void setStatusTone(MenuBarViewState::Tone tone) override;
    void setLoginItemOn(bool on) override;
    void addDevice(std::size_t row) override;
    void removeLastDevice() override;
    void setDevice(std::size_t row, const QString& name, const QString& pairedAt) override;
    void resetLanguages(std::size_t count) override;
    void setLanguage(std::size_t index, const QString& title, bool chosen) override;

    MenuBarPresenter& presenter_;
    const MonotonicClock& clock_;
    Actions actions_;
    MenuBarDrawing drawing_;
    // Before the menu, which draws with it to its end.
    std::unique_ptr<StatusStyle> menuStyle_;
    std::unique_ptr<QMenu> menu_;
    std::array<QAction*, MenuBarDrawing::lineCount> lines_{};
    QAction* devicesEnd_ = nullptr;
    std::vector<DeviceEntry> devices_;
    QMenu* languages_ = nullptr;
    QActionGroup* languageGroup_ = nullptr;
    std::vector<QAction*> languageChoices_;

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
