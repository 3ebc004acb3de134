/*
 * Checks that KovrelNetwork turns a list of pre-shared keys into TLS options and connection
 * parameters. It also pins the fixed protocol timing and naming constants.
 */
#include <gtest/gtest.h>

#include <vector>

#include "shared/KovrelNetwork.h"
#include "shared/KovrelProtocol.h"

using namespace kovrel;

namespace {

// Builds one key of each kind: a device key tied to an id, an invitation key and a code key.
std::vector<PreSharedKey> threeKeys() {
    return {
        PreSharedKey::forDevice(*Uuid::parse("7A8B0000-0000-4000-8000-00000000ABCD"),
                                std::vector<std::uint8_t>(32, 0x42)),
        PreSharedKey::forInvitation(std::vector<std::uint8_t>(16, 0x07)),
        PreSharedKey::forCode("004217"),
    };
}

}  // namespace

TEST(KovrelNetwork, TlsOptionsAdmitOnlyTheListedKeysOverPskTls12) {
    const auto keys = threeKeys();
    const TlsOptions options = KovrelNetwork::tlsOptions(keys);
    EXPECT_EQ(options.preSharedKeys, keys);  // same keys, same order
    // Exactly one cipher suite is offered. 0x0303 is the TLS 1.2 wire version, so newer versions
    // are capped off, and session resumption is disabled.
    ASSERT_EQ(options.cipherSuites.size(), 1u);
    EXPECT_EQ(options.cipherSuites[0].code, 0x00A8);
    EXPECT_EQ(options.cipherSuites[0].openSslName, "PSK-AES128-GCM-SHA256");
    EXPECT_EQ(options.maxTlsVersion, 0x0303);
    EXPECT_FALSE(options.tlsResumption);

    // An empty key list passes through as empty rather than failing.
    EXPECT_TRUE(KovrelNetwork::tlsOptions({}).preSharedKeys.empty());
}

TEST(KovrelNetwork, ParametersFollowTheFlag) {
    // Only endpoint reuse and automatic ping replies follow the flag. Every other parameter is the
    // same for both values.
    for (const bool flag : {true, false}) {
        const ConnectionParameters parameters = KovrelNetwork::parameters(threeKeys(), flag);
        EXPECT_TRUE(parameters.tcpNoDelay);
        EXPECT_EQ(parameters.tls, KovrelNetwork::tlsOptions(threeKeys()));
        EXPECT_TRUE(parameters.includePeerToPeer);
        EXPECT_EQ(parameters.webSocketVersion, 13);
        EXPECT_EQ(parameters.allowLocalEndpointReuse, flag);
        EXPECT_EQ(parameters.autoReplyPing, flag);
    }
}

TEST(KovrelProtocol, Constants) {
    EXPECT_EQ(KovrelProtocol::serviceType, "_kovrel._tcp");
    EXPECT_EQ(KovrelProtocol::pingInterval, std::chrono::seconds(2));
    // The liveness timeout is three ping intervals: 6 = 3 × 2 seconds.
    EXPECT_EQ(KovrelProtocol::livenessTimeout, std::chrono::seconds(6));
    EXPECT_EQ(KovrelProtocol::pairingWindowLifetime, std::chrono::seconds(300));
    EXPECT_EQ(KovrelNetwork::agentIdKey, "id");
}
