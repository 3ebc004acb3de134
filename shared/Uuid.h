#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kovrel {

// A 128-bit identifier. Its one text form is 8-4-4-4-12 hexadecimal digits, written in upper case;
// readers accept either case and nothing else (no braces, no missing hyphens, no spaces).
class Uuid {
public:
    Uuid() = default;  // the nil UUID
    explicit Uuid(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}

    static std::optional<Uuid> parse(std::string_view text);
    // A random version-4 UUID from the secure random source.
    static Uuid random();

    std::string text() const;
    const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }

    friend bool operator==(const Uuid&, const Uuid&) = default;
    friend auto operator<=>(const Uuid&, const Uuid&) = default;

private:
    std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace kovrel

template <>
struct std::hash<kovrel::Uuid> {
    std::size_t operator()(const kovrel::Uuid& id) const noexcept {
        return std::hash<std::string_view>{}(
            std::string_view(reinterpret_cast<const char*>(id.bytes().data()), id.bytes().size()));
    }
};
