/*
 * Checks three log helpers: formatLogText, which fills printf-style placeholders from a list of
 * mixed arguments; escapeLogText, which makes one argument printable and caps its length; and
 * writeLog, which sends a catalogued LogText to a SimLogger under that text's category and level.
 * Arguments are escaped one by one before they join the line, so outside text can neither start a
 * new entry nor send terminal controls. The last test walks the whole LogTexts catalogue.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <set>
#include <string>

#include "Agent/Core/Loggers.h"
#include "platform/FileSystem.h"
#include "platform/NetworkConnection.h"
#include "platform/sim/SimLogger.h"

namespace kovrel {
namespace {

// Placeholders take arguments in order, and %ld takes the int64 minimum without overflow. %%
// prints one percent sign, while an unknown sequence or a lone trailing percent is copied as
// written. A placeholder with no argument left prints (missing), and extra arguments are dropped.
TEST(LoggersTest, FormatsEveryPlaceholderKindInOrder) {
    const FileError error{FileError::Kind::other, "read /data/devices.json: Is a directory"};
    struct Case {
        std::string got;
        std::string expected;
    };
    const Case cases[] = {
        {formatLogText("%@", {error}), "read /data/devices.json: Is a directory"},
        {formatLogText("%s", {std::string("devices.json")}), "devices.json"},
        {formatLogText("%hu", {std::uint16_t{65535}}), "65535"},
        {formatLogText("%d", {std::int32_t{-5}}), "-5"},
        {formatLogText("%ld", {std::numeric_limits<std::int64_t>::min()}), "-9223372036854775808"},
        {formatLogText("%lld", {std::int64_t{12}}), "12"},
        {formatLogText("%{public}s", {"action.run"}), "action.run"},
        {formatLogText("%{public}s 처리 %lldms → %{public}s", {"action.run", 12LL, "ack"}),
         "action.run 처리 12ms → ack"},
        {formatLogText("%s 백업 실패: %@", {"profiles.json", error}),
         "profiles.json 백업 실패: read /data/devices.json: Is a directory"},
        // Literal percent signs, unknown sequences, a missing and an extra argument.
        {formatLogText("100%% %x %", {}), "100% %x %"},
        {formatLogText("%s and %s", {"one"}), "one and (missing)"},
        {formatLogText("no placeholder", {"extra"}), "no placeholder"},
        // An argument that holds a placeholder is not expanded again.
        {formatLogText("%s %d", {"%d", 1}), "%d 1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.got, c.expected);
    }
}

TEST(LoggersTest, EscapesControlCharactersAndBytesThatAreNotUtf8) {
    struct Case {
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {"action.run", "action.run"},
        {"연결 ✓ 😀", "연결 ✓ 😀"},
        {"a\nb\rc\td", "a\\nb\\rc\\td"},
        {std::string("nul\0end", 7), "nul\\u0000end"},
        {"\x1b[2J\x7f", "\\u001b[2J\\u007f"},
        // C1 controls: U+009B is CSI on terminals that take 8-bit controls; U+00A0 is ordinary text.
        {"\xc2\x9b"
         "31m\xc2\x85\xc2\xa0",
         "\\u009b31m\\u0085\xc2\xa0"},
        // The escape character itself, so that an escape in the text cannot pass for one of ours.
        {"C:\\n", "C:\\\\n"},
        // A stray continuation byte, an overlong "/", a surrogate, a value past U+10FFFF, a cut sequence.
        {"\x80x\xc0\xafy\xed\xa0\x80z\xf4\x90\x80\x80!\xe2\x82",
         "\\x80x\\xc0\\xafy\\xed\\xa0\\x80z\\xf4\\x90\\x80\\x80!\\xe2\\x82"},
    };
    for (const Case& c : cases) {
        // Streaming the raw input names the failing case in the message.
        EXPECT_EQ(escapeLogText(c.input), c.expected) << c.input;
    }
}

// The limit counts bytes of escaped output, while the suffix counts input bytes left out, and a
// cut falls only between whole characters or whole escapes.
TEST(LoggersTest, LongTextIsCutAtACharacterBoundaryWithTheCountLeftOut) {
    // Text exactly at the limit has no suffix; with seven bytes against six, "abcdef" is kept and
    // the one byte "g" is reported.
    EXPECT_EQ(escapeLogText("abcdef", 6), "abcdef");
    EXPECT_EQ(escapeLogText("abcdefg", 6), "abcdef…(+1 bytes)");
    // "한" is three bytes: the cut never splits it.
    EXPECT_EQ(escapeLogText("ab한국", 4), "ab…(+6 bytes)");
    // An escape counts with its written length and is never split either.
    EXPECT_EQ(escapeLogText("abc\x1b", 8), "abc…(+1 bytes)");
    // Plain text after an escape is cut where the written bytes reach the limit.
    EXPECT_EQ(escapeLogText("\x01"
                            "abcdef",
                            8),
              "\\u0001ab…(+4 bytes)");
    // Arguments are measured one by one, not with the line before them.
    EXPECT_EQ(formatLogText("%s %s", {std::string(600, 'a'), "b"}),
              std::string(maximumLogArgumentBytes, 'a') + "…(+88 bytes) b");

    // A 1,048,576-byte argument keeps 512 bytes and reports 1,048,576 - 512 = 1,048,064.
    const std::string huge(1u << 20, 'x');
    const std::string cut = escapeLogText(huge);
    EXPECT_EQ(cut, std::string(maximumLogArgumentBytes, 'x') + "…(+" +
                       std::to_string(huge.size() - maximumLogArgumentBytes) + " bytes)");
}

TEST(LoggersTest, OutsideTextCannotForgeALineOrReachTheTerminal) {
    SimLogger logger;
    const std::string forged = "x\napp.kovrel.Agent.store: devices.json FORGED\n\x1b[2J";
    // The forged text imitates a category-prefixed line, but escaped it stays inside the first
    // entry.
    writeLog(logger, LogTexts::requestHandled, forged, 3LL, "error");
    writeLog(logger, LogTexts::connectionFailed, NetworkError{false, "bad\r\nline"});
    writeLog(logger, LogTexts::requestHandled, std::string(1u << 20, 't'), 3LL, "error");

    const auto entries = logger.entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].text,
              "x\\napp.kovrel.Agent.store: devices.json FORGED\\n\\u001b[2J 처리 3ms → error");
    EXPECT_EQ(entries[1].text, "연결 실패: bad\\r\\nline");
    // The 1 MiB argument is cut to the limit, so the line stays short yet still ends with the rest
    // of the format.
    EXPECT_LT(entries[2].text.size(), maximumLogArgumentBytes + 64);
    EXPECT_TRUE(entries[2].text.ends_with(" bytes) 처리 3ms → error")) << entries[2].text;
}

// writeLog files each entry under the LogText's own category and level; a text with no placeholder
// takes no arguments.
TEST(LoggersTest, WritesUnderTheTextsCategoryAndLevel) {
    SimLogger logger;
    writeLog(logger, LogTexts::serverStarted, std::uint16_t{49152});
    writeLog(logger, LogTexts::devicesUnreadable, DecodeError{"pairedAt: not an ISO 8601 date"});
    writeLog(logger, LogTexts::requestHandled, "windows.list", std::int64_t{3}, "windows");
    writeLog(logger, LogTexts::heldKeyReleasedAfterTimeout);

    EXPECT_EQ(logger.entries(),
              (std::vector<SimLogger::Entry>{
                  {LogCategory::server, LogLevel::info, "서버 시작: 포트 49152"},
                  {LogCategory::store, LogLevel::error,
                   "devices.json을 읽지 못해 백업하고 비웁니다: pairedAt: not an ISO 8601 date"},
                  {LogCategory::server, LogLevel::defaultLevel, "windows.list 처리 3ms → windows"},
                  {LogCategory::service, LogLevel::info, "키 유지 30초 초과로 뗍니다"},
              }));
    EXPECT_EQ(logger.entries(LogCategory::server).size(), 2u);
    // Only the requestHandled entry contains this word, though its text holds more than the word.
    EXPECT_EQ(logger.count("처리"), 1u);
}

// Formatting with three arguments must leave no percent sign and no (missing), so each text has at
// most three placeholders, all of known kinds, and no literal %%.
TEST(LoggersTest, CatalogueHoldsEachTextOnceAndEveryPlaceholderTakesAnArgument) {
    std::set<std::string> texts;
    int perCategory[3] = {};
    for (const LogText* text : LogTexts::all) {
        texts.insert(text->format);
        ++perCategory[static_cast<int>(text->category)];
        const std::string formatted = formatLogText(text->format, {"A", "B", "C"});
        EXPECT_EQ(formatted.find('%'), std::string::npos) << text->format;
        EXPECT_EQ(formatted.find("(missing)"), std::string::npos) << text->format;
    }
    // The set drops duplicates, so equal sizes mean no two texts share a format; the category
    // counts add up to 34.
    EXPECT_EQ(texts.size(), LogTexts::all.size());
    EXPECT_EQ(perCategory[static_cast<int>(LogCategory::store)], 8);
    EXPECT_EQ(perCategory[static_cast<int>(LogCategory::server)], 15);
    EXPECT_EQ(perCategory[static_cast<int>(LogCategory::service)], 11);
    EXPECT_EQ(LogTexts::requestHandled.level, LogLevel::defaultLevel);
}

}  // namespace
}  // namespace kovrel
