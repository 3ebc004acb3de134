/*
 * Checks ServiceError as a value and as a wire reply. Equality compares codes as text and tells a
 * missing detail from an empty one. toMessage becomes an error payload that MessageCodec encodes
 * under the request's id, with no token and with a detail key only when a detail is set.
 */
#include <gtest/gtest.h>

#include "Agent/Core/ServiceError.h"
#include "shared/MessageCodec.h"

namespace kovrel {
namespace {

TEST(ServiceErrorTest, EqualityTellsAnAbsentDetailFromAnEmptyOne) {
    const ServiceError none{ErrorCode::appNotFound()};
    const ServiceError empty{ErrorCode::appNotFound(), ""};
    EXPECT_NE(none, empty);
    EXPECT_EQ(none, (ServiceError{ErrorCode("APP_NOT_FOUND")})) << "codes compare as texts";
    EXPECT_NE(empty, (ServiceError{ErrorCode::activationFailed(), ""}));
    EXPECT_EQ((ServiceError{ErrorCode::appNotFound(), "org.gnome.Nautilus"}),
              (ServiceError{ErrorCode::appNotFound(), "org.gnome.Nautilus"}));
}

// A fixed id makes the encoded text comparable byte for byte; the request's token does not appear
// in the reply, and keys come out in alphabetical order.
TEST(ServiceErrorTest, BecomesAnErrorReplyWithTheSameCodeAndDetail) {
    const auto id = *Uuid::parse("0F8FAD5B-D9CB-469F-A165-70867728950E");
    const Envelope request{id, std::string("token"), Message::ping()};

    auto withDetail = MessageCodec::encode(
        request.reply(ServiceError{ErrorCode::appNotFound(), "org.gnome.Nautilus"}.toMessage()));
    ASSERT_TRUE(withDetail.ok());
    EXPECT_EQ(*withDetail, R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","payload":)"
                           R"({"code":"APP_NOT_FOUND","detail":"org.gnome.Nautilus"},"type":"error"})");

    // With no detail the payload holds only the code; the detail key is left out rather than
    // written as null.
    auto withoutDetail =
        MessageCodec::encode(request.reply(ServiceError{ErrorCode::activationFailed()}.toMessage()));
    ASSERT_TRUE(withoutDetail.ok());
    EXPECT_EQ(*withoutDetail, R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","payload":)"
                              R"({"code":"ACTIVATION_FAILED"},"type":"error"})");
}

}  // namespace
}  // namespace kovrel
