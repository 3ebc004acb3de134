#include "platform/linux/X11KeyEventPoster.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/linux/MacKeyCodes.h"
#include "platform/linux/X11Connection.h"
#include "platform/linux/X11Keymap.h"

// Last: Xlib defines macros (None, Bool, Status) that clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace kovrel {
namespace {

struct ModifierKey {
    std::uint64_t flag;
    std::string_view xkbName;
};

// In pressing order; released in the reverse order.
constexpr std::array<ModifierKey, 4> modifierKeys{{
    {KeyEventFlags::control, "LCTL"},
    {KeyEventFlags::option, "LALT"},
    {KeyEventFlags::shift, "LFSH"},
    {KeyEventFlags::command, "LWIN"},
}};

// The core protocol has no keycodes beyond this.
constexpr std::uint32_t maxXKeycode = 255;

}  // namespace

X11KeyEventPoster::X11KeyEventPoster(std::shared_ptr<X11Connection> connection)
    : connection_(std::move(connection)) {}

int X11KeyEventPoster::holdCount(std::uint32_t xKeycode) const {
    const auto found = held_.find(xKeycode);
    return found == held_.end() ? 0 : found->second;
}

bool X11KeyEventPoster::post(std::uint16_t keyCode, std::uint64_t flags, bool down,
                             const std::optional<std::string>& /*text*/) {
    if (!connection_->connect()) return false;
    if (generation_ != connection_->generation()) {
        held_.clear();
        generation_ = connection_->generation();
    }
    const auto keymap = X11Keymap::read(*connection_);
    if (!keymap) return false;
    const auto resolve = [&](std::string_view name) -> std::optional<std::uint32_t> {
        const auto code = keymap->keycode(name);
        if (!code || *code > maxXKeycode) return std::nullopt;
        return code;
    };

    const auto keyName = MacKeyCodes::xkbName(keyCode);
    if (!keyName) return false;
    const auto key = resolve(*keyName);
    if (!key) return false;
    std::vector<std::uint32_t> modifiers;
    for (const auto& modifier : modifierKeys) {
        if ((flags & modifier.flag) == 0) continue;
        const auto code = resolve(modifier.xkbName);
        if (!code) return false;
        modifiers.push_back(*code);
    }

    // Worked out on a copy, kept only once the events went out.
    auto held = held_;
    std::vector<std::pair<std::uint32_t, bool>> events;
    if (down) {
        for (const std::uint32_t modifier : modifiers) {
            if (held[modifier]++ == 0) events.emplace_back(modifier, true);
        }
        // The key itself goes down on every press, even one already held (the server takes that as a
        // repeat, or drops it); only a modifier key posted with its own flag went down just now already.
        const bool pressedAsModifier =
            std::ranges::any_of(events, [&](const auto& event) { return event.first == *key; });
        ++held[*key];
        if (!pressedAsModifier) events.emplace_back(*key, true);
    } else {
        // An up for a key no press of ours holds still goes out (the server drops it if the key is up).
        auto count = held.find(*key);
        if (count == held.end() || --count->second <= 0) {
            if (count != held.end()) held.erase(count);
            events.emplace_back(*key, false);
        }
        for (auto modifier = modifiers.rbegin(); modifier != modifiers.rend(); ++modifier) {
            auto modifierCount = held.find(*modifier);
            if (modifierCount == held.end()) continue;
            if (--modifierCount->second == 0) {
                held.erase(modifierCount);
                events.emplace_back(*modifier, false);
            }
        }
    }

    const auto error = connection_->sync([&](Display* display) {
        for (const auto& [code, isDown] : events) XTestFakeKeyEvent(display, code, isDown ? True : False, 0);
    });
    if (error || !connection_->connected()) return false;
    held_ = std::move(held);
    return true;
}

}  // namespace kovrel
