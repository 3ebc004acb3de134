#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "Agent/Control/AccessibilityService.h"
#include "Agent/UI/AppLanguageService.h"
#include "Agent/UI/LoginItemService.h"
#include "Agent/UI/MenuBarPresenter.h"
#include "Agent/UI/MenuBarView.h"
#include "Agent/UI/PairingWindowPresenter.h"
#include "Agent/UI/PairingWindowView.h"
#include "Agent/UI/UiTranslations.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimLoginItems.h"
#include "platform/sim/SimRelaunching.h"
#include "platform/sim/SimScheduler.h"
#include "platform/sim/SimUserDefaults.h"
#include "support/FakeMenuServices.h"
#include "support/PairingWindowRig.h"

// Every display of the menu and the pairing window in each language, drawn and kept for people to look at,
// and checked for what a reader would notice: a text left in Korean, a text wider than its place.

namespace kovrel {
namespace {

using namespace std::chrono_literals;

bool hasHangul(const QString& text) {
    for (const QChar c : text) {
        if ((c.unicode() >= 0xAC00 && c.unicode() <= 0xD7A3) ||
            (c.unicode() >= 0x1100 && c.unicode() <= 0x11FF))
            return true;
    }
    return false;
}

class LanguageGalleryTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        ASSERT_EQ(translations.apply(GetParam()), GetParam());
        QDir().mkpath(folder);
    }

    void shoot(QWidget& widget, const std::string& name) {
        const QString file =
            folder + QStringLiteral("/%1-%2.png")
                         .arg(QString::fromStdString(GetParam()), QString::fromStdString(name));
        EXPECT_TRUE(widget.grab().toImage().save(file));
        std::cout << "screenshot: " << file.toStdString() << std::endl;
    }

    // No text of a translated display is left in Korean (the language names of the picker are shown as
    // they are), and every label's text fits its width.
    void expectTranslatedAndUnclipped(const QWidget& widget, const std::string& display) {
        SCOPED_TRACE(display);
        for (const QLabel* label : widget.findChildren<QLabel*>()) {
            if (!label->isVisibleTo(&widget) || label->text().isEmpty()) continue;
            if (GetParam() != "ko" && label->text() != QStringLiteral("한국어")) {
                EXPECT_FALSE(hasHangul(label->text())) << label->text().toStdString();
            }
            const QFontMetrics metrics(label->font());
            for (const QString& line : label->text().split(QLatin1Char('\n'))) {
                EXPECT_LE(metrics.horizontalAdvance(line), label->contentsRect().width())
                    << line.toStdString();
            }
        }
        for (const QAbstractButton* button : widget.findChildren<QAbstractButton*>()) {
            if (!button->isVisibleTo(&widget)) continue;
            if (GetParam() != "ko") {
                EXPECT_FALSE(hasHangul(button->text())) << button->text().toStdString();
            }
            EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();
        }
    }

    const QString folder = QStringLiteral(KOVREL_ARTIFACT_DIR) + QStringLiteral("/screens");
    UiTranslations translations;
};

TEST_P(LanguageGalleryTest, PairingWindowInEveryDisplay) {
    PairingWindowRig window;
    PairingRig& rig = window.rig;
    SimScheduler& scheduler = window.scheduler;
    PairingWindowView& view = window.view;

    view.present();
    // The code on the screen is the service's code, grouped.
    const std::string code = rig.service.window()->code;
    const auto labels = view.findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [&](const QLabel* label) {
        return label->text().toStdString() == code.substr(0, 3) + " " + code.substr(3);
    }));
    expectTranslatedAndUnclipped(view, "waiting");
    shoot(view, "gallery-pairing-waiting");

    rig.failHandshakesUntilBlocked();
    expectTranslatedAndUnclipped(view, "blocked");
    shoot(view, "gallery-pairing-blocked");

    view.actionButton()->click();
    scheduler.advance(301s);
    expectTranslatedAndUnclipped(view, "expired");
    shoot(view, "gallery-pairing-expired");

    view.actionButton()->click();
    ASSERT_TRUE(rig.pairPhone("Jin's iPhone"));
    expectTranslatedAndUnclipped(view, "paired");
    shoot(view, "gallery-pairing-paired");
    view.close();
}

TEST_P(LanguageGalleryTest, MenuAndItsWindowWithEveryOptionalEntry) {
    FakeServerStatus server;
    server.current = {ServerStatus::Phase::listening(), 1};
    FakePairing pairing;
    pairing.storedDevices = {PairedDevice{Uuid::random(), "Jin's iPhone", std::nullopt, std::nullopt,
                                          std::chrono::sys_days{std::chrono::year{2024} / 1 / 5} + 12h}};
    RecordingLifecycle lifecycle;
    SimClock clock;
    SimScheduler scheduler{clock};
    SimAccessibility systemAccessibility{false};
    AccessibilityService accessibility{systemAccessibility, scheduler};
    SimUserDefaults defaults;
    defaults.setBool(LoginItemService::configuredKey, true);
    SimLoginItems loginItems;
    loginItems.current = LoginItems::State::requiresApproval;
    SimRelaunching relaunching;
    SimLogger logger;
    LoginItemService loginItem{defaults, loginItems, logger};
    AppLanguageService language{defaults, relaunching, logger};
    MenuBarPresenter presenter{server, pairing, lifecycle, accessibility, loginItem, language, "0.1.0"};
    // A choice other than the running language: the relaunch entry shows too.
    presenter.chooseLanguage(GetParam() == "ja" ? "en" : "ja");
    MenuBarView view{presenter, MenuBarView::Actions{[] {}, [] {}, [] {}}};
    QCoreApplication::processEvents();

    QWidget* window = view.window();
    window->show();
    QCoreApplication::processEvents();
    window->adjustSize();
    expectTranslatedAndUnclipped(*window, "menu window");
    shoot(*window, "gallery-menu-window");

    QMenu* menu = view.menu();
    menu->adjustSize();
    for (const QAction* action : menu->actions()) {
        if (GetParam() != "ko" && !action->isSeparator() && action->text() != QStringLiteral("한국어")) {
            EXPECT_FALSE(hasHangul(action->text())) << action->text().toStdString();
        }
    }
    shoot(*menu, "gallery-menu");
    window->close();
}

INSTANTIATE_TEST_SUITE_P(Languages, LanguageGalleryTest, ::testing::Values("ko", "en", "ja"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace kovrel
