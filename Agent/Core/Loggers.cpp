#include "Agent/Core/Loggers.h"

#include <array>

namespace kovrel {

void LogArgument::appendTo(std::string& out) const {
    std::visit(
        [&out](const auto& value) {
            if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::string_view>) {
                out.append(value);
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
