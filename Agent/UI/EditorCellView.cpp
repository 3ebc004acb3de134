/*
 * Draws one cell of the editor's grid and passes drags over it to callbacks its owner sets.
 * setCell decodes the icon bytes only when they differ from the last ones, then repaints.
 * paintCell serves both the widget's own paint and preview, which leaves out the drop outline.
 * Every drag event asks acceptsDrop first, so a cell without that callback refuses all drags;
 * enter, leave and drop report through onTargeted, and an accepted drop hands its mime data to
 * onDrop.
 */
#include "Agent/UI/EditorCellView.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>

#include "Agent/UI/AppIcon.h"
#include "Agent/UI/EditorStyle.h"
#include "Agent/UI/SymbolIcons.h"

namespace kovrel {

EditorCellView::EditorCellView(QWidget* parent) : EditorItemButton(parent) {
    setFixedSize(side, side);
    setAcceptDrops(true);
    // An empty cell's label is one space, as the state gives it.
    cell_.label.push_back(' ');
}

void EditorCellView::setCell(const EditorCell& cell) {
    if (cell == cell_) return;
    // Decoding runs only on new icon bytes, so a refresh that changes just the label or the
    // selection keeps the decoded image.
    if (cell.icon != cell_.icon) icon_ = AppIcon::decode(cell.icon);
    cell_ = cell;
    setAccessibleName(EditorStyle::qs(cell_.label));
    update();
}

void EditorCellView::setDropTarget(bool isDropTarget) {
    if (isDropTarget == isDropTarget_) return;
    isDropTarget_ = isDropTarget;
    update();
}

QPixmap EditorCellView::preview() const {
    const qreal ratio = devicePixelRatioF();
    // Sized in device pixels: at ratio 2 the 76-point cell becomes a 152-pixel pixmap that still
    // paints as 76 points.
    QPixmap pixmap(QSize(side, side) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // The transparent fill lets whatever lies under the drag preview show around the rounded
    // corners.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintCell(painter, false);
    return pixmap;
}

void EditorCellView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintCell(painter, true);
}

void EditorCellView::paintCell(QPainter& painter, bool withDropOutline) const {
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const QRectF square(0, 0, side, side);
    QPainterPath shape;
    shape.addRoundedRect(square, cornerRadius, cornerRadius);
    painter.fillPath(shape, EditorStyle::tertiaryFill(palette()));

    // Picture and label, centred together as one column.
    const QFont captionFont = EditorStyle::caption(font());
    const QFontMetrics metrics(captionFont);
    // With a caption 16 pixels high, the content is 40 + 4 + 16 = 60, so top is 8, the picture
    // spans 8 to 48 and the label starts at 52.
    const int contentHeight = pictureSide + spacing + metrics.height();
    const qreal top = (side - contentHeight) / 2.0;
    const QRectF pictureBox((side - pictureSide) / 2.0, top, pictureSide, pictureSide);
    // An empty cell draws only its background and its one-space label.
    if (!cell_.isEmpty) {
        if (cell_.symbolName) {
            // Inset by 6 on each side, the symbol fills 28 of the box's 40 points.
            SymbolIcons::paint(painter, *cell_.symbolName,
                               pictureBox.adjusted(symbolInset, symbolInset, -symbolInset, -symbolInset),
                               palette().color(QPalette::WindowText));
        } else {
            // The ratio comes from the painter's device, so the same code draws at the right scale
            // in the widget and in the preview pixmap.
            const QPixmap icon = AppIcon::pixmap(icon_, pictureSide, painter.device()->devicePixelRatioF(),
                                                 EditorStyle::secondary(palette()));
            const QSizeF logical = icon.deviceIndependentSize();
            painter.drawPixmap(QPointF(pictureBox.center().x() - logical.width() / 2,
                                       pictureBox.center().y() - logical.height() / 2),
                               icon);
        }
    }
    painter.setFont(captionFont);
    painter.setPen(palette().color(QPalette::WindowText));
    // This leaves 4 points of margin on each side, which is why the label rectangle starts at x 4.
    const int labelWidth = side - 8;
    // One line: line breaks in a label show as spaces, and what does not fit ends in an ellipsis.
    QString label = EditorStyle::qs(cell_.label);
    label.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString shown = metrics.elidedText(label, Qt::ElideRight, labelWidth);
    painter.drawText(QRectF(4, pictureBox.bottom() + spacing, labelWidth, metrics.height()),
                     Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, shown);

    // The pen is centred on the path, so insetting by half the stroke keeps the whole 2-point
    // outline inside the square. The radius shrinks by the same 1 so the curves stay concentric.
    const QRectF inside =
        square.adjusted(strokeWidth / 2, strokeWidth / 2, -strokeWidth / 2, -strokeWidth / 2);
    const qreal insideRadius = cornerRadius - strokeWidth / 2;
    if (cell_.isSelected) {
        painter.setPen(QPen(EditorStyle::accent(palette()), strokeWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(inside, insideRadius, insideRadius);
    }
    if (withDropOutline && isDropTarget_) {
        QPen dashed(EditorStyle::accent(palette()), strokeWidth);
        // Qt's dash lengths are in pen widths: 5 points on, 3 off.
        dashed.setDashPattern({5 / strokeWidth, 3 / strokeWidth});
        painter.setPen(dashed);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(inside, insideRadius, insideRadius);
    }
}

void EditorCellView::dragEnterEvent(QDragEnterEvent* event) {
    // Without a callback no drag is accepted.
    if (!acceptsDrop || !acceptsDrop(*event)) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    if (onTargeted) onTargeted(true);
}

void EditorCellView::dragMoveEvent(QDragMoveEvent* event) {
    // Qt asks again on every move; ignoring here refuses a drop at the current spot.
    if (!acceptsDrop || !acceptsDrop(*event)) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

void EditorCellView::dragLeaveEvent(QDragLeaveEvent* event) {
    event->accept();
    if (onTargeted) onTargeted(false);
}

void EditorCellView::dropEvent(QDropEvent* event) {
    if (!acceptsDrop || !acceptsDrop(*event)) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // Qt sends no leave after a drop: the outline goes here, or it would stay.
    if (onTargeted) onTargeted(false);
    if (onDrop) onDrop(*event->mimeData());
}

}  // namespace kovrel
