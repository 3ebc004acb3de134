#pragma once

#include <QPoint>
#include <QWidget>
#include <functional>

namespace kovrel {

// A button in the plain style that can also be dragged: the grid's cells, the application tiles and the
// window rows. A press and a release without moving further than the platform's drag distance is a
// click; moving further with the button held starts a drag instead, and the release then belongs to the
// drag. It never takes the keyboard focus, so a click leaves a text being typed where it is.
class EditorItemButton : public QWidget {
public:
    explicit EditorItemButton(QWidget* parent = nullptr);

    std::function<void()> onClick;
    // Called once the pointer has moved far enough with the button held; empty: not draggable.
    std::function<void()> onDragStart;

    bool isPressed() const { return pressed_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool isHovered() const { return hovered_; }

private:
    QPoint pressAt_;
    bool pressed_ = false;
    bool hovered_ = false;
};

}  // namespace kovrel
