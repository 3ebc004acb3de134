/*
 * Looks up user-interface keys in Qt's translations under one shared context. It also fills a
 * translated format's "%@" and "%lld" placeholders from the arguments in turn, scanning the format
 * once from left to right.
 */
#include "Agent/UI/UiText.h"

#include <QCoreApplication>

namespace kovrel {

namespace {

// The translation context of every user-interface key of the agent.
constexpr const char* translationContext = "Kovrel";

}  // namespace

std::string uiText(const char* key) {
    return QCoreApplication::translate(translationContext, key).toStdString();
}

std::string uiText(const char* key, std::initializer_list<std::string_view> arguments) {
    const std::string format = uiText(key);
    std::string out;
    auto next = arguments.begin();
    std::size_t at = 0;
    while (at < format.size()) {
        const std::size_t mark = format.find('%', at);
        if (mark == std::string::npos) break;
        out.append(format, at, mark - at);
        std::size_t length = 0;
        if (format.compare(mark, 2, "%@") == 0) {
            length = 2;
        } else if (format.compare(mark, 4, "%lld") == 0) {
            length = 4;
        }
        // A '%' that starts neither placeholder is kept as text, so "50% off" stays unchanged.
        if (length == 0) {
            out += '%';
            at = mark + 1;
            continue;
        }
        // A placeholder with no argument left becomes empty text, and surplus arguments are
        // ignored.
        if (next != arguments.end()) out.append(*next++);
        at = mark + length;
    }
    out.append(format, std::min(at, format.size()));
    return out;
}

}  // namespace kovrel
