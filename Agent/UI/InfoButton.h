#pragma once

#include <QPointer>
#include <QWidget>
#include <string>

class QLabel;

namespace kovrel {

// A help icon ("info.circle", secondary colour) that shows its text in a popover above it while the
// pointer is over it. The icon's accessible name is the text.
class InfoButton : public QWidget {
public:
    static constexpr int side = 16;
    static constexpr int popoverWidth = 260;
    static constexpr int popoverInset = 12;

    explicit InfoButton(QWidget* parent = nullptr);
    ~InfoButton() override;

    void setText(const std::string& text);
    const QString& text() const { return text_; }
    bool isShown() const { return popover_ && popover_->isVisible(); }
    // The popover while shown, for tests and screenshots.
    QWidget* popover() const { return popover_; }

    void showPopover();
    void hidePopover();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QString text_;
    QPointer<QWidget> popover_;
    QLabel* popoverLabel_ = nullptr;
};

}  // namespace kovrel
