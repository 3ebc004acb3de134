/*
 * Turns a catalogue format and its arguments into one log line. writeLogLine fills a per-thread
 * buffer through appendLogText, which walks the format, copies its literal text and replaces each
 * recognised placeholder with the next argument. LogArgument::appendTo writes integers in decimal
 * and sends text through appendEscaped, which escapes control and non-UTF-8 bytes and bounds each
 * text argument to its byte limit. escapeLogText and formatLogText run the same steps into a fresh
 * string.
 */
#include "Agent/Core/Loggers.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>

#include "shared/HotPath.h"
#include "shared/Utf8.h"

namespace kovrel {

namespace {

template <class Integer>
KOVREL_HOT void appendNumber(std::string& out, Integer value) {
    // 24 bytes hold any 64-bit integer in decimal (at most 20 characters with the sign), so
    // to_chars always fits and its end pointer marks the last digit written.
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// Appends `text` escaped to `out`, the argument's own bytes counted from `out`'s size on entry. Runs of
// plain printable ASCII, the common case, are copied in one piece.
KOVREL_HOT void appendEscaped(std::string& out, std::string_view text, std::size_t limit) {
    const std::size_t start = out.size();
    std::size_t position = 0;
    while (position < text.size()) {
        std::size_t plain = position;
        while (plain < text.size()) {
            const auto c = static_cast<unsigned char>(text[plain]);
            if (c < 0x20 || c >= 0x7F || c == '\\') break;
            ++plain;
        }
        if (plain > position) {
            const std::size_t room = limit - (out.size() - start);
            // A run longer than the room left is cut to fit and the loop stops; with limit 4 and
            // "abcdef" the result is "abcd…(+2 bytes)".
            if (plain - position > room) {
                out.append(text.substr(position, room));
                position += room;
                break;
            }
            out.append(text.substr(position, plain - position));
            position = plain;
            continue;
        }
        const std::string_view rest = text.substr(position);
        const std::size_t length = utf8SequenceLength(rest);
        char escaped[8];
        std::string_view piece;
        const auto hex = [&escaped](std::string_view prefix, unsigned value) {
            static constexpr char digits[] = "0123456789abcdef";
            std::copy(prefix.begin(), prefix.end(), escaped);
            escaped[prefix.size()] = digits[(value >> 4) & 0xF];
            escaped[prefix.size() + 1] = digits[value & 0xF];
            return std::string_view(escaped, prefix.size() + 2);
        };
        // A length of 0 means the byte does not start a valid UTF-8 sequence; only that one byte
        // is escaped and skipped, so decoding resumes at the next byte.
        if (length == 0) {
            piece = hex("\\x", static_cast<unsigned char>(rest[0]));
        } else if (length == 1) {
            const auto c = static_cast<unsigned char>(rest[0]);
            if (c == '\n') {
                piece = "\\n";
            } else if (c == '\r') {
                piece = "\\r";
            } else if (c == '\t') {
                piece = "\\t";
            } else if (c == '\\') {
                piece = "\\\\";
            } else {
                piece = hex("\\u00", c);  // the other C0 controls and DEL
            }
        } else if (length == 2 && static_cast<unsigned char>(rest[0]) == 0xC2 &&
                   static_cast<unsigned char>(rest[1]) <= 0x9F) {
            // U+0080 to U+009F: the C1 controls, which some terminals obey like ESC sequences.
            piece = hex("\\u00", static_cast<unsigned char>(rest[1]));
        } else {
            // Any other valid sequence, including multibyte characters, is copied unchanged.
            piece = rest.substr(0, length);
        }
        if (out.size() - start + piece.size() > limit) break;
        out.append(piece);
        position += length == 0 ? 1 : length;
    }
    // The marker is added after the limit, so a cut result may pass `limit` by the marker's
    // length; N counts the unconsumed input bytes, not escaped output.
    if (position < text.size()) {
        out.append("…(+");
        appendNumber(out, static_cast<std::uint64_t>(text.size() - position));
        out.append(" bytes)");
    }
}

}  // namespace

std::string escapeLogText(std::string_view text, std::size_t limit) {
    std::string out;
    // Reserves room for the text up to the limit plus a little; escapes can still make the string
    // grow past it.
    out.reserve(std::min(text.size(), limit) + 16);
    appendEscaped(out, text, limit);
    return out;
}

KOVREL_HOT void LogArgument::appendTo(std::string& out) const {
    std::visit(
        [&out](const auto& value) {
            // Only text arguments are escaped and bounded; integers come out in decimal, signed or
            // unsigned as stored.
            if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::string_view>) {
                appendEscaped(out, value, maximumLogArgumentBytes);
            } else {
                appendNumber(out, value);
            }
        },
        value_);
}

namespace {

KOVREL_HOT void appendLogText(std::string& out, std::string_view format, std::initializer_list<LogArgument> arguments) {
    // Longest first, so that "%lld" is not taken for "%ld" followed by "d".
    static constexpr std::array<std::string_view, 7> placeholders{"%{public}s", "%lld", "%ld", "%hu",
                                                                  "%@",         "%s",   "%d"};
    // Arguments are taken strictly in order, whatever the placeholder's letter: a text given for
    // "%d" prints as text, a number for "%s" as digits.
    auto next = arguments.begin();
    std::size_t position = 0;
    while (position < format.size()) {
        const std::size_t percent = format.find('%', position);
        if (percent == std::string_view::npos) {
            out.append(format.substr(position));
            break;
        }
        out.append(format.substr(position, percent - position));
        const std::string_view rest = format.substr(percent);
        // Checked before the placeholders, so "%%s" yields the literal "%s" and takes no argument.
        if (rest.starts_with("%%")) {
            out.push_back('%');
            position = percent + 2;
            continue;
        }
        std::size_t matched = 0;
        for (std::string_view placeholder : placeholders) {
            if (rest.starts_with(placeholder)) {
                matched = placeholder.size();
                break;
            }
        }
        // An unknown sequence keeps its '%' and scanning resumes right after it, so "%x" stays
        // "%x" and uses no argument.
        if (matched == 0) {
            out.push_back('%');
            position = percent + 1;
            continue;
        }
        if (next != arguments.end()) {
            next->appendTo(out);
            ++next;
        } else {
            out.append("(missing)");
        }
        position = percent + matched;
    }
}

}  // namespace

std::string formatLogText(std::string_view format, std::initializer_list<LogArgument> arguments) {
    std::string out;
    out.reserve(format.size() + 32);
    appendLogText(out, format, arguments);
    return out;
}

KOVREL_HOT void writeLogLine(Logger& logger, const LogText& text, std::initializer_list<LogArgument> arguments) {
    // One buffer per thread, kept from line to line: once it has grown, a line costs no allocation. Loggers
    // take the text as a view and copy what they keep.
    thread_local std::string line;
    // clear keeps the capacity from earlier lines; the format's own text is copied as is, and only
    // arguments are escaped.
    line.clear();
    appendLogText(line, text.format, arguments);
    logger.log(text.category, text.level, line);
}

}  // namespace kovrel
