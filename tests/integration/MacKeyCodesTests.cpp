// The table between Mac key codes and XKB key names, both ways.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/linux/MacKeyCodes.h"

namespace kovrel {
namespace {

// Each pair is checked in both directions, so the two lookups have to agree.
TEST(MacKeyCodesTest, KeysMapByPositionBothWays) {
    const struct {
        std::uint16_t mac;
        std::string_view xkb;
    } cases[] = {
        {0x00, "AC01"}, {0x04, "AC06"}, {0x06, "AB01"}, {0x10, "AD06"}, {0x12, "AE01"}, {0x1D, "AE10"},
        {0x0A, "LSGT"}, {0x32, "TLDE"}, {0x2A, "BKSL"}, {0x24, "RTRN"}, {0x30, "TAB"},  {0x31, "SPCE"},
        {0x33, "BKSP"}, {0x35, "ESC"},  {0x75, "DELE"}, {0x72, "INS"},  {0x37, "LWIN"}, {0x36, "RWIN"},
        {0x3A, "LALT"}, {0x3B, "LCTL"}, {0x38, "LFSH"}, {0x3C, "RTSH"}, {0x7A, "FK01"}, {0x78, "FK02"},
        {0x63, "FK03"}, {0x76, "FK04"}, {0x60, "FK05"}, {0x6F, "FK12"}, {0x5A, "FK20"}, {0x7B, "LEFT"},
        {0x7C, "RGHT"}, {0x7D, "DOWN"}, {0x7E, "UP"},   {0x73, "HOME"}, {0x79, "PGDN"}, {0x52, "KP0"},
        {0x5C, "KP9"},  {0x4C, "KPEN"}, {0x41, "KPDL"}, {0x47, "NMLK"}, {0x48, "VOL+"}, {0x5D, "AE13"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MacKeyCodes::xkbName(c.mac), std::optional(c.xkb)) << c.mac;
        EXPECT_EQ(MacKeyCodes::macKeyCode(c.xkb), std::optional(c.mac)) << c.xkb;
    }
}

TEST(MacKeyCodesTest, EveryMappedCodeComesBackAndNoNameIsShared) {
    std::set<std::string_view> names;
    // The counter is unsigned rather than uint16_t; a uint16_t would wrap after 0xFFFF and the
    // loop would never end.
    for (unsigned code = 0; code <= 0xFFFF; ++code) {
        const auto mac = static_cast<std::uint16_t>(code);
        const auto name = MacKeyCodes::xkbName(mac);
        if (!name) continue;
        // When insert returns false, a second code has produced a name that was already seen.
        EXPECT_TRUE(names.insert(*name).second) << *name;
        EXPECT_EQ(MacKeyCodes::macKeyCode(*name), std::optional(mac)) << *name;
    }
}

TEST(MacKeyCodesTest, KeysWithoutCounterpartMapToNothing) {
    for (const std::uint16_t mac : {0x34, 0x3F, 0x42, 0x7F, 0x80, 0xFFFF})
        EXPECT_EQ(MacKeyCodes::xkbName(mac), std::nullopt) << mac;
    // These inputs are an empty string, an unknown name, a name that is too short, lowercase, and
    // a trailing space. Lookup has to be exact and case-sensitive.
    for (const std::string_view xkb : {"", "PRSC", "AC1", "ac01", "AC01 "})
        EXPECT_EQ(MacKeyCodes::macKeyCode(xkb), std::nullopt) << xkb;
}

}  // namespace
}  // namespace kovrel
