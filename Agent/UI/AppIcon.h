#pragma once

#include <QPixmap>
#include <QWidget>
#include <optional>

#include "Agent/UI/EditorViewState.h"

namespace kovrel {

// An application's icon from its PNG bytes, scaled to the widget's square; the symbol "app.dashed" in the
// secondary colour when there are no bytes or they do not decode as an image.
class AppIcon : public QWidget {
public:
    AppIcon(int side, QWidget* parent = nullptr);

    void setData(const std::optional<EditorIconData>& data);
    // Whether the last data decoded as an image (false shows the placeholder).
    bool showsImage() const { return !image_.isNull(); }

    // The decoded image, or a null image when the bytes are absent or not an image.
    static QImage decode(const std::optional<EditorIconData>& data);
    // The icon as a pixmap of `side` logical pixels at `ratio`, placeholder included.
    static QPixmap pixmap(const QImage& image, int side, qreal ratio, const QColor& placeholderColour);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<EditorIconData> data_;
    QImage image_;
};

}  // namespace kovrel
