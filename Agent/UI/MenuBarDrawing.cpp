/*
 * Keeps a surface in step with the presenter's view state by comparing each new state with the
 * last one drawn and setting only the entries whose fields changed. The stored copy drawn_ also
 * turns a chosen device or language entry back into its id, so unpair and chooseLanguage act on
 * what the user saw rather than on a newer state. Device entries are added and removed only at the
 * end, and deviceShownSince_ keeps one element for each device entry on the surface. Language
 * entries are rebuilt only when their ids change.
 */
#include "Agent/UI/MenuBarDrawing.h"

#include <QGuiApplication>
#include <QStyleHints>
#include <algorithm>

namespace kovrel {

namespace {

// Longest device name an entry shows; the rest is cut with an ellipsis.
constexpr qsizetype maximumShownNameLength = 60;

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

MenuBarDrawing::MenuBarDrawing(MenuBarPresenter& presenter, const MonotonicClock& clock, Surface& surface)
    : presenter_(presenter), clock_(clock), surface_(surface) {}

void MenuBarDrawing::draw(const MenuBarViewState& state) {
    // Even when the state is the one drawn: a click flips the switch at once, and a change the desktop
    // refused leaves the state as it was.
    surface_.setLoginItemOn(state.isLoginItemOn);
    if (drawn_ == state) return;
    // Every field differs while nothing is drawn.
    const auto differs = [&](auto MenuBarViewState::*field) {
        return !drawn_ || (*drawn_).*field != state.*field;
    };
    // The text is set only when present, so a hidden entry keeps its last text; whether it is
    // shown follows has_value.
    const auto drawOptional = [&](Line line, const std::optional<std::string>& text) {
        if (text) surface_.setLineText(line, qs(*text));
        surface_.setLineShown(line, text.has_value());
    };

    if (differs(&MenuBarViewState::statusText)) surface_.setLineText(Line::status, qs(state.statusText));
    if (differs(&MenuBarViewState::statusTone)) surface_.setStatusTone(state.statusTone);
    if (differs(&MenuBarViewState::accessibilityText)) {
        drawOptional(Line::accessibility, state.accessibilityText);
    }
    if (differs(&MenuBarViewState::devicesHeader)) {
        surface_.setLineText(Line::devicesHeader, qs(state.devicesHeader));
    }
    // drawDevices and drawLanguages read drawn_ as the previous state, so they must run before
    // drawn_ is replaced below.
    if (differs(&MenuBarViewState::devices)) drawDevices(state.devices);
    if (differs(&MenuBarViewState::loginItemTitle)) {
        surface_.setLineText(Line::loginItem, qs(state.loginItemTitle));
    }
    if (differs(&MenuBarViewState::loginItemApprovalText)) {
        drawOptional(Line::approval, state.loginItemApprovalText);
    }
    if (differs(&MenuBarViewState::languageTitle)) {
        surface_.setLineText(Line::languageTitle, qs(state.languageTitle));
    }
    if (differs(&MenuBarViewState::languageOptions)) drawLanguages(state.languageOptions);
    if (differs(&MenuBarViewState::relaunchTitle)) drawOptional(Line::relaunch, state.relaunchTitle);
    if (differs(&MenuBarViewState::versionText)) surface_.setLineText(Line::version, qs(state.versionText));
    // Stored last, after every comparison above has used the old copy.
    drawn_ = state;
}

void MenuBarDrawing::drawDevices(const std::vector<MenuBarViewState::DeviceRow>& devices) {
    // On the first drawing this empty list serves as the previous one, so every row is set.
    const std::vector<MenuBarViewState::DeviceRow> none;
    const auto& before = drawn_ ? drawn_->devices : none;
    // The entries of the first drawing were not under anyone's pointer when they came.
    const std::optional<std::chrono::nanoseconds> now = drawn_ ? std::optional(clock_.now()) : std::nullopt;
    // Example: going from 3 devices to 2 removes only the third entry; rows 0 and 1 are updated in
    // place below.
    while (deviceShownSince_.size() < devices.size()) {
        surface_.addDevice(deviceShownSince_.size());
        deviceShownSince_.push_back(now);
    }
    while (deviceShownSince_.size() > devices.size()) {
        surface_.removeLastDevice();
        deviceShownSince_.pop_back();
    }
    for (std::size_t row = 0; row < devices.size(); ++row) {
        const MenuBarViewState::DeviceRow& device = devices[row];
        const MenuBarViewState::DeviceRow* shown = row < before.size() ? &before[row] : nullptr;
        // When [A, B, C] becomes [B, C] after unpairing A, row 0 now shows B, so its time restarts
        // and a quick second click there is dropped.
        if (shown != nullptr && shown->id != device.id) deviceShownSince_[row] = now;
        // New rows and rows whose name or date text changed get new texts; an id change with the
        // same texts leaves the entry as it is.
        if (shown == nullptr || shown->name != device.name || shown->pairedAtText != device.pairedAtText) {
            surface_.setDevice(row, shownName(device.name), qs(device.pairedAtText));
        }
    }
}

void MenuBarDrawing::drawLanguages(const std::vector<MenuBarViewState::LanguageOption>& options) {
    // Compares only ids, in order, so a change of titles or of the selection keeps the existing
    // entries and just sets them again.
    const bool sameChoices = drawn_ && std::ranges::equal(drawn_->languageOptions, options, {},
                                                          &MenuBarViewState::LanguageOption::id,
                                                          &MenuBarViewState::LanguageOption::id);
    if (!sameChoices) surface_.resetLanguages(options.size());
    // Every entry is set again; only an option whose id equals the presenter's single choice is
    // checked.
    const std::string selected = presenter_.selectedLanguageId();
    for (std::size_t index = 0; index < options.size(); ++index) {
        surface_.setLanguage(index, qs(options[index].title), options[index].id == selected);
    }
}

void MenuBarDrawing::unpair(std::size_t row) {
    // A row index from the surface is checked against the list last drawn.
    if (!drawn_ || row >= drawn_->devices.size()) return;
    // Rows from the first drawing carry no time, so their clicks are taken at once.
    if (const auto since = deviceShownSince_[row]) {
        const std::chrono::milliseconds doubleClick{
            QGuiApplication::styleHints()->mouseDoubleClickInterval()};
        // Example: with a 400 ms interval, a click 250 ms after the row began showing another
        // device is dropped.
        if (clock_.now() - *since < doubleClick) return;
    }
    presenter_.unpair(drawn_->devices[row].id);
}

void MenuBarDrawing::chooseLanguage(std::size_t index) {
    if (drawn_ && index < drawn_->languageOptions.size()) {
        presenter_.chooseLanguage(drawn_->languageOptions[index].id);
    }
}

QColor MenuBarDrawing::toneColour(MenuBarViewState::Tone tone, const QPalette& palette) {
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

QString MenuBarDrawing::shownName(const std::string& text) {
    QString shown;
    for (const QChar c : QString::fromStdString(text)) {
        // Control characters and Unicode line and paragraph separators become spaces, so a name
        // stays on one line.
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator) {
            shown += QLatin1Char(' ');
        } else {
            shown += c;
        }
    }
    // simplified() trims the ends and folds runs of whitespace, including the spaces just added,
    // into one.
    shown = shown.simplified();
    // Example: a 75-character name becomes its first 59 characters plus an ellipsis, 60 in all.
    if (shown.size() > maximumShownNameLength) shown = shown.left(maximumShownNameLength - 1) + QChar(0x2026);
    return shown;
}

}  // namespace kovrel
