/*
 * Checks the DNS-SD instance name: a valid name passes unchanged, an empty or whitespace-only one
 * gets a fixed fallback, and anything over 63 bytes is cut without splitting a UTF-8 character.
 */
#include <gtest/gtest.h>

#include "platform/DnsSdAdvertising.h"

using namespace kovrel;

TEST(DnsSdInstanceName, KeepsAValidNameAndFallsBackOrCutsOtherwise) {
    EXPECT_EQ(dnsSdInstanceName("Mina's Laptop"), "Mina's Laptop");
    EXPECT_EQ(dnsSdInstanceName(""), "Mac");
    EXPECT_EQ(dnsSdInstanceName("\t\n"), "Mac");
    EXPECT_EQ(dnsSdInstanceName(std::string(63, 'a')), std::string(63, 'a'));
    EXPECT_EQ(dnsSdInstanceName(std::string(80, 'a')), std::string(63, 'a'));
}

TEST(DnsSdInstanceName, CutsLongUtf8AtACharacterBoundary) {
    std::string korean;
    for (int i = 0; i < 30; ++i) korean += "가";  // three bytes each: 90 bytes
    const std::string name = dnsSdInstanceName(korean);
    EXPECT_EQ(name.size(), 63u);  // 21 whole characters
    EXPECT_EQ(name, korean.substr(0, 63));
}
