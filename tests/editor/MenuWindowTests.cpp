// The menu on a desktop, clicked as a person clicks: real pointer events from xdotool through the X server
// and the window manager, which activates the window on the press; the tray's menu and icon in a real tray
// host (trayer).

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QStyleHints>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Agent/App/KovrelAgentApp.h"
#include "Agent/UI/MenuBarPresenter.h"
#include "Agent/UI/MenuBarView.h"
#include "Agent/UI/MenuBarWindow.h"
#include "platform/linux/BootTimeClock.h"
#include "support/MenuRig.h"
#include "support/PairingRig.h"
#include "support/ScopedEnv.h"
#include "tests/editor/EditorRig.h"

namespace kovrel {
namespace {

// Runs xdotool while this process keeps drawing and answering its events, as it would between a person's
// press and release. True when xdotool succeeded.
bool xdotool(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForStarted(5000)) return false;
    QElapsedTimer waited;
    waited.start();
    while (process.state() != QProcess::NotRunning && waited.elapsed() < 10000) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return process.state() == QProcess::NotRunning && process.exitCode() == 0;
}

// Processes events until `done` or about three seconds.
template <class Condition>
bool settleUntil(Condition done) {
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 3000) QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

QWidget* shownPairingWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QStringLiteral("pairing") && widget->isVisible()) return widget;
    }
    return nullptr;
}

TEST(MenuWindowOnTheDesktop, FirstClickOnTheInactiveWindowOpensPairingEveryTime) {
    if (!EditorRig::noDisplayReason().empty()) {
        GTEST_SKIP() << "no X server for the windows: " << EditorRig::noDisplayReason();
    }
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        GTEST_SKIP() << "xdotool is not installed";
    }
    QTemporaryDir home;
    const std::string root = home.path().toStdString();
    ScopedEnv homeFolder("HOME", root);
    ScopedEnv data("XDG_DATA_HOME", root + "/data");
    ScopedEnv config("XDG_CONFIG_HOME", root + "/config");
    ScopedEnv state("XDG_STATE_HOME", root + "/state");
    ScopedEnv cache("XDG_CACHE_HOME", root + "/cache");
    KovrelAgentApp app;
    app.showMenu();
    if (QSystemTrayIcon::isSystemTrayAvailable()) GTEST_SKIP() << "the menu is in a tray here";

    MenuBarWindow* menu = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<MenuBarWindow*>(widget)) menu = window;
    }
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(settleUntil([&] { return menu->isVisible() && menu->isActiveWindow(); }));
    // Another application's window in front, where the pointer starts each round.
    QWidget other;
    other.setWindowTitle(QStringLiteral("other"));
    other.resize(200, 120);
    other.move(menu->frameGeometry().right() + 40, menu->y());
    other.show();

    constexpr int rounds = 12;
    int opened = 0;
    for (int round = 0; round < rounds; ++round) {
        ASSERT_TRUE(xdotool({"windowactivate", "--sync", QString::number(other.winId())}));
        ASSERT_TRUE(settleUntil([&] { return other.isActiveWindow() && !menu->isActiveWindow(); }));
        auto* pairing = menu->findChild<QAbstractButton*>(QStringLiteral("pairing"));
        ASSERT_NE(pairing, nullptr);
        const QPoint target = pairing->mapToGlobal(pairing->rect().center());
        // A press held about as long as a person holds it.
        ASSERT_TRUE(xdotool({"mousemove", QString::number(target.x()), QString::number(target.y()), "mousedown",
                             "1", "sleep", "0.1", "mouseup", "1"}));
        if (settleUntil([] { return shownPairingWindow() != nullptr; })) ++opened;
        if (QWidget* pairingWindow = shownPairingWindow()) pairingWindow->close();
        ASSERT_TRUE(settleUntil([] { return shownPairingWindow() == nullptr; }));
    }
    EXPECT_EQ(opened, rounds);

    char program[] = "kovrel-agent";
    char* arguments[] = {program, nullptr};
    EXPECT_EQ(app.finish(arguments), std::nullopt);
}

// Writes `area` of the screen, as a person sees it, to build/artifacts/editor/NAME.png.
void shoot(const QRect& area, const QString& name) {
    const QString directory = QStringLiteral(KOVREL_ARTIFACTS_DIR "/editor");
    QDir().mkpath(directory);
    const QPixmap shot =
        QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    EXPECT_TRUE(shot.save(directory + "/" + name + ".png")) << name.toStdString();
}

// A tray host at the top right of the screen, for as long as this lives; gone, the desktop has no tray.
class TrayHost {
public:
    static bool installed() { return !QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty(); }

    explicit TrayHost(const QString& tint) {
        process_.start(
            QStringLiteral("trayer"),
            {"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "120", "--height", "28",
             "--tint", tint, "--transparent", "true", "--alpha", "0", "--SetDockType", "true"});
        started_ =
            process_.waitForStarted() && settleUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); });
    }
    ~TrayHost() {
        process_.terminate();
        process_.waitForFinished(3000);
        settleUntil([] { return !QSystemTrayIcon::isSystemTrayAvailable(); });
    }
    bool started() const { return started_; }

private:
    QProcess process_;
    bool started_ = false;
};

// The menu of the presenter the agent builds, on a real pairing service (over simulated files) with three
// paired phones, timed by the real clock.
class MenuOnTheDesktopTest : public ::testing::Test, protected MenuRig {
protected:
    void SetUp() override {
        if (!EditorRig::noDisplayReason().empty()) {
            GTEST_SKIP() << "no X server for the windows: " << EditorRig::noDisplayReason();
        }
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
            GTEST_SKIP() << "xdotool is not installed";
        }
        for (const char* name : {"Phone A", "Phone B", "Phone C"}) pair(name);
        presenter = makePresenter(rig.service, "1.0.0");
        view =
            std::make_unique<MenuBarView>(*presenter, realClock, MenuBarView::Actions{[] {}, [] {}, [] {}});
    }

    void pair(const std::string& name) {
        rig.service.openWindow();
        ASSERT_TRUE(rig.pairPhone(name));
    }

    std::vector<std::string> pairedNames() const {
        std::vector<std::string> names;
        for (const PairedDevice& device : rig.service.devices()) names.push_back(device.name);
        return names;
    }

    // The tray icon, once docked in the tray host and drawn.
    QRect dockedIcon() {
        EXPECT_TRUE(settleUntil([&] { return view->inTray() && view->trayIcon()->geometry().isValid(); }));
        QTest::qWait(300);
        return view->trayIcon()->geometry();
    }

    PairingRig rig;
    BootTimeClock realClock;
    std::unique_ptr<MenuBarPresenter> presenter;
    std::unique_ptr<MenuBarView> view;
};

// Once phone A's line goes, phone B's line takes its place, and its unpair button comes under the pointer
// between the two clicks.
TEST_F(MenuOnTheDesktopTest, ADoubleClickOnAPhonesUnpairButtonUnpairsThatPhoneOnly) {
    view->show(scheduler, [] { return false; });
    QWidget* window = view->window();
    ASSERT_TRUE(settleUntil([&] { return window->isVisible() && window->isActiveWindow(); }));
    const auto buttons = window->findChildren<QAbstractButton*>(QStringLiteral("unpair"));
    ASSERT_EQ(buttons.size(), 3);
    const QPoint target = buttons[0]->mapToGlobal(buttons[0]->rect().center());

    ASSERT_TRUE(xdotool({"mousemove", QString::number(target.x()), QString::number(target.y()), "click",
                         "--repeat", "2", "--delay", "150", "1"}));
    // Past the double-click interval, so that a late second click would have been taken.
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 200);
    EXPECT_EQ(pairedNames(), (std::vector<std::string>{"Phone B", "Phone C"}));
    shoot(window->frameGeometry(), QStringLiteral("menu-window-after-a-double-click-on-unpair"));

    // A click after that is a click of its own.
    ASSERT_TRUE(
        xdotool({"mousemove", QString::number(target.x()), QString::number(target.y()), "click", "1"}));
    EXPECT_TRUE(settleUntil([&] { return pairedNames() == std::vector<std::string>{"Phone C"}; }));
}

// The menu opens at the icon, at the screen's right edge; a phone with a long name pairs while it is open.
TEST_F(MenuOnTheDesktopTest, AnOpenTrayMenuThatGrowsStaysWithinTheScreen) {
    if (!TrayHost::installed()) GTEST_SKIP() << "trayer is not installed";
    TrayHost host(QStringLiteral("0x202020"));
    ASSERT_TRUE(host.started()) << "the tray host did not come up";
    view->show(scheduler);
    const QRect icon = dockedIcon();
    view->bringForward();
    QMenu& menu = *view->menu();
    ASSERT_TRUE(settleUntil([&] { return menu.isVisible(); }));
    const QRect screen = menu.screen()->geometry();
    const int openedWidth = menu.width();

    pair("Mina's iPhone 15 Pro Max, the one with the cracked corner");
    ASSERT_TRUE(settleUntil([&] { return menu.width() > openedWidth; }));
    QTest::qWait(200);
    EXPECT_TRUE(menu.isVisible());
    EXPECT_TRUE(screen.contains(menu.geometry())) << "menu at x " << menu.x() << ", " << menu.width()
                                                  << " wide, on a screen " << screen.width() << " wide";
    shoot(menu.geometry().united(icon).adjusted(-8, -8, 8, 8), QStringLiteral("tray-menu-grown-while-open"));
    menu.hide();
}

// The panel's colour is the tray host's own: the icon must stand out on a dark and on a light one.
TEST_F(MenuOnTheDesktopTest, TheTrayIconStandsOutOnADarkAndALightPanel) {
    if (!TrayHost::installed()) GTEST_SKIP() << "trayer is not installed";
    for (const char* tint : {"0x202020", "0xf0f0f0"}) {
        SCOPED_TRACE(tint);
        const QColor panel(QString::fromLatin1(tint).replace(QStringLiteral("0x"), QStringLiteral("#")));
        {
            TrayHost host(QString::fromLatin1(tint));
            ASSERT_TRUE(host.started()) << "the tray host did not come up";
            // A new icon for each panel, as an agent that starts with it makes.
            view = std::make_unique<MenuBarView>(*presenter, realClock,
                                                 MenuBarView::Actions{[] {}, [] {}, [] {}});
            view->show(scheduler);
            const QRect icon = dockedIcon();
            const QImage screen = QGuiApplication::primaryScreen()
                                      ->grabWindow(0, icon.x(), icon.y(), icon.width(), icon.height())
                                      .toImage();
            int standingOut = 0;
            for (int y = 0; y < screen.height(); ++y) {
                for (int x = 0; x < screen.width(); ++x) {
                    const QColor pixel = screen.pixelColor(x, y);
                    const int difference = std::abs(pixel.red() - panel.red()) +
                                           std::abs(pixel.green() - panel.green()) +
                                           std::abs(pixel.blue() - panel.blue());
                    // Far from the panel in lightness, as the icon's light inside or dark edge is.
                    if (difference >= 3 * 120) ++standingOut;
                }
            }
            // An eighth of the icon's square at least: its light inside on the dark panel, its dark edge on
            // the light one.
            EXPECT_GE(standingOut * 8, icon.width() * icon.height()) << standingOut << " pixels stand out";
            shoot(icon.adjusted(-60, -4, 4, 4),
                  QStringLiteral("tray-icon-on-a-%1-panel").arg(panel.lightness() < 128 ? "dark" : "light"));
            view.reset();
        }
    }
}

}  // namespace
}  // namespace kovrel
