/*
 * Draws a small help icon that shows its text in a frameless popover card above it while the
 * pointer is over it. The card is built on the first hover and then reused, and leaving or hiding
 * the icon hides it. Each showing sizes the card to the wrapped text and centres it over the icon
 * within the screen's available area. It also moves the arrow so it keeps pointing at the icon.
 */
#include "Agent/UI/InfoButton.h"

#include <QEnterEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QResizeEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

#include "Agent/UI/EditorStyle.h"
#include "Agent/UI/SymbolIcons.h"

namespace kovrel {

namespace {

// The values are in pixels: the arrow's height below the card, half its base width, and the card's
// corner radius.
constexpr int arrowHeight = 7;
constexpr int arrowHalfWidth = 8;
constexpr qreal popoverRadius = 8;

// The popover: a rounded card with an arrow on its bottom edge that points at the icon.
class Popover : public QWidget {
public:
    // Transparent for input: where the screen pushes it over the icon, the pointer stays on the icon.
    explicit Popover(QWidget* owner)
        : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput) {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setFocusPolicy(Qt::NoFocus);
    }

    void setArrowX(int x) {
        arrowX_ = x;
        // Without a compositor the transparent corners would show black: the shape also clips the window.
        setMask(QRegion(shape().toFillPolygon().toPolygon()));
        update();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // A new size moves the card's bottom edge, so the mask is rebuilt with the same arrow
        // position.
        setArrowX(arrowX_);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        const QPainterPath path = shape();
        painter.setBrush(palette().color(QPalette::ToolTipBase).lighter(102));
        QColor border = palette().color(QPalette::WindowText);
        border.setAlphaF(0.25);
        painter.setPen(QPen(border, 1));
        painter.drawPath(path);
    }

private:
    QPainterPath shape() const {
        // The half-pixel offset puts the one-pixel border on whole pixels, and the bottom
        // arrowHeight pixels are left free for the arrow.
        const QRectF card(0.5, 0.5, width() - 1, height() - arrowHeight - 1);
        QPainterPath path;
        path.addRoundedRect(card, popoverRadius, popoverRadius);
        QPainterPath arrow;
        arrow.moveTo(arrowX_ - arrowHalfWidth, card.bottom() - 1);
        arrow.lineTo(arrowX_, card.bottom() + arrowHeight);
        arrow.lineTo(arrowX_ + arrowHalfWidth, card.bottom() - 1);
        arrow.closeSubpath();
        return path.united(arrow);
    }

    int arrowX_ = 0;
};

}  // namespace

InfoButton::InfoButton(QWidget* parent) : QWidget(parent) {
    setFixedSize(side, side);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
}

InfoButton::~InfoButton() {
    // The popover is its own window. The guarded pointer is null once the popover is gone, and
    // deleting null does nothing.
    delete popover_.data();
}

void InfoButton::setText(const std::string& text) {
    const QString shown = QString::fromStdString(text);
    if (shown == text_) return;
    text_ = shown;
    setAccessibleName(text_);
    // The label exists only after the first hover; before that, the text waits in text_.
    if (popoverLabel_ != nullptr) popoverLabel_->setText(text_);
}

void InfoButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    SymbolIcons::paint(painter, "info.circle", QRectF(rect()), EditorStyle::secondary(palette()));
}

void InfoButton::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    showPopover();
}

void InfoButton::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    hidePopover();
}

void InfoButton::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    hidePopover();
}

void InfoButton::showPopover() {
    if (!popover_) {
        auto* popover = new Popover(this);
        auto* layout = new QVBoxLayout(popover);
        // The extra bottom margin keeps the text above the arrow.
        layout->setContentsMargins(popoverInset, popoverInset, popoverInset, popoverInset + arrowHeight);
        popoverLabel_ = EditorStyle::plainLabel(popover);
        popoverLabel_->setWordWrap(true);
        popoverLabel_->setFixedWidth(popoverWidth - 2 * popoverInset);
        popoverLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        layout->addWidget(popoverLabel_);
        popover_ = popover;
    }
    popoverLabel_->setText(text_);
    popover_->adjustSize();
    const QSize size(popoverWidth, popover_->sizeHint().height());
    popover_->resize(size);
    // Centred over the icon, kept on the screen; the arrow follows the icon.
    const QPoint iconTop = mapToGlobal(QPoint(width() / 2, 0));
    QPoint at(iconTop.x() - size.width() / 2, iconTop.y() - size.height() - 2);
    if (const QScreen* screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        // The max keeps the bounds ordered when the card is wider than the area. For example, with
        // an area from 0 to 1919, a width of 260 and the icon centre at 1900, at.x is 1770, which
        // is clamped to 1659.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - size.width())));
        at.setY(std::max(at.y(), area.top()));
    }
    // The arrow's offset is the icon centre minus the card's left edge, kept 12 pixels from each
    // side. In that example it is 1900 − 1659 = 241, inside the allowed range of 12 to 248.
    static_cast<Popover*>(popover_.data())
        ->setArrowX(std::clamp(iconTop.x() - at.x(), arrowHalfWidth + 4, size.width() - arrowHalfWidth - 4));
    popover_->move(at);
    popover_->show();
    popover_->update();
}

void InfoButton::hidePopover() {
    // Hiding keeps the card for the next hover.
    if (popover_) popover_->hide();
}

}  // namespace kovrel
