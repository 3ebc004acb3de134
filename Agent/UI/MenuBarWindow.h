#pragma once

#include <QWidget>
#include <optional>
#include <vector>

#include "Agent/UI/MenuBarPresenter.h"
#include "Agent/UI/MenuBarView.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace kovrel {

// The menu's entries in a small window, for desktops without a tray host, where it is the agent's whole
// interface. Its controls are made once and changed in place, and only where the drawn state differs: a
// click that activates the window must land on the control it pressed. Closing it minimises it, so that
// the menu is never out of reach.
class MenuBarWindow : public QWidget {
    Q_OBJECT
public:
    // `actions.quit` must be set.
    MenuBarWindow(MenuBarPresenter& presenter, MenuBarView::Actions actions);

    // Brings the controls to `state`; nothing happens when it is the state already drawn.
    void draw(const MenuBarViewState& state);

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    struct DeviceLine {
        QWidget* line = nullptr;
        QLabel* name = nullptr;
        QLabel* date = nullptr;
    };

    void drawDevices(const std::vector<MenuBarViewState::DeviceRow>& devices);
    void drawLanguages(const std::vector<MenuBarViewState::LanguageOption>& options);

    MenuBarPresenter& presenter_;
    MenuBarView::Actions actions_;
    std::optional<MenuBarViewState> drawn_;

    QLabel* status_ = nullptr;
    QPushButton* accessibility_ = nullptr;
    QLabel* devicesHeader_ = nullptr;
    QVBoxLayout* devicesLayout_ = nullptr;
    std::vector<DeviceLine> deviceLines_;
    QCheckBox* loginItem_ = nullptr;
    QPushButton* approval_ = nullptr;
    QLabel* languageTitle_ = nullptr;
    QComboBox* languages_ = nullptr;
    QPushButton* relaunch_ = nullptr;
    QLabel* version_ = nullptr;
};

}  // namespace kovrel
