/*
 * Tests the message codec and the text-keyed MessageType and ErrorCode values it uses. Envelopes
 * built from shared samples are encoded, inspected as text, decoded and re-encoded, and crafted
 * input checks how decoding fails: members are read in a fixed order, failures name the offending
 * member, depth is limited and the token is never quoted. Small helpers build an envelope text
 * that starts with a fixed id, and wrap encoding so that a failure is recorded without stopping
 * the test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_set>

#include "shared/MessageCodec.h"
#include "tests/unit/shared/MessageSamples.h"

using namespace kovrel;

namespace {

// The canonical upper-case id the encoder writes; the samples' requestId parses to this value.
const std::string kId = "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F0";
// The same id in lower case, used to show that the decoder accepts it and the encoder answers in
// upper case.
const std::string kLowerId = "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f0";

// Records a non-fatal failure when encoding fails and returns an empty string, so the calling test
// goes on and the following byte comparison fails visibly. The conditional avoids calling error()
// on a success value.
std::string encoded(const Envelope& envelope) {
    auto bytes = MessageCodec::encode(envelope);
    EXPECT_TRUE(bytes) << (bytes ? "" : bytes.error().description);
    return bytes ? *bytes : std::string();
}

// Builds an object that opens with the fixed id; rest must be empty or begin with a comma. For
// example withId(R"(,"type":"ping")") gives {"id":"0F1E…E0F0","type":"ping"}, and withId("") gives
// {"id":"…"} alone.
std::string withId(const std::string& rest) {
    return R"({"id":")" + kId + "\"" + rest + "}";
}

}  // namespace

// MessageType::named() must list exactly these 19 texts in this order, and the named accessors
// must return matching texts.
TEST(MessageType, NamedTextsInDeclarationOrderAndOpenCatalogue) {
    const std::vector<std::string> texts{"pair.request", "pair.ok",      "action.run",     "action.down",
                                         "action.up",    "ack",          "error",          "ping",
                                         "pong",         "profile.sync", "profile.update", "apps.list",
                                         "state.push",   "windows.list", "windows",        "windows.focus",
                                         "control.get",  "control.set",  "control.value"};
    ASSERT_EQ(MessageType::named().size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(MessageType::named()[i].text(), texts[i]);
    EXPECT_EQ(MessageType::windowsFocus().text(), "windows.focus");
    EXPECT_EQ(MessageType::pairOK().text(), "pair.ok");

    // Any text is a type, kept as is; equality and hashing go by the text.
    const MessageType odd(" Ping ");
    // description() returns the text untouched, including its surrounding spaces.
    EXPECT_EQ(odd.description(), " Ping ");
    // Matching is case-sensitive, so "Ping" is not ping().
    EXPECT_NE(MessageType("Ping"), MessageType::ping());
    std::unordered_set<MessageType> table{MessageType("ping"), MessageType::ping(), MessageType("")};
    // MessageType("ping") and ping() compare and hash equal, so the set keeps one of them plus the
    // empty-text type, giving 2.
    EXPECT_EQ(table.size(), 2u);
}

// ErrorCode::named() must hold these 11 texts in order.
TEST(ErrorCode, NamedTextsInDeclarationOrder) {
    const std::vector<std::string> texts{"SECURE_INPUT",        "AX_NOT_TRUSTED",     "APP_NOT_FOUND",
                                         "ACTIVATION_FAILED",   "UNAUTHORIZED",       "PAIRING_FAILED",
                                         "BUTTON_NOT_FOUND",    "UNSUPPORTED_ACTION", "WINDOW_NOT_FOUND",
                                         "CONTROL_UNAVAILABLE", "INVALID_MESSAGE"};
    ASSERT_EQ(ErrorCode::named().size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(ErrorCode::named()[i].text(), texts[i]);
    EXPECT_EQ(ErrorCode::invalidMessage().text(), "INVALID_MESSAGE");
    // The hash depends only on the text, not on whether the code was built from a literal or a
    // std::string.
    EXPECT_EQ(std::hash<ErrorCode>{}(ErrorCode("X")), std::hash<ErrorCode>{}(ErrorCode(std::string("X"))));
}

// Every case survives encode and decode, carries its own type text and the envelope keeps its members in
// sorted order.
TEST(MessageCodec, EveryCaseRoundTripsUnderItsTypeText) {
    // The expected type text for each of the 20 samples; the 20th is the unknown case, whose text
    // is kept as given.
    const std::vector<std::string> typeOf{"pair.request", "pair.ok",      "action.run",     "action.down",
                                          "action.up",    "ack",          "error",          "ping",
                                          "pong",         "profile.sync", "profile.update", "apps.list",
                                          "state.push",   "windows.list", "windows",        "windows.focus",
                                          "control.get",  "control.set",  "control.value",  "future.thing"};
    const auto samples = samples::everyCase();
    ASSERT_EQ(samples.size(), typeOf.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        SCOPED_TRACE(samples[i].name);
        const Envelope& envelope = samples[i].envelope;
        // The i-th sample must have Case value i, so the samples follow the enum order; the min
        // clamps any index beyond Case::unknown to unknown.
        EXPECT_EQ(static_cast<std::size_t>(envelope.message.kind()),
                  std::min(i, static_cast<std::size_t>(Message::Case::unknown)));
        EXPECT_EQ(envelope.type().text(), typeOf[i]);

        const std::string bytes = encoded(envelope);
        // rfind with position 0 is a prefix test: the text must begin with the id member followed
        // by a comma.
        EXPECT_EQ(bytes.rfind(R"({"id":")" + kId + "\",", 0), 0u) << bytes;
        // Every sample carries token "tok-en", and the token member directly precedes "type",
        // which closes the object.
        EXPECT_NE(bytes.find(R"(,"token":"tok-en","type":")" + typeOf[i] + "\"}"), std::string::npos)
            << bytes;
        // Compact, with members sorted at every depth: exactly what a sorted compact dump of the same tree
        // gives.
        EXPECT_EQ(Json::parse(bytes).dump(), bytes);

        auto decoded = MessageCodec::decode(bytes);
        ASSERT_TRUE(decoded) << decoded.error().description;
        // Decoding must restore an envelope equal to the original, and re-encoding it must give
        // the same bytes again.
        EXPECT_EQ(*decoded, envelope);
        EXPECT_EQ(encoded(*decoded), bytes);
    }
}

TEST(MessageCodec, ExactBytesOfRepliesTheAgentSends) {
    // A request with a lower-case id and a token; every reply below should drop the token and
    // write the id in upper case.
    const Envelope request{*Uuid::parse(kLowerId), std::string("secret"), Message::ping()};

    // Messages without a payload encode to just id and type.
    EXPECT_EQ(encoded(request.reply(Message::ack())), R"({"id":")" + kId + R"(","type":"ack"})");
    EXPECT_EQ(encoded(request.reply(Message::pong())), R"({"id":")" + kId + R"(","type":"pong"})");
    EXPECT_EQ(
        encoded(request.reply(Message::error(ErrorPayload{ErrorCode::unauthorized(), "device removed"}))),
        R"({"id":")" + kId +
            R"(","payload":{"code":"UNAUTHORIZED","detail":"device removed"},"type":"error"})");
    // An ErrorPayload built without a detail leaves "detail" out entirely rather than writing null
    // or "".
    EXPECT_EQ(encoded(request.reply(Message::error(ErrorPayload{ErrorCode::unauthorized()}))),
              R"({"id":")" + kId + R"(","payload":{"code":"UNAUTHORIZED"},"type":"error"})");
    // A level of 1.0 keeps its ".0", and the payload members sort as buttonId, isMuted, level.
    EXPECT_EQ(
        encoded(request.reply(Message::controlValue(ControlValue{samples::buttonA, 1.0, true}))),
        R"({"id":")" + kId +
            R"(","payload":{"buttonId":"11111111-2222-4333-8444-555555555555","isMuted":true,"level":1.0},"type":"control.value"})");

    // A reply keeps the id (written upper case), drops the token and carries the given message.
    const Envelope reply = request.reply(Message::ack());
    EXPECT_EQ(reply.id, request.id);
    EXPECT_FALSE(reply.token);
    EXPECT_EQ(reply.type(), MessageType::ack());

    // A token, when present, stands between "payload" and "type".
    EXPECT_EQ(
        encoded(Envelope{request.id, std::string(""), Message::actionRun(ActionRun{samples::buttonA})}),
        R"({"id":")" + kId +
            R"(","payload":{"buttonId":"11111111-2222-4333-8444-555555555555"},"token":"","type":"action.run"})");
}

// The encoder writes non-ASCII text and "/" as raw UTF-8 and escapes control characters. Text that
// is not UTF-8 is repaired instead of failing the encode.
TEST(MessageCodec, WritesUtf8RawAndNeverThrowsOnBadText) {
    const Envelope korean{
        samples::requestId, std::nullopt,
        Message::windows(
            WindowsList{"org.kde.kate", {WindowInfo{samples::windowA, "한국어 제목/é\x01", false, false}}})};
    const std::string bytes = encoded(korean);
    EXPECT_NE(bytes.find("\"title\":\"한국어 제목/é\\u0001\""), std::string::npos) << bytes;
    EXPECT_EQ(bytes.find("\\u00"), bytes.find("\\u0001"));  // no other escapes

    // A title that is not UTF-8 (X11 hands such bytes over) still gives a reply, with U+FFFD in its place.
    const Envelope broken{
        samples::requestId, std::nullopt,
        Message::windows(WindowsList{"x", {WindowInfo{samples::windowA, "ab\xff\xfe", false, false}}})};
    const std::string replaced = encoded(broken);
    // EF BF BD is the UTF-8 form of U+FFFD. The bytes after "ab" must start with it, so the
    // invalid bytes are replaced rather than copied through.
    EXPECT_NE(replaced.find("\"title\":\"ab\xEF\xBF\xBD"), std::string::npos) << replaced;
    // The repaired text is itself valid, so the decoder accepts it.
    EXPECT_TRUE(MessageCodec::decode(replaced));
}

// JSON has no NaN or infinity, so encoding fails instead of writing invalid text. The error names
// the path of the bad value.
TEST(MessageCodec, RefusesToEncodeNumbersThatAreNotFinite) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Each non-finite value is tried in both message kinds that carry a level.
    for (double level : {nan, inf, -inf}) {
        for (const Message& message : {Message::controlSet(ControlSet{samples::buttonA, level}),
                                       Message::controlValue(ControlValue{samples::buttonA, level, {}})}) {
            auto bytes = MessageCodec::encode(Envelope{samples::requestId, std::nullopt, message});
            // The streamed *bytes is evaluated only when the assertion fails, that is when
            // encoding wrongly succeeded, so the dereference is valid there.
            ASSERT_FALSE(bytes) << *bytes;
            // The description uses a slash-separated path from the envelope root to the offending
            // number.
            EXPECT_NE(bytes.error().description.find("/payload/level"), std::string::npos)
                << bytes.error().description;
        }
    }
    // Anywhere in the tree: here deep inside an action kept raw from a newer phone.
    Profile profile = Profile::seed();
    // Replaces the seed profile's first action with raw JSON whose list holds an infinity at index
    // 1. The check therefore applies to kept-raw JSON as well as to typed fields.
    profile.pages[0].buttons[0].action = Action::unsupported(
        "future",
        JSONValue::object({{"kind", JSONValue::string("future")},
                           {"list", JSONValue::array({JSONValue::integer(1), JSONValue::number(inf)})}}));
    auto bytes = MessageCodec::encode(
        Envelope{samples::requestId, std::nullopt, Message::profileUpdate(ProfilePayload{profile})});
    ASSERT_FALSE(bytes);
    // Array positions appear as plain indices in the path: page 0, button 0, then list element 1.
    EXPECT_NE(bytes.error().description.find("/payload/profile/pages/0/buttons/0/action/list/1"),
              std::string::npos)
        << bytes.error().description;
}

// One decode input, with either the text its failure must contain or nullptr when it must succeed.
struct DecodeCase {
    const char* name;
    std::string bytes;
    const char* failureMentions;  // nullptr: must decode
};

// The reading order is object, "id", "token", "type", "payload": each failure names the first member that
// is wrong, even when later ones are wrong too.
TEST(MessageCodec, DecodeFailuresInReadingOrder) {
    // Members are read in the order object, id, token, type, payload. In "token number, type
    // missing", for instance, the token error wins even though "type" is also missing. Parse-level
    // problems, which include invalid UTF-8, trailing bytes and a number too large for a double,
    // are all reported as "not JSON".
    const std::vector<DecodeCase> cases{
        {"not JSON", "hello", "not JSON"},
        {"empty", "", "not JSON"},
        {"invalid UTF-8", "{\"id\":\"" + kId + "\",\"type\":\"p\xffng\"}", "not JSON"},
        {"trailing garbage", withId(R"(,"type":"ping")") + "x", "not JSON"},
        {"number too large", withId(R"(,"type":"ping","n":1e400)"), "not JSON"},
        {"top-level array", "[" + withId(R"(,"type":"ping")") + "]", "object"},
        {"top-level string", "\"ping\"", "object"},
        {"id and type missing", "{}", "\"id\""},
        {"id missing", R"({"type":"ping","token":5})", "\"id\""},
        {"id null", R"({"id":null,"type":"ping"})", "\"id\""},
        {"id number", R"({"id":5,"type":"ping"})", "\"id\""},
        {"id in braces", R"({"id":"{)" + kId + R"(}","type":"ping"})", "\"id\""},
        {"id without hyphens", R"({"id":"0F1E2D3C4B5A49788695A4B3C2D1E0F0","type":"ping"})", "\"id\""},
        {"id with trailing space", R"({"id":")" + kId + R"( ","type":"ping"})", "\"id\""},
        {"token number, type missing", withId(R"(,"token":5)"), "\"token\""},
        {"token object", withId(R"(,"token":{},"type":"ping")"), "\"token\""},
        {"type missing", withId(R"(,"payload":{})"), "\"type\""},
        {"type number", withId(R"(,"type":7)"), "\"type\""},
        {"type null", withId(R"(,"type":null)"), "\"type\""},
        {"action.run without payload", withId(R"(,"type":"action.run")"), "\"payload\""},
        {"action.run payload null", withId(R"(,"type":"action.run","payload":null)"), "\"payload\""},
        {"action.run payload array", withId(R"(,"type":"action.run","payload":[])"), "\"payload\""},
        {"action.run without buttonId", withId(R"(,"type":"action.run","payload":{"id":"x"})"),
         "\"buttonId\""},
        {"control.set level as text",
         withId(R"(,"type":"control.set","payload":{"buttonId":")" + kId + R"(","level":"0.5"})"),
         "\"level\""},
        {"pair.request bad previousDeviceId",
         withId(R"(,"type":"pair.request","payload":{"deviceName":"a",)"
                R"("publicKey":"b","previousDeviceId":"xyz"})"),
         "\"previousDeviceId\""},
        // Accepted shapes.
        {"ping with object payload", withId(R"(,"type":"ping","payload":{"a":1})"), nullptr},
        {"ping with number payload", withId(R"(,"type":"ping","payload":5)"), nullptr},
        {"ping with null payload", withId(R"(,"type":"ping","payload":null)"), nullptr},
        {"ack with a record-shaped mistake", withId(R"(,"type":"ack","payload":{"buttonId":5})"), nullptr},
        {"pong with text payload", withId(R"(,"type":"pong","payload":"x")"), nullptr},
        {"unknown with payload", withId(R"(,"type":"Ping","payload":[1,2])"), nullptr},
        {"extra members", withId(R"(,"type":"ping","extra":{"deep":[1]},"Token":5)"), nullptr},
        {"whitespace around", "  \n" + withId(R"( , "type" : "ping" )") + "\t\n", nullptr},
        {"lower-case id", R"({"id":")" + kLowerId + R"(","type":"ping"})", nullptr},
    };
    // Each case is checked on its own; a failing one does not stop the rest.
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto envelope = MessageCodec::decode(c.bytes);
        if (c.failureMentions == nullptr) {
            ASSERT_TRUE(envelope) << envelope.error().description;
            // Accepted inputs, including the lower-case one, must yield the canonical upper-case
            // id text.
            EXPECT_EQ(envelope->id.text(), kId);
        } else {
            ASSERT_FALSE(envelope);
            EXPECT_NE(envelope.error().description.find(c.failureMentions), std::string::npos)
                << envelope.error().description;
        }
    }
}

// Decodes every named type with no payload, a null payload and a string payload. Only ack, ping
// and pong, which carry no payload, succeed in all three forms. Every other type must reject all
// three.
TEST(MessageCodec, PayloadRequiredForEveryRecordTypeAndIgnoredOtherwise) {
    std::size_t recordTypes = 0;
    for (const MessageType& type : MessageType::named()) {
        SCOPED_TRACE(type.text());
        const bool carriesNothing =
            type == MessageType::ack() || type == MessageType::ping() || type == MessageType::pong();
        // The empty string leaves the payload member out entirely; the other two give it a value
        // of the wrong shape.
        for (const char* payload : {"", R"(,"payload":null)", R"(,"payload":"garbage")"}) {
            auto envelope = MessageCodec::decode(withId(R"(,"type":")" + type.text() + "\"" + payload));
            EXPECT_EQ(bool(envelope), carriesNothing) << payload;
            if (envelope) {
                // When decoding succeeds, the resulting message must keep the type it was given.
                EXPECT_EQ(envelope->type(), type);
            }
        }
        if (!carriesNothing) ++recordTypes;
    }
    // 19 named types minus the three payload-free ones leaves 16 record types.
    EXPECT_EQ(recordTypes, 16u);
}

// A text that matches no named type exactly, including "" and texts differing only in case or
// trailing space, decodes as unknown. It keeps its text but not its payload.
TEST(MessageCodec, UnknownTypesAreKeptVerbatimAndLoseTheirPayload) {
    for (const char* text : {"Ping", "", "action.run ", "ACK"}) {
        SCOPED_TRACE(text);
        auto envelope = MessageCodec::decode(
            withId(R"(,"token":"t","type":")" + std::string(text) + R"(","payload":{"a":[1]})"));
        ASSERT_TRUE(envelope) << envelope.error().description;
        EXPECT_EQ(envelope->message.kind(), Message::Case::unknown);
        EXPECT_EQ(envelope->type().text(), text);
        EXPECT_EQ(envelope->message, Message::unknown(MessageType(text)));
        // Re-encoding therefore omits the payload, leaving id, token and type.
        EXPECT_EQ(encoded(*envelope), withId(R"(,"token":"t","type":")" + std::string(text) + "\""));
    }
    // Unknown messages compare by their type text.
    EXPECT_NE(Message::unknown(MessageType("a")), Message::unknown(MessageType("b")));
    EXPECT_NE(Message::ping(), Message::pong());
}

// An absent token and a null token both decode to nullopt. An empty string stays a present, empty
// token.
TEST(MessageCodec, TokenAbsentNullEmptyAndPresent) {
    auto missing = MessageCodec::decode(withId(R"(,"type":"ping")"));
    auto null = MessageCodec::decode(withId(R"(,"token":null,"type":"ping")"));
    auto empty = MessageCodec::decode(withId(R"(,"token":"","type":"ping")"));
    auto present = MessageCodec::decode(withId(R"(,"token":"abc","type":"ping")"));
    ASSERT_TRUE(missing && null && empty && present);
    EXPECT_FALSE(missing->token);
    EXPECT_FALSE(null->token);
    EXPECT_EQ(empty->token, std::optional<std::string>(""));
    EXPECT_EQ(present->token, std::optional<std::string>("abc"));
    EXPECT_EQ(encoded(*empty), withId(R"(,"token":"","type":"ping")"));
    // A null token is not written back; the member is left out.
    EXPECT_EQ(encoded(*null), withId(R"(,"type":"ping")"));
}

// The reply to a request written with a lower-case id carries the same id in upper case and no
// token.
TEST(MessageCodec, LowerCaseIdIsAnsweredInUpperCase) {
    auto request =
        MessageCodec::decode(R"({"id":")" + kLowerId + R"(","type":"action.run","payload":{"buttonId":")" +
                             samples::buttonA.text() + "\"}}");
    ASSERT_TRUE(request) << request.error().description;
    EXPECT_EQ(encoded(request->reply(Message::ack())), R"({"id":")" + kId + R"(","type":"ack"})");
}

TEST(MessageCodec, NestingDeeperThan256LevelsFailsCleanly) {
    // nested(n) puts n nested arrays in the payload; with the envelope object the total depth is n
    // + 1.
    const auto nested = [](std::size_t arrays) {
        return withId(R"(,"type":"ping","payload":)" + std::string(arrays, '[') + std::string(arrays, ']'));
    };
    // The envelope object is the first level.
    EXPECT_TRUE(MessageCodec::decode(nested(255)));
    EXPECT_EQ(MessageCodec::requestId(nested(255)), samples::requestId);

    // From 257 levels up, both decode and requestId fail, and the decode error cites the limit
    // 256. 100000 levels checks that very deep input is refused rather than parsed.
    for (std::size_t depth : {256u, 100000u}) {
        auto envelope = MessageCodec::decode(nested(depth));
        ASSERT_FALSE(envelope);
        EXPECT_NE(envelope.error().description.find("256"), std::string::npos)
            << envelope.error().description;
        EXPECT_FALSE(MessageCodec::requestId(nested(depth)));
    }
    // Unclosed deep input is refused the same way, before the parser would find the missing brackets.
    EXPECT_FALSE(MessageCodec::decode(std::string(1'000'000, '[')));
    EXPECT_FALSE(MessageCodec::decode(std::string(500'000, '{')));
}

// For each malformed input that includes a token-like value, the failure description must say
// something but never contain that value. This holds for syntax errors, a bad id, a missing
// payload and a bad payload member.
TEST(MessageCodec, FailureDescriptionsNeverQuoteTheToken) {
    const std::string token = "SECRET-TOKEN-4711";
    for (const std::string& bytes : {
             R"({"token":")" + token + R"(","id":)",    // cut off after the token
             R"({"token":")" + token + R"(" "id":1})",  // syntax error next to it
             R"({"token":")" + token + R"(x,"id":")" + kId + R"(","type":"ping"})",  // unterminated string
             R"({"id":")" + token + R"(","type":"ping"})",                           // the token put in "id"
             R"({"id":")" + kId + R"(","token":")" + token + R"(","type":"action.run"})",
             R"({"id":")" + kId + R"(","token":")" + token +
                 R"(","type":"pair.request","payload":{"deviceName":"d","publicKey":"k","previousToken":5}})",
         }) {
        auto envelope = MessageCodec::decode(bytes);
        ASSERT_FALSE(envelope) << bytes;
        EXPECT_EQ(envelope.error().description.find("SECRET"), std::string::npos)
            << envelope.error().description;
        EXPECT_FALSE(envelope.error().description.empty());
    }
}

// requestId reads only the id from a text that is otherwise undecodable, such as a missing payload
// or a wrong token or type. It still needs a single JSON object with a valid string id.
TEST(MessageCodec, RequestIdRecoversTheIdOfAnUndecodableMessage) {
    EXPECT_EQ(MessageCodec::requestId(withId(R"(,"type":"action.run")")), samples::requestId);
    EXPECT_EQ(MessageCodec::requestId(R"({"id":")" + kLowerId + R"(","token":5,"type":[]})"),
              samples::requestId);
    EXPECT_FALSE(MessageCodec::requestId("hello"));
    // A trailing comma makes the text more than one JSON value, so no id is returned.
    EXPECT_FALSE(MessageCodec::requestId(withId(R"(,"type":"ping")") + ","));  // not one JSON text
    EXPECT_FALSE(MessageCodec::requestId("[" + withId("") + "]"));
    EXPECT_FALSE(MessageCodec::requestId(R"({"id":"{)" + kId + R"(}"})"));
    EXPECT_FALSE(MessageCodec::requestId(R"({"id":null})"));
    EXPECT_FALSE(MessageCodec::requestId(R"({"type":"ping"})"));
}
