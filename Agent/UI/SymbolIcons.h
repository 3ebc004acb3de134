#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <string_view>

class QPainter;
class QRectF;

namespace kovrel {

// The symbols the editor shows (the profile's symbol names, which the phone shares), drawn as vectors so
// that they stay sharp at every size and scale: the desktop's icon theme may be missing or lack them.
// A name without a drawing of its own is looked up in the icon theme under a freedesktop name, and
// otherwise shown as the placeholder "app.dashed".
class SymbolIcons {
public:
    // Whether the name has a drawing of its own.
    static bool isDrawn(std::string_view name);
    // Paints the symbol into the square `box`, in `colour`.
    static void paint(QPainter& painter, std::string_view name, const QRectF& box, const QColor& colour);
    // A pixmap of side `side` logical pixels for the given device pixel ratio.
    static QPixmap pixmap(std::string_view name, int side, const QColor& colour, qreal ratio);
    // An icon that draws itself at every requested size; disabled icons are paler.
    static QIcon icon(std::string_view name, const QColor& colour);
};

}  // namespace kovrel
