/*
 * Checks the TLS configuration QtNetworkListener derives from connection parameters: TLS 1.2 only,
 * one PSK cipher suite, no certificate or key, no peer verification, session tickets off. It also
 * checks that parameters it cannot honour are refused by tlsConfiguration and that start returns a
 * value for them too.
 */
#include <gtest/gtest.h>

#include <QSslCertificate>
#include <QSslCipher>
#include <QSslKey>
#include <functional>
#include <string>

#include "platform/qt/QtNetworkListener.h"
#include "shared/KovrelNetwork.h"

namespace kovrel {
namespace {

TEST(QtNetworkListenerTest, TlsConfigurationAllowsExactlyTls12WithThePskSuite) {
    const auto configuration = QtNetworkListener::tlsConfiguration(KovrelNetwork::parameters({}, true));
    // On failure the error is streamed into the assertion message.
    ASSERT_TRUE(configuration.ok()) << configuration.error();

    EXPECT_EQ(configuration->protocol(), QSsl::TlsV1_2);
    ASSERT_EQ(configuration->ciphers().size(), 1);
    EXPECT_EQ(configuration->ciphers().front().name(), QStringLiteral("PSK-AES128-GCM-SHA256"));
    EXPECT_EQ(configuration->peerVerifyMode(), QSslSocket::VerifyNone);
    // A pre-shared-key suite needs neither a local certificate nor a private key.
    EXPECT_TRUE(configuration->localCertificate().isNull());
    EXPECT_TRUE(configuration->privateKey().isNull());
    EXPECT_TRUE(configuration->testSslOption(QSsl::SslOptionDisableSessionTickets));
}

TEST(QtNetworkListenerTest, TlsConfigurationRefusesWhatItCannotHonour) {
    // Each case changes a single field of otherwise default parameters.
    const std::vector<std::pair<const char*, std::function<void(ConnectionParameters&)>>> cases{
        {"TLS 1.3 maximum", [](ConnectionParameters& p) { p.tls.maxTlsVersion = 0x0304; }},
        {"no suite", [](ConnectionParameters& p) { p.tls.cipherSuites.clear(); }},
        {"unknown suite",
         [](ConnectionParameters& p) {
             // 0xFFFF with a made-up name is a suite code the configuration cannot map.
             p.tls.cipherSuites = {{0xFFFF, "NO-SUCH-SUITE"}};
         }},
        {"WebSocket version", [](ConnectionParameters& p) { p.webSocketVersion = 8; }},
    };
    for (const auto& [name, change] : cases) {
        SCOPED_TRACE(name);
        ConnectionParameters parameters = KovrelNetwork::parameters({}, true);
        change(parameters);
        const auto configuration = QtNetworkListener::tlsConfiguration(parameters);
        EXPECT_FALSE(configuration.ok());

        QtNetworkListener listener{QHostAddress(QHostAddress::LocalHost)};
        // The listener must turn down the same parameters; the test expects start to return a
        // value in each case.
        EXPECT_TRUE(listener.start(parameters, 0, {}).has_value());
    }
}

}  // namespace
}  // namespace kovrel
