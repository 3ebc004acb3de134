#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <string>

class QLabel;
class QPalette;
class QWidget;

namespace kovrel {

// The editor's text styles and colours on this desktop: the type scale's headline, callout, caption and
// third-level title, the accent (the palette's highlight), the secondary text colour, the red of
// failures and the faint fill behind grid cells.
class EditorStyle {
public:
    static QFont headline(const QFont& base);
    static QFont callout(const QFont& base);
    static QFont caption(const QFont& base);
    static QFont title3Monospaced();

    static QColor accent(const QPalette& palette);
    static QColor secondary(const QPalette& palette);
    static QColor red();
    static QColor tertiaryFill(const QPalette& palette);

    // A label that shows its text as plain text: names, titles and labels come from other applications
    // and from the phone, and must never be read as rich text.
    static QLabel* plainLabel(QWidget* parent);
    static void setTextColour(QWidget* widget, const QColor& colour);
    static QString qs(const std::string& text) { return QString::fromStdString(text); }
};

}  // namespace kovrel
