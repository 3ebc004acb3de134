#include "shared/JsonDocument.h"

#include <locale.h>
#include <rapidjson/error/error.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/stream.h>

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <forward_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shared/HotPath.h"
#include "shared/Utf8.h"

namespace kovrel::JsonDocument {

namespace {

// The input was checked as UTF-8, but a lone low surrogate written as an escape ("\udc00") comes out of
// the parser as the bytes ED B0..BF, which are not UTF-8 and which nothing after the parse may hold.
bool holdsSurrogate(const char* text, std::size_t length) {
    const char* end = text + length;
    for (const char* at = text; (at = static_cast<const char*>(std::memchr(at, 0xED, end - at))); ++at) {
        if (at + 1 < end && static_cast<unsigned char>(at[1]) >= 0xA0) return true;
    }
    return false;
}

// A number's text, as the parser checked its grammar: an integer that fits keeps its kind (a negative one
// int64, any other uint64), anything else is the correctly rounded double, as nlohmann's own parser reads
// it. Nothing when that double is not finite. The conversion is ours because RapidJSON's exact-precision
// one reads a zero with an exponent ("0e99") as a huge number.
struct NumberValue {
    enum class Kind { integer, unsignedInteger, number } kind;
    std::int64_t integer = 0;
    std::uint64_t unsignedInteger = 0;
    double number = 0;
};

std::optional<NumberValue> readNumber(const char* text, std::size_t length) {
    const char* const end = text + length;
    if (std::find_if(text, end, [](char c) { return c == '.' || c == 'e' || c == 'E'; }) == end) {
        if (length > 0 && text[0] == '-') {
            std::int64_t value = 0;
            if (const auto [at, error] = std::from_chars(text, end, value); error == std::errc() && at == end)
                return NumberValue{NumberValue::Kind::integer, value, 0, 0};
        } else {
            std::uint64_t value = 0;
            if (const auto [at, error] = std::from_chars(text, end, value); error == std::errc() && at == end)
                return NumberValue{NumberValue::Kind::unsignedInteger, 0, value, 0};
        }
    }
    double value = 0;
    const auto [at, error] = std::from_chars(text, end, value);
    if (error == std::errc::result_out_of_range) {
        // Too large or too small: the C library's reading in the C locale tells which (too small reads as
        // zero or the nearest subnormal, as it does for nlohmann).
        static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        const std::string copy(text, length);
        value = strtod_l(copy.c_str(), nullptr, cLocale);
    } else if (error != std::errc() || at != end) {
        return std::nullopt;
    }
    if (!std::isfinite(value)) return std::nullopt;
    return NumberValue{NumberValue::Kind::number, 0, 0, value};
}

// Hands a number's text to a builder as the value it reads as; false, with `outOfRange` set, when it is none.
template <class Builder>
KOVREL_HOT bool deliverNumber(Builder& builder, const char* text, std::size_t length, bool& outOfRange) {
    const auto number = readNumber(text, length);
    if (!number) {
        outOfRange = true;
        return false;
    }
    switch (number->kind) {
        case NumberValue::Kind::integer:
            return builder.Int64(number->integer);
        case NumberValue::Kind::unsignedInteger:
            return builder.Uint64(number->unsignedInteger);
        case NumberValue::Kind::number:
            break;
    }
    return builder.Double(number->number);
}

// Builds the document from RapidJSON's SAX events and gives up as soon as a container would open deeper than
// maxNestingDepth. RapidJSON's recursive parser asks for each container before it descends into it, so the
// refusal also bounds the parser's own recursion at that depth (its iterative parser was measured a tenth
// slower on a whole deck, for no gain once the depth is bounded). dump(), the
// conversion of kept raw values and the record readers after it recurse and would not survive hostile
// nesting. Integers keep their kind: a negative one is number_integer, any other number_unsigned, one too
// large for 64 bits a double, as nlohmann's own parser would have them.
class DepthLimitedBuilder {
public:
    DepthLimitedBuilder(Json& root, bool checkSurrogates) : root_(root), checkSurrogates_(checkSurrogates) {}

    bool Null() { return put(Json(nullptr)); }
    bool Bool(bool value) { return put(Json(value)); }
    bool Int(int value) { return put(Json(static_cast<Json::number_integer_t>(value))); }
    bool Int64(std::int64_t value) { return put(Json(static_cast<Json::number_integer_t>(value))); }
    bool Uint(unsigned value) { return put(Json(static_cast<Json::number_unsigned_t>(value))); }
    bool Uint64(std::uint64_t value) { return put(Json(static_cast<Json::number_unsigned_t>(value))); }
    bool Double(double value) { return put(Json(value)); }
    bool RawNumber(const char* text, rapidjson::SizeType length, bool /*copy*/) {
        return deliverNumber(*this, text, length, numberTooBig_);
    }
    bool String(const char* text, rapidjson::SizeType length, bool /*copy*/) {
        if (!wellFormed(text, length)) return false;
        return put(Json(std::string(text, length)));
    }

    bool StartObject() { return open(Json::object()); }
    bool StartArray() { return open(Json::array()); }
    bool EndObject(rapidjson::SizeType) { return close(); }
    bool EndArray(rapidjson::SizeType) { return close(); }

    bool Key(const char* text, rapidjson::SizeType length, bool /*copy*/) {
        if (!wellFormed(text, length)) return false;
        // A repeated key: the last value wins.
        slot_ = &(*stack_.back())[std::string(text, length)];
        return true;
    }

    bool tooDeep() const { return tooDeep_; }
    bool numberTooBig() const { return numberTooBig_; }
    bool badSurrogate() const { return badSurrogate_; }

private:
    bool wellFormed(const char* text, std::size_t length) {
        if (!checkSurrogates_ || !holdsSurrogate(text, length)) return true;
        badSurrogate_ = true;
        return false;
    }

    bool put(Json value) {
        if (stack_.empty()) {
            root_ = std::move(value);
            last_ = &root_;
            return true;
        }
        Json& parent = *stack_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            last_ = &parent.back();
        } else {
            *slot_ = std::move(value);
            last_ = slot_;
        }
        return true;
    }

    bool open(Json container) {
        if (stack_.size() >= maxNestingDepth) {
            tooDeep_ = true;
            return false;
        }
        put(std::move(container));
        stack_.push_back(last_);
        return true;
    }

    bool close() {
        stack_.pop_back();
        return true;
    }

    Json& root_;
    const bool checkSurrogates_;
    std::vector<Json*> stack_;
    Json* slot_ = nullptr;
    Json* last_ = nullptr;
    bool tooDeep_ = false;
    bool numberTooBig_ = false;
    bool badSurrogate_ = false;
};

// Builds the compact tree from the SAX events of a parse in place: texts stay where the parser unescaped
// them, each container's children are staged until it closes and then go into the table together, an
// object's sorted by key with the last of repeated keys kept. Same depth limit and number kinds as above.
class TreeBuilder {
public:
    TreeBuilder(bool checkSurrogates, std::size_t textSize) : checkSurrogates_(checkSurrogates) {
        // About one member per ten bytes of compact text; a guess only, the table grows as needed.
        table_.reserve(textSize / 10 + 16);
    }
    // The stage may point into the builder itself.
    TreeBuilder(const TreeBuilder&) = delete;
    TreeBuilder& operator=(const TreeBuilder&) = delete;

    bool Null() { return put(JsonNode()); }
    bool Bool(bool value) {
        JsonNode node;
        node.type = JsonNode::Type::boolean;
        node.boolean = value;
        return put(node);
    }
    bool Int(int value) { return Int64(value); }
    bool Int64(std::int64_t value) {
        JsonNode node;
        node.type = JsonNode::Type::integer;
        node.integer = value;
        return put(node);
    }
    bool Uint(unsigned value) { return Uint64(value); }
    bool Uint64(std::uint64_t value) {
        JsonNode node;
        node.type = JsonNode::Type::unsignedInteger;
        node.unsignedInteger = value;
        return put(node);
    }
    bool Double(double value) {
        JsonNode node;
        node.type = JsonNode::Type::number;
        node.number = value;
        return put(node);
    }
    bool RawNumber(const char* text, rapidjson::SizeType length, bool /*copy*/) {
        return deliverNumber(*this, text, length, numberTooBig_);
    }
    bool String(const char* text, rapidjson::SizeType length, bool copy) {
        if (!wellFormed(text, length)) return false;
        JsonNode node;
        node.type = JsonNode::Type::string;
        node.text = keep(text, length, copy);
        node.size = length;
        return put(node);
    }
    bool Key(const char* text, rapidjson::SizeType length, bool copy) {
        if (!wellFormed(text, length)) return false;
        key_ = keep(text, length, copy);
        keySize_ = length;
        return true;
    }

    bool StartObject() { return open(true); }
    bool StartArray() { return open(false); }
    bool EndObject(rapidjson::SizeType) { return close(); }
    bool EndArray(rapidjson::SizeType) { return close(); }

    bool tooDeep() const { return tooDeep_; }
    bool numberTooBig() const { return numberTooBig_; }
    bool badSurrogate() const { return badSurrogate_; }

    JsonTree finish(std::unique_ptr<char[]> text) {
        table_.push_back(JsonMember{nullptr, 0, root_});
        return JsonTree(std::move(text), std::move(copies_), std::move(table_));
    }

private:
    struct Frame {
        std::size_t stageStart;
        const char* key;  // the key the container itself goes under
        std::uint32_t keySize;
        bool isObject;
    };

    bool wellFormed(const char* text, std::size_t length) {
        if (!checkSurrogates_ || !holdsSurrogate(text, length)) return true;
        badSurrogate_ = true;
        return false;
    }

    // A parse in place never asks for a copy; should the parser ever hand over a text of its own, it is
    // kept here.
    const char* keep(const char* text, std::size_t length, bool copy) {
        if (!copy) return text;
        copies_.emplace_front(text, length);
        return copies_.front().data();
    }

    bool put(const JsonNode& node) {
        if (depth_ == 0) {
            root_ = node;
            return true;
        }
        // The stage is filled by hand: a vector's push_back is not inlined here, and this runs per value.
        if (stageSize_ == stageCapacity_) growStage();
        JsonMember& slot = stage_[stageSize_++];
        slot.key = inObject_ ? key_ : nullptr;
        slot.keySize = inObject_ ? keySize_ : 0;
        slot.value = node;
        return true;
    }

    void growStage() {
        stageCapacity_ *= 2;
        auto grown = std::make_unique_for_overwrite<JsonMember[]>(stageCapacity_);
        std::copy(stage_, stage_ + stageSize_, grown.get());
        heapStage_ = std::move(grown);
        stage_ = heapStage_.get();
    }

    bool open(bool isObject) {
        if (depth_ >= maxNestingDepth) {
            tooDeep_ = true;
            return false;
        }
        frames_[depth_++] = Frame{stageSize_, key_, keySize_, isObject};
        inObject_ = isObject;
        return true;
    }

    bool close() {
        const Frame frame = frames_[--depth_];
        JsonMember* begin = stage_ + frame.stageStart;
        JsonMember* end = stage_ + stageSize_;
        if (frame.isObject) end = sortMembers(begin, end);
        JsonNode node;
        node.type = frame.isObject ? JsonNode::Type::object : JsonNode::Type::array;
        node.first = table_.size();
        node.size = static_cast<std::uint32_t>(end - begin);
        table_.insert(table_.end(), begin, end);
        stageSize_ = frame.stageStart;
        key_ = frame.key;
        keySize_ = frame.keySize;
        inObject_ = depth_ > 0 && frames_[depth_ - 1].isObject;
        return put(node);
    }

    // Sorts by key, stable, and keeps the last of each run of equal keys; returns the new end. Records
    // are small and senders mostly write keys in order already, which insertion sort passes through in one
    // sweep; a large object takes the n log n sort, so no order of keys can make this quadratic.
    static JsonMember* sortMembers(JsonMember* begin, JsonMember* end) {
        if (end - begin > 16) {
            std::stable_sort(begin, end, [](const JsonMember& a, const JsonMember& b) {
                return jsonKeyLess(a.keyText(), b.keyText());
            });
        } else {
            insertionSort(begin, end);
        }
        JsonMember* out = begin;
        for (JsonMember* at = begin; at < end; ++at) {
            // Of repeated keys the later one wins.
            if (at + 1 < end && jsonKeyEqual((at + 1)->keyText(), at->keyText())) continue;
            *out++ = *at;
        }
        return out;
    }

    static void insertionSort(JsonMember* begin, JsonMember* end) {
        for (auto at = begin + (begin == end ? 0 : 1); at < end; ++at) {
            if (!jsonKeyLess(at->keyText(), (at - 1)->keyText())) continue;
            JsonMember moving = *at;
            auto hole = at;
            do {
                *hole = *(hole - 1);
                --hole;
            } while (hole != begin && jsonKeyLess(moving.keyText(), (hole - 1)->keyText()));
            *hole = moving;
        }
    }

    const bool checkSurrogates_;
    std::vector<JsonMember> table_;
    // Members of the containers still open; a message's fit on the stack, a larger document's move to the
    // heap. Open containers likewise: the depth limit bounds them.
    JsonMember inlineStage_[64];
    std::unique_ptr<JsonMember[]> heapStage_;
    JsonMember* stage_ = inlineStage_;
    std::size_t stageSize_ = 0;
    std::size_t stageCapacity_ = std::size(inlineStage_);
    Frame frames_[maxNestingDepth];
    std::size_t depth_ = 0;
    std::forward_list<std::string> copies_;
    JsonNode root_;
    const char* key_ = nullptr;
    std::uint32_t keySize_ = 0;
    bool inObject_ = false;
    bool tooDeep_ = false;
    bool numberTooBig_ = false;
    bool badSurrogate_ = false;
};

// The offset of the first byte that is zero or not part of well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF), or none. Outside strings any such byte is a syntax error anyway, so
// checking the whole text once stands for the parser's own, slower check of each string.
KOVREL_HOT std::optional<std::size_t> firstBadByte(std::string_view text) {
    const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
    const auto* p = begin;
    const auto* end = p + text.size();
    while (p != end) {
        // Plain ASCII bytes, 32 and then 8 at a time: none with the high bit, none zero.
        if (end - p >= 32) {
            std::uint64_t words[4];
            std::memcpy(words, p, 32);
            constexpr std::uint64_t ones = 0x0101010101010101ULL;
            constexpr std::uint64_t highs = 0x8080808080808080ULL;
            std::uint64_t flagged = 0;
            for (const std::uint64_t word : words) flagged |= word | ((word - ones) & ~word);
            if ((flagged & highs) == 0) {
                p += 32;
                continue;
            }
        }
        if (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            constexpr std::uint64_t ones = 0x0101010101010101ULL;
            constexpr std::uint64_t highs = 0x8080808080808080ULL;
            if (((word | ((word - ones) & ~word)) & highs) == 0) {
                p += 8;
                continue;
            }
        }
        const unsigned char c = *p;
        if (c < 0x80) {
            if (c == 0) return static_cast<std::size_t>(p - begin);
            ++p;
            continue;
        }
        const std::size_t length = utf8SequenceLength(
            std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p)));
        if (length == 0) return static_cast<std::size_t>(p - begin);
        p += length;
    }
    return std::nullopt;
}

const char* parseErrorKind(rapidjson::ParseErrorCode code) {
    switch (code) {
        case rapidjson::kParseErrorStringUnicodeEscapeInvalidHex:
            return "bad \\u escape";
        case rapidjson::kParseErrorStringUnicodeSurrogateInvalid:
            return "bad surrogate pair";
        case rapidjson::kParseErrorNumberTooBig:
            return "number out of range";
        default:
            return "syntax error";
    }
}

DecodeError failedAt(const char* kind, std::size_t position) {
    return DecodeError{std::string("not JSON: ") + kind + " at byte " + std::to_string(position)};
}

// The checks before the parse: the text after a leading byte order mark (which text editors write, and
// which is skipped), or the failure.
KOVREL_HOT Expected<std::string_view> prepare(std::string_view bytes, std::size_t& skipped) {
    skipped = bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    const std::string_view text = bytes.substr(skipped);
    // The parser would read a zero byte as the end of the input; in JSON text it can only be an error, as
    // can any byte that is not UTF-8.
    if (auto bad = firstBadByte(text)) return failedAt("syntax error", skipped + *bad);
    return text;
}

// Only a \u escape can give a string a surrogate; most texts hold none and skip the check.
KOVREL_HOT bool mayEscapeSurrogates(std::string_view text) {
    return text.find("\\ud") != std::string_view::npos || text.find("\\uD") != std::string_view::npos;
}

template <unsigned flags, class Stream, class Builder>
std::optional<DecodeError> run(Stream& stream, Builder& builder, std::size_t skipped) {
    rapidjson::Reader reader;
    constexpr unsigned allFlags = flags | rapidjson::kParseNumbersAsStringsFlag;
    const rapidjson::ParseResult result = reader.Parse<allFlags>(stream, builder);
    if (builder.numberTooBig()) return failedAt("number out of range", skipped + result.Offset());
    if (builder.tooDeep())
        return DecodeError{"not JSON: nested deeper than " + std::to_string(maxNestingDepth) + " levels"};
    if (builder.badSurrogate()) return failedAt("bad surrogate pair", skipped + result.Offset());
    if (result.IsError()) return failedAt(parseErrorKind(result.Code()), skipped + result.Offset());
    return std::nullopt;
}

}  // namespace

Expected<Json> parse(std::string_view bytes) {
    std::size_t skipped = 0;
    auto text = prepare(bytes, skipped);
    if (!text) return text.error();

    Json root;
    DepthLimitedBuilder builder(root, mayEscapeSurrogates(*text));
    rapidjson::MemoryStream stream(text->data(), text->size());
    try {
        if (auto failure = run<rapidjson::kParseDefaultFlags>(stream, builder, skipped)) return *failure;
    } catch (const std::exception&) {
        // Memory running out for a huge text: the same answer, the agent goes on.
        return DecodeError{"not JSON: the text cannot be held"};
    }
    return root;
}

KOVREL_HOT Expected<JsonTree> parseTree(std::string_view bytes) {
    std::size_t skipped = 0;
    auto text = prepare(bytes, skipped);
    if (!text) return text.error();

    try {
        // The parser unescapes texts in place, in a copy the tree keeps; the zero at the end stops it.
        auto buffer = std::make_unique_for_overwrite<char[]>(text->size() + 1);
        std::memcpy(buffer.get(), text->data(), text->size());
        buffer[text->size()] = '\0';
        TreeBuilder builder(mayEscapeSurrogates(*text), text->size());
        rapidjson::InsituStringStream stream(buffer.get());
        if (auto failure = run<rapidjson::kParseInsituFlag>(stream, builder, skipped)) return *failure;
        return builder.finish(std::move(buffer));
    } catch (const std::exception&) {
        return DecodeError{"not JSON: the text cannot be held"};
    }
}

}  // namespace kovrel::JsonDocument
