/*
 * Builds the editor's fonts and colours from a base font or palette that the caller passes in.
 * Each style keeps the desktop's font family and theme, and sets only the size and weight, or the
 * transparency. All fonts go through one helper that copies the base font and overrides those two
 * values. Colours are read from palette roles on each call, so a result matches the palette passed
 * at that moment. The file also makes plain-text labels and recolours a widget's text roles.
 */
#include "Agent/UI/EditorStyle.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPalette>
#include <QWidget>

namespace kovrel {

namespace {

// Pixel sizes after the desktop's type scale.
constexpr int headlinePixels = 13;
constexpr int calloutPixels = 12;
constexpr int captionPixels = 11;
constexpr int title3Pixels = 17;

// Works on a copy, so the caller's font is left alone; setPixelSize replaces any point size the
// base font carried.
QFont sized(const QFont& base, int pixels, QFont::Weight weight) {
    QFont font = base;
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

}  // namespace

QFont EditorStyle::headline(const QFont& base) {
    return sized(base, headlinePixels, QFont::Bold);
}

QFont EditorStyle::callout(const QFont& base) {
    return sized(base, calloutPixels, QFont::Normal);
}

QFont EditorStyle::caption(const QFont& base) {
    return sized(base, captionPixels, QFont::Normal);
}

QFont EditorStyle::title3Monospaced() {
    return sized(QFontDatabase::systemFont(QFontDatabase::FixedFont), title3Pixels, QFont::Normal);
}

QColor EditorStyle::accent(const QPalette& palette) {
    return palette.color(QPalette::Active, QPalette::Highlight);
}

QColor EditorStyle::secondary(const QPalette& palette) {
    return palette.color(QPalette::PlaceholderText);
}

QColor EditorStyle::red() {
    return {0xd3, 0x2f, 0x2f};
}

QColor EditorStyle::tertiaryFill(const QPalette& palette) {
    // The window text colour at 7% opacity gives a faint tint. It darkens the background on a
    // light theme and lightens it on a dark one.
    QColor fill = palette.color(QPalette::WindowText);
    fill.setAlphaF(0.07);
    return fill;
}

QLabel* EditorStyle::plainLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

void EditorStyle::setTextColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    // A disabled control keeps the style's disabled colour.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::WindowText, colour);
        palette.setColor(group, QPalette::ButtonText, colour);
        palette.setColor(group, QPalette::Text, colour);
    }
    widget->setPalette(palette);
}

}  // namespace kovrel
