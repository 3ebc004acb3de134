/*
 * Tests LoginItemService, which maps the desktop's login-item state to a LoginItemStatus,
 * registers or unregisters on request, logs failures and records a first attempt in user defaults.
 * InertLoginItemService reports notEnabled and succeeds without changing anything.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Agent/UI/LoginItemService.h"
#include "platform/sim/SimLogger.h"
#include "platform/sim/SimLoginItems.h"
#include "platform/sim/SimUserDefaults.h"

namespace kovrel {
namespace {

using State = LoginItems::State;

// The service shares the simulated defaults, login items and logger with the test, so a test can
// set the reported state, inject a failure and read the log.
class LoginItemServiceTest : public ::testing::Test {
protected:
    SimUserDefaults defaults;
    SimLoginItems items;
    SimLogger logger;
    LoginItemService service{defaults, items, logger};
};

// Four calls cause four state reads, so status does not cache; notRegistered and notFound both
// give notEnabled.
TEST_F(LoginItemServiceTest, StatusIsAskedAnewEachTimeAndMapped) {
    const std::vector<std::pair<State, LoginItemStatus>> cases{
        {State::enabled, LoginItemStatus::enabled},
        {State::requiresApproval, LoginItemStatus::requiresApproval},
        {State::notRegistered, LoginItemStatus::notEnabled},
        {State::notFound, LoginItemStatus::notEnabled}};
    for (const auto& [reported, expected] : cases) {
        items.current = reported;
        EXPECT_EQ(service.status(), expected);
    }
    EXPECT_EQ(items.stateReads, cases.size());
}

// The first-attempt flag is written even when registration fails, and it lives in the defaults, so
// a new service on them also needs no setup.
TEST_F(LoginItemServiceTest, SetupIsNeededUntilTheFirstAttemptWhateverItsOutcome) {
    EXPECT_TRUE(service.needsInitialSetup());
    items.failure = "the desktop refused";

    const auto result = service.setEnabled(true);

    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), (ServiceError{ErrorCode::activationFailed(), "the desktop refused"}));
    EXPECT_FALSE(service.needsInitialSetup());
    // A new service on the same settings: the next launch.
    EXPECT_FALSE(LoginItemService(defaults, items, logger).needsInitialSetup());
}

// Failures are logged as service errors that name registering or unregistering; successful calls
// log nothing, so the count stays at two.
TEST_F(LoginItemServiceTest, FailuresAreLoggedWithTheOperation) {
    items.failure = "read-only folder";
    EXPECT_FALSE(service.setEnabled(true).ok());
    EXPECT_FALSE(service.setEnabled(false).ok());
    EXPECT_EQ(logger.entries(),
              (std::vector<SimLogger::Entry>{
                  {LogCategory::service, LogLevel::error, "로그인 항목 등록 실패: read-only folder"},
                  {LogCategory::service, LogLevel::error, "로그인 항목 해제 실패: read-only folder"}}));

    items.failure.reset();
    EXPECT_TRUE(service.setEnabled(true).ok());
    EXPECT_EQ(service.status(), LoginItemStatus::enabled);
    EXPECT_TRUE(service.setEnabled(false).ok());
    EXPECT_EQ(service.status(), LoginItemStatus::notEnabled);
    EXPECT_EQ(logger.entries().size(), 2u);
}

TEST(InertLoginItemServiceTest, ReportsNothingRegisteredAndTouchesNothing) {
    InertLoginItemService service;
    EXPECT_EQ(service.status(), LoginItemStatus::notEnabled);
    EXPECT_FALSE(service.needsInitialSetup());
    EXPECT_TRUE(service.setEnabled(true).ok());
    EXPECT_EQ(service.status(), LoginItemStatus::notEnabled);
}

}  // namespace
}  // namespace kovrel
