/*
 * Converts 128-bit identifiers between their 16 bytes and the hyphenated 36-character hex text,
 * and draws random version-4 identifiers from OpenSSL's secure generator. Parsing reads digit
 * pairs at fixed positions through a hex table built at compile time.
 */
#include "shared/Uuid.h"

#include <openssl/rand.h>

#include <array>
#include <cstdint>
#include <cstdlib>

#include "shared/HotPath.h"

namespace kovrel {

namespace {

// The value of each byte as a hex digit, or -1.
constexpr std::array<std::int8_t, 256> hexDigits = [] {
    std::array<std::int8_t, 256> table{};
    table.fill(-1);
    for (int c = 0; c < 256; ++c) {
        int value = -1;
        if (c >= '0' && c <= '9') value = c - '0';
        if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
        table[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(value);
    }
    return table;
}();

// Where the two digits of each byte stand in the 36-character text.
constexpr std::array<std::uint8_t, 16> bytePositions{0,  2,  4,  6,  9,  11, 14, 16,
                                                     19, 21, 24, 26, 28, 30, 32, 34};

}  // namespace

KOVREL_HOT std::optional<Uuid> Uuid::parse(std::string_view text) {
    // Length and hyphens are checked first, so every digit lookup below stays within the text.
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        return std::nullopt;
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int high = hexDigits[static_cast<unsigned char>(text[bytePositions[i]])];
        const int low = hexDigits[static_cast<unsigned char>(text[bytePositions[i] + 1u])];
        // Each value is -1 or 0..15, so the OR is negative exactly when a digit is invalid;
        // 'G','3' gives -1 | 3 = -1, while '7','f' later makes 0x7F.
        if ((high | low) < 0) return std::nullopt;
        bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return Uuid(bytes);
}

Uuid Uuid::random() {
    std::array<std::uint8_t, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        // Without a working secure random source no identifier, key or code can be trusted.
        std::abort();
    }
    // Byte 6's high nibble becomes 4 (version 4) and byte 8's top bits become 10 (the RFC 4122
    // variant); 0xFF turns into 0x4F and 0xBF.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    return Uuid(bytes);
}

KOVREL_HOT std::string Uuid::text() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 groups that parse expects.
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(digits[bytes_[i] >> 4]);
        out.push_back(digits[bytes_[i] & 0x0F]);
    }
    return out;
}

}  // namespace kovrel
