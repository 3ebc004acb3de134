/*
 * Checks DdcCi framing. It covers the bytes of get and set feature requests, and which get feature
 * replies are accepted. Each rejected reply differs from a good one in a single field.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "Agent/Control/DdcCi.h"

namespace kovrel {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(DdcCiTest, RequestsCarryLengthAndChecksum) {
    EXPECT_EQ(DdcCi::getFeatureRequest(0x10), (Bytes{0x82, 0x01, 0x10, 0xAC}));
    struct Case {
        std::uint16_t value;
        Bytes bytes;
    };
    // The set value goes high byte first. The last byte is 0xA8 XORed with both value bytes: 128
    // gives 0xA8 ^ 0x80 = 0x28, and 50 gives 0xA8 ^ 0x32 = 0x9A.
    for (const Case& c : std::vector<Case>{{128, {0x84, 0x03, 0x10, 0x00, 0x80, 0x28}},
                                           {50, {0x84, 0x03, 0x10, 0x00, 0x32, 0x9A}},
                                           {0x1234, {0x84, 0x03, 0x10, 0x12, 0x34, 0xA8 ^ 0x12 ^ 0x34}}}) {
        EXPECT_EQ(DdcCi::setFeatureRequest(0x10, c.value), c.bytes) << c.value;
    }
}

// A luminance reply with maximum 0x0190 and current 0x00C8, checksum seeded with 0x50, and the twelfth byte
// that the read goes past the reply.
Bytes goodReply() {
    // Ten framed bytes. The checksum is the XOR of all ten into 0x50, and a trailing zero follows
    // it.
    Bytes reply{0x6E, 0x88, 0x02, 0x00, 0x10, 0x00, 0x01, 0x90, 0x00, 0xC8};
    std::uint8_t checksum = 0x50;
    for (std::uint8_t byte : reply) checksum ^= byte;
    reply.push_back(checksum);
    reply.push_back(0x00);
    return reply;
}

TEST(DdcCiTest, ReadsTheValueOfAWellFramedReplyOnly) {
    // The parse result holds current 0x00C8, then maximum 0x0190.
    EXPECT_EQ(DdcCi::parseGetFeatureReply(goodReply(), 0x10), (DdcCi::FeatureValue{0x00C8, 0x0190}));

    struct Case {
        const char* name;
        std::function<void(Bytes&)> change;
    };
    // Most changes also XOR the checksum byte by the same difference. For example, 0x88 to 0x87
    // differs by 0x0F, so the checksum still matches and only the changed field fails. "checksum
    // off" and "bit flip" break only the checksum.
    const std::vector<Case> cases{
        {"unsupported code result", [](Bytes& b) { b[3] = 0x01; b[10] ^= 0x01; }},
        {"not a reply opcode", [](Bytes& b) { b[2] = 0x03; b[10] ^= 0x01; }},
        {"reply to another code", [](Bytes& b) { b[4] = 0x12; b[10] ^= 0x02; }},
        {"wrong length", [](Bytes& b) { b[1] = 0x87; b[10] ^= 0x0F; }},
        {"checksum off", [](Bytes& b) { b[10] ^= 0x01; }},
        {"bit flip in the value", [](Bytes& b) { b[9] ^= 0x04; }},
        {"nothing read", [](Bytes& b) { b.assign(12, 0x00); }},
        {"short transfer", [](Bytes& b) { b.resize(10); }},
    };
    for (const Case& c : cases) {
        Bytes reply = goodReply();
        c.change(reply);
        EXPECT_EQ(DdcCi::parseGetFeatureReply(reply, 0x10), std::nullopt) << c.name;
    }
}

}  // namespace
}  // namespace kovrel
