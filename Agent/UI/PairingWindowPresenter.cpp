#include "Agent/UI/PairingWindowPresenter.h"

#include <QCoreApplication>
#include <QString>
#include <algorithm>
#include <utility>

#include "Agent/UI/MenuBarDrawing.h"

namespace kovrel {

namespace {

// The window's texts; the Korean text is the translation key.
constexpr const char* titleWaiting = QT_TRANSLATE_NOOP("PairingWindow", "아이폰 연결하기");
constexpr const char* messageWaiting = QT_TRANSLATE_NOOP(
    "PairingWindow", "아이폰의 Kovrel에서 QR을 스캔하거나, 이 맥을 고른 뒤 코드를 입력하세요.");
constexpr const char* remainingFormat = QT_TRANSLATE_NOOP("PairingWindow", "%lld:%@ 후 만료");
constexpr const char* titlePaired = QT_TRANSLATE_NOOP("PairingWindow", "연결됐어요");
constexpr const char* messagePaired =
    QT_TRANSLATE_NOOP("PairingWindow", "페어링한 기기: %@\n이 창을 닫아도 됩니다.");
constexpr const char* actionAnotherPhone = QT_TRANSLATE_NOOP("PairingWindow", "다른 아이폰 연결하기");
constexpr const char* actionNewCode = QT_TRANSLATE_NOOP("PairingWindow", "새 코드 만들기");
constexpr const char* titleBlocked = QT_TRANSLATE_NOOP("PairingWindow", "틀린 코드 시도가 너무 많아요");
constexpr const char* messageBlocked = QT_TRANSLATE_NOOP(
    "PairingWindow",
    "안전을 위해 코드를 닫았어요. 주변에 모르는 기기가 없는지 확인한 뒤 새 코드를 만들어 주세요.");
constexpr const char* titleExpired = QT_TRANSLATE_NOOP("PairingWindow", "코드가 만료됐어요");
constexpr const char* messageExpired =
    QT_TRANSLATE_NOOP("PairingWindow", "새 코드를 만들어 다시 시도해 주세요.");

QString localized(const char* key) {
    return QCoreApplication::translate(PairingWindowPresenter::translationContext, key);
}

// Fills "%@" with the text and "%lld" with the number in one pass over the pattern, so that an argument
// (a phone's name) that itself holds "%@" or "%lld" is shown as it is and never expanded.
QString fill(const QString& pattern, const QString& text, long long number = 0) {
    QString out;
    out.reserve(pattern.size() + text.size());
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == u'%') {
            if (pattern.mid(i, 2) == QLatin1String("%@")) {
                out += text;
                i += 1;
                continue;
            }
            if (pattern.mid(i, 4) == QLatin1String("%lld")) {
                out += QString::number(number);
                i += 3;
                continue;
            }
        }
        out += pattern[i];
    }
    return out;
}

std::string utf8(const QString& text) {
    return text.toStdString();
}

}  // namespace

PairingWindowPresenter::PairingWindowPresenter(PairingServicing& pairing, QRCodeRendering& qrCodes,
                                               const MonotonicClock& clock)
    : pairing_(pairing), qrCodes_(qrCodes), clock_(clock) {
    // The subscription is a member: the service stops calling as soon as the presenter is gone.
    pairingSubscription_ = pairing_.observe([this](const PairingEvent& event) { onPairingEvent(event); });
}

void PairingWindowPresenter::onPairingEvent(const PairingEvent& event) {
    switch (event.kind()) {
        case PairingEvent::Kind::tooManyAttempts:
            setBlocked(true);
            break;
        case PairingEvent::Kind::paired:
            setPairedDeviceName(event.deviceName());
            break;
        case PairingEvent::Kind::windowChanged:
        case PairingEvent::Kind::devicesChanged:
            break;
    }
    refresh();
}

void PairingWindowPresenter::refresh() {
    PairingWindowViewState next;
    if (pairedDeviceName_) {
        next.phase = PairingWindowViewState::Phase::paired;
        next.title = utf8(localized(titlePaired));
        // The name as the menu shows it: a phone may call itself anything, many lines long included, and
        // the window grows with its text.
        next.message = utf8(fill(localized(messagePaired), MenuBarDrawing::shownName(*pairedDeviceName_)));
        next.actionTitle = utf8(localized(actionAnotherPhone));
    } else if (const auto window = pairing_.window()) {
        next.phase = PairingWindowViewState::Phase::waiting;
        next.title = utf8(localized(titleWaiting));
        next.message = utf8(localized(messageWaiting));
        next.qrImage = qrImage(window->invitation.url());
        next.codeText = groupedCode(window->code);
        next.remainingText = remainingText(window->expiresAt - clock_.now());
        next.actionTitle = utf8(localized(actionNewCode));
    } else {
        next.phase = PairingWindowViewState::Phase::expired;
        next.title = utf8(localized(isBlocked_ ? titleBlocked : titleExpired));
        next.message = utf8(localized(isBlocked_ ? messageBlocked : messageExpired));
        next.actionTitle = utf8(localized(actionNewCode));
    }
    state_ = std::move(next);
    changed_.notify();
}

void PairingWindowPresenter::tick() {
    // A closing reports windowChanged, which refreshes once already; the refresh below then shows the
    // countdown of a window that is still open.
    pairing_.expireWindowIfNeeded();
    refresh();
}

std::optional<QRModuleBitmap> PairingWindowPresenter::qrImage(const std::string& url) {
    if (qrCache_ && qrCache_->url == url) return qrCache_->image;
    auto image = qrCodes_.render(url);
    qrCache_ = QRCacheEntry{url, image};
    changed_.notify();
    return image;
}

void PairingWindowPresenter::startNewCode() {
    setPairedDeviceName(std::nullopt);
    setBlocked(false);
    pairing_.openWindow();
}

void PairingWindowPresenter::closeWindowOnDisappear() {
    if (pairing_.window()) pairing_.closeWindow();
}

std::string PairingWindowPresenter::groupedCode(const std::string& code) {
    // The service makes six digits; anything shorter still shows rather than reading out of range.
    const std::size_t tail = code.size() >= 3 ? code.size() - 3 : 0;
    return code.substr(0, 3) + " " + code.substr(tail);
}

std::string PairingWindowPresenter::remainingText(std::chrono::nanoseconds remaining) {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::max(remaining, std::chrono::nanoseconds{0}))
            .count();
    const QString rest = QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return utf8(fill(localized(remainingFormat), rest, static_cast<long long>(seconds / 60)));
}

void PairingWindowPresenter::setPairedDeviceName(std::optional<std::string> name) {
    if (pairedDeviceName_ == name) return;
    pairedDeviceName_ = std::move(name);
    changed_.notify();
}

void PairingWindowPresenter::setBlocked(bool blocked) {
    if (isBlocked_ == blocked) return;
    isBlocked_ = blocked;
    changed_.notify();
}

}  // namespace kovrel
