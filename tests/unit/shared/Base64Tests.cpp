/*
 * Tests the standard and URL-safe Base64 coders. Standard encoding is padded and its decoding
 * strict: only complete four-character groups of the standard alphabet, with padding only at the
 * end. URL encoding is unpadded and uses - and _ in place of + and /. URL decoding accepts either
 * alphabet and missing padding. Decoders return an empty optional-like value on refusal, and empty
 * text decodes to no bytes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shared/Base64.h"

using namespace kovrel;

namespace {

// Used only with ASCII text, so each character becomes its own byte value.
std::vector<std::uint8_t> bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

std::vector<std::uint8_t> allByteValues() {
    std::vector<std::uint8_t> bytes(256);
    for (int i = 0; i < 256; ++i) bytes[i] = static_cast<std::uint8_t>(i);
    return bytes;
}

}  // namespace

TEST(Base64, EncodesTheRfc4648Vectors) {
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(base64Encode(bytesOf(plain)), encoded) << plain;
        EXPECT_EQ(base64Decode(encoded), bytesOf(plain)) << encoded;
    }
}

TEST(Base64, StandardAndUrlAlphabetsRoundTripEveryByteValueAtEveryLength) {
    const auto all = allByteValues();
    for (std::size_t length = 0; length <= all.size(); ++length) {
        // Takes the last length bytes of the 0..255 table, so every length from 0 to 256 is tried
        // and the full run holds each byte value once. The size check proves the standard form is
        // always padded to whole groups.
        const std::span<const std::uint8_t> bytes(all.data() + (256 - length), length);
        const std::vector<std::uint8_t> expected(bytes.begin(), bytes.end());
        const std::string standard = base64Encode(bytes);
        EXPECT_EQ(standard.size() % 4, 0u);
        EXPECT_EQ(base64Decode(standard), expected) << standard;

        const std::string url = base64URLEncode(bytes);
        // URL output must contain none of +, / or =.
        EXPECT_EQ(url.find_first_of("+/="), std::string::npos) << url;
        EXPECT_EQ(base64URLDecode(url), expected) << url;
    }
}

TEST(Base64, StrictDecodingRejectsEverythingButCanonicalShape) {
    // Refused: missing or partial padding, padding at the start or middle, a group made only of
    // padding, whitespace anywhere, URL-alphabet characters and surplus padding.
    for (const char* text : {"Zg", "Zg=", "Zm9", "Zm9vY", "Zg==Zg==", "Zm8=Zm9v", "=Zm8", "Zm=8", "Z===",
                             "====", "Zm9v\n", "Zm9 v", " Zm9v", "Zm9v ", "Zm-v", "Zm_v", "Zm9v===="}) {
        EXPECT_FALSE(base64Decode(text)) << text;
    }
    // An embedded NUL is a character outside the alphabet, not the end of the text.
    EXPECT_FALSE(base64Decode(std::string_view("Zm\0v", 4)));
    EXPECT_EQ(base64Decode(""), std::vector<std::uint8_t>{});
    // Unused low bits of a padded final group are ignored rather than refused.
    EXPECT_EQ(base64Decode("Zh=="), bytesOf("f"));
}

TEST(Base64, UrlEncodingIsUnpaddedWithTheUrlSafeAlphabet) {
    // 0xFB 0xFF maps onto "+" and "/" in the standard alphabet.
    const std::vector<std::uint8_t> bytes = {0xFB, 0xFF, 0xBF, 0xFB};
    EXPECT_EQ(base64Encode(bytes), "+/+/+w==");
    EXPECT_EQ(base64URLEncode(bytes), "-_-_-w");
    // Unpadded length is the ceiling of 4n/3: 32 bytes give 42.67, rounded up to 43 characters,
    // and 16 bytes give 21.33, rounded up to 22.
    EXPECT_EQ(base64URLEncode(std::vector<std::uint8_t>(32, 0xAB)).size(), 43u);
    EXPECT_EQ(base64URLEncode(std::vector<std::uint8_t>(16, 0xAB)).size(), 22u);
}

TEST(Base64, LenientUrlReading) {
    const std::vector<std::uint8_t> bytes = {0xFB, 0xFF, 0xBF, 0xFB};
    struct Case {
        const char* text;
        bool accepted;
    };
    const Case cases[] = {
        {"-_-_-w", true},     {"-_-_-w==", true}, {"+/+/+w==", true},  {"+/+/+w", true},   {"-/+_-w=", true},
        {"-_-_-w=", true},  // one "=" written, one appended
        {"-_-_-", false},   // remainder 1 after division by four
        {"-_-_-w===", false}, {"-_-_ -w", false}, {"-_-_-w\n", false}, {"-_=-_-w", false}, {"-_-_-w.", false},
    };
    for (const auto& c : cases) {
        const auto decoded = base64URLDecode(c.text);
        EXPECT_EQ(decoded.has_value(), c.accepted) << c.text;
        // The byte comparison runs only for texts that are both meant to be accepted and actually
        // were.
        if (c.accepted && decoded) {
            EXPECT_EQ(*decoded, bytes) << c.text;
        }
    }
    EXPECT_EQ(base64URLDecode(""), std::vector<std::uint8_t>{});
    // Five characters leave a remainder of 1 after division by four, which no byte count can
    // produce.
    EXPECT_FALSE(base64URLDecode("abcde"));
    // Padded standard text also decodes through the URL decoder.
    EXPECT_EQ(base64URLDecode("Zm9vYg=="), bytesOf("foob"));
}
