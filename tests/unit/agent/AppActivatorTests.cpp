/*
 * Tests AppActivator against a simulated desktop: activate finds a running copy or installed entry
 * for the bundle id, asks the desktop to open it, and reports through a callback. That callback
 * may run before activate returns or later. The fixture stores the callback's argument in a doubly
 * optional field so that "not yet completed" and "completed without error" can be told apart, and
 * it fails the test if the callback runs twice.
 */
#include <gtest/gtest.h>

#include "Agent/Control/AppActivator.h"
#include "platform/sim/SimDesktopApplications.h"
#include "platform/sim/SimLogger.h"
#include "shared/ErrorCode.h"

namespace kovrel {
namespace {

using Open = SimDesktopApplications::OpenRequest;

class AppActivatorTest : public ::testing::Test {
protected:
    // Starts an activation; whether it has completed by the time activate returned.
    bool activate(const std::string& bundleId) {
        // Cleared first so a result left from the previous activation cannot pass for this one.
        outcome.reset();
        activator.activate(bundleId, [this](std::optional<ServiceError> failure) {
            EXPECT_FALSE(outcome.has_value()) << "completed twice";
            outcome = failure;
        });
        return outcome.has_value();
    }

    SimDesktopApplications applications;
    SimLogger logger;
    AppActivator activator{applications, logger};
    // An empty outer value means the callback has not run; an empty inner value means it ran and
    // reported success.
    std::optional<std::optional<ServiceError>> outcome;
};

TEST_F(AppActivatorTest, AnApplicationNeitherRunningNorInstalledIsNotFound) {
    applications.installed["org.example.Other"] = "/apps/other.desktop";
    // An unknown id completes at once with the requested id as the error detail, and nothing is
    // opened.
    ASSERT_TRUE(activate("org.example.Gone"));
    EXPECT_EQ(*outcome, (ServiceError{ErrorCode::appNotFound(), "org.example.Gone"}));
    EXPECT_TRUE(applications.openRequests.empty());
}

TEST_F(AppActivatorTest, OpensTheFirstRunningCopysLocationElseTheInstalledOne) {
    applications.installed["org.example.Editor"] = "/apps/editor.desktop";
    applications.installed["org.example.Term"] = "/apps/term.desktop";
    // Term's running copy has no location, while Editor has two running copies with different
    // locations.
    applications.running = {{10, "org.example.Term", std::nullopt},
                            {11, "org.example.Editor", "/opt/editor-a.desktop"},
                            {12, "org.example.Editor", "/opt/editor-b.desktop"}};
    ASSERT_TRUE(activate("org.example.Editor"));
    EXPECT_EQ(*outcome, std::nullopt);
    // A running copy without a known location falls back to the installed application.
    ASSERT_TRUE(activate("org.example.Term"));
    EXPECT_EQ(*outcome, std::nullopt);
    EXPECT_EQ(applications.openRequests,
              (std::vector<Open>{{"/opt/editor-a.desktop", true}, {"/apps/term.desktop", true}}));
}

TEST_F(AppActivatorTest, WaitsForTheDesktopAndReportsItsRefusal) {
    applications.installed["org.example.Editor"] = "/apps/editor.desktop";
    // Holding completions makes activate return before the outcome is known, so completeNextOpen
    // drives the callback afterwards.
    applications.holdOpenCompletions = true;
    EXPECT_FALSE(activate("org.example.Editor"));
    EXPECT_TRUE(logger.entries().empty());
    ASSERT_TRUE(applications.completeNextOpen());
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(*outcome, std::nullopt);

    EXPECT_FALSE(activate("org.example.Editor"));
    // A completion carrying error text becomes activationFailed with that text and is logged along
    // with the bundle id, whereas the earlier success logged nothing.
    ASSERT_TRUE(applications.completeNextOpen("Failed to execute child process (No such file)"));
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(*outcome, (ServiceError{ErrorCode::activationFailed(), "Failed to execute child process (No such file)"}));
    EXPECT_EQ(logger.entries(),
              (std::vector<SimLogger::Entry>{{LogCategory::service, LogLevel::error,
                                              "앱 활성화 실패 org.example.Editor: Failed to execute child process (No such file)"}}));
}

}  // namespace
}  // namespace kovrel
