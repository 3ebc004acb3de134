#include <gtest/gtest.h>

#include <cmath>

#include "shared/EncodedBroadcast.h"
#include "tests/unit/shared/CodecGoldenCases.h"

using namespace kovrel;

// Each receiver's copy is byte for byte the envelope encoded alone with that receiver's id, for every
// message case and every awkward text and number the golden cases hold.
TEST(EncodedBroadcast, EachCopyIsExactlyTheEnvelopeEncodedAlone) {
    const Uuid ids[] = {Uuid(), samples::requestId, samples::id("ffffffff-ffff-4fff-bfff-ffffffffffff"),
                        Uuid::random()};
    for (const samples::Sample& sample : samples::goldenCases()) {
        SCOPED_TRACE(sample.name);
        auto broadcast = EncodedBroadcast::make(sample.envelope.message);
        ASSERT_TRUE(broadcast) << broadcast.error().description;
        EXPECT_EQ(broadcast->type(), sample.envelope.type().text());
        for (const Uuid& id : ids) {
            EXPECT_EQ(broadcast->withId(id),
                      MessageCodec::encode(Envelope{id, std::nullopt, sample.envelope.message}).value());
        }
    }
}

TEST(EncodedBroadcast, FailsAsTheCodecFailsForTheSameMessage) {
    const Message message = Message::controlValue(ControlValue{samples::buttonA, std::nan(""), {}});
    auto broadcast = EncodedBroadcast::make(message);
    ASSERT_FALSE(broadcast);
    EXPECT_EQ(broadcast.error().description,
              MessageCodec::encode(Envelope{samples::requestId, std::nullopt, message}).error().description);
}
