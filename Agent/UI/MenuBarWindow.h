#pragma once

#include <QWidget>
#include <array>
#include <vector>

#include "Agent/UI/MenuBarDrawing.h"
#include "Agent/UI/MenuBarPresenter.h"
#include "Agent/UI/MenuBarView.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QVBoxLayout;

namespace kovrel {

// The menu's entries in a small window, for desktops without a tray host, where it is the agent's whole
// interface. Its controls are made once and changed in place, and only where the drawn state differs: a
// click that activates the window must land on the control it pressed. Closing it minimises it, so that
// the menu is never out of reach.
class MenuBarWindow : public QWidget, private MenuBarDrawing::Surface {
    Q_OBJECT
public:
    // `actions.quit` must be set. `clock` times how long a device line has shown its device.
    MenuBarWindow(MenuBarPresenter& presenter, const MonotonicClock& clock, MenuBarView::Actions actions);

    // Brings the controls to `state`.
    void draw(const MenuBarViewState& state);

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void setLineText(MenuBarDrawing::Line line, const QString& text) override;
    void setLineShown(MenuBarDrawing::Line line, bool shown) override;
    void setStatusTone(MenuBarViewState::Tone tone) override;
    void setLoginItemOn(bool on) override;
    void addDevice(std::size_t row) override;
    void removeLastDevice() override;
    void setDevice(std::size_t row, const QString& name, const QString& pairedAt) override;
    void resetLanguages(std::size_t count) override;
    void setLanguage(std::size_t index, const QString& title, bool chosen) override;

    struct DeviceLine {
        QWidget* line = nullptr;
        QLabel* name = nullptr;
        QLabel* date = nullptr;
    };

    MenuBarPresenter& presenter_;
    MenuBarView::Actions actions_;
    MenuBarDrawing drawing_;

    // Labels and buttons alike, each showing its text through the "text" property.
    std::array<QWidget*, MenuBarDrawing::lineCount> lines_{};
    QLabel* status_ = nullptr;
    QCheckBox* loginItem_ = nullptr;
    QVBoxLayout* devicesLayout_ = nullptr;
    std::vector<DeviceLine> deviceLines_;
    QComboBox* languages_ = nullptr;
};

}  // namespace kovrel
