/*
 * Checks how AppSwitchService::switchTo handles a bundle id. When the requested application is the
 * frontmost one, it applies the given FrontmostBehavior: none, nextWindow or hide. In every other
 * case it activates the application through an open request. The fixture wires sim applications,
 * windows and accessibility into AppActivator and WindowService, which the service uses. Each
 * call's outcome is read from a callback that must fire before switchTo returns.
 */
#include <gtest/gtest.h>

#include "Agent/Control/AppSwitchService.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimDesktopApplications.h"
#include "platform/sim/SimLogger.h"
#include "platform/sim/SimWindowSystem.h"
#include "shared/ErrorCode.h"

namespace kovrel {
namespace {

class AppSwitchServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        applications.installed["org.example.Mail"] = "/apps/mail.desktop";
        // Two running processes: pid 20 for Mail, and pid 30 for Term, which has no path.
        applications.running = {{20, "org.example.Mail", "/apps/mail.desktop"}, {30, "org.example.Term", std::nullopt}};
        // Pid 20 owns windows 1 and 2, so nextWindow moves on to handle 2, as the window log
        // expects.
        windowSystem.add(20, {.handle = 1, .title = "Inbox"});
        windowSystem.add(20, {.handle = 2, .title = "Drafts"});
    }

    std::optional<ServiceError> switchTo(const std::string& bundleId, FrontmostBehavior behavior) {
        // The outer optional stays empty until the callback runs, so "never answered" is told
        // apart from "answered with no error".
        std::optional<std::optional<ServiceError>> outcome;
        service.switchTo(bundleId, behavior, [&](std::optional<ServiceError> failure) { outcome = failure; });
        // The service must answer synchronously; if it does not, this fails and no error is
        // returned.
        EXPECT_TRUE(outcome.has_value());
        return outcome.value_or(std::nullopt);
    }

    SimDesktopApplications applications;
    SimWindowSystem windowSystem{applications};
    SimAccessibility accessibility{true};
    SimLogger logger;
    // Members are built in declaration order and each later one takes the earlier ones, so this
    // order must be kept.
    AppActivator activator{applications, logger};
    WindowService windows{activator, applications, windowSystem, accessibility, logger};
    AppSwitchService service{activator, windows, applications};
};

TEST_F(AppSwitchServiceTest, AnApplicationInFrontDoesWhatItsButtonAsks) {
    applications.frontmostPid = 20;
    EXPECT_EQ(switchTo("org.example.Mail", FrontmostBehavior::none), std::nullopt);
    EXPECT_TRUE(applications.openRequests.empty());
    EXPECT_TRUE(applications.hidden.empty());
    EXPECT_TRUE(windowSystem.log.empty());

    EXPECT_EQ(switchTo("org.example.Mail", FrontmostBehavior::nextWindow), std::nullopt);
    EXPECT_EQ(windowSystem.log, (std::vector<std::string>{"main 2 true", "raise 2"}));
    EXPECT_TRUE(applications.openRequests.empty());

    // Trust stays off for the hide call below, which still succeeds, so hiding does not depend on
    // accessibility.
    accessibility.trusted = false;
    EXPECT_EQ(switchTo("org.example.Mail", FrontmostBehavior::nextWindow), ServiceError{ErrorCode::axNotTrusted()});

    // Reset so that only the reads made by the hide call are counted.
    applications.frontmostReads = 0;
    EXPECT_EQ(switchTo("org.example.Mail", FrontmostBehavior::hide), std::nullopt);
    EXPECT_EQ(applications.hidden, (std::vector<ApplicationProcess>{applications.running[0]}));
    // The front was read once: the application hidden is the one that matched.
    EXPECT_EQ(applications.frontmostReads, 1);
    EXPECT_TRUE(applications.openRequests.empty());
}

TEST_F(AppSwitchServiceTest, AnythingElseInFrontActivatesTheApplication) {
    const struct {
        std::optional<std::int32_t> frontmostPid;
        const char* requested;
    } cases[] = {
        {std::nullopt, "org.example.Mail"},
        {30, "org.example.Mail"},
        {20, "org.example.mail"},  // letter case counts
    };
    for (const auto& c : cases) {
        applications.openRequests.clear();
        // The lower-case id is installed so the case-mismatch case still has something to open
        // instead of failing as not found.
        applications.installed["org.example.mail"] = "/apps/lower.desktop";
        applications.frontmostPid = c.frontmostPid;
        EXPECT_EQ(switchTo(c.requested, FrontmostBehavior::hide), std::nullopt);
        // Exactly one activation per case, and nothing hidden, whatever was in front.
        EXPECT_EQ(applications.openRequests.size(), 1u);
        EXPECT_TRUE(applications.hidden.empty());
    }
    applications.frontmostPid = 30;
    // With Term in front, an id that is neither installed nor running fails with appNotFound,
    // carrying the id as detail.
    EXPECT_EQ(switchTo("org.example.Gone", FrontmostBehavior::none),
              (ServiceError{ErrorCode::appNotFound(), "org.example.Gone"}));
}

}  // namespace
}  // namespace kovrel
