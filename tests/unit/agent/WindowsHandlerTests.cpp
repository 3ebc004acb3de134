/*
 * Checks how WindowsHandler answers windows.list and windows.focus messages. It looks up the
 * button named in the request, passes the application id from that button's action to a window
 * service, and turns the service's result or error into the single reply. FakeWindows answers with
 * whatever each test stores in listAnswer or focusAnswer, and records every bundle id it is asked
 * about. That record shows which requests reached the service and which were refused before it.
 */
#include <gtest/gtest.h>

#include "Agent/Control/WindowsHandler.h"
#include "shared/ErrorCode.h"
#include "support/FakeButtons.h"

namespace kovrel {
namespace {

// Answers with what the test set and records every call.
class FakeWindows : public WindowServicing {
public:
    // The bundle id is recorded before the stored answer is returned, so a call that ends in an
    // error still shows up in listed.
    Expected<std::vector<WindowInfo>, ServiceError> windows(const std::string& bundleId) override {
        listed.push_back(bundleId);
        return listAnswer;
    }
    Expected<std::vector<std::string>, ServiceError> windowTitles(const std::string&) override {
        return std::vector<std::string>{};
    }
    // The completion runs at once, before focus returns, so reply already holds the answer when
    // handle comes back.
    void focus(const Uuid& ref, const std::optional<std::string>& bundleId, ServiceCompletion completion) override {
        focused.emplace_back(ref, bundleId);
        completion(focusAnswer);
    }
    void focusWindow(const std::string&, const std::string&, ServiceCompletion completion) override {
        completion(std::nullopt);
    }
    std::optional<ServiceError> raiseNextWindow(const std::string&) override { return std::nullopt; }
    std::optional<ServiceError> toggleMinimizeAll() override { return std::nullopt; }

    Expected<std::vector<WindowInfo>, ServiceError> listAnswer = std::vector<WindowInfo>{};
    std::optional<ServiceError> focusAnswer;
    std::vector<std::string> listed;
    std::vector<std::pair<Uuid, std::optional<std::string>>> focused;
};

class WindowsHandlerTest : public ::testing::Test {
protected:
    // Any number of replies other than one fails the expectation; an ack is returned when none
    // came, so the caller's comparison still runs instead of reading an empty vector.
    Message reply(Message message) {
        std::vector<Message> replies;
        handler.handle(Envelope{Uuid::random(), std::nullopt, std::move(message)}, HandlerContext{Uuid::random()},
                       [&](Message answer) { replies.push_back(std::move(answer)); }, CancellationFlag{});
        EXPECT_EQ(replies.size(), 1u);
        return replies.empty() ? Message::ack() : replies.front();
    }
    static Message error(const ErrorCode& code, std::optional<std::string> detail = std::nullopt) {
        return Message::error(ErrorPayload{code, std::move(detail)});
    }

    // Members are initialised in declaration order: buttons and windows exist before handler is
    // built from them, and the three buttons are added after that.
    FakeButtons buttons;
    FakeWindows windows;
    WindowsHandler handler{buttons, windows};
    const Uuid app = buttons.add(Action::focusApp("org.example.Mail", FrontmostBehavior::hide));
    const Uuid window = buttons.add(Action::focusWindow("org.example.Term", "shell"));
    const Uuid keys = buttons.add(Action::keyCombo(KeyCombo{0, {KeyModifier::command}, "A"}));
};

TEST_F(WindowsHandlerTest, OtherMessagesAreRefused) {
    // A plain action run, a ping and an ack are all refused with the same text.
    for (const Message& message : {Message::actionRun(ActionRun{app}), Message::ping(), Message::ack()}) {
        EXPECT_EQ(reply(message), error(ErrorCode::invalidMessage(), "expected windows.list or windows.focus"));
    }
}

TEST_F(WindowsHandlerTest, ListsTheWindowsOfTheButtonsApplication) {
    const WindowInfo info{Uuid::random(), "Inbox", false, true};
    windows.listAnswer = std::vector<WindowInfo>{info};
    EXPECT_EQ(reply(Message::windowsList(WindowsListRequest{app})),
              Message::windows(WindowsList{"org.example.Mail", {info}}));
    EXPECT_EQ(reply(Message::windowsList(WindowsListRequest{window})),
              Message::windows(WindowsList{"org.example.Term", {info}}));

    windows.listAnswer = ServiceError{ErrorCode::activationFailed(), "AXWindows -25200"};
    EXPECT_EQ(reply(Message::windowsList(WindowsListRequest{app})),
              error(ErrorCode::activationFailed(), "AXWindows -25200"));

    const Uuid missing = Uuid::random();
    EXPECT_EQ(reply(Message::windowsList(WindowsListRequest{missing})), error(ErrorCode::buttonNotFound(), missing.text()));
    EXPECT_EQ(reply(Message::windowsList(WindowsListRequest{keys})), error(ErrorCode::unsupportedAction(), "keyCombo"));
    // Three calls, not five: the missing button and the keyCombo button are refused before the
    // service is asked, while the failing lookup still reached it.
    EXPECT_EQ(windows.listed, (std::vector<std::string>{"org.example.Mail", "org.example.Term", "org.example.Mail"}));
}

TEST_F(WindowsHandlerTest, FocusNarrowsTheCheckOnlyToAnApplicationButtonsId) {
    const Uuid ref = Uuid::random();
    EXPECT_EQ(reply(Message::windowsFocus(WindowFocusRequest{ref, std::nullopt})), Message::ack());
    EXPECT_EQ(reply(Message::windowsFocus(WindowFocusRequest{ref, app})), Message::ack());
    EXPECT_EQ(reply(Message::windowsFocus(WindowFocusRequest{ref, window})), Message::ack());
    // A button whose action names no application, here a key combo, is not an error for focus: it
    // just gives no bundle id to check against.
    EXPECT_EQ(reply(Message::windowsFocus(WindowFocusRequest{ref, keys})), Message::ack());
    using Call = std::pair<Uuid, std::optional<std::string>>;
    EXPECT_EQ(windows.focused, (std::vector<Call>{{ref, std::nullopt},
                                                  {ref, "org.example.Mail"},
                                                  {ref, "org.example.Term"},
                                                  {ref, std::nullopt}}));

    windows.focusAnswer = ServiceError{ErrorCode::windowNotFound(), "stale ref"};
    EXPECT_EQ(reply(Message::windowsFocus(WindowFocusRequest{ref, app})), error(ErrorCode::windowNotFound(), "stale ref"));
    const Uuid missing = Uuid::random();
    EXPECT_EQ(reply(Message::windowsFocus(WindowFocusRequest{ref, missing})),
              error(ErrorCode::buttonNotFound(), missing.text()));
    // Five calls: the four above plus the stale ref; the missing button is refused before focus is
    // called.
    EXPECT_EQ(windows.focused.size(), 5u);
}

}  // namespace
}  // namespace kovrel
