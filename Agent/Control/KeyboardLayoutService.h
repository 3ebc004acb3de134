#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/KeyboardLayoutReading.h"

namespace kovrel {

// What the key injector and the key recorder ask about the keyboard layout.
class KeyboardLayoutProviding {
public:
    virtual ~KeyboardLayoutProviding() = default;

    // The label the editor shows for a key: the special-key table's, else the key's character on the
    // current ASCII-capable layout in upper case, else "#" and the key code in decimal.
    virtual std::string label(std::uint16_t keyCode) = 0;
    // The character the key types on the current ASCII-capable layout; none for the special keys and
    // for keys that type nothing visible.
    virtual std::optional<std::string> character(std::uint16_t keyCode, bool shift) = 0;
    // Whether the current input source types ASCII; true when that cannot be told.
    virtual bool isASCIICapable() = 0;
};

// Answers from the desktop's layouts, read on every call. A failed reading never fails the caller.
class KeyboardLayoutService : public KeyboardLayoutProviding {
public:
    // `layout` must outlive the service.
    explicit KeyboardLayoutService(KeyboardLayoutReading& layout) : layout_(layout) {}

    std::string label(std::uint16_t keyCode) override;
    std::optional<std::string> character(std::uint16_t keyCode, bool shift) override;
    bool isASCIICapable() override;

    // The label of a key that types no character (Return, arrows, function keys...); none for others.
    static std::optional<std::string> specialKeyLabel(std::uint16_t keyCode);

private:
    KeyboardLayoutReading& layout_;
};

}  // namespace kovrel
