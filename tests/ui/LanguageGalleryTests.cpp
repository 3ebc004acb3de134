/*
 * Drives each display of the pairing window and the menu in Korean, English and Japanese and saves
 * a screenshot of each under the artifact folder. For each display it checks that no visible
 * label, button or menu entry in a language other than Korean contains Hangul. It also checks that
 * each label line fits the label's width and that each button is at least as wide as its size
 * hint. SetUp applies the language before every test and stops the test if a different one was
 * taken. A third test compares texts Qt draws itself, in its file dialog and in a line edit's
 * context menu, with fixed expected strings; it skips when Qt's translations are missing for any
 * language but English.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Agent/UI/MenuBarPresenter.h"
#include "Agent/UI/MenuBarView.h"
#include "Agent/UI/PairingWindowPresenter.h"
#include "Agent/UI/PairingWindowView.h"
#include "Agent/UI/UiTranslations.h"
#include "platform/qt/QtApplicationFileChooser.h"
#include "platform/sim/SimScheduler.h"
#include "support/MenuRig.h"
#include "support/PairingWindowRig.h"
#include "support/ScopedEnv.h"

// Every display of the menu and the pairing window in each language, drawn and kept for people to look at,
// and checked for what a reader would notice: a text left in Korean, a text wider than its place.

namespace kovrel {
namespace {

using namespace std::chrono_literals;

// Hangul is found by two Unicode blocks: precomposed syllables U+AC00 to U+D7A3 and conjoining
// jamo U+1100 to U+11FF. Other Korean ranges, such as compatibility jamo, are not checked.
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
        // apply returns the language actually taken. It must be the one asked for, or the test
        // stops before drawing anything.
        ASSERT_EQ(translations.apply(GetParam()), GetParam());
        QDir().mkpath(folder);
    }

    // Files are named <language>-<name>.png, so one language's screenshots sort together. A failed
    // save is an expected failure and does not stop the test. The path is printed to the test
    // output.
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
            // Visibility is judged relative to the given widget, so hidden parts are skipped even
            // when the widget itself is not on screen.
            if (!label->isVisibleTo(&widget) || label->text().isEmpty()) continue;
            // In Korean every Hangul text is allowed. In the other languages the single exception
            // is the Korean language name.
            if (GetParam() != "ko" && label->text() != QStringLiteral("한국어")) {
                EXPECT_FALSE(hasHangul(label->text())) << label->text().toStdString();
            }
            const QFontMetrics metrics(label->font());
            // Each line is measured alone, since a label with line breaks is as wide as its widest
            // line. contentsRect leaves out margins and frame.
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
            // A button narrower than its size hint may cut its text.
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
    // The simulated scheduler moves 301 seconds ahead without any real time passing, and the
    // expired display is checked next.
    scheduler.advance(301s);
    expectTranslatedAndUnclipped(view, "expired");
    shoot(view, "gallery-pairing-expired");

    view.actionButton()->click();
    ASSERT_TRUE(rig.pairPhone("Jin's iPhone"));
    expectTranslatedAndUnclipped(view, "paired");
    shoot(view, "gallery-pairing-paired");

    view.actionButton()->click();
    // A name with line breaks, empty lines and 90 wide letters tests how the paired display keeps
    // a long name inside its labels.
    ASSERT_TRUE(rig.pairPhone("Jin's iPhone\nof many lines\n\n\n" + std::string(90, 'W')));
    expectTranslatedAndUnclipped(view, "paired, a long name");
    shoot(view, "gallery-pairing-paired-long-name");
    view.close();
}

TEST_P(LanguageGalleryTest, MenuAndItsWindowWithEveryOptionalEntry) {
    MenuRig services{false};
    // A listening server, login items that need approval and one stored device make the optional
    // entries of the menu window appear.
    services.server.current = {ServerStatus::Phase::listening(), 1};
    services.loginItems.current = LoginItems::State::requiresApproval;
    FakePairing pairing;
    pairing.storedDevices = {PairedDevice{Uuid::random(), "Jin's iPhone", std::nullopt, std::nullopt,
                                          std::chrono::sys_days{std::chrono::year{2024} / 1 / 5} + 12h}};
    const auto made = services.makePresenter(pairing, "0.1.0");
    MenuBarPresenter& presenter = *made;
    // A choice other than the running language: the relaunch entry shows too.
    presenter.chooseLanguage(GetParam() == "ja" ? "en" : "ja");
    MenuBarView view{presenter, services.clock, MenuBarView::Actions{[] {}, [] {}, [] {}}};
    // Pending events are delivered so that the view takes in the presenter's state before it is
    // shown.
    QCoreApplication::processEvents();

    QWidget* window = view.window();
    window->show();
    QCoreApplication::processEvents();
    // The window takes its final size after being shown and before the width checks run.
    window->adjustSize();
    expectTranslatedAndUnclipped(*window, "menu window");
    shoot(*window, "gallery-menu-window");

    QMenu* menu = view.menu();
    menu->adjustSize();
    // Menu entries are QActions rather than labels or buttons, so they are checked here on their
    // own. Separators are skipped.
    for (const QAction* action : menu->actions()) {
        if (GetParam() != "ko" && !action->isSeparator() && action->text() != QStringLiteral("한국어")) {
            EXPECT_FALSE(hasHangul(action->text())) << action->text().toStdString();
        }
    }
    shoot(*menu, "gallery-menu");
    window->close();
}

// Qt draws some texts of its own: the application picker's file panel and a text field's context menu.
TEST_P(LanguageGalleryTest, QtsOwnTextsInTheApplicationPickerAndATextFieldsMenu) {
    // English needs no translation files, so it runs even without them.
    if (GetParam() != "en" && !translations.hasQtTexts())
        GTEST_SKIP() << "Qt's own translations (qt6-translations-l10n) are not installed";
    struct Texts {
        QString open, cancel, lookIn, fileName, undo, selectAll;
    };
    const std::map<std::string, Texts> expected{
        {"en", {"&Open", "Cancel", "Look in:", "File &name:", "&Undo", "Select All"}},
        {"ko", {"열기(&O)", "취소", "다음에서 찾기:", "파일 이름(&N):", "실행 취소(&U)", "모두 선택"}},
        {"ja", {"開く(&O)", "キャンセル", "アドレス:", "ファイル名(&N):", "元に戻す(&U)", "すべてを選択"}},
    };
    const Texts& texts = expected.at(GetParam());

    QTemporaryDir home;
    // The panel keeps its places in the user's Qt settings.
    const ScopedEnv config("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toStdString());
    const QString applications = home.filePath(QStringLiteral("applications"));
    QDir().mkpath(applications);
    // The single desktop entry gives the picker a file to list in the folder it opens on.
    QFile entry(applications + QStringLiteral("/editor.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Editor\n");
    entry.close();

    bool shown = false;
    // The dialog runs modally, so the check is queued on a zero timer to run inside its event
    // loop. If the active modal widget is not a file dialog, shown stays false and the test fails
    // below.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) return;
        shown = true;
        QStringList buttons;
        for (const QPushButton* button : dialog->findChildren<QPushButton*>()) {
            if (button->isVisibleTo(dialog)) buttons << button->text();
        }
        EXPECT_TRUE(buttons.contains(texts.open)) << buttons.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(buttons.contains(texts.cancel)) << buttons.join(QLatin1Char('|')).toStdString();
        const auto* lookIn = dialog->findChild<QLabel*>(QStringLiteral("lookInLabel"));
        const auto* fileName = dialog->findChild<QLabel*>(QStringLiteral("fileNameLabel"));
        EXPECT_EQ(lookIn != nullptr ? lookIn->text() : QString(), texts.lookIn);
        EXPECT_EQ(fileName != nullptr ? fileName->text() : QString(), texts.fileName);
        shoot(*dialog, "gallery-application-picker");
        // Rejecting the dialog closes it, so the chooser call below can return.
        dialog->reject();
    });
    QtApplicationFileChooser().chooseApplicationFile({applications.toStdString()});
    EXPECT_TRUE(shown);

    QLineEdit field(QStringLiteral("Jin's iPhone"));
    // The caller owns the menu that createStandardContextMenu returns, and unique_ptr deletes it.
    const std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
    QStringList entries;
    // An entry's text is its label, a tab and its shortcut.
    for (const QAction* action : menu->actions()) entries << action->text().section(QLatin1Char('\t'), 0, 0);
    EXPECT_TRUE(entries.contains(texts.undo)) << entries.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(entries.contains(texts.selectAll)) << entries.join(QLatin1Char('|')).toStdString();
    menu->adjustSize();
    shoot(*menu, "gallery-text-field-menu");
}

// The name generator appends the language code to each test's name, as in
// Languages/LanguageGalleryTest.PairingWindowInEveryDisplay/ja.
INSTANTIATE_TEST_SUITE_P(Languages, LanguageGalleryTest, ::testing::Values("ko", "en", "ja"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace kovrel
