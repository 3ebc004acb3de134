#pragma once

#include <QColor>
#include <QPalette>
#include <QString>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "Agent/UI/MenuBarPresenter.h"
#include "platform/MonotonicClock.h"

namespace kovrel {

// The one drawing of the menu's state, for the tray menu and the window alike: which entries a new state
// changes, the device and language entries kept one for one with the state's lists, and which device or
// language an entry stands for when it is chosen. A surface only makes its own controls and sets them, so
// that its entries are made once and changed in place.
class MenuBarDrawing {
public:
    // The entries that show one text each. The accessibility, approval and relaunch entries come and go
    // with their text.
    enum class Line {
        status,
        accessibility,
        devicesHeader,
        loginItem,
        approval,
        languageTitle,
        relaunch,
        version,
    };
    static constexpr std::size_t lineCount = static_cast<std::size_t>(Line::version) + 1;

    // What the menu and the window each do with their controls. Called only with what changed, except the
    // login switch, which a click flips by itself before the state says anything.
    class Surface {
    public:
        virtual void setLineText(Line line, const QString& text) = 0;
        virtual void setLineShown(Line line, bool shown) = 0;
        virtual void setStatusTone(MenuBarViewState::Tone tone) = 0;
        virtual void setLoginItemOn(bool on) = 0;
        // A device entry at the end; choosing its unpair control calls unpair with `row`.
        virtual void addDevice(std::size_t row) = 0;
        virtual void removeLastDevice() = 0;
        virtual void setDevice(std::size_t row, const QString& name, const QString& pairedAt) = 0;
        // Replaces the language choices with `count` new ones; choosing one calls chooseLanguage with its
        // index.
        virtual void resetLanguages(std::size_t count) = 0;
        virtual void setLanguage(std::size_t index, const QString& title, bool chosen) = 0;

    protected:
        ~Surface() = default;
    };

    MenuBarDrawing(MenuBarPresenter& presenter, const MonotonicClock& clock, Surface& surface);

    // Brings the surface to `state`.
    void draw(const MenuBarViewState& state);

    // The unpair control of device entry `row` was chosen. Taken only when the entry has shown the same
    // device for longer than the double-click interval: when unpairing one device moves the next one's
    // entry under the pointer, the second click of a double-click must not unpair that one too.
    void unpair(std::size_t row);
    // The language choice at `index` was chosen.
    void chooseLanguage(std::size_t index);

    // The status line's colour for `tone`: green, red, or the palette's text colour for neutral.
    static QColor toneColour(MenuBarViewState::Tone tone, const QPalette& palette);
    // A phone's device name as the menu and the window show it: control characters and line breaks as
    // blanks, and cut with an ellipsis past a readable length.
    static QString shownName(const std::string& text);

private:
    void drawDevices(const std::vector<MenuBarViewState::DeviceRow>& devices);
    void drawLanguages(const std::vector<MenuBarViewState::LanguageOption>& options);

    MenuBarPresenter& presenter_;
    const MonotonicClock& clock_;
    Surface& surface_;
    std::optional<MenuBarViewState> drawn_;
    // When each device entry came to show the device it shows: absent for the entries of the first
    // drawing.
    std::vector<std::optional<std::chrono::nanoseconds>> deviceShownSince_;
};

}  // namespace kovrel
