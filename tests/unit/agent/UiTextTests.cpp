#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Agent/UI/UiText.h"

namespace kovrel {
namespace {

TEST(UiTextTest, PlaceholdersTakeTheArgumentsInOrderAndArgumentsAreNeverReadAsPlaceholders) {
    struct Case {
        const char* key;
        std::string argument;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"기기 %lld대 연결됨", "3", "기기 3대 연결됨"},
        {"%@ 연결", "Jan 5, 2024", "Jan 5, 2024 연결"},
        {"%@ 연결", "%@ %lld 100%", "%@ %lld 100% 연결"},  // a phone's text stays as it is
        {"100% %@ and %s", "done", "100% done and %s"},    // other '%' stay
        {"%@ then %@", "one", "one then "},                // a missing argument shows nothing
        {"버전 %@ · 끝", "", "버전  · 끝"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(uiText(c.key, {c.argument}), c.expected);
    }
    EXPECT_EQ(uiText("언어"), "언어");  // no translation installed: the key itself
}

}  // namespace
}  // namespace kovrel
