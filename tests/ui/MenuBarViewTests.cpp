/*
 * Drives MenuBarView through its presenter and the rig's fakes, checking the tray menu and the
 * fallback window that stands in when no tray host exists. Each test builds a view over two stored
 * phones, one with markup, an ampersand, a tab and a newline in its name, the other 500 characters
 * long. It then triggers entries or buttons and reads back the calls the fakes recorded. After a
 * state change, `settle` must run before anything redrawn is inspected. The menu and window are
 * looked up again after each change, since entries may be rebuilt. A separate suite checks that
 * the tray icon has enough contrast on any panel colour.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QStyleHints>
#include <QSystemTrayIcon>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Agent/UI/MenuBarPresenter.h"
#include "Agent/UI/MenuBarView.h"
#include "support/MenuRig.h"

namespace kovrel {
namespace {

using namespace std::chrono_literals;

// A fixed pairing instant given to every test phone, so each device submenu's first line has a
// predictable text.
const auto january5 = std::chrono::sys_days{std::chrono::year{2024} / 1 / 5} + 12h;

// Labels of a menu's shown entries top to bottom, separators as "---".
std::vector<std::string> labels(const QMenu& menu) {
    // Hidden actions are skipped, so entries the view keeps but hides (such as the approval or
    // relaunch entries) do not shift the expected list.
    std::vector<std::string> out;
    for (const QAction* action : menu.actions()) {
        if (!action->isVisible()) continue;
        out.push_back(action->isSeparator() ? "---" : action->text().toStdString());
    }
    return out;
}

// Whether `image` has a pixel close to `colour`: the cores of glyphs are drawn in the text colour.
bool drawsColour(const QImage& image, const QColor& colour) {
    // Every pixel is scanned and the first close match returns at once; an empty image has no
    // pixels and gives false.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Closeness is the sum of the three channel differences below 60, so a pixel off by 19
            // in each channel (57) matches, while one off by 20 in each (60) does not.
            if (std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green()) +
                    std::abs(pixel.blue() - colour.blue()) <
                60)
                return true;
        }
    }
    return false;
}

// The contrast ratio of two colours as the web's accessibility guidelines define it: 1 for the same
// luminance, 21 for black on white.
double contrast(const QColor& a, const QColor& b) {
    // Each sRGB channel is first linearised, with a straight segment near black and a 2.4 power
    // curve above it, then weighted by the eye's sensitivity to red, green and blue.
    const auto luminance = [](const QColor& colour) {
        const auto linear = [](double channel) {
            return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
               0.0722 * linear(colour.blueF());
    };
    const double first = luminance(a);
    const double second = luminance(b);
    // The 0.05 added to both sides keeps black from dividing by zero; mid grey 0x80 linearises to
    // about 0.216, giving about 5.3 against black and about 3.95 against white.
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

// Matches the full action text exactly, mnemonic escapes included, and returns the first match or
// null when no entry carries that text.
QAction* entry(const QMenu& menu, const QString& text) {
    for (QAction* action : menu.actions()) {
        if (action->text() == text) return action;
    }
    return nullptr;
}

// Builds one view per test over the fakes inherited from MenuRig, so triggering an entry can be
// checked against the calls those fakes record.
class MenuBarViewTest : public ::testing::Test, protected MenuRig {
protected:
    MenuBarViewTest() : MenuRig(false) {
        // Two connected devices, so the menu's first line reports a count of two.
        server.current = {ServerStatus::Phase::listening(), 2};
        // The first name tests escaping: markup must stay literal, the ampersand must not become a
        // mnemonic, and the tab and newline must not break the line. The 500-character name tests
        // shortening.
        pairing.storedDevices = {
            PairedDevice{Uuid::random(), "<b>Mina</b> & Co\tPhone\n", std::nullopt, std::nullopt, january5},
            PairedDevice{Uuid::random(), std::string(500, 'x'), std::nullopt, std::nullopt, january5}};
        // The presenter is declared before the view, so the view, which holds a reference to it,
        // is destroyed first.
        presenter = makePresenter(pairing, "1.0.0");
        // Each action records a word in the same list the presenter's lifecycle calls go to, so
        // tests can check their relative order.
        view = std::make_unique<MenuBarView>(
            *presenter, clock,
            MenuBarView::Actions{[this] { lifecycle.calls.push_back("open editor"); },
                                 [this] { lifecycle.calls.push_back("open pairing"); },
                                 [this] { lifecycle.calls.push_back("quit"); }});
    }

    // Lets the view redraw after a state change, as the event loop would.
    static void settle() { QCoreApplication::processEvents(); }

    // The tray menu and the window, each chosen in as a person does.
    struct Surface {
        const char* name;
        std::function<void(std::size_t row)> unpair;
        std::function<void()> flipLoginItem;
        std::function<bool()> loginItemOn;
    };
    std::vector<Surface> surfaces() {
        const auto loginEntry = [this] {
            return entry(*view->menu(), QStringLiteral("로그인 시 자동 실행"));
        };
        QWidget* window = view->window();
        // Only buttons visible within the window count, so a hidden leftover row cannot be clicked
        // in place of the row now shown.
        const auto unpairButtons = [window] {
            std::vector<QAbstractButton*> shown;
            for (QAbstractButton* button : window->findChildren<QAbstractButton*>(QStringLiteral("unpair"))) {
                if (button->isVisibleTo(window)) shown.push_back(button);
            }
            return shown;
        };
        return {
            {"menu",
             [this](std::size_t row) { view->menu()->actions()[7 + row]->menu()->actions()[1]->trigger(); },
             [loginEntry] { loginEntry()->trigger(); }, [loginEntry] { return loginEntry()->isChecked(); }},
            {"window", [unpairButtons](std::size_t row) { unpairButtons().at(row)->click(); },
             [window] { window->findChild<QCheckBox*>()->click(); },
             [window] { return window->findChild<QCheckBox*>()->isChecked(); }},
        };
    }

    FakePairing pairing;
    std::unique_ptr<MenuBarPresenter> presenter;
    std::unique_ptr<MenuBarView> view;
};

TEST_F(MenuBarViewTest, MenuListsTheEntriesInOrderWithPhoneNamesAsPlainText) {
    const QMenu& menu = *view->menu();
    // The 500-character name is cut to 59 characters plus an ellipsis.
    const std::string longName = std::string(59, 'x') + "…";
    EXPECT_EQ(labels(menu),
              (std::vector<std::string>{
                  "기기 2대 연결됨", "⚠︎ 창 전환에 손쉬운 사용 권한이 필요해요…", "---",
                  "버튼 편집…", "아이폰 연결하기…", "---", "페어링된 기기", "<b>Mina</b> && Co Phone",
                  longName, "---", "로그인 시 자동 실행", "언어", "---",
                  "버전 1.0.0 · 기능과 구성은 업데이트로 바뀔 수 있어요", "Kovrel 종료"}));
    // The status line is informational and must not be clickable.
    EXPECT_FALSE(menu.actions()[0]->isEnabled());
    QMenu* device = menu.actions()[7]->menu();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(labels(*device), (std::vector<std::string>{"Jan 5, 2024 연결", "연결 해제"}));
}

TEST_F(MenuBarViewTest, EveryEntryGoesToThePresenter) {
    QMenu& menu = *view->menu();
    entry(menu, QStringLiteral("아이폰 연결하기…"))->trigger();
    entry(menu, QStringLiteral("버튼 편집…"))->trigger();
    entry(menu, QStringLiteral("Kovrel 종료"))->trigger();
    // The pairing and editor actions are each preceded by a bringToFront from the presenter.
    // Quitting has none.
    EXPECT_EQ(lifecycle.calls, (std::vector<std::string>{"bringToFront", "open pairing", "bringToFront",
                                                         "open editor", "quit"}));

    entry(menu, QStringLiteral("⚠︎ 창 전환에 손쉬운 사용 권한이 필요해요…"))->trigger();
    // The warning entry asks the system for accessibility permission exactly once per trigger.
    EXPECT_EQ(systemAccessibility.promptCount, 1u);

    // Row 8 is the second phone; its unpair entry must remove that phone's id and no other.
    menu.actions()[8]->menu()->actions()[1]->trigger();
    EXPECT_EQ(pairing.removed, std::vector<Uuid>{pairing.storedDevices[1].id});

    entry(menu, QStringLiteral("로그인 시 자동 실행"))->trigger();
    EXPECT_EQ(loginItems.registerCalls, 1u);
    // The checked state is read after the redraw and from a freshly looked-up entry, because the
    // entry may have been replaced.
    settle();
    EXPECT_TRUE(entry(*view->menu(), QStringLiteral("로그인 시 자동 실행"))->isChecked());

    QMenu* languages = entry(*view->menu(), QStringLiteral("언어"))->menu();
    ASSERT_NE(languages, nullptr);
    // The first language entry starts out checked; index 2 is the one the trailing comment names.
    EXPECT_TRUE(languages->actions()[0]->isChecked());
    languages->actions()[2]->trigger();  // 한국어
    settle();
    EXPECT_EQ(language.selected(), "ko");
    // A relaunch entry appears only once a different language has been chosen. Triggering it asks
    // the relaunch fake to quit.
    QAction* relaunch = entry(*view->menu(), QStringLiteral("다시 실행해서 언어 적용"));
    ASSERT_NE(relaunch, nullptr);
    EXPECT_TRUE(entry(*view->menu(), QStringLiteral("언어"))->menu()->actions()[2]->isChecked());
    relaunch->trigger();
    EXPECT_EQ(relaunching.quitCalls, 1u);
}

TEST_F(MenuBarViewTest, OpeningTheMenuRereadsTheLoginItem) {
    // Opening the menu must re-query the login item; requiresApproval swaps the switch for an
    // entry that opens the system settings.
    loginItems.current = LoginItems::State::requiresApproval;
    QMenu& menu = *view->menu();
    emit menu.aboutToShow();
    QAction* approval =
        entry(*view->menu(),
              QStringLiteral("⚠︎ 시스템 설정에서 자동 실행을 허용해 주세요…"));
    ASSERT_NE(approval, nullptr);
    approval->trigger();
    EXPECT_EQ(loginItems.settingsOpenCount, 1u);
}

TEST_F(MenuBarViewTest, FallbackWindowShowsTheSameEntriesAndRendersWithoutATray) {
    QWidget* window = view->window();
    window->adjustSize();

    std::vector<std::string> texts;
    for (const QLabel* label : window->findChildren<QLabel*>()) {
        // Every label must be plain text, so a phone's name is never read as markup.
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        texts.push_back(label->text().toStdString());
    }
    // In a label the ampersand stays single (no mnemonic doubling), while the tab becomes a space
    // and the trailing newline is dropped, as in the menu.
    EXPECT_NE(std::find(texts.begin(), texts.end(), "<b>Mina</b> & Co Phone"), texts.end());

    QAbstractButton* pairingButton = window->findChild<QAbstractButton*>(QStringLiteral("pairing"));
    ASSERT_NE(pairingButton, nullptr);
    pairingButton->click();
    // The pairing button goes through the same presenter path as the menu entry, with bringToFront
    // first.
    EXPECT_EQ(lifecycle.calls, (std::vector<std::string>{"bringToFront", "open pairing"}));

    // The window's only checkbox is the login-item switch.
    window->findChild<QCheckBox*>()->click();
    EXPECT_EQ(loginItems.registerCalls, 1u);
    settle();
    EXPECT_TRUE(view->window()->findChild<QCheckBox*>()->isChecked());

    // Showing the window re-reads the login item, as opening the menu does.
    loginItems.current = LoginItems::State::notRegistered;
    // Showing the window must re-read the login item, so the switch drops to off without any
    // click.
    view->window()->show();
    settle();
    EXPECT_FALSE(view->window()->findChild<QCheckBox*>()->isChecked());
    // Entries rebuilt in a shown window are shown at once, and the window fits them.
    EXPECT_TRUE(view->window()->findChild<QCheckBox*>()->isVisible());
    // Eight checkbox heights is a floor that a window still sized for its earlier, smaller
    // contents would fail.
    EXPECT_GE(view->window()->height(), view->window()->findChild<QCheckBox*>()->height() * 8);

    // One phone is dropped and the service's change event is sent, so the window rebuilds its list
    // before being rendered off screen.
    pairing.storedDevices.pop_back();
    pairing.observers.notify(PairingEvent::devicesChanged());
    settle();
    view->window()->adjustSize();
    const QPixmap shot = view->window()->grab();
    EXPECT_FALSE(shot.isNull());
    // When the variable names a file, the rendered window is saved there for a person to inspect;
    // the test passes either way.
    if (const QByteArray out = qgetenv("KOVREL_MENU_WINDOW_PNG"); !out.isEmpty())
        shot.save(QString::fromUtf8(out));
}

TEST_F(MenuBarViewTest, OpenMenuStaysOpenWithTheSameEntriesWhilePhonesComeAndGo) {
    QMenu& menu = *view->menu();
    // The menu is popped up first so every later rebuild happens while it is open, which is the
    // case under test.
    menu.popup(QPoint(20, 20));
    ASSERT_TRUE(menu.isVisible());
    QAction* pairingEntry = entry(menu, QStringLiteral("아이폰 연결하기…"));
    const auto childMenus = menu.findChildren<QMenu*>().size();
    const auto twoPhones = pairing.storedDevices;

    // Twelve rounds is the least common multiple of 3 and 4, so every pairing of device count (0
    // to 2) and list length (0 to 3) occurs once.
    for (int round = 0; round < 12; ++round) {
        server.publish({ServerStatus::Phase::listening(), round % 3});
        pairing.storedDevices.assign(static_cast<std::size_t>(round % 4), twoPhones[0]);
        pairing.observers.notify(PairingEvent::devicesChanged());
        settle();
        ASSERT_TRUE(menu.isVisible()) << "round " << round;
        // The same pairing action pointer across rounds shows that the entries are updated in
        // place and the open menu is not replaced.
        ASSERT_EQ(entry(menu, QStringLiteral("아이폰 연결하기…")), pairingEntry) << "round " << round;
    }
    pairing.storedDevices = twoPhones;
    pairing.observers.notify(PairingEvent::devicesChanged());
    server.publish({ServerStatus::Phase::listening(), 0});
    settle();
    // Deferred deletes are flushed so submenus handed to deleteLater are really gone before the
    // children are counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // What a rebuild would replace is freed: no device menus pile up.
    EXPECT_EQ(menu.findChildren<QMenu*>().size(), childMenus);
    EXPECT_EQ(labels(menu)[0], "아이폰 연결 대기 중");
    EXPECT_EQ(labels(menu)[7], "<b>Mina</b> && Co Phone");
    // The entries of a device that came back act on that device, once they have shown it for longer than a
    // double-click.
    clock.advance(std::chrono::milliseconds(QGuiApplication::styleHints()->mouseDoubleClickInterval()));
    menu.actions()[8]->menu()->actions()[1]->trigger();
    EXPECT_EQ(pairing.removed, std::vector<Uuid>{twoPhones[1].id});
}

// A double-click on a phone's unpair entry: once that phone is gone, the next phone's entry stands where the
// first one stood and would take the second click.
TEST_F(MenuBarViewTest, AnUnpairEntryTakesNoClickWithinADoubleClickOfComingToShowAnotherPhone) {
    const std::chrono::milliseconds doubleClick{QGuiApplication::styleHints()->mouseDoubleClickInterval()};
    auto phones = pairing.storedDevices;
    phones.push_back(PairedDevice{Uuid::random(), "Third", std::nullopt, std::nullopt, january5});
    for (const Surface& surface : surfaces()) {
        SCOPED_TRACE(surface.name);
        pairing.removed.clear();
        pairing.storedDevices = phones;
        pairing.observers.notify(PairingEvent::devicesChanged());
        settle();
        // Lets the initial rows age past the guard, so the first click counts.
        clock.advance(doubleClick);

        surface.unpair(0);
        // The service removes the phone and reports it, as it does.
        pairing.storedDevices.erase(pairing.storedDevices.begin());
        pairing.observers.notify(PairingEvent::devicesChanged());
        settle();
        // With a double-click interval of, say, 400 ms, this second click comes 150 ms after row 0
        // began to show the next phone and must be ignored. This relies on the interval being
        // longer than 150 ms.
        clock.advance(150ms);
        surface.unpair(0);
        EXPECT_EQ(pairing.removed, std::vector<Uuid>{phones[0].id});

        // Now a full interval has passed since row 0 changed phones (150 ms + 250 ms in the
        // example), so the same click removes the second phone.
        clock.advance(doubleClick - 150ms);
        surface.unpair(0);
        EXPECT_EQ(pairing.removed, (std::vector<Uuid>{phones[0].id, phones[1].id}));
    }
}

// The click flips the switch at once; when the desktop refuses the change, the state the presenter writes
// is the one already drawn.
TEST_F(MenuBarViewTest, ARefusedLoginItemChangeLeavesTheSwitchAsTheDesktopReportsIt) {
    // Every register call now fails, so each flip must end with the switch showing off.
    loginItems.failure = "not allowed";
    for (const Surface& surface : surfaces()) {
        SCOPED_TRACE(surface.name);
        surface.flipLoginItem();
        settle();
        EXPECT_FALSE(surface.loginItemOn());
    }
    // One register attempt per surface, so neither flip is dropped or repeated.
    EXPECT_EQ(loginItems.registerCalls, 2u);
}

// The agent is not told the panel's colour: the icon must read on dark, light and middling panels alike.
TEST(MenuBarIconTest, ReadsOnDarkLightAndMiddlingPanels) {
    const QIcon icon = MenuBarView::gridIcon();
    const QColor panels[] = {QColor(0x20, 0x20, 0x20), QColor(0xf0, 0xf0, 0xf0), QColor(Qt::black),
                             QColor(Qt::white),        QColor(0x80, 0x80, 0x80), QColor(0x3c, 0x5a, 0x8c)};
    for (const int side : {16, 22, 24, 32}) {
        // The icon is first drawn alone on a transparent canvas, so its own alpha tells which
        // pixels it covers, independently of the panel.
        QImage alone(side, side, QImage::Format_ARGB32);
        alone.fill(Qt::transparent);
        QPainter(&alone).drawPixmap(0, 0, icon.pixmap(side));
        for (const QColor& panel : panels) {
            QImage shown(side, side, QImage::Format_RGB32);
            shown.fill(panel);
            QPainter(&shown).drawImage(0, 0, alone);
            int covered = 0;
            int standingOut = 0;
            for (int y = 0; y < side; ++y) {
                for (int x = 0; x < side; ++x) {
                    // Pixels less than half opaque are not part of the shape and are not judged.
                    if (alone.pixelColor(x, y).alpha() < 128) continue;
                    ++covered;
                    // What the guidelines ask of the parts of a graphic needed to make it out.
                    if (contrast(shown.pixelColor(x, y), panel) >= 3.0) ++standingOut;
                }
            }
            // The icon must fill at least a quarter of its square, for example 64 of 256 pixels at
            // 16 px.
            EXPECT_GE(covered, side * side / 4) << side;
            // At least a third of the covered pixels must reach a contrast of 3; with 64 covered,
            // 22 are needed, since 22×3 = 66 ≥ 64 while 21×3 = 63 falls short.
            EXPECT_GE(standingOut * 3, covered) << panel.name().toStdString() << " at " << side
                                                << " px: " << standingOut << " of " << covered;
        }
    }
}

TEST_F(MenuBarViewTest, StatusLineIsDrawnWholeInItsTonesColourInTheMenuAndTheWindow) {
    // With no device connected, the status line is expected in the palette's normal text colour
    // rather than a tone.
    const QColor primary = QApplication::palette().color(QPalette::Active, QPalette::WindowText);
    struct Case {
        ServerStatus status;
        QColor colour;
    };
    const Case cases[] = {{{ServerStatus::Phase::listening(), 1}, QColor(0x2e, 0x9d, 0x48)},
                          {{ServerStatus::Phase::failed("no port"), 0}, QColor(0xd3, 0x2f, 0x2f)},
                          {{ServerStatus::Phase::listening(), 0}, primary}};
    QWidget* window = view->window();
    // The window is shown so its status label is laid out before being grabbed.
    window->show();
    for (const Case& c : cases) {
        server.publish(c.status);
        settle();
        // The menu's status line is an inactive entry; its text must not take the greyed colour.
        QMenu& menu = *view->menu();
        QAction* line = menu.actions()[0];
        EXPECT_FALSE(line->isEnabled());
        // Sizing the menu first gives the status line a real geometry to grab.
        menu.adjustSize();
        const QImage shot = menu.grab(menu.actionGeometry(line)).toImage();
        EXPECT_TRUE(drawsColour(shot, c.colour)) << line->text().toStdString() << " in the menu";
        // The window's status line is the label named "status"; it must carry the same colour as
        // the menu's.
        QWidget* windowLine = window->findChild<QLabel*>(QStringLiteral("status"));
        EXPECT_TRUE(drawsColour(windowLine->grab().toImage(), c.colour))
            << line->text().toStdString() << " in the window";
    }
}

TEST_F(MenuBarViewTest, WindowKeepsItsControlsWhenActivatedAndAfterChanges) {
    QWidget* window = view->window();
    window->show();
    settle();
    QAbstractButton* pairingButton = window->findChild<QAbstractButton*>(QStringLiteral("pairing"));
    ASSERT_NE(pairingButton, nullptr);
    // The total number of child widgets is the baseline that later rebuilds must return to.
    const auto controls = window->findChildren<QWidget*>().size();

    // Activation re-reads the login item; an unchanged state redraws nothing.
    QEvent activate(QEvent::WindowActivate);
    // A synthetic activation must not rebuild the window when the login state is unchanged, so the
    // original pairing button survives.
    QApplication::sendEvent(window, &activate);
    settle();
    EXPECT_EQ(window->findChild<QAbstractButton*>(QStringLiteral("pairing")), pairingButton);

    const auto twoPhones = pairing.storedDevices;
    // The lists go empty, then three phones including a duplicate, then back to the original two,
    // so rows are removed, added beyond the start and trimmed again.
    const std::vector<PairedDevice> lists[] = {{}, {twoPhones[0], twoPhones[1], twoPhones[0]}, twoPhones};
    for (const auto& devices : lists) {
        pairing.storedDevices = devices;
        pairing.observers.notify(PairingEvent::devicesChanged());
        server.publish({ServerStatus::Phase::listening(), static_cast<std::int64_t>(devices.size())});
        settle();
    }
    // Flushes widgets handed to deleteLater so the count below sees only what the window still
    // holds.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window->findChild<QAbstractButton*>(QStringLiteral("pairing")), pairingButton);
    EXPECT_EQ(window->findChildren<QWidget*>().size(), controls);
    pairingButton->click();
    EXPECT_EQ(lifecycle.calls, (std::vector<std::string>{"bringToFront", "open pairing"}));
}

TEST_F(MenuBarViewTest, MenuMovesIntoATrayHostThatComesAndBackToTheWindowWhenItGoes) {
    bool trayHost = false;
    // The probe reads `trayHost` by reference, so flipping the local variable changes what the
    // next scheduled check sees.
    view->show(scheduler, [&] { return trayHost; });
    QWidget* window = view->window();
    EXPECT_FALSE(view->inTray());
    EXPECT_TRUE(window->isVisible());

    trayHost = true;
    // One check interval on the fake scheduler runs exactly one tray probe.
    scheduler.advance(MenuBarView::trayCheckInterval);
    EXPECT_TRUE(view->inTray());
    ASSERT_NE(view->trayIcon(), nullptr);
    EXPECT_TRUE(view->trayIcon()->isVisible());
    EXPECT_FALSE(window->isVisible());
    // A second start opens the tray's menu.
    view->bringForward();
    EXPECT_TRUE(view->menu()->isVisible());
    view->menu()->hide();

    // Minimised before the tray came: back in view when it goes.
    window->setWindowState(Qt::WindowMinimized);
    trayHost = false;
    scheduler.advance(MenuBarView::trayCheckInterval);
    EXPECT_FALSE(view->inTray());
    EXPECT_FALSE(view->trayIcon()->isVisible());
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isMinimized());
}

// The desktop's close (its button, Alt+F4) minimises the window: tested on the real agent, as only a
// window manager sends it.
TEST_F(MenuBarViewTest, ASecondStartBringsTheMinimisedWindowBackAndQuittingClosesIt) {
    // No tray host, so show falls back to the window.
    view->show(scheduler, [] { return false; });
    QWidget* window = view->window();
    ASSERT_TRUE(window->isVisible());
    window->showMinimized();
    ASSERT_TRUE(window->isMinimized());

    view->bringForward();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isMinimized());

    // The application quitting closes every window; a refusal would cancel the quit.
    EXPECT_TRUE(window->close());
}

}  // namespace
}  // namespace kovrel
