#include "Agent/UI/PairingWindowView.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QHideEvent>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShowEvent>
#include <QStringList>
#include <QTextLayout>
#include <QTextOption>
#include <QVBoxLayout>

#include "Agent/UI/WindowPresentation.h"

namespace kovrel {

namespace {

constexpr const char* windowTitleKey = QT_TRANSLATE_NOOP("PairingWindow", "아이폰 연결하기");

constexpr int spacing = 16;
constexpr int padding = 24;
constexpr int qrPadding = 8;
constexpr int innerWidth = PairingWindowView::contentWidth - 2 * padding;
constexpr qreal qrCornerRadius = 8;
// Pixel sizes of the window's fonts, after the desktop's type scale: a second-level title, body text, a
// footnote, and the large code.
constexpr int titlePixels = 22;
constexpr int messagePixels = 13;
constexpr int footnotePixels = 11;
constexpr int codePixels = 34;

QLabel* plainLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    // The paired phone's name reaches these labels: never let Qt guess rich text.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    return label;
}

QColor secondaryColour(const QPalette& palette) {
    return palette.color(QPalette::PlaceholderText);
}

// The text broken into lines that fit the width, at word boundaries where it can and anywhere else where
// it must: a phone's name may be one long word, which a label's own word wrap would let run out of the
// window.
QString wrappedToWidth(const QString& text, const QFont& font, int width) {
    QStringList lines;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        bool any = false;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            QString part = paragraph.mid(line.textStart(), line.textLength());
            while (part.endsWith(QLatin1Char(' '))) part.chop(1);
            lines << part;
            any = true;
        }
        layout.endLayout();
        if (!any) lines << QString();
    }
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

// The QR code on a white rounded card. The module bitmap is scaled with nearest-neighbour sampling, so
// every module stays a sharp square (smoothing would blur the edges a camera looks for).
class QRCodeWidget : public QWidget {
public:
    explicit QRCodeWidget(QWidget* parent) : QWidget(parent) {
        setFixedSize(PairingWindowView::qrSide + 2 * qrPadding, PairingWindowView::qrSide + 2 * qrPadding);
    }

    void setBitmap(const std::optional<QRModuleBitmap>& bitmap) {
        if (bitmap == bitmap_) return;
        bitmap_ = bitmap;
        image_ = QImage();
        if (bitmap_ && bitmap_->size > 0) {
            image_ = QImage(bitmap_->size, bitmap_->size, QImage::Format_Grayscale8);
            for (int y = 0; y < bitmap_->size; ++y) {
                uchar* line = image_.scanLine(y);
                for (int x = 0; x < bitmap_->size; ++x) line[x] = bitmap_->isDark(x, y) ? 0 : 255;
            }
        }
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        QPainterPath card;
        card.addRoundedRect(QRectF(rect()), qrCornerRadius, qrCornerRadius);
        painter.fillPath(card, Qt::white);
        if (image_.isNull()) return;
        const qreal ratio = devicePixelRatioF();
        const int side = static_cast<int>(PairingWindowView::qrSide * ratio);
        QImage scaled = image_.scaled(side, side, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        scaled.setDevicePixelRatio(ratio);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(QPointF(qrPadding, qrPadding), scaled);
    }

private:
    std::optional<QRModuleBitmap> bitmap_;
    QImage image_;
};

PairingWindowView::PairingWindowView(PairingWindowPresenter& presenter, Scheduler& scheduler, QWidget* parent)
    : QWidget(parent, Qt::Window), presenter_(presenter), scheduler_(scheduler) {
    setWindowTitle(QCoreApplication::translate(PairingWindowPresenter::translationContext, windowTitleKey));
    setObjectName(QStringLiteral("pairing"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(spacing);

    title_ = plainLabel(this);
    QFont titleFont = font();
    titleFont.setPixelSize(titlePixels);
    titleFont.setBold(true);
    title_->setFont(titleFont);
    title_->setWordWrap(true);
    title_->setFixedWidth(innerWidth);
    layout->addWidget(title_, 0, Qt::AlignHCenter);

    message_ = plainLabel(this);
    QFont messageFont = font();
    messageFont.setPixelSize(messagePixels);
    message_->setFont(messageFont);
    message_->setWordWrap(true);
    message_->setFixedWidth(innerWidth);
    QPalette messagePalette = message_->palette();
    messagePalette.setColor(QPalette::WindowText, secondaryColour(messagePalette));
    message_->setPalette(messagePalette);
    layout->addWidget(message_, 0, Qt::AlignHCenter);

    waitingGroup_ = new QWidget(this);
    auto* group = new QVBoxLayout(waitingGroup_);
    group->setContentsMargins(0, 0, 0, 0);
    group->setSpacing(spacing / 2);
    qrCode_ = new QRCodeWidget(waitingGroup_);
    group->addWidget(qrCode_, 0, Qt::AlignHCenter);

    code_ = plainLabel(waitingGroup_);
    QFont codeFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    codeFont.setPixelSize(codePixels);
    codeFont.setWeight(QFont::DemiBold);
    code_->setFont(codeFont);
    // The user may copy the code to type it elsewhere.
    code_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    code_->setCursor(Qt::IBeamCursor);
    group->addWidget(code_, 0, Qt::AlignHCenter);

    remaining_ = plainLabel(waitingGroup_);
    // The proportional font: a fixed-pitch one spreads the Korean text wide, and the countdown's digits
    // are of one width in the common sans fonts anyway.
    QFont footnoteFont = font();
    footnoteFont.setPixelSize(footnotePixels);
    remaining_->setFont(footnoteFont);
    QPalette remainingPalette = remaining_->palette();
    remainingPalette.setColor(QPalette::WindowText, secondaryColour(remainingPalette));
    remaining_->setPalette(remainingPalette);
    group->addWidget(remaining_, 0, Qt::AlignHCenter);
    layout->addWidget(waitingGroup_, 0, Qt::AlignHCenter);

    action_ = new QPushButton(this);
    action_->setAutoDefault(true);
    action_->setDefault(true);
    connect(action_, &QPushButton::clicked, this, [this] { startNewCode(); });
    layout->addWidget(action_, 0, Qt::AlignHCenter);

    presenterSubscription_ = presenter_.observe([this] { render(); });
    render();
}

PairingWindowView::~PairingWindowView() {
    stopTicker();
}

QWidget* PairingWindowView::qrCodeArea() const {
    return qrCode_;
}

void PairingWindowView::present() {
    presentWindow(*this);
}

void PairingWindowView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A spontaneous show is the window system restoring a minimised window: the code it shows is still
    // the open one.
    if (event->spontaneous()) return;
    startNewCode();
    stopTicker();
    ticker_ = scheduler_.every(tickInterval, lifetime_.guard([this] { onTick(); }));
}

void PairingWindowView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Minimising hides the window spontaneously; only a real close or hide takes the code away.
    if (event->spontaneous()) return;
    stopTicker();
    closeWindowOnDisappear();
}

void PairingWindowView::startNewCode() {
    presenter_.startNewCode();
}

void PairingWindowView::closeWindowOnDisappear() {
    presenter_.closeWindowOnDisappear();
}

void PairingWindowView::onTick() {
    presenter_.tick();
}

void PairingWindowView::stopTicker() {
    if (ticker_) ticker_->cancel();
    ticker_.reset();
}

void PairingWindowView::render() {
    const PairingWindowViewState& state = presenter_.state();
    title_->setText(wrappedToWidth(QString::fromStdString(state.title), title_->font(), innerWidth));
    message_->setText(wrappedToWidth(QString::fromStdString(state.message), message_->font(), innerWidth));
    const bool waiting = state.phase == PairingWindowViewState::Phase::waiting;
    waitingGroup_->setVisible(waiting);
    qrCode_->setVisible(waiting && state.qrImage.has_value());
    qrCode_->setBitmap(state.qrImage);
    code_->setText(QString::fromStdString(state.codeText));
    remaining_->setText(QString::fromStdString(state.remainingText));
    action_->setText(QString::fromStdString(state.actionTitle));

    // The window is as tall as its content at its fixed width.
    QLayout* content = layout();
    content->activate();
    const int height =
        content->hasHeightForWidth() ? content->heightForWidth(contentWidth) : content->sizeHint().height();
    setFixedSize(contentWidth, height);
}

}  // namespace kovrel
