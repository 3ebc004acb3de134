#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

#include "Agent/UI/MenuBarPresenter.h"
#include "platform/ObserverList.h"

class QMenu;
class QSystemTrayIcon;
class QWidget;
class QIcon;

namespace kovrel {

// The agent's menu: a tray icon with its menu, or, on a desktop without a tray host, the same entries in
// a small window so that they stay reachable. Draws only the presenter's state and hands every choice to
// the presenter.
class MenuBarView : public QObject {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> openEditorWindow;
        std::function<void()> openPairingWindow;
        // Ends the agent in its orderly way; QCoreApplication::quit when not given.
        std::function<void()> quit;
    };

    MenuBarView(MenuBarPresenter& presenter, Actions actions, QObject* parent = nullptr);
    ~MenuBarView() override;

    // Shows the tray icon when the desktop has a tray host, else the window.
    void show();

    // The tray menu, rebuilt from the state whenever it changes.
    QMenu* menu() const { return menu_.get(); }
    // The fallback window; built on first use.
    QWidget* window();
    QSystemTrayIcon* trayIcon() const { return tray_; }

    // The tray icon: four rounded squares in a two-by-two grid.
    static QIcon gridIcon();
    // A phone's device name as the menu and the window show it: control characters and line breaks as
    // blanks, and cut with an ellipsis past a readable length.
    static QString shownName(const std::string& text);
    // `text` as a menu entry's label: '&' shown as itself, not as a mnemonic mark.
    static QString menuText(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void stateChanged();
    void rebuildMenu();
    void rebuildWindow();
    void quit();

    MenuBarPresenter& presenter_;
    Actions actions_;
    std::unique_ptr<QMenu> menu_;
    QSystemTrayIcon* tray_ = nullptr;
    std::unique_ptr<QWidget> window_;
    bool rebuildPending_ = false;
    Subscription subscription_;
};

}  // namespace kovrel
