/*
 * Decodes an application's icon bytes into an image once, when they change, and keeps that image
 * on the widget. Each paint turns the image into a pixmap at the screen's ratio and centres it in
 * the square. When the image is null, the placeholder symbol is drawn in its place.
 */
#include "Agent/UI/AppIcon.h"

#include <QImage>
#include <QPainter>

#include "Agent/UI/EditorStyle.h"
#include "Agent/UI/SymbolIcons.h"

namespace kovrel {

AppIcon::AppIcon(int side, QWidget* parent) : QWidget(parent) {
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void AppIcon::setData(const std::optional<EditorIconData>& data) {
    // Equal data keeps the decoded image, so setting the same bytes again costs no decode and no
    // repaint.
    if (data == data_) return;
    data_ = data;
    image_ = decode(data_);
    update();
}

QImage AppIcon::decode(const std::optional<EditorIconData>& data) {
    // Absent bytes and an empty byte array both give a null image, which shows the placeholder.
    if (!data || data->empty()) return {};
    QImage image;
    if (!image.loadFromData(data->data(), static_cast<int>(data->size()))) return {};
    return image;
}

QPixmap AppIcon::pixmap(const QImage& image, int side, qreal ratio, const QColor& placeholderColour) {
    if (image.isNull()) return SymbolIcons::pixmap("app.dashed", side, placeholderColour, ratio);
    // Rounded to whole device pixels: side 25 at ratio 1.25 gives 31.25, plus 0.5, cut to 31.
    const int pixels = static_cast<int>(side * ratio + 0.5);
    QPixmap pixmap =
        QPixmap::fromImage(image.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

void AppIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const QPixmap shown = pixmap(image_, width(), devicePixelRatioF(), EditorStyle::secondary(palette()));
    // KeepAspectRatio can leave one side shorter than the square, so the logical size is used to
    // centre on both axes.
    const QSizeF logical = shown.deviceIndependentSize();
    painter.drawPixmap(QPointF((width() - logical.width()) / 2, (height() - logical.height()) / 2), shown);
}

}  // namespace kovrel
