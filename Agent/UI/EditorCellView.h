#pragma once

#include <QImage>
#include <functional>

#include "Agent/UI/EditorItemButton.h"
#include "Agent/UI/EditorViewState.h"

class QDropEvent;
class QMimeData;

namespace kovrel {

// One cell of the editor's grid, 76 by 76: the button's picture (its symbol, else its application icon,
// else the placeholder; transparent in an empty cell) over its label, on a rounded faint background, with
// a solid accent outline when selected and a dashed one while a drag is over it. The whole square takes
// clicks and drops.
class EditorCellView : public EditorItemButton {
public:
    static constexpr int side = 76;
    static constexpr int pictureSide = 40;
    static constexpr int symbolInset = 6;
    static constexpr int spacing = 4;
    static constexpr qreal cornerRadius = 10;
    static constexpr qreal strokeWidth = 2;

    explicit EditorCellView(QWidget* parent = nullptr);

    void setCell(const EditorCell& cell);
    const EditorCell& cell() const { return cell_; }
    void setDropTarget(bool isDropTarget);
    bool isDropTarget() const { return isDropTarget_; }

    // The cell as it looks, without the drop outline: the preview of a drag that starts here.
    QPixmap preview() const;

    // Whether a drag may drop here; the window decides (only its own drags).
    std::function<bool(const QDropEvent&)> acceptsDrop;
    // A drag entered (true) or left (false) the cell.
    std::function<void(bool)> onTargeted;
    // The first text of an accepted drop.
    std::function<void(const QMimeData&)> onDrop;

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void paintCell(QPainter& painter, bool withDropOutline) const;

    EditorCell cell_;
    QImage icon_;
    bool isDropTarget_ = false;
};

}  // namespace kovrel
