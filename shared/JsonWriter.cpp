#include "shared/JsonWriter.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "shared/HotPath.h"
#include "shared/Utf8.h"

namespace kovrel {

namespace {

// True when the text can be copied between quotes as it stands: no byte that JSON escapes and only
// well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
KOVREL_HOT bool copiesVerbatim(std::string_view text) {
    while (!text.empty()) {
        const auto c = static_cast<unsigned char>(text.front());
        if (c < 0x80) {
            if (c < 0x20 || c == '"' || c == '\\') return false;
            text.remove_prefix(1);
            continue;
        }
        const std::size_t length = utf8SequenceLength(text);
        if (length == 0) return false;
        text.remove_prefix(length);
    }
    return true;
}

}  // namespace

KOVREL_HOT void JsonWriter::quoted(std::string_view text) {
    if (copiesVerbatim(text)) {
        out_ += '"';
        out_ += text;
        out_ += '"';
        return;
    }
    // Escapes and repairs are rare (control characters, broken text from other programs): the library's
    // own serializer writes them, so its exact choices stay the wire's.
    out_ += nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

KOVREL_HOT void JsonWriter::key(std::string_view name) {
    separate();
    quoted(name);
    out_ += ':';
    needComma_ = false;
}

KOVREL_HOT void JsonWriter::string(std::string_view text) {
    separate();
    quoted(text);
    needComma_ = true;
}

KOVREL_HOT void JsonWriter::uuid(const Uuid& id) {
    static constexpr char digits[] = "0123456789ABCDEF";
    separate();
    char text[38];
    std::size_t at = 0;
    text[at++] = '"';
    const auto& bytes = id.bytes();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text[at++] = '-';
        text[at++] = digits[bytes[i] >> 4];
        text[at++] = digits[bytes[i] & 0x0F];
    }
    text[at++] = '"';
    out_.append(text, at);
    needComma_ = true;
}

KOVREL_HOT void JsonWriter::integer(std::int64_t value) {
    separate();
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out_.append(buffer, result.ptr);
    needComma_ = true;
}

KOVREL_HOT void JsonWriter::unsignedInteger(std::uint64_t value) {
    separate();
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out_.append(buffer, result.ptr);
    needComma_ = true;
}

KOVREL_HOT void JsonWriter::number(double value) {
    separate();
    if (!std::isfinite(value)) {
        sawNonFinite_ = true;
        out_ += "null";
    } else {
        // The same shortest round-trip form (and ".0" on integral values) that dump() writes.
        char buffer[64];
        char* end = nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, value);
        out_.append(buffer, end);
    }
    needComma_ = true;
}

KOVREL_HOT void JsonWriter::boolean(bool value) {
    separate();
    out_ += value ? "true" : "false";
    needComma_ = true;
}

KOVREL_HOT void JsonWriter::null() {
    separate();
    out_ += "null";
    needComma_ = true;
}

}  // namespace kovrel
