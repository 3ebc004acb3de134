#include "platform/linux/X11KeyEventPoster.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "platform/linux/MacKeyCodes.h"
#include "platform/linux/X11Connection.h"
#include "platform/linux/X11Keymap.h"
#include "platform/linux/X11KeymapCache.h"

// Last: Xlib defines macros (None, Bool, Status) that clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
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

// The slave keyboard through which the server delivers every XTEST client's key events to the core
// keyboard.
constexpr std::string_view xtestKeyboardName = "Virtual core XTEST keyboard";

// The X keycodes the XTEST keyboard holds down; none when the server has no XInput or no such device.
std::vector<std::uint32_t> xtestKeysDown(Display* display) {
    int opcode = 0;
    int eventBase = 0;
    int errorBase = 0;
    if (XQueryExtension(display, "XInputExtension", &opcode, &eventBase, &errorBase) == 0) return {};
    int major = 2;
    int minor = 0;
    if (XIQueryVersion(display, &major, &minor) != Success) return {};
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
    std::optional<int> xtest;
    for (int i = 0; i < count; ++i) {
        if (devices[i].use == XISlaveKeyboard && devices[i].name != nullptr && devices[i].name == xtestKeyboardName)
            xtest = devices[i].deviceid;
    }
    if (devices != nullptr) XIFreeDeviceInfo(devices);
    if (!xtest) return {};

    // XInput 2 lists devices but reads no key state; the device state request of XInput 1 does.
    XDevice* device = XOpenDevice(display, static_cast<XID>(*xtest));
    if (device == nullptr) return {};
    std::vector<std::uint32_t> down;
    if (XDeviceState* state = XQueryDeviceState(display, device)) {
        const XInputClass* input = state->data;
        for (int i = 0; i < state->num_classes && input != nullptr; ++i) {
            if (input->c_class == KeyClass) {
                const auto* keys = reinterpret_cast<const XKeyState*>(input);
                for (std::uint32_t code = 0; code <= maxXKeycode; ++code) {
                    if ((static_cast<unsigned char>(keys->keys[code / 8]) & (1U << (code % 8))) != 0)
                        down.push_back(code);
                }
            }
            input = reinterpret_cast<const XInputClass*>(reinterpret_cast<const char*>(input) + input->length);
        }
        XFreeDeviceState(state);
    }
    XCloseDevice(display, device);
    return down;
}

}  // namespace

X11KeyEventPoster::X11KeyEventPoster(std::shared_ptr<X11Connection> connection)
    : connection_(std::move(connection)), cache_(std::make_unique<X11KeymapCache>(connection_)) {
    keymaps_ = [cache = cache_.get()] { return cache->current(); };
}

X11KeyEventPoster::X11KeyEventPoster(std::shared_ptr<X11Connection> connection, KeymapSource keymaps)
    : connection_(std::move(connection)), keymaps_(std::move(keymaps)) {}

X11KeyEventPoster::~X11KeyEventPoster() = default;

int X11KeyEventPoster::holdCount(std::uint32_t xKeycode) const {
    const auto found = held_.find(xKeycode);
    return found == held_.end() ? 0 : found->second;
}

bool X11KeyEventPoster::ready() {
    if (!connection_->connect()) return false;
    if (generation_ != connection_->generation()) {
        held_.clear();
        downs_.clear();
        generation_ = connection_->generation();
    }
    return true;
}

std::optional<X11KeyEventPoster::Keys> X11KeyEventPoster::resolve(std::uint16_t keyCode, std::uint64_t flags) {
    const auto keyName = MacKeyCodes::xkbName(keyCode);
    if (!keyName) return std::nullopt;
    const auto keymap = keymaps_();
    if (!keymap) return std::nullopt;
    const auto lookup = [&](std::string_view name) -> std::optional<std::uint32_t> {
        const auto code = keymap->keycode(name);
        if (!code || *code > maxXKeycode) return std::nullopt;
        return code;
    };
    Keys keys;
    const auto key = lookup(*keyName);
    if (!key) return std::nullopt;
    keys.key = *key;
    for (const auto& modifier : modifierKeys) {
        if ((flags & modifier.flag) == 0) continue;
        const auto code = lookup(modifier.xkbName);
        if (!code) return std::nullopt;
        keys.modifiers.push_back(*code);
    }
    return keys;
}

void X11KeyEventPoster::pressEvents(const Keys& keys, std::map<std::uint32_t, int>& held, Events& events) {
    const std::size_t first = events.size();
    for (const std::uint32_t modifier : keys.modifiers) {
        if (held[modifier]++ == 0) events.emplace_back(modifier, true);
    }
    // The key itself goes down on every press, even one already held (the server takes that as a repeat,
    // or drops it); only a modifier key posted with its own flag went down just now already.
    const bool pressedAsModifier = std::any_of(events.begin() + static_cast<std::ptrdiff_t>(first), events.end(),
                                               [&](const auto& event) { return event.first == keys.key; });
    ++held[keys.key];
    if (!pressedAsModifier) events.emplace_back(keys.key, true);
}

void X11KeyEventPoster::releaseEvents(const Keys& keys, std::map<std::uint32_t, int>& held, Events& events) {
    // An up for a key no press of ours holds still goes out (the server drops it if the key is up).
    auto count = held.find(keys.key);
    if (count == held.end() || --count->second <= 0) {
        if (count != held.end()) held.erase(count);
        events.emplace_back(keys.key, false);
    }
    for (auto modifier = keys.modifiers.rbegin(); modifier != keys.modifiers.rend(); ++modifier) {
        auto modifierCount = held.find(*modifier);
        if (modifierCount == held.end()) continue;
        if (--modifierCount->second == 0) {
            held.erase(modifierCount);
            events.emplace_back(*modifier, false);
        }
    }
}

bool X11KeyEventPoster::send(const Events& events) {
    if (events.empty()) return true;
    // Not waited for: every keycode comes from the server's own keymap and within the core range, so the
    // server has no reason to refuse them, and a round trip per press would be most of its cost.
    return connection_->send([&](Display* display) {
        for (const auto& [code, isDown] : events) XTestFakeKeyEvent(display, code, isDown ? True : False, 0);
    });
}

bool X11KeyEventPoster::post(std::uint16_t keyCode, std::uint64_t flags, bool down,
                             const std::optional<std::string>& /*text*/) {
    if (!ready()) return false;
    // Worked out on a copy, kept only once the events went out.
    auto held = held_;
    Events events;
    if (down) {
        auto keys = resolve(keyCode, flags);
        if (!keys) return false;
        pressEvents(*keys, held, events);
        if (!send(events)) return false;
        held_ = std::move(held);
        downs_[{keyCode, flags}].push_back(std::move(*keys));
        return true;
    }

    const auto remembered = downs_.find({keyCode, flags});
    const auto keys = remembered != downs_.end() ? std::optional(remembered->second.back()) : resolve(keyCode, flags);
    if (!keys) return false;
    releaseEvents(*keys, held, events);
    if (!send(events)) return false;
    held_ = std::move(held);
    if (remembered != downs_.end()) {
        remembered->second.pop_back();
        if (remembered->second.empty()) downs_.erase(remembered);
    }
    return true;
}

KeyEventPosting::PressPosted X11KeyEventPoster::postPress(std::uint16_t keyCode, std::uint64_t flags,
                                                          const std::optional<std::string>& /*text*/) {
    if (!ready()) return {};
    const auto keys = resolve(keyCode, flags);
    if (!keys) return {};
    auto held = held_;
    Events events;
    pressEvents(*keys, held, events);
    releaseEvents(*keys, held, events);
    // Both go out in one write; on a lost display neither counts as posted.
    if (!send(events)) return {};
    held_ = std::move(held);
    return {true, true};
}

std::size_t X11KeyEventPoster::releaseKeysLeftDown() {
    if (!ready()) return 0;
    std::vector<std::uint32_t> down;
    if (connection_->sync([&](Display* display) { down = xtestKeysDown(display); }) || !connection_->connected())
        return 0;
    Events events;
    for (const std::uint32_t code : down) {
        if (holdCount(code) == 0) events.emplace_back(code, false);
    }
    // Waited for, once at start: nothing a phone presses afterwards may meet these keys still down.
    if (!send(events) || connection_->sync([](Display*) {}) || !connection_->connected()) return 0;
    return events.size();
}

}  // namespace kovrel
