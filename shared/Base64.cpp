/*
 * Encodes bytes to Base64 and decodes them back, with the URL-safe pair built as rewrites around
 * the standard functions. Encoding packs each three bytes into a 24-bit group and emits four 6-bit
 * indexes into the alphabet. Decoding reverses this through a 256-entry table built at compile
 * time from the same alphabet.
 */
#include "shared/Base64.h"

#include <array>

namespace kovrel {

namespace {

constexpr char standardAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> makeDecodeTable() {
    std::array<std::int8_t, 256> table{};
    // Every byte not in the alphabet, "=" included, stays -1, which the decoder treats as invalid.
    for (auto& entry : table) entry = -1;
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(standardAlphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}

constexpr std::array<std::int8_t, 256> decodeTable = makeDecodeTable();

int sextet(char c) {
    return decodeTable[static_cast<unsigned char>(c)];
}

}  // namespace

std::string base64Encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    // This reserves the exact size: 5 bytes reserve (5+2)/3*4 = 8 characters, one full group plus
    // one padded group.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t group =
            (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        out.push_back(standardAlphabet[(group >> 18) & 0x3F]);
        out.push_back(standardAlphabet[(group >> 12) & 0x3F]);
        out.push_back(standardAlphabet[(group >> 6) & 0x3F]);
        out.push_back(standardAlphabet[group & 0x3F]);
    }
    const std::size_t rest = bytes.size() - i;
    // One leftover byte fills 8 bits of a group, enough for two characters. Two leftover bytes
    // fill 16 bits, enough for three.
    if (rest == 1) {
        const std::uint32_t group = std::uint32_t{bytes[i]} << 16;
        out.push_back(standardAlphabet[(group >> 18) & 0x3F]);
        out.push_back(standardAlphabet[(group >> 12) & 0x3F]);
        out.append("==");
    } else if (rest == 2) {
        const std::uint32_t group = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8);
        out.push_back(standardAlphabet[(group >> 18) & 0x3F]);
        out.push_back(standardAlphabet[(group >> 12) & 0x3F]);
        out.push_back(standardAlphabet[(group >> 6) & 0x3F]);
        out.push_back('=');
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') {
        // Only the last one or two characters are inspected here, and the table lookup below
        // decides whether the rest are valid.
        padding = text[text.size() - 2] == '=' ? 2 : 1;
    }
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        const std::size_t pads = last ? padding : 0;
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            // For example, "TWE=" has one pad, so positions 0 to 2 are decoded, position 3 is
            // skipped, and two bytes are emitted below.
            if (k >= 4 - pads) {
                // Only the trailing padding counted above may be "="; it was checked to be "=".
                continue;
            }
            const int v = sextet(text[i + k]);
            if (v < 0) return std::nullopt;  // outside the alphabet, or an "=" that is not trailing padding
            group |= static_cast<std::uint32_t>(v) << (18 - 6 * k);
        }
        // Bytes come from the high end of the group, and each pad drops one byte from the low end.
        out.push_back(static_cast<std::uint8_t>(group >> 16));
        if (pads < 2) out.push_back(static_cast<std::uint8_t>(group >> 8));
        if (pads < 1) out.push_back(static_cast<std::uint8_t>(group));
    }
    return out;
}

std::string base64URLEncode(std::span<const std::uint8_t> bytes) {
    std::string text = base64Encode(bytes);
    while (!text.empty() && text.back() == '=') text.pop_back();
    for (char& c : text) {
        if (c == '+')
            c = '-';
        else if (c == '/')
            c = '_';
    }
    return text;
}

std::optional<std::vector<std::uint8_t>> base64URLDecode(std::string_view text) {
    std::string standard(text);
    for (char& c : standard) {
        if (c == '-')
            c = '+';
        else if (c == '_')
            c = '/';
    }
    while (standard.size() % 4 != 0) standard.push_back('=');
    return base64Decode(standard);
}

}  // namespace kovrel
