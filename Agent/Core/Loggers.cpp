#include "Agent/Core/Loggers.h"

#include <algorithm>
#include <array>

#include "shared/Utf8.h"

namespace kovrel {

namespace {

void appendHex(std::string& out, std::string_view prefix, unsigned value) {
    static constexpr char digits[] = "0123456789abcdef";
    out.append(prefix);
    out.push_back(digits[(value >> 4) & 0xF]);
    out.push_back(digits[value & 0xF]);
}

}  // namespace

std::string escapeLogText(std::string_view text, std::size_t limit) {
    std::string out;
    out.reserve(std::min(text.size(), limit) + 16);
    std::string piece;
    std::size_t position = 0;
    while (position < text.size()) {
        const std::string_view rest = text.substr(position);
        const std::size_t length = utf8SequenceLength(rest);
        piece.clear();
        if (length == 0) {
            appendHex(piece, "\\x", static_cast<unsigned char>(rest[0]));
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
            } else if (c < 0x20 || c == 0x7F) {
                appendHex(piece, "\\u00", c);
            } else {
                piece.push_back(static_cast<char>(c));
            }
        } else if (length == 2 && static_cast<unsigned char>(rest[0]) == 0xC2 &&
                   static_cast<unsigned char>(rest[1]) <= 0x9F) {
            // U+0080 to U+009F: the C1 controls, which some terminals obey like ESC sequences.
            appendHex(piece, "\\u00", static_cast<unsigned char>(rest[1]));
        } else {
            piece.assign(rest.substr(0, length));
        }
        if (out.size() + piece.size() > limit) {
            out.append("…(+" + std::to_string(text.size() - position) + " bytes)");
            return out;
        }
        out.append(piece);
        position += length == 0 ? 1 : length;
    }
    return out;
}

void LogArgument::appendTo(std::string& out) const {
    std::visit(
        [&out](const auto& value) {
            if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::string_view>) {
                out.append(escapeLogText(value));
            } else {
                out.append(std::to_string(value));
            }
        },
        value_);
}

std::string formatLogText(std::string_view format, std::initializer_list<LogArgument> arguments) {
    // Longest first, so that "%lld" is not taken for "%ld" followed by "d".
    static constexpr std::array<std::string_view, 7> placeholders{"%{public}s", "%lld", "%ld", "%hu",
                                                                  "%@",         "%s",   "%d"};
    std::string out;
    out.reserve(format.size() + 32);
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
    return out;
}

}  // namespace kovrel
