/*
 * Builds fixed sample messages for the codec and mutation tests: a few parsed UUID constants, a
 * profile with more in it than the seed, and a list that pairs each message case name with an
 * envelope around it. everyCase wraps every message through one lambda, so all samples share one
 * request id and one token and differ only in their message. The same UUIDs fill several roles
 * across the samples, so a test cannot tell fields apart by id value alone.
 */
#pragma once

// One valid message of every case, shared by the codec and mutation tests.

#include <string>
#include <vector>

#include "shared/Envelope.h"
#include "shared/Profile.h"

namespace kovrel::samples {

// Dereferences the parse result without checking it, so every literal passed in must be valid UUID
// text.
inline Uuid id(const char* text) {
    return *Uuid::parse(text);
}

// Being inline const, each constant is one shared object in every translation unit that includes
// this header.
inline const Uuid requestId = id("0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F0");
inline const Uuid buttonA = id("11111111-2222-4333-8444-555555555555");
inline const Uuid windowA = id("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE");

// A profile beyond the seed: an unknown action and icon kind kept raw, a key sequence, a window button.
inline Profile richProfile() {
    // Starting from the seed keeps its pages, and the new page is appended after them below.
    Profile profile = Profile::seed();
    Page page{id("22222222-3333-4444-8555-666666666666"), "둘째", std::string("com.apple.Safari"), {}};
    page.buttons.emplace_back(buttonA, 0, 0, "Volume", ButtonIcon::symbol("speaker"),
                              Action::systemControl(SystemControl::volume));
    // The second combo has no modifiers and an empty key text, so the encoder's empty branches are
    // covered as well.
    page.buttons.emplace_back(
        id("33333333-4444-4555-8666-777777777777"), 0, 1, "Seq",
        Action::keySequence({KeyCombo{1, {KeyModifier::command}, "S"}, KeyCombo{36, {}, {}}}, -20));
    // Both the icon and the action come from JSON kinds the code has no named case for. Calling
    // value() on the results makes this sample depend on fromJson accepting such kinds and keeping
    // them raw.
    page.buttons.emplace_back(
        id("44444444-5555-4666-8777-888888888888"), 1, 3, "Future",
        ButtonIcon::fromJson(Json::parse(R"({"kind":"emoji","glyph":"🎛","size":2.5})")).value(),
        Action::fromJson(Json::parse(R"({"kind":"teleport","to":[1,2.5,null,18446744073709551615]})"))
            .value());
    page.buttons.emplace_back(id("55555555-6666-4777-8888-999999999999"), 1, 0, "창",
                              Action::focusWindow("com.apple.Safari", "문서"));
    profile.pages.push_back(page);
    return profile;
}

// Tests use name to label cases and encode or mutate the envelope.
struct Sample {
    const char* name;
    Envelope envelope;
};

// Every one of the nineteen named cases, plus an unknown type, each with a token so that every member of
// the envelope is present.
inline std::vector<Sample> everyCase() {
    // Every sample gets the same request id and the "tok-en" token, so encoded samples differ only
    // where their messages differ.
    const auto make = [](Message message) {
        return Envelope{requestId, std::string("tok-en"), std::move(message)};
    };
    // Arbitrary bytes used as the first app's icon. The second app below has none, so both the
    // present and the absent icon are encoded.
    std::vector<std::uint8_t> png{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0xFF};
    return {
        {"pairRequest",
         make(Message::pairRequest(PairRequest{"내 전화", "cHVibGljLWtleQ", requestId, "old"}))},
        {"pairOK", make(Message::pairOK(PairOK{buttonA, windowA, "Mac mini", std::string(43, 'A')}))},
        {"actionRun", make(Message::actionRun(ActionRun{buttonA}))},
        {"actionDown", make(Message::actionDown(ActionRun{buttonA}))},
        {"actionUp", make(Message::actionUp(ActionRun{buttonA}))},
        {"ack", make(Message::ack())},
        {"error", make(Message::error(ErrorPayload{ErrorCode::buttonNotFound(), buttonA.text()}))},
        {"ping", make(Message::ping())},
        {"pong", make(Message::pong())},
        {"profileSync", make(Message::profileSync(ProfilePayload{Profile::seed()}))},
        {"profileUpdate", make(Message::profileUpdate(ProfilePayload{richProfile()}))},
        {"appsList", make(Message::appsList(AppsList{{AppInfo{"com.apple.Safari", "Safari", png},
                                                      AppInfo{"org.kde.konsole", "Konsole", {}}}}))},
        {"statePush",
         make(Message::statePush(AgentState{"com.apple.Safari",
                                            {"com.apple.Safari", "org.gnome.Nautilus"},
                                            {DeckButton(buttonA, 0, 0, "x", Action::minimizeAllWindows())},
                                            true}))},
        {"windowsList", make(Message::windowsList(WindowsListRequest{buttonA}))},
        {"windows", make(Message::windows(WindowsList{"com.apple.Safari",
                                                      {WindowInfo{windowA, "문서 — Safari", false, true},
                                                       WindowInfo{buttonA, "", true, false}}}))},
        {"windowsFocus", make(Message::windowsFocus(WindowFocusRequest{windowA, buttonA}))},
        {"controlGet", make(Message::controlGet(ControlGet{buttonA}))},
        {"controlSet", make(Message::controlSet(ControlSet{buttonA, 0.25}))},
        {"controlValue", make(Message::controlValue(ControlValue{buttonA, 0.5, false}))},
        {"unknown", make(Message::unknown(MessageType("future.thing")))},
    };
}

}  // namespace kovrel::samples
