// The editor window as a person uses it: the real window on an X server with a window manager, driven
// with the mouse and the keyboard through QTest, on the whole agent in this process. After each step the
// profile store holds the change and the paired phone has received it.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "Agent/UI/EditorCellView.h"
#include "Agent/UI/EditorItemButton.h"
#include "Agent/UI/EditorPresenter.h"
#include "Agent/UI/InfoButton.h"
#include "Agent/UI/SelectedButtonPanel.h"
#include "Agent/UI/UiText.h"
#include "platform/linux/X11Connection.h"
#include "platform/linux/X11KeyboardLayout.h"
#include "tests/editor/EditorRig.h"
#include "tests/editor/TsTranslator.h"
#include "tests/editor/XTestKeyboard.h"

namespace kovrel {
namespace {

using namespace std::chrono_literals;

// KEY_K + 8 on the evdev keymap.
constexpr std::uint32_t evdevK = 45;

const Uuid profileId = *Uuid::parse("0B6E7A40-1C4B-4F3A-9E0B-5A2D9C1E7F10");

KeyCombo combo(std::uint16_t keyCode, std::set<KeyModifier> modifiers, std::string label) {
    return KeyCombo{keyCode, std::move(modifiers), std::move(label)};
}

DeckButton button(std::int64_t row, std::int64_t col, std::string label, std::optional<ButtonIcon> icon,
                  Action action) {
    return DeckButton(Uuid::random(), row, col, std::move(label), std::move(icon), std::move(action));
}

// A page with one button of every kind the panel knows.
Page fullPage() {
    return Page{
        Uuid::random(),
        "1",
        std::nullopt,
        {
            button(0, 0, "Firefox", ButtonIcon::app("org.mozilla.firefox"),
                   Action::focusApp("org.mozilla.firefox", FrontmostBehavior::hide)),
            button(0, 1, "notes.txt", ButtonIcon::app("org.gnome.TextEditor"),
                   Action::focusWindow("org.gnome.TextEditor", "notes.txt")),
            button(0, 2, "⌘⇧K", ButtonIcon::symbol("keyboard"),
                   Action::keyCombo(combo(40, {KeyModifier::command, KeyModifier::shift}, "K"))),
            button(0, 3, "Push to talk", ButtonIcon::symbol("keyboard"),
                   Action::keyHold(combo(49, {}, "Space"))),
            button(1, 0, "Copy Paste", ButtonIcon::symbol("keyboard"),
                   Action::keySequence(
                       {combo(8, {KeyModifier::control}, "C"), combo(9, {KeyModifier::control}, "V")}, 50)),
            button(1, 1, uiText("음량"), ButtonIcon::symbol("speaker.wave.2.fill"),
                   Action::systemControl(SystemControl::volume)),
            button(1, 2, uiText("밝기"), ButtonIcon::symbol("sun.max.fill"),
                   Action::systemControl(SystemControl::brightness)),
            button(1, 3, uiText("모든 창 내리기"), ButtonIcon::symbol("dock.arrow.down.rectangle"),
                   Action::minimizeAllWindows()),
        }};
}

Page emptyPage(std::string name = "1") {
    return Page{Uuid::random(), std::move(name), std::nullopt, {}};
}

class EditorWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!EditorRig::noDisplayReason().empty()) {
            GTEST_SKIP() << "no X server for the window: " << EditorRig::noDisplayReason();
        }
    }

    // Starts the agent with this deck (none: the seed) and opens the editor on it.
    // `keyboardLayout`, when given, names the recorded keys in place of the simulated layout.
    void open(std::optional<Profile> profile = std::nullopt, bool trusted = true,
              KeyboardLayoutReading* keyboardLayout = nullptr) {
        rig = std::make_unique<EditorRig>(EditorRig::defaultApps(), trusted);
        rig->keyboardLayoutInstead = keyboardLayout;
        if (profile) writeProfile(*profile);
        const std::string failure = rig->start();
        ASSERT_EQ(failure, "");
        view = &rig->openEditor();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
        QTest::qWait(20);
    }

    // The deck as the agent finds it at start.
    void writeProfile(const Profile& profile) {
        const std::filesystem::path path = rig->dataDirectory / "profiles.json";
        std::ofstream(path) << profile.toJson().dump();
    }

    EditorPresenter& presenter() { return rig->editorPresenter(); }
    Profile stored() { return rig->container->profileStore().profile(); }
    const Page& storedPage(const Profile& profile) {
        return profile.pages.at(static_cast<std::size_t>(presenter().pageIndex()));
    }
    std::optional<DeckButton> storedButtonAt(std::int64_t row, std::int64_t col) {
        const Profile profile = stored();
        for (const DeckButton& deckButton : storedPage(profile).buttons) {
            if (deckButton.row == row && deckButton.col == col) return deckButton;
        }
        return std::nullopt;
    }

    void click(QWidget* widget, std::optional<QPoint> at = std::nullopt) {
        ASSERT_NE(widget, nullptr);
        ASSERT_TRUE(widget->isVisible());
        QTest::mouseClick(widget, Qt::LeftButton, {}, at.value_or(widget->rect().center()));
    }

    // Presses on `source`, moves past the drag distance, over `target` and lets go there. The drag starts
    // within the first move and runs its own event loop: the rest of the hand's path is queued to run in it.
    void dragAndDrop(QWidget* source, QWidget* target, std::optional<QPoint> targetAt = std::nullopt) {
        QWindow* window = view->windowHandle();
        const QPoint start = source->mapTo(view, source->rect().center());
        const QPoint end = target->mapTo(view, targetAt.value_or(target->rect().center()));
        bool released = false;
        std::vector<std::optional<std::string>> targetsSeen;
        QTest::mousePress(window, Qt::LeftButton, {}, start);
        QTimer::singleShot(40, view, [=] { QTest::mouseMove(window, (start + end) / 2); });
        QTimer::singleShot(80, view, [=] { QTest::mouseMove(window, end); });
        QTimer::singleShot(120, view, [window, end, shown = view, &targetsSeen] {
            QTest::mouseMove(window, end + QPoint(1, 1));
            targetsSeen.push_back(shown->dropTargetId());
        });
        QTimer::singleShot(160, view, [=, &released] {
            QTest::mouseRelease(window, Qt::LeftButton, {}, end + QPoint(1, 1));
            released = true;
        });
        QTest::mouseMove(window, start + QPoint(QApplication::startDragDistance() + 6, 0));
        ASSERT_TRUE(TestPhone::waitUntil([&] { return released && !view->isDragging(); }));
        lastDragTargets = targetsSeen;
    }

    // A key press on the window as the X server delivers it, with the key's position (its X keycode).
    void pressKey(Qt::Key key, std::uint32_t xKeycode, Qt::KeyboardModifiers modifiers, const QString& text) {
        QKeyEvent down(QEvent::KeyPress, key, modifiers, xKeycode, 0, 0, text);
        QCoreApplication::sendEvent(view->windowHandle(), &down);
        QKeyEvent up(QEvent::KeyRelease, key, modifiers, xKeycode, 0, 0, text);
        QCoreApplication::sendEvent(view->windowHandle(), &up);
    }

    EditorCellView* cell(std::int64_t row, std::int64_t col) { return view->cellView(row, col); }
    SelectedButtonPanel* panel() { return view->inspector(); }

    EditorItemButton* tileFor(const std::string& bundleId) {
        const auto& apps = presenter().state().addableApps;
        for (std::size_t index = 0; index < apps.size(); ++index) {
            if (apps[index].id == bundleId) return view->appTiles().at(index);
        }
        return nullptr;
    }

    std::unique_ptr<EditorRig> rig;
    EditorView* view = nullptr;
    std::vector<std::optional<std::string>> lastDragTargets;
};

TEST_F(EditorWindowTest, APersonBuildsADeckWithTheMouseAndTheKeyboard) {
    Profile start{profileId, {emptyPage()}};
    open(start);

    // Place an application by dragging its tile onto a cell.
    EditorItemButton* firefox = tileFor("org.mozilla.firefox");
    ASSERT_NE(firefox, nullptr);
    dragAndDrop(firefox, cell(1, 2));
    auto placed = storedButtonAt(1, 2);
    ASSERT_TRUE(placed.has_value());
    EXPECT_EQ(placed->action, Action::focusApp("org.mozilla.firefox", FrontmostBehavior::hide));
    EXPECT_EQ(placed->label, "Firefox");
    EXPECT_EQ(lastDragTargets, (std::vector<std::optional<std::string>>{"1-2"}));
    EXPECT_EQ(view->dropTargetId(), std::nullopt) << "the drop outline goes with the drop";
    EXPECT_TRUE(rig->phoneHasStoreProfile());
    EXPECT_EQ(tileFor("org.mozilla.firefox"), nullptr) << "an application on the page is no longer offered";

    // Move it to another cell.
    dragAndDrop(cell(1, 2), cell(0, 1));
    EXPECT_FALSE(storedButtonAt(1, 2).has_value());
    ASSERT_TRUE(storedButtonAt(0, 1).has_value());
    EXPECT_EQ(storedButtonAt(0, 1)->id, placed->id);
    EXPECT_TRUE(rig->phoneHasStoreProfile());

    // Relabel it: select, type, Return.
    click(cell(0, 1));
    QLineEdit* label = panel()->labelField();
    ASSERT_TRUE(label->isVisible());
    EXPECT_EQ(label->text(), QStringLiteral("Firefox"));
    click(label);
    label->selectAll();
    QTest::keyClicks(label, QStringLiteral("Web"));
    EXPECT_EQ(label->text(), QStringLiteral("Web"));
    EXPECT_EQ(storedButtonAt(0, 1)->label, "Firefox") << "typing saves nothing yet";
    QTest::keyClick(label, Qt::Key_Return);
    EXPECT_EQ(storedButtonAt(0, 1)->label, "Web");
    EXPECT_EQ(cell(0, 1)->cell().label, "Web");
    EXPECT_TRUE(rig->phoneHasStoreProfile());

    // Record a key combination: the record button, then the keys.
    click(view->recordButton());
    EXPECT_TRUE(view->recordingHintRow()->isVisible());
    EXPECT_FALSE(view->recordButton()->isVisible());
    pressKey(Qt::Key_K, evdevK, Qt::ControlModifier | Qt::ShiftModifier, QStringLiteral("K"));
    EXPECT_FALSE(presenter().state().isRecording);
    EXPECT_TRUE(view->recordButton()->isVisible());
    // The selected cell holds the application button: the keys go to the first empty cell.
    auto recorded = storedButtonAt(0, 0);
    ASSERT_TRUE(recorded.has_value());
    ASSERT_EQ(recorded->action.tag(), Action::Case::keyCombo);
    ASSERT_NE(recorded->action.get<Action::Press>(), nullptr);
    const KeyCombo& keys = recorded->action.get<Action::Press>()->combo;
    EXPECT_EQ(keys.keyCode, 40);  // the K key
    EXPECT_EQ(keys.modifiers, (std::set<KeyModifier>{KeyModifier::control, KeyModifier::shift}));
    EXPECT_TRUE(rig->phoneHasStoreProfile());

    // Delete it.
    click(cell(0, 0));
    click(panel()->deleteButton());
    EXPECT_FALSE(storedButtonAt(0, 0).has_value());
    EXPECT_TRUE(storedButtonAt(0, 1).has_value());
    EXPECT_TRUE(rig->phoneHasStoreProfile());

    // Add a page, then delete it again.
    EXPECT_FALSE(view->deletePageButton()->isEnabled());
    click(view->addPageButton());
    EXPECT_EQ(stored().pages.size(), 2u);
    EXPECT_EQ(view->pageTabs()->count(), 2);
    EXPECT_EQ(view->pageTabs()->currentIndex(), 1);
    EXPECT_TRUE(view->deletePageButton()->isEnabled());
    EXPECT_TRUE(rig->phoneHasStoreProfile());
    click(view->deletePageButton());
    EXPECT_EQ(stored().pages.size(), 1u);
    EXPECT_EQ(view->pageTabs()->count(), 1);
    EXPECT_EQ(cell(0, 1)->cell().label, "Web");
    EXPECT_TRUE(rig->phoneHasStoreProfile());
}

TEST_F(EditorWindowTest, DraggingAButtonOutOfTheGridDeletesItAndAWindowRowPlacesAWindowButton) {
    Profile start{profileId, {fullPage()}};
    start.pages[0].buttons.pop_back();  // (1,3) free
    open(start);

    // Onto the window's margin: out of the grid.
    dragAndDrop(cell(0, 2), view, QPoint(6, view->height() / 2));
    EXPECT_FALSE(storedButtonAt(0, 2).has_value());
    EXPECT_TRUE(rig->phoneHasStoreProfile());

    // A window row onto the freed cell.
    ASSERT_FALSE(view->windowRows().empty());
    const EditorWindow listed = presenter().state().windows.front();
    dragAndDrop(view->windowRows().front(), cell(0, 2));
    const auto windowButton = storedButtonAt(0, 2);
    ASSERT_TRUE(windowButton.has_value());
    EXPECT_EQ(windowButton->action, Action::focusWindow(listed.bundleId, listed.title));
    EXPECT_TRUE(rig->phoneHasStoreProfile());

    // A drag onto a filled cell from a tile is refused with the presenter's text, shown in red.
    dragAndDrop(view->appTiles().front(), cell(1, 0));
    EXPECT_TRUE(view->errorLabel()->isVisible());
    EXPECT_EQ(view->errorLabel()->text().toStdString(), uiText("빈 칸에 놓아 주세요"));
}

TEST_F(EditorWindowTest, DropsFromOutsideTheWindowChangeNothing) {
    Profile start{profileId, {fullPage()}};
    open(start);
    const Profile before = stored();
    EditorCellView* target = cell(0, 0);
    for (const bool withMarker : {false, true}) {
        SCOPED_TRACE(withMarker ? "with the editor's marker" : "plain text");
        QMimeData data;
        // A text that would delete a button, as another application could drag it in.
        data.setText(QStringLiteral("kovrel.cell:0,0"));
        if (withMarker) {
            data.setData(QString::fromLatin1(EditorPresenter::dragMarkerMimeType),
                         QByteArray::fromStdString(presenter().dragMarker()));
        }
        QDragEnterEvent enter(QPoint(10, 10), Qt::MoveAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(target, &enter);
        EXPECT_FALSE(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::MoveAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(target, &drop);
        EXPECT_FALSE(drop.isAccepted());
        QDropEvent outside(QPointF(5, 5), Qt::MoveAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(view, &outside);
        EXPECT_FALSE(outside.isAccepted());
    }
    EXPECT_EQ(stored(), before);
}

TEST_F(EditorWindowTest, ControlsLeaveATextBeingTypedAloneAndTheCaretStays) {
    Profile start{profileId, {fullPage()}};
    open(start);
    click(cell(0, 0));
    QLineEdit* label = panel()->labelField();
    click(label);
    ASSERT_TRUE(label->hasFocus());

    // Typing in the middle: the field is redrawn from the state at each key and the caret stays put.
    label->setCursorPosition(3);
    QTest::keyClicks(label, QStringLiteral("xy"));
    EXPECT_EQ(label->text(), QStringLiteral("Firxyefox"));
    EXPECT_EQ(label->cursorPosition(), 5);
    EXPECT_EQ(panel()->isLabelFocused(), true);

    // The picker and the arrows take no focus: the draft stays a draft.
    QComboBox* picker = panel()->behaviorPicker();
    ASSERT_TRUE(picker->isVisible());
    EXPECT_FALSE(picker->focusPolicy() & Qt::ClickFocus);
    for (QPushButton* control : {panel()->deleteButton(), view->addPageButton(), view->recordButton(),
                                 view->reloadButton(), panel()->moveButton(0)}) {
        EXPECT_FALSE(control->focusPolicy() & Qt::ClickFocus) << control->text().toStdString();
    }
    EXPECT_EQ(storedButtonAt(0, 0)->label, "Firefox");

    // Delete discards the typed label: it is never saved.
    click(panel()->deleteButton());
    EXPECT_FALSE(storedButtonAt(0, 0).has_value());
    ASSERT_TRUE(rig->phoneHasStoreProfile());
    for (const Page& page : stored().pages) {
        for (const DeckButton& deckButton : page.buttons) EXPECT_NE(deckButton.label, "Firxyefox");
    }
}

// A German keyboard, typed on through the X server: the key right of ß is a dead key (´), which an input
// method holds back to put its accent on the next letter.
TEST_F(EditorWindowTest, ADeadKeyRecordsLikeAnyOtherKeyAndShowsItsAccent) {
    const QString setxkbmap = QStandardPaths::findExecutable(QStringLiteral("setxkbmap"));
    if (setxkbmap.isEmpty()) GTEST_SKIP() << "setxkbmap is not installed";
    const QString display = qEnvironmentVariable("DISPLAY");
    ASSERT_EQ(QProcess::execute(setxkbmap, {"-display", display, "de"}), 0);
    struct BackToUs {
        QString setxkbmap, display;
        ~BackToUs() { QProcess::execute(setxkbmap, {"-display", display, "us"}); }
    } backToUs{setxkbmap, display};
    const auto x11 = X11Connection::openIfUsable(display.toStdString());
    ASSERT_TRUE(x11);
    X11KeyboardLayout layout(x11);
    XTestKeyboard keyboard(display.toStdString());
    ASSERT_TRUE(keyboard.ok());

    Profile start{profileId, {fullPage()}};
    open(start, true, &layout);
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view));
    // Control and the acute key (evdev keycodes), pressed and let go as a hand does.
    const auto typeControlAcute = [&] {
        keyboard.type({{37, true}, {21, true}, {21, false}, {37, false}});
        return TestPhone::waitUntil([&] { return !presenter().state().isRecording; }, 3s);
    };
    const KeyCombo controlAcute = combo(24, {KeyModifier::control}, "\u00B4");
    const auto recordedAt = [&](std::int64_t row, std::int64_t col) -> std::optional<KeyCombo> {
        const auto stored = storedButtonAt(row, col);
        if (!stored || stored->action.get<Action::Press>() == nullptr) return std::nullopt;
        return stored->action.get<Action::Press>()->combo;
    };

    // Right after renaming a button its name field has the focus.
    click(cell(0, 2));
    QLineEdit* label = panel()->labelField();
    click(label);
    ASSERT_TRUE(label->hasFocus());
    click(panel()->recordReplaceButton());
    ASSERT_TRUE(presenter().state().isRecording);
    EXPECT_TRUE(typeControlAcute()) << "the recording hint stays up";
    EXPECT_EQ(recordedAt(0, 2), controlAcute);
    EXPECT_TRUE(view->recordButton()->isVisible());

    // The field takes accents again once the recording is over: ´ then e types é.
    QTest::qWait(20);
    ASSERT_TRUE(label->hasFocus());
    label->clear();
    keyboard.type({{21, true}, {21, false}, {26, true}, {26, false}});
    EXPECT_TRUE(TestPhone::waitUntil([&] { return label->text() == QStringLiteral("\u00E9"); }, 3s))
        << label->text().toStdString();

    // With the focus elsewhere.
    label->clearFocus();
    click(cell(0, 3));
    click(panel()->recordReplaceButton());
    ASSERT_TRUE(presenter().state().isRecording);
    EXPECT_TRUE(typeControlAcute());
    const auto held = storedButtonAt(0, 3);
    ASSERT_TRUE(held && held->action.get<Action::Hold>() != nullptr);
    EXPECT_EQ(held->action.get<Action::Hold>()->combo, controlAcute);
}

TEST_F(EditorWindowTest, MovingTheFocusFromTheLabelToTheTitleCommitsTheLabel) {
    Profile start{profileId, {fullPage()}};
    open(start);
    click(cell(0, 1));  // a window button: label and title fields
    QLineEdit* label = panel()->labelField();
    QLineEdit* title = panel()->windowTitleField();
    ASSERT_TRUE(title->isVisible());
    click(label);
    label->selectAll();
    QTest::keyClicks(label, QStringLiteral("Notes"));
    click(title);
    EXPECT_EQ(storedButtonAt(0, 1)->label, "Notes");
    title->selectAll();
    QTest::keyClicks(title, QStringLiteral("notes"));
    QTest::keyClick(title, Qt::Key_Return);
    EXPECT_EQ(storedButtonAt(0, 1)->action, Action::focusWindow("org.gnome.TextEditor", "notes"));
    EXPECT_TRUE(rig->phoneHasStoreProfile());
}

TEST_F(EditorWindowTest, PanelShowsThePartsOfEachKindOfButtonAndItsControlsSave) {
    Profile start{profileId, {fullPage()}};
    open(start);
    struct Case {
        std::int64_t row, col;
        bool picker, keys, hold, title;
    };
    for (const Case& c : {Case{0, 0, true, false, false, false}, Case{0, 1, false, false, false, true},
                          Case{0, 2, false, true, true, false}, Case{0, 3, false, true, true, false},
                          Case{1, 0, false, true, false, false}, Case{1, 1, false, false, false, false},
                          Case{1, 3, false, false, false, false}}) {
        SCOPED_TRACE(testing::Message() << c.row << "," << c.col);
        click(cell(c.row, c.col));
        EXPECT_TRUE(cell(c.row, c.col)->cell().isSelected);
        EXPECT_EQ(panel()->behaviorPicker()->isVisible(), c.picker);
        EXPECT_EQ(panel()->keyTextLabel()->isVisible(), c.keys);
        EXPECT_EQ(panel()->holdSwitch()->isVisible(), c.hold);
        EXPECT_EQ(panel()->windowTitleField()->isVisible(), c.title);
        EXPECT_EQ(panel()->deleteButton()->isVisible(), true);
    }

    // The picker saves its choice; the switch turns a combination into a held key.
    click(cell(0, 0));
    QComboBox* picker = panel()->behaviorPicker();
    picker->showPopup();
    QTest::qWait(50);
    // The popup's list: the third entry is "그대로 두기".
    QTest::keyClick(picker->view(), Qt::Key_Down);
    QTest::keyClick(picker->view(), Qt::Key_Down);
    QTest::keyClick(picker->view(), Qt::Key_Return);
    EXPECT_EQ(storedButtonAt(0, 0)->action, Action::focusApp("org.mozilla.firefox", FrontmostBehavior::none));
    EXPECT_TRUE(rig->phoneHasStoreProfile());

    click(cell(0, 2));
    click(panel()->holdSwitch());
    EXPECT_EQ(storedButtonAt(0, 2)->action.tag(), Action::Case::keyHold);
    EXPECT_TRUE(panel()->holdSwitch()->isChecked());
    EXPECT_TRUE(rig->phoneHasStoreProfile());

    // Arrows: at (0,0) up and left are off, whatever the neighbours hold; → swaps with (0,1).
    click(cell(0, 0));
    EXPECT_FALSE(panel()->moveButton(0)->isEnabled());
    EXPECT_FALSE(panel()->moveButton(1)->isEnabled());
    EXPECT_TRUE(panel()->moveButton(2)->isEnabled());
    EXPECT_TRUE(panel()->moveButton(3)->isEnabled());
    const Uuid firefox = storedButtonAt(0, 0)->id;
    click(panel()->moveButton(3));
    EXPECT_EQ(storedButtonAt(0, 1)->id, firefox);
    EXPECT_TRUE(rig->phoneHasStoreProfile());

    // While recording, the record buttons of the panel are off, the switch and arrows stay on.
    click(cell(0, 3));
    click(panel()->recordAppendButton());
    EXPECT_TRUE(presenter().state().isRecording);
    EXPECT_FALSE(panel()->recordAppendButton()->isEnabled());
    EXPECT_FALSE(panel()->recordReplaceButton()->isEnabled());
    EXPECT_TRUE(panel()->holdSwitch()->isEnabled());
    click(view->cancelRecordingButton());
    EXPECT_FALSE(presenter().state().isRecording);
    EXPECT_TRUE(panel()->recordAppendButton()->isEnabled());
}

TEST_F(EditorWindowTest, OutsideTextsAreShownAsTheyAreAndNeverAsRichText) {
    Profile start{profileId, {emptyPage()}};
    start.pages[0].buttons.push_back(button(0, 0, "<b>bold</b> & <img src=x>", std::nullopt,
                                            Action::focusWindow("org.gnome.Nautilus", "<i>Home</i>")));
    open(start);
    click(cell(0, 0));
    EXPECT_EQ(panel()->labelField()->text(), QStringLiteral("<b>bold</b> & <img src=x>"));
    EXPECT_EQ(panel()->windowTitleField()->text(), QStringLiteral("<i>Home</i>"));
    for (QLabel* label : view->findChildren<QLabel*>()) {
        if (!label->pixmap().isNull()) continue;
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    }
}

TEST_F(EditorWindowTest, WithoutAccessibilityTheWindowListExplainsAndAsksForIt) {
    open(Profile{profileId, {emptyPage()}}, false);
    EXPECT_TRUE(view->accessibilityButton()->isVisible());
    EXPECT_TRUE(view->windowsHintLabel()->isVisible());
    EXPECT_EQ(view->windowsHintLabel()->text().toStdString(),
              uiText("창을 버튼으로 만들려면 손쉬운 사용 권한이 필요해요"));
    EXPECT_TRUE(view->windowRows().empty());
    const std::size_t prompts = rig->accessibility.promptCount;
    click(view->accessibilityButton());
    EXPECT_EQ(rig->accessibility.promptCount, prompts + 1);
    EXPECT_EQ(rig->accessibility.settingsOpenCount, 1u);

    // The person grants the permission in the prompt: the window list fills, the button and hint go.
    rig->accessibility.trusted = true;
    click(view->accessibilityButton());
    EXPECT_FALSE(view->windowRows().empty());
    EXPECT_FALSE(view->accessibilityButton()->isVisible());
    EXPECT_FALSE(view->windowsHintLabel()->isVisible());

    // A window that opens later shows after "새로고침".
    const std::size_t listed = view->windowRows().size();
    rig->windows.add(103, SimWindowSystem::Window{1031, standardWindowSubrole, "Calculator"});
    click(view->reloadButton());
    EXPECT_EQ(view->windowRows().size(), listed + 1);
}

TEST_F(EditorWindowTest, HelpIconsShowTheirTextWhileThePointerIsOverThem) {
    open(Profile{profileId, {emptyPage()}});
    InfoButton* help = view->gridInfoButton();
    EXPECT_EQ(help->accessibleName().toStdString(), presenter().state().info.grid);
    QTest::mouseMove(help);
    ASSERT_TRUE(TestPhone::waitUntil([&] { return help->isShown(); }));
    QTest::mouseMove(view, QPoint(2, 2));
    EXPECT_TRUE(TestPhone::waitUntil([&] { return !help->isShown(); }));
}

// The window in its main states, in Korean, English and Japanese, as PNG files under build/artifacts for
// people to look at. Checks only that each shot was written.
class EditorScreenshots : public EditorWindowTest {
protected:
    void shoot(const QString& language, const QString& name) {
        QTest::qWait(30);
        const QString directory = QStringLiteral(KOVREL_ARTIFACTS_DIR "/editor");
        QDir().mkpath(directory);
        const QString path = directory + "/" + name + "-" + language + ".png";
        EXPECT_TRUE(view->grab().save(path)) << path.toStdString();
    }

    // The window with the grid's help popover over it, as the screen shows them.
    void shootHelp(const QString& language, const QString& name) {
        InfoButton* help = view->gridInfoButton();
        QTest::mouseMove(help);
        ASSERT_TRUE(TestPhone::waitUntil([&] { return help->isShown(); }));
        QTest::qWait(100);
        const QRect area = view->frameGeometry().united(help->popover()->geometry()).adjusted(-8, -8, 8, 8);
        const QPixmap shot = view->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
        const QString path = QStringLiteral(KOVREL_ARTIFACTS_DIR "/editor/") + name + "-" + language + ".png";
        EXPECT_TRUE(shot.save(path)) << path.toStdString();
        QTest::mouseMove(view, QPoint(2, 2));
        TestPhone::waitUntil([&] { return !help->isShown(); });
    }
};

TEST_F(EditorScreenshots, MainStatesInEveryLanguage) {
    for (const QString& language : {QStringLiteral("ko"), QStringLiteral("en"), QStringLiteral("ja")}) {
        SCOPED_TRACE(language.toStdString());
        TsTranslator translator;
        // The desktop of a Japanese user prefers Japanese glyphs where Korean and Japanese share code points.
        const QFont defaultFont = QApplication::font();
        if (language == QStringLiteral("ja")) {
            QFont japanese = defaultFont;
            japanese.setFamilies({QStringLiteral("Noto Sans CJK JP"), defaultFont.family()});
            QApplication::setFont(japanese);
        }
        if (language != QStringLiteral("ko")) {
            const QString sources = QStringLiteral(KOVREL_TRANSLATIONS_DIR);
            ASSERT_TRUE(translator.load({sources + "/editor_" + language + ".ts"}));
            QCoreApplication::installTranslator(&translator);
        }

        open(Profile{profileId, {emptyPage()}});
        shoot(language, "01-empty-page");
        view->close();
        view = nullptr;
        rig.reset();

        Profile full{profileId, {fullPage(), emptyPage("2"), emptyPage("3")}};
        open(full);
        const char* kinds[][3] = {{"0", "0", "02-full-page-app"},       {"0", "1", "03-window"},
                                  {"0", "2", "04-key-combination"},     {"0", "3", "05-held-key"},
                                  {"1", "0", "06-key-sequence"},        {"1", "1", "07-volume"},
                                  {"1", "3", "08-minimize-all-windows"}};
        for (const auto& kind : kinds) {
            click(cell(std::stoi(kind[0]), std::stoi(kind[1])));
            shoot(language, kind[2]);
        }
        click(cell(0, 2));
        click(view->recordButton());
        shoot(language, "09-key-recording");
        click(view->cancelRecordingButton());
        shootHelp(language, "12-help-popover");
        // A full page refuses another application, in red.
        click(view->appTiles().front());
        shoot(language, "10-page-full");
        view->close();
        view = nullptr;
        rig.reset();

        open(Profile{profileId, {emptyPage()}}, false);
        shoot(language, "11-no-accessibility");
        view->close();
        view = nullptr;
        rig.reset();

        QCoreApplication::removeTranslator(&translator);
        QApplication::setFont(defaultFont);
    }
}

}  // namespace
}  // namespace kovrel
