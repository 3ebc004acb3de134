/*
 * Tests WindowService against simulated applications, a simulated window system and an
 * accessibility permission switch. The fixture runs mail as pid 20 with four windows and term as
 * pid 30 with one. Listing hands out Uuid references kept in a bounded table. focus, focusWindow,
 * raiseNextWindow and toggleMinimizeAll act through the window system, whose log records each
 * write, and through the activator, whose open requests record activations. Completion-style calls
 * go through a helper that fails the test unless the completion has run before the call returns.
 */
#include <gtest/gtest.h>

#include <map>

#include "Agent/Control/WindowService.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimDesktopApplications.h"
#include "platform/sim/SimLogger.h"
#include "platform/sim/SimWindowSystem.h"
#include "shared/ErrorCode.h"

namespace kovrel {
namespace {

using Open = SimDesktopApplications::OpenRequest;
using Log = std::vector<std::string>;

const std::string mail = "org.example.Mail";
const std::string term = "org.example.Term";

class WindowServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Maps each bundle id to the desktop file the activator opens for it.
        applications.installed[mail] = "/apps/mail.desktop";
        applications.installed[term] = "/apps/term.desktop";
        applications.running = {{20, mail, "/apps/mail.desktop"}, {30, term, "/apps/term.desktop"}};
        windowSystem.add(20, {.handle = 1, .title = "Inbox - Mail"});
        // Window 2 is a dialog and is left out of listings. Window 3 has no title, is minimized
        // and its main state is unknown.
        windowSystem.add(20, {.handle = 2, .subrole = "AXDialog", .title = "Preferences"});
        windowSystem.add(20, {.handle = 3, .title = std::nullopt, .minimized = true, .main = std::nullopt});
        windowSystem.add(20, {.handle = 4, .title = "Drafts", .main = true});
        windowSystem.add(30, {.handle = 5, .title = "shell"});
    }

    std::vector<WindowInfo> list(const std::string& bundleId) {
        auto result = service.windows(bundleId);
        EXPECT_TRUE(result.ok());
        // On failure the EXPECT records it and an empty list is returned, so the test can go on.
        return result.ok() ? result.value() : std::vector<WindowInfo>{};
    }

    std::optional<ServiceError> completed(const std::function<void(ServiceCompletion)>& operation) {
        // Nested optional: an empty outer value means the completion never ran. An empty inner
        // value means it ran with success.
        std::optional<std::optional<ServiceError>> outcome;
        operation([&](std::optional<ServiceError> failure) { outcome = failure; });
        EXPECT_TRUE(outcome.has_value());
        return outcome.value_or(std::nullopt);
    }
    std::optional<ServiceError> focus(const Uuid& ref, std::optional<std::string> bundleId = std::nullopt) {
        return completed([&](ServiceCompletion done) { service.focus(ref, bundleId, std::move(done)); });
    }
    std::optional<ServiceError> focusWindow(const std::string& bundleId, const std::string& title) {
        return completed([&](ServiceCompletion done) { service.focusWindow(bundleId, title, std::move(done)); });
    }

    SimDesktopApplications applications;
    SimWindowSystem windowSystem{applications};
    SimAccessibility accessibility{true};
    SimLogger logger;
    AppActivator activator{applications, logger};
    WindowService service{activator, applications, windowSystem, accessibility, logger};
};

TEST_F(WindowServiceTest, ListsStandardWindowsUnderStableReferences) {
    // Handles 1, 3 and 4 in that order. The dialog is left out, a missing title reads as "", and
    // an unknown main state as false.
    const std::vector<WindowInfo> first = list(mail);
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[0].title, "Inbox - Mail");
    EXPECT_EQ(first[1].title, "");
    EXPECT_TRUE(first[1].isMinimized);
    EXPECT_FALSE(first[1].isMain);
    EXPECT_EQ(first[2].title, "Drafts");
    EXPECT_TRUE(first[2].isMain);
    // Listing again yields equal entries, references included.
    EXPECT_EQ(list(mail), first);

    // A closed window loses its reference, a new one gets a new reference, the others keep theirs.
    windowSystem.close(1);
    // Closing 1 and adding 6 keeps the references of 3 and 4. Handle 6 gets a new reference, and
    // 1's reference now fails with windowNotFound and the reference's text.
    windowSystem.add(20, {.handle = 6, .title = "Sent"});
    const std::vector<WindowInfo> second = list(mail);
    ASSERT_EQ(second.size(), 3u);
    EXPECT_EQ(second[0].ref, first[1].ref);
    EXPECT_EQ(second[1].ref, first[2].ref);
    EXPECT_NE(second[2].ref, first[0].ref);
    EXPECT_EQ(focus(first[0].ref), (ServiceError{ErrorCode::windowNotFound(), first[0].ref.text()}));
    EXPECT_EQ(service.windowTitles(mail).value(), (std::vector<std::string>{"", "Drafts", "Sent"}));
}

TEST_F(WindowServiceTest, AnApplicationThatStoppedKeepsItsReferencesOneWithoutWindowsLosesThem) {
    const Uuid shell = list(term).at(0).ref;
    list(mail);
    // Four entries: one for term's window and three for mail's.
    EXPECT_EQ(service.entryCount(), 4u);
    applications.running.pop_back();
    // While term is not running its listing is empty but its entry stays.
    EXPECT_TRUE(list(term).empty());
    EXPECT_EQ(service.entryCount(), 4u);

    // Running again with no windows, term's listing drops the kept entry, leaving 3.
    applications.running.push_back({30, term, std::nullopt});
    windowSystem.close(5);
    EXPECT_TRUE(list(term).empty());
    EXPECT_EQ(service.entryCount(), 3u);
    EXPECT_EQ(focus(shell), (ServiceError{ErrorCode::windowNotFound(), shell.text()}));
}

TEST_F(WindowServiceTest, WindowListStatuses) {
    const struct {
        int status;
        std::optional<ServiceError> error;
    } cases[] = {
        {WindowStatus::noValue, std::nullopt},
        {WindowStatus::attributeUnsupported, std::nullopt},
        {WindowStatus::failure, ServiceError{ErrorCode::activationFailed(), "AXWindows -25200"}},
        {WindowStatus::invalidUIElement, ServiceError{ErrorCode::activationFailed(), "AXWindows -25202"}},
    };
    for (const auto& c : cases) {
        windowSystem.windowsStatus[mail] = c.status;
        auto listed = service.windows(mail);
        auto titles = service.windowTitles(mail);
        if (c.error) {
            EXPECT_EQ(listed.error(), *c.error);
            EXPECT_EQ(titles.error(), *c.error);
            EXPECT_EQ(service.raiseNextWindow(mail), c.error);
        } else {
            EXPECT_TRUE(listed.value().empty());
            EXPECT_TRUE(titles.value().empty());
        }
    }
}

TEST_F(WindowServiceTest, EverythingButFocusingByTitleNeedsThePermission) {
    const Uuid ref = list(mail).at(0).ref;
    accessibility.trusted = false;
    const ServiceError untrusted{ErrorCode::axNotTrusted()};
    EXPECT_EQ(service.windows(mail).error(), untrusted);
    EXPECT_EQ(service.windowTitles(mail).error(), untrusted);
    EXPECT_EQ(focus(ref), untrusted);
    EXPECT_EQ(service.raiseNextWindow(mail), untrusted);
    EXPECT_EQ(service.toggleMinimizeAll(), untrusted);
    // Without the permission every call fails before any window is read or written.
    EXPECT_TRUE(windowSystem.log.empty());
    // Focusing by title activates (or launches) the application instead.
    EXPECT_EQ(focusWindow(mail, "Inbox"), std::nullopt);
    // Focusing by title still succeeds by asking to open mail's desktop file.
    EXPECT_EQ(applications.openRequests, (std::vector<Open>{{"/apps/mail.desktop", true}}));
}

TEST_F(WindowServiceTest, TheTwoHundredAndFirstReferencePushesOutTheOldest) {
    applications.running.push_back({40, "org.example.Many", std::nullopt});
    // 200 windows of one application fill the reference table.
    for (WindowHandle handle = 100; handle < 300; ++handle) windowSystem.add(40, {.handle = handle, .title = "w"});
    const Uuid oldest = list("org.example.Many").at(0).ref;
    EXPECT_EQ(service.entryCount(), 200u);
    // Listing term adds a 201st reference, so the oldest of Many's is pushed out and the count
    // stays 200.
    const Uuid shell = list(term).at(0).ref;
    EXPECT_EQ(service.entryCount(), 200u);
    EXPECT_EQ(focus(oldest), (ServiceError{ErrorCode::windowNotFound(), oldest.text()}));
    EXPECT_EQ(focus(shell), std::nullopt);
}

TEST_F(WindowServiceTest, FocusRestoresRaisesThenActivatesTheListedApplication) {
    const std::vector<WindowInfo> windows = list(mail);
    // Window 3 is minimized, so it is restored, made main and raised, and then mail's desktop file
    // is opened to activate it.
    EXPECT_EQ(focus(windows[1].ref, mail), std::nullopt);
    EXPECT_EQ(windowSystem.log, (Log{"minimized 3 false", "main 3 true", "raise 3"}));
    EXPECT_EQ(applications.openRequests, (std::vector<Open>{{"/apps/mail.desktop", true}}));

    windowSystem.log.clear();
    EXPECT_EQ(focus(windows[0].ref), std::nullopt);
    // Window 1 was not minimized, so there is no minimized write.
    EXPECT_EQ(windowSystem.log, (Log{"main 1 true", "raise 1"}));
}

TEST_F(WindowServiceTest, AReferenceOfAnotherApplicationOrAReusedProcessIsStale) {
    const Uuid ref = list(mail).at(0).ref;
    const ServiceError stale{ErrorCode::windowNotFound(), "stale ref"};
    // A reference holds its pid and application. Naming another application, a pid now running
    // another or no application, or a gone process all give "stale ref". Nothing is written or
    // activated.
    EXPECT_EQ(focus(ref, term), stale);
    applications.running[0].bundleId = term;  // pid 20 now runs another application
    EXPECT_EQ(focus(ref), stale);
    applications.running[0].bundleId = std::nullopt;
    EXPECT_EQ(focus(ref), stale);
    applications.running.erase(applications.running.begin());
    EXPECT_EQ(focus(ref, mail), stale);
    EXPECT_TRUE(windowSystem.log.empty());
    EXPECT_TRUE(applications.openRequests.empty());
}

TEST_F(WindowServiceTest, AnApplicationIsTheWindowsOfAllItsCopiesAndOfNoProcess) {
    // A second copy of the mail application, and a window that names no process but is the application's.
    applications.running.push_back({21, mail, "/apps/mail.desktop"});
    windowSystem.add(21, {.handle = 11, .title = "Second copy"});
    // Handle 12 has pid 0 and carries mail's bundle id itself.
    windowSystem.add(0, {.handle = 12, .title = "No process", .bundleId = mail});
    std::vector<std::string> titles;
    std::map<std::string, Uuid> refs;
    for (const WindowInfo& info : list(mail)) {
        titles.push_back(info.title);
        refs[info.title] = info.ref;
    }
    // Windows without a process come first, then each process's windows in running order, pid 20
    // before pid 21.
    EXPECT_EQ(titles, (std::vector<std::string>{"No process", "Inbox - Mail", "", "Drafts", "Second copy"}));
    EXPECT_EQ(service.windowTitles(mail).value(), titles);

    // Each window is tied to its own process: the first copy quitting leaves the second one's window valid.
    applications.running.erase(applications.running.begin());
    EXPECT_EQ(focus(refs["Second copy"], mail), std::nullopt);
    EXPECT_EQ(focus(refs["Inbox - Mail"], mail), (ServiceError{ErrorCode::windowNotFound(), "stale ref"}));
    // The processless window stays valid because it is tied to no process.
    EXPECT_EQ(focus(refs["No process"], mail), std::nullopt);
    // A window without a process is the whole copy: once it is gone, so is the copy.
    windowSystem.close(12);
    EXPECT_EQ(focus(refs["No process"], mail), (ServiceError{ErrorCode::windowNotFound(), "stale ref"}));
    // A window that came to belong to another application is not the listed one any more.
    windowSystem.find(11)->bundleId = term;
    EXPECT_EQ(focus(refs["Second copy"], mail), (ServiceError{ErrorCode::windowNotFound(), "stale ref"}));
}

TEST_F(WindowServiceTest, RaiseStatuses) {
    const Uuid ref = list(mail).at(0).ref;
    const struct {
        int status;
        ServiceError error;
        bool logged;
    } cases[] = {
        {WindowStatus::apiDisabled, {ErrorCode::axNotTrusted()}, false},
        {WindowStatus::invalidUIElement, {ErrorCode::windowNotFound(), "AXRaise -25202"}, false},
        {WindowStatus::failure, {ErrorCode::activationFailed(), "AXRaise -25200"}, true},
        {-25204, {ErrorCode::activationFailed(), "AXRaise -25204"}, true},
    };
    for (const auto& c : cases) {
        logger.clear();
        windowSystem.raiseStatus[1] = c.status;
        EXPECT_EQ(focus(ref), c.error);
        EXPECT_EQ(logger.contains("창 올리기 실패: " + std::to_string(c.status)), c.logged);
    }
    EXPECT_TRUE(applications.openRequests.empty());
}

TEST_F(WindowServiceTest, FocusingByTitleTakesTheFirstMatchIgnoringCaseElseActivates) {
    // Matches by case-insensitive substring: "DRAFT" finds window 4's "Drafts".
    EXPECT_EQ(focusWindow(mail, "DRAFT"), std::nullopt);
    EXPECT_EQ(windowSystem.log, (Log{"main 4 true", "raise 4"}));
    windowSystem.log.clear();
    windowSystem.find(3)->title = "inbox (old)";
    // Window 3's new title also matches "Inbox", but window 1 comes first in listing order and is
    // the one raised.
    EXPECT_EQ(focusWindow(mail, "Inbox"), std::nullopt);
    EXPECT_EQ(windowSystem.log, (Log{"main 1 true", "raise 1"}));
    // Each successful title focus also activates mail: two open requests.
    EXPECT_EQ(applications.openRequests.size(), 2u);

    // No match, an empty text, or an application that is not running: the application is activated.
    windowSystem.log.clear();
    applications.openRequests.clear();
    EXPECT_EQ(focusWindow(mail, "Outbox"), std::nullopt);
    EXPECT_EQ(focusWindow(mail, ""), std::nullopt);
    // Notes is installed but not running, and can still be opened by its desktop file.
    applications.installed["org.example.Notes"] = "/apps/notes.desktop";
    EXPECT_EQ(focusWindow("org.example.Notes", "x"), std::nullopt);
    EXPECT_TRUE(windowSystem.log.empty());
    EXPECT_EQ(applications.openRequests,
              (std::vector<Open>{{"/apps/mail.desktop", true}, {"/apps/mail.desktop", true}, {"/apps/notes.desktop", true}}));

    // Any listing failure but the missing permission is raised.
    windowSystem.windowsStatus[mail] = WindowStatus::failure;
    // A listing failure other than the missing permission is returned instead of activating.
    EXPECT_EQ(focusWindow(mail, ""), (ServiceError{ErrorCode::activationFailed(), "AXWindows -25200"}));
}

TEST_F(WindowServiceTest, NextWindowRaisesTheBackmostVisibleWindowOfTwoOrMore) {
    // Mail shows windows 1 and 4, since 3 is minimized, and the backmost visible one, 4, is
    // raised.
    EXPECT_EQ(service.raiseNextWindow(mail), std::nullopt);
    EXPECT_EQ(windowSystem.log, (Log{"main 4 true", "raise 4"}));
    windowSystem.log.clear();
    // Term has one window, so nothing is raised. The same holds for mail once 1 is minimized, and
    // for an application not running, all without error.
    EXPECT_EQ(service.raiseNextWindow(term), std::nullopt);
    windowSystem.find(1)->minimized = true;
    EXPECT_EQ(service.raiseNextWindow(mail), std::nullopt);
    EXPECT_EQ(service.raiseNextWindow("org.example.NotRunning"), std::nullopt);
    EXPECT_TRUE(windowSystem.log.empty());
    EXPECT_TRUE(applications.openRequests.empty());
}

class MinimizeAllTest : public WindowServiceTest {
protected:
    void SetUp() override {
        WindowServiceTest::SetUp();
        // A second copy of the terminal, an accessory, a hidden application and a process without an id.
        applications.running.push_back({31, term, std::nullopt});
        // The two booleans mark pid 50 as the accessory and pid 60 as the hidden application. Pid
        // 70 has no bundle id, and term gains a second copy at pid 31.
        applications.running.push_back({50, "org.example.Panel", std::nullopt, false, false});
        applications.running.push_back({60, "org.example.Hidden", std::nullopt, true, true});
        applications.running.push_back({70, std::nullopt, std::nullopt});
        windowSystem.add(31, {.handle = 7, .title = "second shell"});
        windowSystem.add(50, {.handle = 8});
        windowSystem.add(60, {.handle = 9});
        windowSystem.add(70, {.handle = 10});
    }

    std::vector<WindowHandle> minimized() {
        std::vector<WindowHandle> handles;
        for (const auto& [pid, windows] : windowSystem.processes) {
            for (const auto& w : windows) {
                // Only windows known to be minimized count. Unknown states are left out.
                if (w.minimized == true) handles.push_back(w.handle);
            }
        }
        return handles;
    }
};

TEST_F(MinimizeAllTest, MinimisesEveryVisibleApplicationThenRestoresInReverseOrder) {
    EXPECT_EQ(service.toggleMinimizeAll(), std::nullopt);
    // Only windows of visible applications with an id that are not yet minimized are written: 1,
    // 4, 5 and 7. Window 3 was already minimized and is left as it was, while 8, 9 and 10 are
    // skipped.
    EXPECT_EQ(windowSystem.log, (Log{"minimized 1 true", "minimized 4 true", "minimized 5 true", "minimized 7 true"}));
    EXPECT_EQ(minimized(), (std::vector<WindowHandle>{1, 3, 4, 5, 7}));

    windowSystem.log.clear();
    EXPECT_EQ(service.toggleMinimizeAll(), std::nullopt);
    // The second toggle restores only what the first minimized, in reverse order, leaving 3
    // minimized.
    EXPECT_EQ(windowSystem.log, (Log{"minimized 7 false", "minimized 5 false", "minimized 4 false", "minimized 1 false"}));
    EXPECT_EQ(minimized(), (std::vector<WindowHandle>{3}));
}

TEST_F(MinimizeAllTest, MinimisesEachApplicationsWindowsOnceWhateverItsCopies) {
    windowSystem.add(0, {.handle = 12, .title = "No process", .bundleId = term});
    applications.running.push_back({0, term, std::nullopt});
    EXPECT_EQ(service.toggleMinimizeAll(), std::nullopt);
    // The processless window 12 sits between mail's windows and term's, and it is minimized once
    // although a term process with pid 0 also runs.
    EXPECT_EQ(windowSystem.log,
              (Log{"minimized 1 true", "minimized 4 true", "minimized 12 true", "minimized 5 true", "minimized 7 true"}));
}

TEST_F(MinimizeAllTest, RestoresWhatTheUserLeftMinimisedAndMinimisesAgainWhenNothingIsLeft) {
    service.toggleMinimizeAll();
    windowSystem.find(4)->minimized = false;
    windowSystem.find(7)->minimized = std::nullopt;  // unreadable: dropped
    windowSystem.log.clear();
    service.toggleMinimizeAll();
    // Window 4, already restored by the user, and window 7, now unreadable, are skipped. Only 5
    // and 1 are restored.
    EXPECT_EQ(windowSystem.log, (Log{"minimized 5 false", "minimized 1 false"}));

    service.toggleMinimizeAll();
    for (const WindowHandle handle : {1, 4, 5, 7}) windowSystem.find(handle)->minimized = false;
    windowSystem.log.clear();
    // The user restored everything the previous toggle minimized, so this toggle minimizes again
    // instead of restoring.
    service.toggleMinimizeAll();
    EXPECT_EQ(windowSystem.log, (Log{"minimized 1 true", "minimized 4 true", "minimized 5 true", "minimized 7 true"}));
}

TEST_F(MinimizeAllTest, SkipsApplicationsItCannotReadAndForgetsFailedWrites) {
    windowSystem.windowsStatus[mail] = WindowStatus::failure;
    windowSystem.minimizeWriteStatus[7] = WindowStatus::failure;
    // Mail's unreadable listing is skipped and 7's failed write is not remembered, with no error
    // returned. Only 5 is newly minimized, 3 having been so already.
    EXPECT_EQ(service.toggleMinimizeAll(), std::nullopt);
    EXPECT_EQ(minimized(), (std::vector<WindowHandle>{3, 5}));
    windowSystem.log.clear();
    service.toggleMinimizeAll();
    // Only the remembered window, 5, is restored.
    EXPECT_EQ(windowSystem.log, (Log{"minimized 5 false"}));
}

}  // namespace
}  // namespace kovrel
