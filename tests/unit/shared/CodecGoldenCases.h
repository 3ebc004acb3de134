/*
 * goldenCases copies samples::everyCase() and appends named Samples. Each appended one goes
 * through bare, which pairs the shared requestId with no token. Two texts recur across the cases:
 * awkward, with quote, backslash, slash, control characters, an embedded NUL and non-ASCII text,
 * and broken, made of byte sequences that are not valid UTF-8. Each value in levels gets its own
 * controlSet case. A single Page is filled with buttons, and both the profileSync and statePush
 * cases use them.
 */
#pragma once

// Envelopes whose exact wire text is pinned by the golden-bytes test: every message case with every
// optional member present and absent, texts that need escaping or repair, and numbers at the edges of
// their formatting rules.

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "tests/unit/shared/MessageSamples.h"

namespace kovrel::samples {

inline std::vector<Sample> goldenCases() {
    std::vector<Sample> cases = everyCase();
    const auto bare = [](Message message) { return Envelope{requestId, std::nullopt, std::move(message)}; };
    // The NUL is appended on its own because building a std::string from a literal containing it
    // would stop at the NUL.
    const std::string awkward = std::string("q\"b\\s/\b\f\n\r\t") + '\0' + "\x01\x1f\x7f é 🎛";
    // The literal is split into adjacent pieces so that a hex escape cannot swallow the letter
    // after it as another hex digit.
    const std::string broken =
        "a\xff"
        "b\xc3"
        "c\xed\xa0\x80"
        "d\xc0\xaf"
        "e\xf4\x90\x80\x80"
        "f\xe2\x82";

    cases.push_back({"actionRun without token", bare(Message::actionRun(ActionRun{buttonA}))});
    cases.push_back({"ack without token", bare(Message::ack())});
    cases.push_back({"pairRequest bare",
                     bare(Message::pairRequest(PairRequest{"phone", "a2V5", std::nullopt, std::nullopt}))});
    // ErrorCode("NEW_CODE") is built from text rather than a named code such as unauthorized().
    cases.push_back(
        {"error without detail", bare(Message::error(ErrorPayload{ErrorCode::unauthorized(), {}}))});
    cases.push_back(
        {"error with awkward detail", bare(Message::error(ErrorPayload{ErrorCode("NEW_CODE"), awkward}))});
    cases.push_back(
        {"error with broken UTF-8", bare(Message::error(ErrorPayload{ErrorCode::invalidMessage(), broken}))});
    cases.push_back({"statePush empty", bare(Message::statePush(AgentState{}))});
    cases.push_back({"windowsFocus without button",
                     bare(Message::windowsFocus(WindowFocusRequest{windowA, std::nullopt}))});
    cases.push_back(
        {"controlValue without mute", bare(Message::controlValue(ControlValue{buttonA, 1.0, {}}))});
    cases.push_back(
        {"windows with awkward titles",
         bare(Message::windows(WindowsList{broken, {WindowInfo{windowA, awkward, true, true}}}))});
    cases.push_back({"appsList empty", bare(Message::appsList(AppsList{}))});
    cases.push_back({"unknown without token", bare(Message::unknown(MessageType(awkward)))});

    // Both signs of zero are listed. 5e-324 and 1.7976931348623157e308 are the smallest positive
    // subnormal and largest finite doubles, and 0.30000000000000004 needs seventeen significant
    // digits to round-trip.
    const double levels[] = {0.0,
                             -0.0,
                             1.0,
                             0.1,
                             -2.5,
                             1e21,
                             1e-7,
                             123456789.125,
                             5e-324,
                             1.7976931348623157e308,
                             1e15,
                             1e16,
                             0.30000000000000004,
                             100.0};
    for (double level : levels) {
        cases.push_back({"controlSet level", bare(Message::controlSet(ControlSet{buttonA, level}))});
    }

    // Every action and icon kind, each behaviour, both integer extremes and raw values of every JSON type.
    Page page{id("66666666-7777-4888-8999-AAAAAAAAAAAA"), awkward, std::nullopt, {}};
    // col rises once per behaviour, so each focusApp button gets its own column.
    std::int64_t col = 0;
    for (FrontmostBehavior behavior : FrontmostBehavior::allCases) {
        page.buttons.emplace_back(id("77777777-8888-4999-8AAA-BBBBBBBBBBBB"), 0, col++, "app",
                                  ButtonIcon::app("org.kde.kate"),
                                  Action::focusApp("org.kde.kate", behavior));
    }
    // Row and column sit at the int64 extremes, and the key combo has code 65535, all five
    // modifiers and an empty, but present, label.
    page.buttons.emplace_back(
        buttonA, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(), broken,
        Action::keyHold(KeyCombo{65535,
                                 {KeyModifier::function, KeyModifier::control, KeyModifier::option,
                                  KeyModifier::shift, KeyModifier::command},
                                 ""}));
    // The empty optional label, unlike the empty string above, leaves keyLabel out of the written
    // combo.
    page.buttons.emplace_back(buttonA, -1, 0, "", Action::keyCombo(KeyCombo{0, {}, {}}));
    page.buttons.emplace_back(buttonA, 2, 2, "minimize", ButtonIcon::makeUnsupported("future"),
                              Action::minimizeAllWindows());
    page.buttons.emplace_back(buttonA, 3, 3, "brightness", Action::systemControl(SystemControl::brightness));
    // The delay is the most negative int64.
    page.buttons.emplace_back(buttonA, 3, 1, "empty sequence",
                              Action::keySequence({}, std::numeric_limits<std::int64_t>::min()));
    // The same raw object becomes both an unsupported icon and an unsupported action. Its "b"
    // array holds one value of each JSON type, including both 64-bit integer extremes. Its "A"
    // object has a non-ASCII key, an empty key, nested empty arrays and a key and value made of
    // broken.
    JSONValue::Object raw{
        {"kind", JSONValue::string("zz")},
        {"b", JSONValue::array({JSONValue::integer(-1), JSONValue::integer(0),
                                JSONValue::unsignedInteger(std::numeric_limits<std::uint64_t>::max()),
                                JSONValue::integer(std::numeric_limits<std::int64_t>::min()),
                                JSONValue::number(2.0), JSONValue::number(-1e-300), JSONValue::boolean(true),
                                JSONValue::boolean(false), JSONValue::null(), JSONValue::array({}),
                                JSONValue::object({})})},
        {"A", JSONValue::object({{"é", JSONValue::string(awkward)},
                                 {"Z", JSONValue::object({{"y", JSONValue::array({JSONValue::array({})})}})},
                                 {"", JSONValue::integer(7)},
                                 {broken, JSONValue::string(broken)}})},
    };
    page.buttons.emplace_back(buttonA, 3, 2, "raw", ButtonIcon::unsupported("zz", JSONValue::object(raw)),
                              Action::unsupported("zz", JSONValue::object(raw)));
    // The second page reuses buttonA as its id and has an empty string where the first page has
    // std::nullopt, so both forms of that member are written.
    Profile profile{requestId, {page, Page{buttonA, "", std::string(""), {}}}};
    cases.push_back({"profileSync every kind", bare(Message::profileSync(ProfilePayload{profile}))});
    // The frontmost bundle id is an empty string rather than absent, and the running list holds an
    // empty id and awkward. The page's buttons are reused as dynamic buttons.
    cases.push_back({"statePush with buttons", bare(Message::statePush(AgentState{
                                                   std::string(""), {"", awkward}, page.buttons, false}))});
    return cases;
}

}  // namespace kovrel::samples
