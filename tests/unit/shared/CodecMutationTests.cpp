/*
 * Damages encoded sample envelopes and checks MessageCodec::decode against rules that do not
 * depend on the codec's internals. The targeted test takes the fields fieldsOf lists for each
 * sample, plus id, token and payload. It removes, nulls and retypes each one, and also lowercases
 * ids; fits decides which replacements must still decode. The random test mutates bytes and JSON
 * trees with a fixed-seed generator and passes each result to checkInput. checkInput judges from
 * the parsed shape whether decoding must fail, must succeed or cannot be told, and re-encodes
 * whatever decodes. Every refusal must have a non-empty description without kToken.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "shared/MessageCodec.h"
#include "tests/unit/shared/MessageSamples.h"

using namespace kovrel;

namespace {

const char* const kToken = "tok-en";  // the token every sample carries; no failure description may hold it

// The shape a field must have; fits uses it to say which replacement values that field accepts.
enum class Kind { uuid, text, number, integer, boolean, list, bytes, record };

// pointer is a JSON pointer into the encoded envelope. required decides whether removing or
// nulling the field must fail.
struct Field {
    const char* pointer;
    Kind kind;
    bool required;
};

// What each sample's payload must hold, by JSON pointer into the envelope.
std::vector<Field> fieldsOf(const std::string& sample) {
    // Shared by the five samples whose payload is only a button id.
    const std::vector<Field> buttonOnly{{"/payload/buttonId", Kind::uuid, true}};
    if (sample == "pairRequest")
        return {{"/payload/deviceName", Kind::text, true},
                {"/payload/publicKey", Kind::text, true},
                {"/payload/previousDeviceId", Kind::uuid, false},
                {"/payload/previousToken", Kind::text, false}};
    if (sample == "pairOK")
        return {{"/payload/deviceId", Kind::uuid, true},
                {"/payload/agentId", Kind::uuid, true},
                {"/payload/agentName", Kind::text, true},
                {"/payload/publicKey", Kind::text, true}};
    if (sample == "actionRun" || sample == "actionDown" || sample == "actionUp" || sample == "controlGet" ||
        sample == "windowsList")
        return buttonOnly;
    if (sample == "error")
        return {{"/payload/code", Kind::text, true}, {"/payload/detail", Kind::text, false}};
    // These pointers reach into the first page and its first button, so the profile samples must
    // hold at least one of each, or the containment assert in the test fails.
    if (sample == "profileSync" || sample == "profileUpdate")
        return {{"/payload/profile", Kind::record, true},
                {"/payload/profile/id", Kind::uuid, true},
                {"/payload/profile/pages", Kind::list, true},
                {"/payload/profile/pages/0/name", Kind::text, true},
                {"/payload/profile/pages/0/buttons/0/row", Kind::integer, true},
                {"/payload/profile/pages/0/buttons/0/action", Kind::record, true}};
    if (sample == "appsList")
        return {{"/payload/apps", Kind::list, true},
                {"/payload/apps/0/bundleId", Kind::text, true},
                {"/payload/apps/0/name", Kind::text, true},
                {"/payload/apps/0/icon", Kind::bytes, false}};
    if (sample == "statePush")
        return {{"/payload/frontmostBundleId", Kind::text, false},
                {"/payload/runningBundleIds", Kind::list, true},
                {"/payload/dynamicButtons", Kind::list, false},
                {"/payload/secureInput", Kind::boolean, true}};
    if (sample == "windows")
        return {{"/payload/bundleId", Kind::text, true},
                {"/payload/windows", Kind::list, true},
                {"/payload/windows/0/ref", Kind::uuid, true},
                {"/payload/windows/0/title", Kind::text, true},
                {"/payload/windows/0/isMinimized", Kind::boolean, true},
                {"/payload/windows/0/isMain", Kind::boolean, true}};
    if (sample == "windowsFocus")
        return {{"/payload/windowRef", Kind::uuid, true}, {"/payload/buttonId", Kind::uuid, false}};
    if (sample == "controlSet")
        return {{"/payload/buttonId", Kind::uuid, true}, {"/payload/level", Kind::number, true}};
    if (sample == "controlValue")
        return {{"/payload/buttonId", Kind::uuid, true},
                {"/payload/level", Kind::number, true},
                {"/payload/isMuted", Kind::boolean, false}};
    return {};  // ack, ping, pong, unknown
}

// Says whether a replacement must still decode at a field. text, number, integer and boolean
// accept their own JSON type, and number accepts both 0 and 1.5 while integer refuses 1.5. No
// replacement is a uuid, base64 text or complete record, so those kinds accept none.
bool fits(Kind kind, const Json& value) {
    switch (kind) {
        case Kind::text:
            return value.is_string();
        case Kind::number:
            return value.is_number();
        case Kind::integer:
            return value.is_number_integer();
        case Kind::boolean:
            return value.is_boolean();
        case Kind::list:
            return value.is_array() && value.empty();  // an empty list of anything reads
        case Kind::uuid:
        case Kind::bytes:  // "x" is not base64
        case Kind::record:
            return false;
    }
    return false;
}

// One value of each JSON type except null, which the tests cover by nulling fields instead. The
// list is built once on first use.
const std::vector<Json>& replacements() {
    static const std::vector<Json> values{Json(true), Json(0),       Json(1.5),
                                          Json("x"),  Json::array(), Json::object()};
    return values;
}

// Removes the node from its parent, by index when the parent is an array, parsing the pointer's
// last token as a number, and by key otherwise. The pointer must not name the root, which has no
// parent; the random test skips the empty pointer for that reason.
void erase(Json& root, const Json::json_pointer& pointer) {
    Json& parent = root[pointer.parent_pointer()];
    if (parent.is_array()) {
        parent.erase(std::stoul(pointer.back()));
    } else {
        parent.erase(pointer.back());
    }
}

// The ASSERT here ends only this helper, so a caller keeps running after a fatal failure unless it
// checks HasFatalFailure, as the random test does.
void expectFailureIsClean(const Expected<Envelope>& decoded) {
    ASSERT_FALSE(decoded);
    EXPECT_FALSE(decoded.error().description.empty());
    EXPECT_EQ(decoded.error().description.find(kToken), std::string::npos) << decoded.error().description;
}

// True only for type text matching a named MessageType other than ack, ping and pong. Those three
// and any unrecognised text count as carrying nothing, so checkInput expects them to decode
// whatever payload they have.
bool isRecordType(const Json& type) {
    if (!type.is_string()) return false;
    for (const MessageType& named : MessageType::named()) {
        if (named.text() == type.get<std::string>())
            return named != MessageType::ack() && named != MessageType::ping() &&
                   named != MessageType::pong();
    }
    return false;
}

// Checks one input against what can be said about it without the codec: malformed text and a wrong
// envelope shape must fail; an envelope of a type that carries nothing must decode whatever its payload;
// whatever decodes must be stable under another encode and decode.
struct Outcome {
    // Totals across all iterations of the random test; its closing checks use them.
    int accepted = 0;
    int refused = 0;
};

void checkInput(const std::string& bytes, Outcome& outcome) {
    // Seeded with a DecodeError so the variable holds a value before the guarded assignment.
    Expected<Envelope> decoded = DecodeError{};
    ASSERT_NO_THROW(decoded = MessageCodec::decode(bytes));
    std::optional<Uuid> requestId;
    ASSERT_NO_THROW(requestId = MessageCodec::requestId(bytes));

    std::optional<bool> mustDecode;  // none: the oracle cannot tell
    // Text that is not JSON must always be refused.
    if (!Json::accept(bytes)) {
        mustDecode = false;
    } else {
        const Json tree = Json::parse(bytes);
        // Each member lookup is guarded by is_object, so a top-level array or scalar leaves all
        // four pointers null.
        const Json* id = tree.is_object() ? json::member(tree, "id") : nullptr;
        const Json* token = tree.is_object() ? json::member(tree, "token") : nullptr;
        const Json* type = tree.is_object() ? json::member(tree, "type") : nullptr;
        const Json* payload = tree.is_object() ? json::member(tree, "payload") : nullptr;
        const bool idOk = id != nullptr && json::asUuid(*id);
        // requestId must find an id exactly when the id member is a readable uuid, even if the
        // rest of the envelope is bad.
        EXPECT_EQ(requestId.has_value(), idOk) << bytes;
        // Order matters. A bad id, a non-string token, or a missing or non-string type must fail.
        // A record type without an object payload must fail. A type that carries nothing must
        // decode. A record type with an object payload is left undecided, since its contents may
        // still be wrong.
        if (!idOk || (token != nullptr && !token->is_string()) || type == nullptr || !type->is_string())
            mustDecode = false;
        else if (isRecordType(*type) && (payload == nullptr || !payload->is_object()))
            mustDecode = false;
        else if (!isRecordType(*type))
            mustDecode = true;
    }

    // This tests whether the oracle reached a verdict, not the verdict itself; *mustDecode holds
    // that verdict.
    if (mustDecode) {
        EXPECT_EQ(decoded.ok(), *mustDecode) << bytes << (decoded ? "" : "\n" + decoded.error().description);
    }
    if (!decoded) {
        expectFailureIsClean(decoded);
        ++outcome.refused;
        return;
    }
    ++outcome.accepted;
    // An accepted envelope must carry the same id that requestId read from the raw text.
    EXPECT_EQ(requestId, decoded->id);
    // Re-encoding must succeed and decode to an equal envelope, and encoding that again must give
    // identical text, so the output settles after one round trip.
    auto again = MessageCodec::encode(*decoded);
    ASSERT_TRUE(again) << again.error().description;
    auto redecoded = MessageCodec::decode(*again);
    ASSERT_TRUE(redecoded) << redecoded.error().description;
    EXPECT_EQ(*redecoded, *decoded) << bytes;
    EXPECT_EQ(MessageCodec::encode(*redecoded).value(), *again);
}

// Every node of a tree, as JSON pointers, without recursion.
std::vector<Json::json_pointer> pointersOf(const Json& root) {
    std::vector<Json::json_pointer> out;
    // Starts from the empty pointer, so the root is always the first entry. Children are pushed
    // and popped from the back, giving a depth-first walk.
    std::vector<Json::json_pointer> pending{Json::json_pointer()};
    while (!pending.empty()) {
        Json::json_pointer at = pending.back();
        pending.pop_back();
        out.push_back(at);
        const Json& node = root.at(at);
        if (node.is_object()) {
            for (const auto& item : node.items()) pending.push_back(at / item.key());
        } else if (node.is_array()) {
            for (std::size_t i = 0; i < node.size(); ++i) pending.push_back(at / i);
        }
    }
    return out;
}

}  // namespace

// Each required member removed, nulled or given a value of another kind fails the whole envelope; each
// optional one removed or nulled still decodes; a payload on a type that carries none is never looked at.
TEST(CodecMutation, TargetedMutationsOfEveryCase) {
    for (const samples::Sample& sample : samples::everyCase()) {
        SCOPED_TRACE(sample.name);
        // The original comes from the codec's own encoding, so each mutation starts from text the
        // codec accepts.
        const Json original = Json::parse(MessageCodec::encode(sample.envelope).value());

        std::vector<Field> fields = fieldsOf(sample.name);
        fields.push_back({"/id", Kind::uuid, true});
        fields.push_back({"/token", Kind::text, false});
        // payload is tested as a required record only when the encoding has one. For the other
        // samples a payload is added below and must be ignored.
        const bool carriesPayload = original.contains("payload");
        if (carriesPayload) fields.push_back({"/payload", Kind::record, true});

        for (const Field& field : fields) {
            SCOPED_TRACE(field.pointer);
            const Json::json_pointer pointer(field.pointer);
            // Every listed pointer must exist in the sample's encoding before it can be mutated.
            ASSERT_TRUE(original.contains(pointer));

            Json removed = original;
            erase(removed, pointer);
            Json nulled = original;
            nulled[pointer] = nullptr;
            for (const Json& mutated : {removed, nulled}) {
                auto decoded = MessageCodec::decode(mutated.dump());
                if (field.required) {
                    expectFailureIsClean(decoded);
                } else {
                    ASSERT_TRUE(decoded) << decoded.error().description;
                }
            }
            for (const Json& value : replacements()) {
                Json mutated = original;
                mutated[pointer] = value;
                auto decoded = MessageCodec::decode(mutated.dump());
                if (fits(field.kind, value)) {
                    EXPECT_TRUE(decoded) << value.dump() << ": " << decoded.error().description;
                } else {
                    expectFailureIsClean(decoded);
                }
            }
            if (field.kind == Kind::uuid) {  // either case reads, as the same id
                Json lower = original;
                // Every letter of the written id is lowercased, and the decoded envelope must
                // still equal the sample.
                std::string text = original[pointer].get<std::string>();
                for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                lower[pointer] = text;
                auto decoded = MessageCodec::decode(lower.dump());
                ASSERT_TRUE(decoded) << decoded.error().description;
                EXPECT_EQ(*decoded, sample.envelope);
            }
        }

        // Removing or mistyping "type" always fails; any unrecognised text keeps the envelope as unknown.
        Json noType = original;
        noType.erase("type");
        expectFailureIsClean(MessageCodec::decode(noType.dump()));
        for (const Json& value : replacements()) {
            Json mutated = original;
            mutated["type"] = value;
            auto decoded = MessageCodec::decode(mutated.dump());
            if (value.is_string()) {
                ASSERT_TRUE(decoded);
                // The only string replacement is "x", so an envelope with that type must decode as
                // unknown type "x", whatever its payload.
                EXPECT_EQ(decoded->message, Message::unknown(MessageType("x")));
            } else {
                expectFailureIsClean(decoded);
            }
        }

        // Any replacement payload, even an object or an array, on a type that carries none must
        // decode to the sample unchanged.
        if (!carriesPayload) {
            for (const Json& value : replacements()) {
                Json mutated = original;
                mutated["payload"] = value;
                auto decoded = MessageCodec::decode(mutated.dump());
                ASSERT_TRUE(decoded) << value.dump();
                EXPECT_EQ(*decoded, sample.envelope);
            }
        }
    }
}

// Random damage to valid envelopes, at the byte level and at the JSON level, with a fixed seed so that
// any failure reproduces.
TEST(CodecMutation, RandomMutationsNeverCrashOrAcceptWhatMustFail) {
    std::vector<std::string> corpus;
    for (const samples::Sample& sample : samples::everyCase())
        corpus.push_back(MessageCodec::encode(sample.envelope).value());

    std::mt19937 random(0x6B6F7672);
    // Returns a uniform index in [0, n), or 0 when n is 0, since a distribution over 0..n-1 would
    // then be empty.
    const auto below = [&random](std::size_t n) {
        return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    // The \\0 is a backslash and a zero digit, not a NUL.
    const std::string specials = "\"{}[],:\\0-.en ";
    // Mixes structural fragments, an out-of-range number, a NUL escape and a surrogate escape,
    // lone raw bytes, a partial object, and a whole type member that can create duplicate or
    // misplaced keys.
    const std::vector<std::string> snippets{
        "null",    "[",       "]",    "{",    "}",  "\"",   ",",       "1e400",
        "\\u0000", "\\ud800", "\xC3", "\xFF", "-0", "true", "{\"a\":", "\"type\":\"ping\","};

    Outcome outcome;
    for (int iteration = 0; iteration < 4000; ++iteration) {
        std::string bytes = corpus[below(corpus.size())];
        // Each iteration applies one to three mutations in a row to a randomly chosen encoded
        // sample.
        const std::size_t steps = 1 + below(3);
        for (std::size_t step = 0; step < steps; ++step) {
            // Values 5 and 6 both reach default, so JSON-level mutation has two chances in seven
            // and each byte-level kind one.
            switch (below(7)) {
                case 0:  // flip one bit
                    if (!bytes.empty()) bytes[below(bytes.size())] ^= static_cast<char>(1u << below(8));
                    break;
                case 1:  // overwrite one byte with a structural one
                    if (!bytes.empty()) bytes[below(bytes.size())] = specials[below(specials.size())];
                    break;
                case 2:  // cut off
                    // The new length is chosen from 0 to the full size, so sometimes nothing is
                    // cut and sometimes everything is.
                    bytes.resize(below(bytes.size() + 1));
                    break;
                case 3:  // insert a snippet
                    bytes.insert(below(bytes.size() + 1), snippets[below(snippets.size())]);
                    break;
                case 4:  // delete a slice
                    if (!bytes.empty()) {
                        const std::size_t from = below(bytes.size());
                        // std::string::erase stops at the end of the text, so a slice running past
                        // it just removes the tail.
                        bytes.erase(from, 1 + below(8));
                    }
                    break;
                default: {  // JSON level: remove a member or element, or change a value's type
                    // JSON-level changes need text that still parses; otherwise this step does
                    // nothing.
                    if (!Json::accept(bytes)) break;
                    Json tree = Json::parse(bytes);
                    const auto pointers = pointersOf(tree);
                    const Json::json_pointer at = pointers[below(pointers.size())];
                    // The root is skipped because erase needs a parent.
                    if (at.empty()) break;
                    if (below(2) == 0) {
                        erase(tree, at);
                    } else {
                        tree[at] = replacements()[below(replacements().size())];
                    }
                    bytes = tree.dump();
                }
            }
        }
        SCOPED_TRACE("iteration " + std::to_string(iteration));
        checkInput(bytes, outcome);
        // Stops at the first fatal failure in checkInput, since an ASSERT there leaves only that
        // helper.
        if (HasFatalFailure()) return;
    }
    // The loop is only worth something if it reaches both sides often.
    EXPECT_GT(outcome.accepted, 200);
    // Out of 4000 iterations, more than 200 must be accepted and more than 2000 refused.
    EXPECT_GT(outcome.refused, 2000);
}
