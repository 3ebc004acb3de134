#include <gtest/gtest.h>

#include <string>

#include "Agent/UI/QRCodeService.h"
#include "platform/linux/QrencodeEncoder.h"
#include "platform/sim/SimQRCodeEncoder.h"

namespace kovrel {
namespace {

constexpr int quiet = QRCodeService::quietZoneModules;

TEST(QRCodeService, FramesTheEncodersModulesInALightQuietZone) {
    SimQRCodeEncoder encoder;
    QRCodeService service{encoder};
    const std::string url = "kovrel://pair?a=x&s=y&n=z";
    const auto framed = service.render(url);
    const QRModuleBitmap inner = SimQRCodeEncoder::bitmapFor(url);
    ASSERT_TRUE(framed);
    ASSERT_EQ(framed->size, inner.size + 2 * quiet);
    for (int y = 0; y < framed->size; ++y) {
        for (int x = 0; x < framed->size; ++x) {
            const bool inside = x >= quiet && y >= quiet && x < quiet + inner.size && y < quiet + inner.size;
            ASSERT_EQ(framed->isDark(x, y), inside && inner.isDark(x - quiet, y - quiet)) << x << "," << y;
        }
    }
}

TEST(QRCodeService, NoCodeWhenTheEncoderFails) {
    SimQRCodeEncoder encoder;
    encoder.failing = true;
    QRCodeService service{encoder};
    EXPECT_FALSE(service.render("kovrel://pair"));
}

// The smallest version the text fits in tells the correction level: 70 bytes need version 5 (37 modules)
// at level M, but fit version 4 (33) at L and need version 6 (41) at Q.
TEST(QrencodeEncoder, EncodesAtLevelMWithFinderPatternsAndNoQuietZone) {
    QrencodeEncoder encoder;
    const auto code = encoder.encode(std::string(70, 'k'));
    ASSERT_TRUE(code);
    EXPECT_EQ(code->size, 37);
    // The top-left finder pattern starts at the very edge: a dark 7x7 ring around a light ring.
    for (int i = 0; i < 7; ++i) {
        EXPECT_TRUE(code->isDark(i, 0));
        EXPECT_TRUE(code->isDark(0, i));
        EXPECT_TRUE(code->isDark(6, i));
        EXPECT_TRUE(code->isDark(code->size - 1 - i, 0));
    }
    EXPECT_FALSE(code->isDark(1, 1));
    EXPECT_TRUE(code->isDark(3, 3));
}

TEST(QrencodeEncoder, TakesEveryByteAndRefusesTextBeyondTheLargestVersion) {
    QrencodeEncoder encoder;
    // A NUL inside the text must not end it: the code then differs from the one for the part before it.
    EXPECT_NE(encoder.encode(std::string("ab\0cd", 5)), encoder.encode("ab"));
    EXPECT_FALSE(encoder.encode(std::string(4'000, 'x')));
}

}  // namespace
}  // namespace kovrel
