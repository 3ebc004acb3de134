#pragma once

#include <QWidget>
#include <chrono>
#include <memory>

#include "Agent/UI/PairingWindowPresenter.h"
#include "platform/Lifetime.h"
#include "platform/ObserverList.h"
#include "platform/Scheduler.h"

class QLabel;
class QPushButton;
class QShowEvent;
class QHideEvent;

namespace kovrel {

class QRCodeWidget;

// The pairing window: the presenter's state drawn in Qt Widgets. Every appearance makes a new code and
// starts the one-second ticker; closing or hiding it closes the code at once. Minimising is not closing:
// the code stays valid and the countdown keeps running.
//
// Texts are shown as plain text only, since the paired phone's name is in them.
class PairingWindowView : public QWidget {
    Q_OBJECT

public:
    static constexpr std::chrono::seconds tickInterval{1};
    // The content's fixed width, and the QR code's side, in device-independent pixels.
    static constexpr int contentWidth = 340;
    static constexpr int qrSide = 200;

    PairingWindowView(PairingWindowPresenter& presenter, Scheduler& scheduler, QWidget* parent = nullptr);
    ~PairingWindowView() override;

    // Shows the window with a new code, or, when it is already shown (also minimised), restores it and
    // brings it to the front with the code it has.
    void present();

    // For tests and screenshots.
    QLabel* titleLabel() const { return title_; }
    QLabel* messageLabel() const { return message_; }
    QLabel* codeLabel() const { return code_; }
    QLabel* remainingLabel() const { return remaining_; }
    QPushButton* actionButton() const { return action_; }
    QWidget* qrCodeArea() const;
    bool isTicking() const { return ticker_ && ticker_->isActive(); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void startNewCode();
    void closeWindowOnDisappear();
    void onTick();
    void render();
    void stopTicker();

    PairingWindowPresenter& presenter_;
    Scheduler& scheduler_;
    std::shared_ptr<TimerToken> ticker_;
    QLabel* title_ = nullptr;
    QLabel* message_ = nullptr;
    QWidget* waitingGroup_ = nullptr;
    QRCodeWidget* qrCode_ = nullptr;
    QLabel* code_ = nullptr;
    QLabel* remaining_ = nullptr;
    QPushButton* action_ = nullptr;
    Subscription presenterSubscription_;
    Lifetime lifetime_;
};

}  // namespace kovrel
