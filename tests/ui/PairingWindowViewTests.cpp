/*
 * Drives PairingWindowView, which shows the pairing code, the QR code and a countdown from its
 * presenter, over a rig whose service, fake scheduler and paired-phone helper come from
 * PairingWindowRig. Tests present the window, then advance the scheduler, minimise, close or pair
 * a phone, and compare labels, visibility and size with the presenter's state. The drawn QR code
 * is checked module by module against the presenter's bitmap, and optionally by decoding a grab
 * with an external reader. Phone names are checked to stay plain text and never widen the window
 * or push it past the screen height.
 */
#include <QtTest/qtestspontaneevent.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHideEvent>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <string>

#include "Agent/UI/MenuBarDrawing.h"
#include "Agent/UI/PairingWindowPresenter.h"
#include "Agent/UI/PairingWindowView.h"
#include "support/PairingWindowRig.h"

namespace kovrel {
namespace {

using namespace std::chrono_literals;

class PairingWindowViewTest : public ::testing::Test, protected PairingWindowRig {
protected:
    // Empty while no pairing window is open.
    std::string code() const { return rig.service.window() ? rig.service.window()->code : ""; }
    // Empty while no pairing window is open, so the tests can compare codes across close and
    // reopen.
    std::string url() const { return rig.service.window() ? rig.service.window()->invitation.url() : ""; }

    // The QR code's modules as drawn, sampled at each module's centre, compared with the presenter's
    // bitmap: proves the drawing keeps every module and the quiet zone.
    void expectDrawnQrMatchesState() {
        // The bitmap must exist, since checking a missing QR code would prove nothing.
        const auto& bitmap = presenter.state().qrImage;
        ASSERT_TRUE(bitmap);
        const QImage shot = view.grab().toImage();
        const QPoint origin = view.qrCodeArea()->mapTo(&view, QPoint(8, 8));
        // Module size is the drawn side divided by the module count: with a 200 px side and 25
        // modules, each module is 8 px, and module (2, 0) is sampled 20 px right of and 4 px below
        // the origin.
        const double module = double(PairingWindowView::qrSide) / bitmap->size;
        for (int y = 0; y < bitmap->size; ++y) {
            for (int x = 0; x < bitmap->size; ++x) {
                const QPoint at(origin.x() + int((x + 0.5) * module), origin.y() + int((y + 0.5) * module));
                // A sample darker than mid grey counts as dark and must agree with the bitmap at
                // that module.
                ASSERT_EQ(qGray(shot.pixel(at)) < 128, bitmap->isDark(x, y)) << x << "," << y;
            }
        }
    }
};

TEST_F(PairingWindowViewTest, AppearingShowsANewCodeWithItsQrAndTicksEverySecond) {
    view.present();
    ASSERT_TRUE(rig.service.window());
    EXPECT_EQ(view.codeLabel()->text().toStdString(), PairingWindowPresenter::groupedCode(code()));
    EXPECT_TRUE(view.codeLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
    // A new code starts with five minutes remaining.
    EXPECT_EQ(view.remainingLabel()->text(), QStringLiteral("5:00 후 만료"));
    EXPECT_TRUE(view.qrCodeArea()->isVisible());
    EXPECT_EQ(view.width(), PairingWindowView::contentWidth);
    expectDrawnQrMatchesState();

    scheduler.advance(1s);
    // One scheduler second moves the countdown by exactly one second, showing the ticker fires
    // each second.
    EXPECT_EQ(view.remainingLabel()->text(), QStringLiteral("4:59 후 만료"));

    // Presenting a shown window brings it forward without replacing its code.
    const std::string shown = code();
    // Presenting again must not open a second pairing window; the code stays the same.
    view.present();
    EXPECT_EQ(code(), shown);
}

TEST_F(PairingWindowViewTest, QrCodeOnScreenDecodesToTheInvitation) {
    const QString zbarimg = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    // Skipped rather than failed when the decoder is absent.
    if (zbarimg.isEmpty()) GTEST_SKIP() << "zbarimg (zbar-tools) is not installed";
    view.present();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("window.png"));
    ASSERT_TRUE(view.grab().toImage().save(file));
    QProcess zbar;
    // `--raw` prints only the decoded payload, so the trimmed output can be compared with the
    // invitation URL as is.
    zbar.start(zbarimg, {QStringLiteral("--nodbus"), QStringLiteral("--raw"), QStringLiteral("-q"), file});
    ASSERT_TRUE(zbar.waitForFinished(30'000));
    EXPECT_EQ(zbar.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(zbar.readAllStandardOutput()).trimmed().toStdString(), url());
}

TEST_F(PairingWindowViewTest, ExpiryHidesTheCodeAndTheButtonMakesANewOne) {
    view.present();
    // One second past the five-minute countdown, the service must have closed the pairing window.
    scheduler.advance(301s);
    EXPECT_FALSE(rig.service.window());
    EXPECT_EQ(view.titleLabel()->text(), QStringLiteral("코드가 만료됐어요"));
    EXPECT_FALSE(view.codeLabel()->isVisible());
    EXPECT_FALSE(view.qrCodeArea()->isVisible());

    // After expiry the action button starts a fresh code, and the QR code drawn must match the new
    // bitmap.
    view.actionButton()->click();
    ASSERT_TRUE(rig.service.window());
    EXPECT_TRUE(view.codeLabel()->isVisible());
    EXPECT_EQ(view.codeLabel()->text().toStdString(), PairingWindowPresenter::groupedCode(code()));
    expectDrawnQrMatchesState();
}

TEST_F(PairingWindowViewTest, ClosingEndsTheCodeAndTheTickerMinimisingKeepsBoth) {
    view.present();
    const std::string first = url();

    // What the window system sends when the user minimises the window.
    QHideEvent minimised;
    // Marked spontaneous so the view treats it as the window system minimising it; a hide caused
    // by a close is not spontaneous.
    QSpontaneKeyEvent::setSpontaneous(&minimised);
    qApp->notify(&view, &minimised);
    EXPECT_EQ(url(), first);
    EXPECT_TRUE(view.isTicking());

    // Closing ends the pairing window and stops every scheduler timer the view started.
    view.close();
    EXPECT_FALSE(rig.service.window());
    EXPECT_FALSE(view.isTicking());
    EXPECT_EQ(scheduler.activeTimerCount(), 0u);

    view.present();
    ASSERT_TRUE(rig.service.window());
    // Reopening after close must issue a new invitation, not the closed one.
    EXPECT_NE(url(), first);
    EXPECT_TRUE(view.isTicking());
}

TEST_F(PairingWindowViewTest, PhoneNamesShowAsPlainTextAndNeverWidenTheWindow) {
    view.present();
    // The name carries markup, an image tag, a control byte and a 500-character word that has no
    // break point.
    const std::string name = "<b>Bold</b><img src=\"file:///etc/passwd\">\x01" + std::string(500, 'W');
    ASSERT_TRUE(rig.pairPhone(name));
    QCoreApplication::processEvents();
    EXPECT_EQ(view.titleLabel()->text(), QStringLiteral("연결됐어요"));
    EXPECT_EQ(view.messageLabel()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(view.messageLabel()->text().contains(QStringLiteral("<b>Bold</b><img")));
    EXPECT_FALSE(view.codeLabel()->isVisible());
    EXPECT_EQ(view.width(), PairingWindowView::contentWidth);
    // Every line of the message fits its label, the name's one long word too.
    const QFontMetrics metrics(view.messageLabel()->font());
    const QStringList lines = view.messageLabel()->text().split(QLatin1Char('\n'));
    // More than three lines shows the long word was broken up rather than left to widen the label.
    EXPECT_GT(lines.size(), 3);
    for (const QString& line : lines)
        EXPECT_LE(metrics.horizontalAdvance(line), view.messageLabel()->width());
    // The label must be at least as tall as it asks to be, so no wrapped line is clipped.
    EXPECT_GE(view.messageLabel()->height(), view.messageLabel()->sizeHint().height());
    EXPECT_EQ(view.actionButton()->text(), QStringLiteral("다른 아이폰 연결하기"));
}

TEST_F(PairingWindowViewTest, APhoneNameIsShownAsTheMenuShowsItSoTheWindowStaysWithinTheScreen) {
    const int screenHeight = QGuiApplication::primaryScreen()->availableGeometry().height();
    QString manyLines;
    for (int line = 0; line < 300; ++line) manyLines += QStringLiteral("Line %1\n").arg(line);
    // Each case tries a different way a name could make the window taller than the screen.
    const struct {
        const char* what;
        std::string name;
    } cases[] = {
        {"many lines", manyLines.toStdString()},
        {"one long word", std::string(5000, 'W')},
        {"line and paragraph separators, tabs, escapes",
         std::string(200, 'x') + "\u2028\u2029\t\x1b[2J\r\n" + std::string(200, 'y')},
    };
    view.present();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        view.actionButton()->click();
        ASSERT_TRUE(rig.pairPhone(c.name));
        QCoreApplication::processEvents();
        // The window shows the same shortened form of the name as the menu does, inside the
        // presenter's fixed two-line message.
        const QString shown = MenuBarDrawing::shownName(c.name);
        EXPECT_EQ(QString::fromStdString(presenter.state().message),
                  QStringLiteral("페어링한 기기: %1\n이 창을 닫아도 됩니다.").arg(shown));
        // Five newlines bounds the message's height whatever the name holds.
        EXPECT_LE(view.messageLabel()->text().count(QLatin1Char('\n')), 5);
        EXPECT_LE(view.height(), screenHeight);
        EXPECT_EQ(view.width(), PairingWindowView::contentWidth);
    }
}

// Writes the window in each display to $KOVREL_SCREENSHOT_DIR for people to look at; nothing to check.
TEST_F(PairingWindowViewTest, Screenshots) {
    const QString dir = qEnvironmentVariable("KOVREL_SCREENSHOT_DIR");
    if (dir.isEmpty()) GTEST_SKIP() << "KOVREL_SCREENSHOT_DIR is not set";
    QDir().mkpath(dir);
    const auto shoot = [&](const char* name) {
        EXPECT_TRUE(view.grab().toImage().save(QDir(dir).filePath(QString::fromLatin1(name))));
    };
    view.present();
    shoot("pairing-waiting.png");
    // Repeated failed handshakes put the window into its blocked state.
    rig.failHandshakesUntilBlocked();
    shoot("pairing-blocked.png");
    view.actionButton()->click();
    // A new code is started and left to expire, for the expired display.
    scheduler.advance(301s);
    shoot("pairing-expired.png");
    view.actionButton()->click();
    ASSERT_TRUE(rig.pairPhone("Jin's iPhone"));
    shoot("pairing-paired.png");
}

}  // namespace
}  // namespace kovrel
