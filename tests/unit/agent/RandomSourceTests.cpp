/*
 * Checks uniform's rejection of the biased top of the 32-bit range through scripted bytes,
 * SimRandom's seeding and scripting, and that SecureRandom gives fresh bytes and values inside the
 * bound.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <stdexcept>
#include <vector>

#include "platform/linux/SecureRandom.h"
#include "platform/sim/SimRandom.h"

namespace kovrel {
namespace {

TEST(RandomSourceTest, UniformRejectsTheBiasedTopOfTheRange) {
    // 2^32 = 4294 * 10^6 + 967296: values from 4294000000 up would favour the low codes.
    SimRandom random;
    // Scripted bytes are read four per draw, most significant first: FF F1 3D 80 is 4294000000.
    random.scriptBytes({0xFF, 0xFF, 0xFF, 0xFF});  // 4294967295: rejected
    random.scriptBytes({0xFF, 0xF1, 0x3D, 0x80});  // 4294000000: the first rejected value
    random.scriptBytes({0xFF, 0xF1, 0x3D, 0x7F});  // 4293999999: accepted, 999999
    EXPECT_EQ(random.uniform(1'000'000), 999'999u);
    // Three draws of four bytes each, two of them rejected.
    EXPECT_EQ(random.bytesDrawn(), 12u);

    random.scriptBytes({0x00, 0x00, 0x10, 0x69});  // 4201
    EXPECT_EQ(random.uniform(1'000'000), 4201u);
    // A bound of 1 can only give 0.
    EXPECT_EQ(random.uniform(1), 0u);
}

TEST(RandomSourceTest, SimRandomIsReproducibleAndScriptable) {
    SimRandom first(7);
    SimRandom second(7);
    EXPECT_EQ(first.bytes(32), second.bytes(32));
    EXPECT_NE(first.bytes(32), SimRandom(8).bytes(32));

    first.scriptUniform(4217);
    EXPECT_EQ(first.uniform(1'000'000), 4217u);
    first.scriptUniform(1'000'000);
    // A scripted value at or above the bound throws instead of being returned.
    EXPECT_THROW(first.uniform(1'000'000), std::logic_error);
}

TEST(RandomSourceTest, SecureRandomGivesFreshBytesAndStaysInRange) {
    SecureRandom random;
    EXPECT_TRUE(random.bytes(0).empty());
    const auto a = random.bytes(32);
    const auto b = random.bytes(32);
    EXPECT_EQ(a.size(), 32u);
    EXPECT_NE(a, b);
    std::set<std::uint32_t> seen;
    // With 200 draws over 10 values, every value from 0 to 9 is expected to turn up.
    for (int i = 0; i < 200; ++i) {
        const auto value = random.uniform(10);
        ASSERT_LT(value, 10u);
        seen.insert(value);
    }
    EXPECT_EQ(seen.size(), 10u);
}

}  // namespace
}  // namespace kovrel
