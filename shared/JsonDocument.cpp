#include "shared/JsonDocument.h"

#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <rapidjson/error/error.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

namespace kovrel::JsonDocument {

namespace {

// Builds the document from RapidJSON's SAX events (its iterative parser, so the parse itself never
// recurses) and gives up as soon as a container would open deeper than maxNestingDepth: dump(), the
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
    bool RawNumber(const char*, rapidjson::SizeType, bool) { return false; }  // not asked for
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
    bool badSurrogate() const { return badSurrogate_; }

private:
    // The input was checked as UTF-8, but a lone low surrogate written as an escape ("\udc00") comes out
    // of the parser as the bytes ED B0..BF, which are not UTF-8 and which nothing after this may hold.
    bool wellFormed(const char* text, std::size_t length) {
        if (!checkSurrogates_) return true;
        const char* end = text + length;
        for (const char* at = text; (at = static_cast<const char*>(std::memchr(at, 0xED, end - at))); ++at) {
            if (at + 1 < end && static_cast<unsigned char>(at[1]) >= 0xA0) {
                badSurrogate_ = true;
                return false;
            }
        }
        return true;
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
    bool badSurrogate_ = false;
};

// The offset of the first byte that is zero or not part of well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF), or none. Outside strings any such byte is a syntax error anyway, so
// checking the whole text once stands for the parser's own, slower check of each string.
std::optional<std::size_t> firstBadByte(std::string_view text) {
    const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
    const auto* p = begin;
    const auto* end = p + text.size();
    while (p != end) {
        // Eight plain ASCII bytes at a time: none with the high bit, none zero.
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
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0) low = 0xA0;
            if (c == 0xED) high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F;
        } else {
            return static_cast<std::size_t>(p - begin);
        }
        if (static_cast<std::size_t>(end - p) < length || p[1] < low || p[1] > high)
            return static_cast<std::size_t>(p - begin);
        for (std::size_t i = 2; i < length; ++i) {
            if ((p[i] & 0xC0) != 0x80) return static_cast<std::size_t>(p - begin);
        }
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

}  // namespace

Expected<Json> parse(std::string_view bytes) {
    // A byte order mark at the start is skipped, as text editors write one.
    std::size_t skipped = 0;
    if (bytes.starts_with("\xEF\xBB\xBF")) skipped = 3;
    const std::string_view text = bytes.substr(skipped);
    // The parser would read a zero byte as the end of the input; in JSON text it can only be an error, as
    // can any byte that is not UTF-8.
    if (auto bad = firstBadByte(text)) return failedAt("syntax error", skipped + *bad);

    Json root;
    // Only a \u escape can give a string a surrogate; most texts hold none and skip the check.
    const bool mayEscapeSurrogates =
        text.find("\\ud") != std::string_view::npos || text.find("\\uD") != std::string_view::npos;
    DepthLimitedBuilder builder(root, mayEscapeSurrogates);
    rapidjson::Reader reader;
    rapidjson::MemoryStream stream(text.data(), text.size());
    constexpr unsigned flags = rapidjson::kParseIterativeFlag | rapidjson::kParseFullPrecisionFlag;
    try {
        const rapidjson::ParseResult result = reader.Parse<flags>(stream, builder);
        if (builder.tooDeep())
            return DecodeError{"not JSON: nested deeper than " + std::to_string(maxNestingDepth) + " levels"};
        if (builder.badSurrogate()) return failedAt("bad surrogate pair", skipped + result.Offset());
        if (result.IsError()) return failedAt(parseErrorKind(result.Code()), skipped + result.Offset());
    } catch (const std::exception&) {
        // Memory running out for a huge text: the same answer, the agent goes on.
        return DecodeError{"not JSON: the text cannot be held"};
    }
    return root;
}

}  // namespace kovrel::JsonDocument
