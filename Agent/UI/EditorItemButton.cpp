/*
 * Tracks hover and a left-button press, both to paint a rounded highlight and to tell a click from
 * a drag. The press records its point. A move beyond the platform's drag distance hands the
 * gesture to onDragStart. The release clicks only when the press is still live and the pointer is
 * inside.
 */
#include "Agent/UI/EditorItemButton.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include "Agent/UI/EditorStyle.h"

namespace kovrel {

EditorItemButton::EditorItemButton(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
}

void EditorItemButton::mousePressEvent(QMouseEvent* event) {
    // Other buttons go to QWidget and leave pressed_ as it was.
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    pressed_ = true;
    pressAt_ = event->position().toPoint();
    update();
}

void EditorItemButton::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_ || !(event->buttons() & Qt::LeftButton)) return;
    if ((event->position().toPoint() - pressAt_).manhattanLength() < QApplication::startDragDistance())
        return;
    // Without a drag callback the press stays live, so its release can still be a click.
    if (!onDragStart) return;
    // The drag takes the rest of the gesture: its release is no click.
    pressed_ = false;
    update();
    onDragStart();
}

void EditorItemButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_) return;
    pressed_ = false;
    update();
    // A release outside the widget ends the press without a click.
    if (rect().contains(event->position().toPoint()) && onClick) onClick();
}

void EditorItemButton::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    hovered_ = true;
    update();
}

void EditorItemButton::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    hovered_ = false;
    update();
}

void EditorItemButton::paintEvent(QPaintEvent*) {
    // At rest nothing is painted; subclasses draw their own background.
    if (!hovered_ && !pressed_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QColor fill = EditorStyle::tertiaryFill(palette());
    // A press doubles the fill's opacity: alpha 0.1 becomes 0.2.
    if (pressed_) fill.setAlphaF(fill.alphaF() * 2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), 6, 6);
}

}  // namespace kovrel
