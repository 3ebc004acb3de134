// Edits in the button editor reach a paired phone: a whole agent container serves on the loopback address,
// the editor presenter it built is driven as the window drives it, and the test phone must receive one
// "profile.update" per saved edit, in the order of the edits, carrying the profile that was saved.

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "shared/Profile.h"
#include "tests/support/LoopbackAgent.h"

namespace kovrel {
namespace {

const std::string gedit = "org.gnome.gedit";

std::optional<Profile> profileOf(const nlohmann::json& message) {
    if (!message.contains("payload") || !message["payload"].contains("profile")) return std::nullopt;
    auto profile = Profile::fromJson(message["payload"]["profile"]);
    if (!profile) return std::nullopt;
    return *profile;
}

TEST(EditorSyncTest, EverySavedEditReachesThePhoneInOrderWithTheSavedProfile) {
    LoopbackAgent agent;
    agent.applications.install(gedit, InstalledApplication{"Text Editor", std::nullopt});
    // An application for each of the seed's four jobs, so that the deck starts with four buttons.
    for (const char* category : {"WebBrowser", "FileManager", "TerminalEmulator", "TextEditor"}) {
        DesktopEntry entry;
        entry.categories = {category};
        agent.applications.install(std::string("org.example.") + category,
                                   InstalledApplication{category, std::nullopt}, entry);
    }
    ASSERT_TRUE(agent.start()) << agent.failure;
    EditorPresenter& editor = agent.container().editorPresenter();
    ProfileStore& store = agent.container().profileStore();

    struct Edit {
        const char* name;
        std::function<void()> operation;
        bool saves;
    };
    const std::vector<Edit> edits{
        {"add an application", [&] { editor.addApp(gedit); }, true},
        {"change its behaviour", [&] { editor.setBehaviorOfSelected(FrontmostBehavior::nextWindow); }, true},
        {"move it",
         [&] {
             editor.move(editor.selected(), {1, 3});
         },
         true},
        {"rename it",
         [&] {
             editor.editLabelDraft("Notes");
             editor.commitLabelDraft();
         },
         true},
        {"select another cell", [&] { editor.select(0, 1); }, false},
        {"add a page", [&] { editor.addPage(); }, true},
        {"delete the empty page", [&] { editor.deletePage(); }, true},
        {"add an application twice", [&] { editor.addApp(gedit); }, false},
        {"delete a button",
         [&] {
             editor.select(0, 1);
             editor.deleteSelected();
         },
         true},
        {"add a system button", [&] { editor.addSystemItem(EditorSystemKind::minimizeAllWindows()); }, true},
    };
    int saved = 0;
    for (const auto& edit : edits) {
        SCOPED_TRACE(edit.name);
        const Profile before = store.profile();
        edit.operation();
        if (!edit.saves) {
            EXPECT_EQ(store.profile(), before);
            continue;
        }
        ++saved;
        ASSERT_NE(store.profile(), before);
        // Nothing of an edit that saved nothing came in between: the next update is this edit's.
        const auto update = agent.nextOfType("profile.update");
        ASSERT_TRUE(update.has_value());
        EXPECT_EQ(profileOf(*update), store.profile());
    }
    EXPECT_EQ(saved, 8);
    const Profile last = store.profile();
    ASSERT_EQ(last.pages.size(), 1u);
    ASSERT_EQ(last.pages[0].buttons.size(), 5u);
    EXPECT_EQ(last.pages[0].buttons[3].label, "Notes");
    EXPECT_EQ(last.pages[0].buttons[3].action, Action::focusApp(gedit, FrontmostBehavior::nextWindow));
    EXPECT_EQ(last.pages[0].buttons[3].row, 1);
    EXPECT_EQ(last.pages[0].buttons[3].col, 3);
}

}  // namespace
}  // namespace kovrel
