/*
 * Tests PairingWindowPresenter over a PairingRig, which supplies the pairing service, clock and
 * random source, and a QRCodeService backed by a simulated encoder that records each text it
 * encodes. The fixture records the view state's title after every presenter notification, so tests
 * can check the order of displays. Cases cover the blank start, the waiting display with its QR
 * and grouped code, and the countdown text. They also cover expiry on tick, the blocked display
 * after too many failed handshakes, the paired display, and how the device name is inserted. The
 * rest cover QR caching and failure, closing on disappear, and a presenter destroyed while the
 * service lives on.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Agent/UI/PairingWindowPresenter.h"
#include "Agent/UI/QRCodeService.h"
#include "platform/sim/SimQRCodeEncoder.h"
#include "support/PairingRig.h"

namespace kovrel {
namespace {

using namespace std::chrono_literals;
using Phase = PairingWindowViewState::Phase;

class PairingWindowPresenterTest : public ::testing::Test {
protected:
    PairingWindowPresenterTest() {
        // The callback reads the state while being notified, so each recorded title is the state
        // as already updated.
        subscription = presenter.observe([this] { titles.push_back(presenter.state().title); });
    }

    // The current window's invitation URL; this needs an open window.
    std::string url() const { return rig.service.window()->invitation.url(); }

    PairingRig rig;
    SimQRCodeEncoder encoder;
    QRCodeService qrCodes{encoder};
    // Declared after rig and qrCodes, so the presenter is built after them and destroyed before
    // them.
    PairingWindowPresenter presenter{rig.service, qrCodes, rig.clock};
    // The title after every notification, in order.
    std::vector<std::string> titles;
    Subscription subscription;
};

TEST_F(PairingWindowPresenterTest, StartsBlankAndBuildsNothingUntilTheWindowAppears) {
    EXPECT_EQ(presenter.state(), PairingWindowViewState{});
    EXPECT_FALSE(presenter.pairedDeviceName());
    EXPECT_FALSE(presenter.isBlocked());
    EXPECT_FALSE(presenter.qrCache());
    EXPECT_TRUE(titles.empty());
    // Nothing is encoded before a window exists.
    EXPECT_TRUE(encoder.encodedTexts.empty());
}

TEST_F(PairingWindowPresenterTest, NewCodeShowsTheWholeWaitingDisplay) {
    // Drawing 12,345 makes the code "012345", which is shown as "012 345".
    rig.random.scriptUniform(12'345);
    presenter.startNewCode();

    PairingWindowViewState expected;
    expected.phase = Phase::waiting;
    expected.title = "아이폰 연결하기";
    expected.message = "아이폰의 Kovrel에서 QR을 스캔하거나, 이 맥을 고른 뒤 코드를 입력하세요.";
    expected.qrImage = qrCodes.render(url());
    expected.codeText = "012 345";
    // A fresh window has the full 300 s, shown as 5:00.
    expected.remainingText = "5:00 후 만료";
    expected.actionTitle = "새 코드 만들기";
    EXPECT_EQ(presenter.state(), expected);
    ASSERT_TRUE(presenter.state().qrImage);
    EXPECT_EQ(presenter.state().qrImage->size,
              SimQRCodeEncoder::bitmapSize + 2 * QRCodeService::quietZoneModules);
    EXPECT_EQ(encoder.encodedTexts.front(), url());
}

TEST(PairingWindowPresenterTexts, CountdownDropsFractionsAndNeverGoesBelowZero) {
    const struct {
        std::chrono::nanoseconds remaining;
        const char* text;
    } cases[] = {
        {300s, "5:00 후 만료"}, {299'700ms, "4:59 후 만료"}, {59'900ms, "0:59 후 만료"},
        {9s, "0:09 후 만료"},   {400ms, "0:00 후 만료"},     {0s, "0:00 후 만료"},
        {-3s, "0:00 후 만료"},  {3'600s, "60:00 후 만료"},
    };
    // Remaining time is cut to whole seconds, so 299.7 s shows 4:59 and 0.4 s shows 0:00. Negative
    // times show 0:00, and minutes are not turned into hours, so 3,600 s shows 60:00.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(PairingWindowPresenter::remainingText(c.remaining), c.text);
    }
}

TEST(PairingWindowPresenterTexts, CodeIsTwoBlocksOfThreeDigits) {
    EXPECT_EQ(PairingWindowPresenter::groupedCode("012345"), "012 345");
    EXPECT_EQ(PairingWindowPresenter::groupedCode("000000"), "000 000");
    EXPECT_EQ(PairingWindowPresenter::groupedCode("999999"), "999 999");
}

TEST_F(PairingWindowPresenterTest, TicksCountDownThenTheExpiredDisplayReplacesTheCode) {
    presenter.startNewCode();
    rig.clock.advance(200ms);
    // After 200 ms, 299.8 s remain, which shows as 4:59.
    presenter.tick();
    EXPECT_EQ(presenter.state().remainingText, "4:59 후 만료");

    rig.clock.advance(299s + 400ms);  // 0.4 s left
    presenter.tick();
    EXPECT_EQ(presenter.state().phase, Phase::waiting);
    EXPECT_EQ(presenter.state().remainingText, "0:00 후 만료");

    // Past the expiry but before the next tick the code still shows, at zero.
    rig.clock.advance(2s);
    // refresh redraws without expiring the window; in this test only tick closes it.
    presenter.refresh();
    EXPECT_EQ(presenter.state().remainingText, "0:00 후 만료");

    // The tick expires the window in the service and switches to the expired display.
    presenter.tick();
    EXPECT_FALSE(rig.service.window());
    const PairingWindowViewState& state = presenter.state();
    EXPECT_EQ(state.phase, Phase::expired);
    EXPECT_EQ(state.title, "코드가 만료됐어요");
    EXPECT_EQ(state.message, "새 코드를 만들어 다시 시도해 주세요.");
    EXPECT_FALSE(state.qrImage);
    EXPECT_EQ(state.codeText, "");
    EXPECT_EQ(state.remainingText, "");
    EXPECT_EQ(state.actionTitle, "새 코드 만들기");
}

TEST_F(PairingWindowPresenterTest, TooManyWrongCodesBlockUntilANewCodeIsMade) {
    presenter.startNewCode();
    titles.clear();
    // The rig fails handshakes until the service reaches its limit and closes the window.
    rig.failHandshakesUntilBlocked();

    // The closing is reported first, then the reason for it.
    ASSERT_GE(titles.size(), 2u);
    EXPECT_EQ(titles.front(), "코드가 만료됐어요");
    EXPECT_EQ(titles.back(), "틀린 코드 시도가 너무 많아요");
    // The blocked flag stays set after the window has closed.
    EXPECT_TRUE(presenter.isBlocked());
    EXPECT_EQ(presenter.state().phase, Phase::expired);
    EXPECT_EQ(presenter.state().message,
              "안전을 위해 코드를 닫았어요. 주변에 모르는 기기가 없는지 확인한 뒤 새 코드를 만들어 주세요.");
    EXPECT_EQ(presenter.state().actionTitle, "새 코드 만들기");

    // Ticks while no code is open keep the blocked display.
    presenter.tick();
    EXPECT_EQ(presenter.state().title, "틀린 코드 시도가 너무 많아요");

    presenter.startNewCode();
    // Making a new code clears the blocked flag and opens a window again.
    EXPECT_FALSE(presenter.isBlocked());
    EXPECT_EQ(presenter.state().phase, Phase::waiting);
    EXPECT_TRUE(rig.service.window());
}

TEST_F(PairingWindowPresenterTest, PairedDisplayOutlivesTheCodeUntilAnotherPhoneIsAsked) {
    presenter.startNewCode();
    const std::string firstUrl = url();
    // Pairing through the service closes the window, but the presenter switches to the paired
    // display.
    ASSERT_TRUE(rig.pairPhone("Jin's iPhone"));

    PairingWindowViewState paired;
    paired.phase = Phase::paired;
    paired.title = "연결됐어요";
    paired.message = "페어링한 기기: Jin's iPhone\n이 창을 닫아도 됩니다.";
    paired.actionTitle = "다른 아이폰 연결하기";
    EXPECT_EQ(presenter.state(), paired);

    rig.clock.advance(301s);
    presenter.tick();
    // With no window open, neither a tick after expiry nor the disappear call replaces the paired
    // display.
    presenter.closeWindowOnDisappear();
    EXPECT_EQ(presenter.state(), paired);
    EXPECT_EQ(presenter.pairedDeviceName(), "Jin's iPhone");

    presenter.startNewCode();
    EXPECT_FALSE(presenter.pairedDeviceName());
    EXPECT_EQ(presenter.state().phase, Phase::waiting);
    // The new window has a new invitation, and with it a new URL.
    EXPECT_NE(url(), firstUrl);
}

TEST_F(PairingWindowPresenterTest, PhoneNameIsInsertedAsTheMenuShowsItNeverExpanded) {
    presenter.startNewCode();
    // The name holds format specifiers, a literal percent, markup, an entity and a newline. The
    // expected message keeps all of them literally and only turns the newline into a space.
    const std::string name = "%@ %lld %% <b>x</b>\n&amp;";
    ASSERT_TRUE(rig.pairPhone(name));
    EXPECT_EQ(presenter.state().message, "페어링한 기기: %@ %lld %% <b>x</b> &amp;\n이 창을 닫아도 됩니다.");
}

TEST_F(PairingWindowPresenterTest, EachCodeRendersItsQrOnceAndTicksReuseIt) {
    presenter.startNewCode();
    const auto first = presenter.state().qrImage;
    for (int i = 0; i < 3; ++i) {
        rig.clock.advance(1s);
        presenter.tick();
    }
    EXPECT_EQ(encoder.encodedTexts.size(), 1u);
    // Ticks reuse the cached image, so the encoder runs only once.
    EXPECT_EQ(presenter.state().qrImage, first);
    // The cache entry is keyed by the invitation URL and holds the rendered image.
    EXPECT_EQ(presenter.qrCache(), (PairingWindowPresenter::QRCacheEntry{url(), first}));

    presenter.startNewCode();
    ASSERT_EQ(encoder.encodedTexts.size(), 2u);
    EXPECT_EQ(encoder.encodedTexts.back(), url());
    EXPECT_NE(presenter.state().qrImage, first);
}

TEST_F(PairingWindowPresenterTest, FailedQrLeavesTheCodeAndIsNotRetriedForTheSameCode) {
    encoder.failing = true;
    presenter.startNewCode();
    EXPECT_FALSE(presenter.state().qrImage);
    // The grouped code, 7 characters with its space, and the countdown still show without a QR.
    EXPECT_EQ(presenter.state().codeText.size(), 7u);
    EXPECT_FALSE(presenter.state().remainingText.empty());

    encoder.failing = false;
    rig.clock.advance(1s);
    presenter.tick();
    EXPECT_FALSE(presenter.state().qrImage);
    EXPECT_EQ(encoder.encodedTexts.size(), 1u);
    // The failure is cached as an empty image for this URL, so it is not retried until the URL
    // changes.
    EXPECT_EQ(presenter.qrCache(), (PairingWindowPresenter::QRCacheEntry{url(), std::nullopt}));

    presenter.startNewCode();
    // A new code brings a new URL, so the QR is rendered again and this time succeeds.
    EXPECT_TRUE(presenter.state().qrImage);
}

TEST_F(PairingWindowPresenterTest, DisappearingClosesAnOpenCodeAndOtherwiseDoesNothing) {
    std::vector<PairingEvent> events;
    const Subscription watch = rig.service.observe([&](const PairingEvent& e) { events.push_back(e); });

    // With no window open, disappearing emits no event.
    presenter.closeWindowOnDisappear();
    EXPECT_TRUE(events.empty());

    presenter.startNewCode();
    const auto generation = rig.service.pairingGeneration();
    presenter.closeWindowOnDisappear();
    EXPECT_FALSE(rig.service.window());
    // Closing on disappear raises the generation, like any other window close.
    EXPECT_GT(rig.service.pairingGeneration(), generation);
    EXPECT_EQ(events.back(), PairingEvent::windowChanged());
    EXPECT_EQ(presenter.state().phase, Phase::expired);
}

TEST(PairingWindowPresenterLifetime, ServiceEventsAfterThePresenterIsGoneReachNobody) {
    PairingRig rig;
    SimQRCodeEncoder encoder;
    QRCodeService qrCodes{encoder};
    auto presenter = std::make_unique<PairingWindowPresenter>(rig.service, qrCodes, rig.clock);
    // The presenter is destroyed before the service does anything, so its subscription must be
    // gone before the events that follow.
    presenter.reset();
    rig.service.openWindow();
    rig.failHandshakesUntilBlocked();
    // Nothing was encoded, so no destroyed presenter reacted to the window opening or the failed
    // handshakes.
    EXPECT_TRUE(encoder.encodedTexts.empty());
}

}  // namespace
}  // namespace kovrel
