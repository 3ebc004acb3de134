/*
 * Draws a small set of named symbols with QPainter as vector shapes on a 24-unit canvas. A few
 * other names fall back to freedesktop theme icons, and every other name gets a dashed rounded
 * square. paint is the one entry point that scales a drawing into a box. pixmap renders through it
 * at a device pixel ratio, and icon wraps it in a QIconEngine so that a QIcon redraws the symbol
 * at whatever size and mode Qt asks for. Names are found by a linear search of fixed tables.
 */
#include "Agent/UI/SymbolIcons.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRectF>
#include <QString>
#include <array>
#include <cmath>
#include <utility>

namespace kovrel {

namespace {

// Every drawing is made on a 24 by 24 canvas and scaled to the box it is given.
constexpr qreal canvas = 24.0;
// The default line width in canvas units; it scales with the box, so in a 48-pixel box it becomes
// 3.6 pixels.
constexpr qreal stroke = 1.8;

using Drawing = void (*)(QPainter&, const QColor&);

// Round caps and joins with no brush: shapes are outlined only, until fill switches the painter.
void outlinePen(QPainter& painter, const QColor& colour, qreal width = stroke) {
    QPen pen(colour, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
}

// Solid shapes with no outline; drawings alternate between this and outlinePen.
void fill(QPainter& painter, const QColor& colour) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
}

void drawPlus(QPainter& p, const QColor& c) {
    outlinePen(p, c, 2.2);
    p.drawLine(QPointF(12, 4.5), QPointF(12, 19.5));
    p.drawLine(QPointF(4.5, 12), QPointF(19.5, 12));
}

void drawKeyboard(QPainter& p, const QColor& c) {
    outlinePen(p, c);
    p.drawRoundedRect(QRectF(2, 6, 20, 12.5), 2.5, 2.5);
    fill(p, c);
    // Two rows of five keys 3.3 units apart from x 4.6: the last key spans 17.8 to 19.7, inside
    // the outline's 2 to 22.
    for (int column = 0; column < 5; ++column) {
        p.drawRoundedRect(QRectF(4.6 + column * 3.3, 8.6, 1.9, 1.9), 0.4, 0.4);
        p.drawRoundedRect(QRectF(4.6 + column * 3.3, 11.4, 1.9, 1.9), 0.4, 0.4);
    }
    p.drawRoundedRect(QRectF(7.5, 14.4, 9, 1.8), 0.6, 0.6);
}

void drawRecordCircle(QPainter& p, const QColor& c) {
    outlinePen(p, c);
    p.drawEllipse(QPointF(12, 12), 9, 9);
    fill(p, c);
    p.drawEllipse(QPointF(12, 12), 4.8, 4.8);
}

void drawArrowClockwise(QPainter& p, const QColor& c) {
    outlinePen(p, c, 2.0);
    const QRectF circle(4.5, 4.5, 15, 15);
    // From the top, clockwise, leaving a gap at the upper left.
    p.drawArc(circle, 100 * 16, -300 * 16);
    // A chevron pointing right, its tip at (14.4, 4.6) beside the arc's top at (12, 4.5).
    QPainterPath head;
    head.moveTo(10.2, 1.6);
    head.lineTo(14.4, 4.6);
    head.lineTo(10.2, 7.6);
    outlinePen(p, c, 2.0);
    p.drawPath(head);
}

void drawMacWindow(QPainter& p, const QColor& c) {
    outlinePen(p, c);
    p.drawRoundedRect(QRectF(2.5, 4, 19, 16), 2.5, 2.5);
    p.drawLine(QPointF(2.5, 8.6), QPointF(21.5, 8.6));
    fill(p, c);
    // Three dots at x 5.4, 7.9 and 10.4, centred in the title bar between the top edge at 4 and
    // the line at 8.6.
    for (int dot = 0; dot < 3; ++dot) p.drawEllipse(QPointF(5.4 + dot * 2.5, 6.3), 0.85, 0.85);
}

void drawInfoCircle(QPainter& p, const QColor& c) {
    outlinePen(p, c, 1.6);
    p.drawEllipse(QPointF(12, 12), 9.2, 9.2);
    outlinePen(p, c, 2.0);
    p.drawLine(QPointF(12, 10.8), QPointF(12, 16.6));
    fill(p, c);
    p.drawEllipse(QPointF(12, 7.6), 1.25, 1.25);
}

void drawAppDashed(QPainter& p, const QColor& c) {
    QPen pen(c, 1.6);
    // Dash lengths are multiples of the pen width, so dashes are 2.2·1.6 ≈ 3.5 units long; flat
    // caps keep them at that length.
    pen.setDashPattern({2.2, 1.6});
    pen.setCapStyle(Qt::FlatCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(3, 3, 18, 18), 4.5, 4.5);
}

void drawSpeakerWave(QPainter& p, const QColor& c) {
    fill(p, c);
    QPainterPath speaker;
    speaker.moveTo(2.5, 9);
    speaker.lineTo(6.5, 9);
    speaker.lineTo(11.5, 4.5);
    speaker.lineTo(11.5, 19.5);
    speaker.lineTo(6.5, 15);
    speaker.lineTo(2.5, 15);
    speaker.closeSubpath();
    p.drawPath(speaker);
    outlinePen(p, c, 1.8);
    // Two arcs centred on three o'clock, about ±50° each, for the sound waves right of the cone.
    p.drawArc(QRectF(9, 8, 8, 8), -50 * 16, 100 * 16);
    p.drawArc(QRectF(8, 4.5, 14, 15), -52 * 16, 104 * 16);
}

void drawSunMax(QPainter& p, const QColor& c) {
    fill(p, c);
    p.drawEllipse(QPointF(12, 12), 4.6, 4.6);
    outlinePen(p, c, 2.0);
    for (int ray = 0; ray < 8; ++ray) {
        // Eight rays 45° apart, each from 7.6 to 10.2 units from the centre, clear of the 4.6-unit
        // disc.
        const qreal angle = ray * M_PI / 4;
        const QPointF direction(std::cos(angle), std::sin(angle));
        p.drawLine(QPointF(12, 12) + direction * 7.6, QPointF(12, 12) + direction * 10.2);
    }
}

void drawDockArrowDown(QPainter& p, const QColor& c) {
    outlinePen(p, c);
    p.drawRoundedRect(QRectF(2.5, 3, 19, 18), 2.5, 2.5);
    fill(p, c);
    p.drawRoundedRect(QRectF(5, 16.4, 14, 2.4), 1, 1);
    outlinePen(p, c, 2.0);
    p.drawLine(QPointF(12, 6), QPointF(12, 12.6));
    QPainterPath head;
    head.moveTo(8.8, 9.8);
    head.lineTo(12, 13);
    head.lineTo(15.2, 9.8);
    p.drawPath(head);
}

struct NamedDrawing {
    std::string_view name;
    Drawing drawing;
};

// isDrawn is true only for names in this table.
constexpr std::array drawings{
    NamedDrawing{"plus", drawPlus},
    NamedDrawing{"keyboard", drawKeyboard},
    NamedDrawing{"record.circle", drawRecordCircle},
    NamedDrawing{"arrow.clockwise", drawArrowClockwise},
    NamedDrawing{"macwindow", drawMacWindow},
    NamedDrawing{"info.circle", drawInfoCircle},
    NamedDrawing{"app.dashed", drawAppDashed},
    NamedDrawing{"speaker.wave.2.fill", drawSpeakerWave},
    NamedDrawing{"sun.max.fill", drawSunMax},
    NamedDrawing{"dock.arrow.down.rectangle", drawDockArrowDown},
};

// Returns nullptr for an unknown name, which sends paint to the theme lookup.
Drawing drawingFor(std::string_view name) {
    for (const NamedDrawing& entry : drawings) {
        if (entry.name == name) return entry.drawing;
    }
    return nullptr;
}

// Freedesktop names for symbols that a profile may carry but that have no drawing here.
constexpr std::array<std::pair<std::string_view, const char*>, 8> themeNames{{
    {"folder", "folder"},
    {"terminal", "utilities-terminal"},
    {"safari", "web-browser"},
    {"note.text", "accessories-text-editor"},
    {"speaker.slash.fill", "audio-volume-muted"},
    {"play.fill", "media-playback-start"},
    {"pause.fill", "media-playback-pause"},
    {"magnifyingglass", "edit-find"},
}};

QIcon themeIcon(std::string_view name) {
    for (const auto& [symbol, theme] : themeNames) {
        // QIcon::fromTheme gives a null icon when the current theme has no such name.
        if (symbol == name) return QIcon::fromTheme(QString::fromLatin1(theme));
    }
    return {};
}

// Keeps only the name and colour and repaints on every request, so the icon is sharp at any size.
class SymbolIconEngine : public QIconEngine {
public:
    SymbolIconEngine(std::string name, QColor colour) : name_(std::move(name)), colour_(colour) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        QColor colour = colour_;
        // An opaque colour is drawn at alpha 0.35 in the disabled mode.
        if (mode == QIcon::Disabled) colour.setAlphaF(colour.alphaF() * 0.35);
        const qreal side = std::min(rect.width(), rect.height());
        // Centres the largest square: a 40 by 24 rect gives a 24-unit square 8 units from its left
        // edge.
        const QRectF box(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2, side,
                         side);
        SymbolIcons::paint(*painter, name_, box, colour);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        // Painted at size·scale device pixels and tagged with the ratio: a 16-point icon at scale
        // 2 is a 32-pixel image laid out as 16 points.
        QPixmap pixmap((QSizeF(size) * scale).toSize());
        pixmap.fill(Qt::transparent);
        {
            QPainter painter(&pixmap);
            paint(&painter, QRect(QPoint(0, 0), pixmap.size()), mode, state);
        }
        pixmap.setDevicePixelRatio(scale);
        return pixmap;
    }

    QIconEngine* clone() const override { return new SymbolIconEngine(name_, colour_); }

private:
    std::string name_;
    QColor colour_;
};

}  // namespace

bool SymbolIcons::isDrawn(std::string_view name) {
    return drawingFor(name) != nullptr;
}

void SymbolIcons::paint(QPainter& painter, std::string_view name, const QRectF& box, const QColor& colour) {
    Drawing drawing = drawingFor(name);
    // Fallback order: own drawing, then theme icon, then the dashed square.
    if (drawing == nullptr) {
        const QIcon icon = themeIcon(name);
        if (!icon.isNull()) {
            // A theme icon is drawn into the box rounded out to whole pixels and does not take the
            // colour.
            icon.paint(&painter, box.toAlignedRect());
            return;
        }
        drawing = drawAppDashed;
    }
    // restore undoes the translate, scale, pen and brush, so the caller's painter is left as it
    // was.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.translate(box.topLeft());
    // A box that is not square stretches the drawing; the icon engine always passes a square.
    painter.scale(box.width() / canvas, box.height() / canvas);
    drawing(painter, colour);
    painter.restore();
}

QPixmap SymbolIcons::pixmap(std::string_view name, int side, const QColor& colour, qreal ratio) {
    // A side of 20 at ratio 1.5 gives a 30-pixel image, shown as 20 units.
    const int pixels = static_cast<int>(std::lround(side * ratio));
    QPixmap pixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        paint(painter, name, QRectF(0, 0, pixels, pixels), colour);
    }
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

QIcon SymbolIcons::icon(std::string_view name, const QColor& colour) {
    return QIcon(new SymbolIconEngine(std::string(name), colour));
}

}  // namespace kovrel
