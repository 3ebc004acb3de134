/*
 * Checks the pairing cryptography against published vectors and fixed outputs. HKDF-SHA256 is
 * tested against RFC 5869 cases and PairingAgreement's X25519 agreement against RFC 7748.
 * Credential derivation is tested from the shared secret salted with the device id, pre-shared
 * keys by label, and the random byte source last. Small helpers turn hex text into byte vectors
 * and fixed arrays. The fixed expected strings pin every input of each derivation, so a changed
 * label, salt or info order fails here.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "shared/Base64.h"
#include "shared/Hkdf.h"
#include "shared/PairingAgreement.h"
#include "shared/PairingLabels.h"
#include "shared/PreSharedKey.h"
#include "shared/RandomBytes.h"

using namespace kovrel;

namespace {

// Reads two hex digits per byte. The i + 1 bound drops a trailing odd digit, and a pair that
// starts with no hex digit makes std::stoi throw.
std::vector<std::uint8_t> hex(std::string_view text) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

// The text must hold at most 2N digits. Shorter text leaves the remaining array bytes zero because
// out is value-initialised.
template <std::size_t N>
std::array<std::uint8_t, N> hexArray(std::string_view text) {
    const auto bytes = hex(text);
    std::array<std::uint8_t, N> out{};
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return out;
}

// Half-open range: range(0, 16) gives the sixteen bytes 0 to 15, and range(0xb0, 0x100) stops at
// 0xff, so no value wraps.
std::vector<std::uint8_t> range(int from, int to) {
    std::vector<std::uint8_t> out;
    for (int i = from; i < to; ++i) out.push_back(static_cast<std::uint8_t>(i));
    return out;
}

// The raw bytes of the text, with no terminator, used for labels and UUID salts.
std::vector<std::uint8_t> bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

// RFC 7748, section 6.1.
const auto alicePrivate = hexArray<32>("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
// Public keys and the shared secret are vectors because sharedSecret and base64URLEncode take byte
// vectors, while private keys are arrays for the constructor.
const auto alicePublic = hex("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
const auto bobPrivate = hexArray<32>("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
const auto bobPublic = hex("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
const auto sharedSecret = hex("4a5a2c0d4eaf78d3bb62920725a17ba97daac1fa1ee86fda5540968d09d91c47");

// The upper-case text matters: the salt test below rebuilds the token from exactly this spelling.
const Uuid deviceId = *Uuid::parse("7A8B0000-0000-4000-8000-00000000ABCD");

}  // namespace

TEST(Hkdf, MatchesRfc5869TestCases) {
    struct Case {
        std::vector<std::uint8_t> ikm, salt, info;
        std::size_t length;
        const char* okm;
    };
    // The second case uses 80-byte ikm, salt and info and asks for 82 bytes. That is more than two
    // 32-byte SHA-256 blocks, so the output spans three HMAC rounds. The third case passes empty
    // salt and info.
    const Case cases[] = {
        {std::vector<std::uint8_t>(22, 0x0b), range(0x00, 0x0d), range(0xf0, 0xfa), 42,
         "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
        {range(0x00, 0x50), range(0x60, 0xb0), range(0xb0, 0x100), 82,
         "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c65e590e09da3"
         "2"
         "75600c2f09b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87"},
        {std::vector<std::uint8_t>(22, 0x0b),
         {},
         {},
         42,
         "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
    };
    for (const auto& c : cases) {
        // On failure, the expected hex is streamed so that the failing case can be identified.
        EXPECT_EQ(hkdfSHA256(c.ikm, c.salt, c.info, c.length), hex(c.okm)) << c.okm;
    }
}

TEST(PairingAgreement, MatchesRfc7748KeyAgreement) {
    const PairingAgreement alice(alicePrivate), bob(bobPrivate);
    // Decoding publicKeyText must give the vector's public key, which shows the key comes from the
    // private scalar passed in and is written as base64url.
    EXPECT_EQ(base64URLDecode(alice.publicKeyText()), alicePublic);
    EXPECT_EQ(base64URLDecode(bob.publicKeyText()), bobPublic);
    const auto fromAlice = alice.sharedSecret(bobPublic);
    const auto fromBob = bob.sharedSecret(alicePublic);
    // ASSERT stops the test before the dereferences below if either side refused the peer key.
    ASSERT_TRUE(fromAlice && fromBob);
    EXPECT_EQ(std::vector<std::uint8_t>(fromAlice->begin(), fromAlice->end()), sharedSecret);
    EXPECT_EQ(*fromAlice, *fromBob);
}

// Fixed outputs computed independently: a change of a label, the salt or the info order fails here,
// which would otherwise go unnoticed until a phone could no longer pair.
TEST(PairingAgreement, DerivesTheSameFixedCredentialsOnBothSides) {
    // The agent holds Alice's vector key and the phone holds Bob's, so the expected strings can be
    // computed outside this code.
    const PairingAgreement agent(alicePrivate), phone(bobPrivate);
    const auto onAgent = agent.deriveCredentials(phone.publicKeyText(), deviceId);
    const auto onPhone = phone.deriveCredentials(agent.publicKeyText(), deviceId);
    ASSERT_TRUE(onAgent && onPhone);
    EXPECT_EQ(onAgent->token, "d7XFahNtPwnRWggqk4yt6pUIWMNzmoPoyoGOP3SiD2Y");
    EXPECT_EQ(onAgent->deviceSecret, "362tzoZjDZcwS-88tStBDLR6iNayjJ9-nZnVPDoO5LC");
    // Comparing the whole credential records checks every member, not only the two spelled out
    // above.
    EXPECT_EQ(*onAgent, *onPhone);
}

TEST(PairingAgreement, FreshKeysAgreeAndLookRight) {
    // The default constructor makes a fresh key pair for each instance.
    const PairingAgreement agent, phone;
    const std::string text = agent.publicKeyText();
    // 32 key bytes are 256 bits; at 6 bits per character that gives 42.67, rounded up to 43
    // characters with no padding. The next check rules out '=' and the standard alphabet's '+' and
    // '/'.
    EXPECT_EQ(text.size(), 43u);
    EXPECT_EQ(text.find_first_of("+/="), std::string::npos);
    EXPECT_NE(text, phone.publicKeyText());

    const auto onAgent = agent.deriveCredentials(phone.publicKeyText(), deviceId);
    const auto onPhone = phone.deriveCredentials(agent.publicKeyText(), deviceId);
    ASSERT_TRUE(onAgent && onPhone);
    EXPECT_EQ(*onAgent, *onPhone);
    EXPECT_EQ(onAgent->token.size(), 43u);
    EXPECT_EQ(onAgent->deviceSecret.size(), 43u);
    // Token and device secret come from the same shared secret and salt, yet they must differ.
    EXPECT_NE(onAgent->token, onAgent->deviceSecret);
}

TEST(PairingAgreement, DeviceIdAndItsUpperCaseTextAreTheSalt) {
    const PairingAgreement agent(alicePrivate);
    const std::string peer = base64URLEncode(bobPublic);
    const auto credentials = agent.deriveCredentials(peer, deviceId);
    // Only the last UUID digit differs, and both outputs change, so the id feeds the derivation.
    const auto other = agent.deriveCredentials(peer, *Uuid::parse("7A8B0000-0000-4000-8000-00000000ABCE"));
    ASSERT_TRUE(credentials && other);
    EXPECT_NE(credentials->token, other->token);
    EXPECT_NE(credentials->deviceSecret, other->deviceSecret);

    // A phone that salted with the lower-case text of the same id would hold another token.
    std::vector<std::uint8_t> info = bytesOf(PairingLabels::credentialInfoPrefix);
    const auto role = bytesOf(PairingLabels::tokenRole);
    info.insert(info.end(), role.begin(), role.end());
    // sharedSecret is the vector's agreed secret, which the agreement test shows Alice's key gets
    // with Bob's public key.
    const auto upper = hkdfSHA256(sharedSecret, bytesOf("7A8B0000-0000-4000-8000-00000000ABCD"), info, 32);
    const auto lower = hkdfSHA256(sharedSecret, bytesOf("7a8b0000-0000-4000-8000-00000000abcd"), info, 32);
    EXPECT_EQ(base64URLEncode(upper), credentials->token);
    EXPECT_NE(base64URLEncode(lower), credentials->token);
}

TEST(PairingAgreement, ReadsThePeerKeyLeniently) {
    const PairingAgreement agent(alicePrivate);
    // The expected result is computed from the unpadded base64url text. The loop checks that the
    // padded and standard-alphabet spellings of it give the same credentials.
    const auto expected = agent.deriveCredentials("3p0qbQb6hjHMK0NS1PE6Eu-LM2cssUfYaxu-KP-KS08", deviceId);
    ASSERT_TRUE(expected);
    // Bob's key holds characters that differ between the two alphabets.
    for (const char* text :
         {"3p0qbQb6hjHMK0NS1PE6Eu-LM2cssUfYaxu-KP-KS08=", "3p7bfXt9wbTTW2HC7OQ1Nz+DQ8hbeGdNrfx+FG+IK08=",
          "3p7bfXt9wbTTW2HC7OQ1Nz+DQ8hbeGdNrfx+FG+IK08"}) {
        EXPECT_EQ(agent.deriveCredentials(text, deviceId), expected) << text;
    }

    // 31-byte and 33-byte keys decode cleanly, so refusing them shows that the decoded length is
    // checked.
    const std::vector<std::uint8_t> shortKey(bobPublic.begin(), bobPublic.end() - 1);
    std::vector<std::uint8_t> longKey = bobPublic;
    longKey.push_back(0);
    // An inner space and a trailing newline are refused, so whitespace is not skipped. Empty and
    // non-base64 text are refused too. The final entry is refused as well, so refusal covers more
    // than the all-zero key.
    const std::string rejected[] = {
        base64URLEncode(shortKey),
        base64URLEncode(longKey),
        "3p7bfXt9wbTTW2HC7OQ1 Nz-DQ8hbeGdNrfx-FG-IK08",
        "3p0qbQb6hjHMK0NS1PE6Eu-LM2cssUfYaxu-KP-KS08\n",
        "",
        "not a key",
        base64URLEncode(std::vector<std::uint8_t>(32, 0)),  // low-order point: all-zero shared secret
        base64URLEncode(hex("0100000000000000000000000000000000000000000000000000000000000000")),
    };
    for (const auto& text : rejected) {
        EXPECT_FALSE(agent.deriveCredentials(text, deviceId)) << text;
    }
    // sharedSecret itself gives an empty result for these keys, not only deriveCredentials.
    EXPECT_FALSE(agent.sharedSecret(std::vector<std::uint8_t>(32, 0)));
    EXPECT_FALSE(agent.sharedSecret(shortKey));
}

TEST(PreSharedKey, DerivesFixedKeysUnderTheirIdentities) {
    // The code is read as text bytes, so "004217" and "4217" are different inputs.
    const auto code = PreSharedKey::forCode("004217");
    EXPECT_EQ(code.identity, PairingLabels::code);
    EXPECT_EQ(code.keyData, hexArray<32>("3eed431ce1d75b2b1bd78eeeb9e8c6acd68e8fa8edb2c74424dfb9570ef99c93"));
    // The leading zeros are part of the code's bytes.
    EXPECT_NE(PreSharedKey::forCode("4217").keyData, code.keyData);

    const auto invitation = PreSharedKey::forInvitation(range(0, 16));
    EXPECT_EQ(invitation.identity, PairingLabels::invitation);
    EXPECT_EQ(invitation.keyData,
              hexArray<32>("585073442bb9eff64cbd7e1f4f07940da8732ee42f541651b4151bc16a177b89"));

    const auto device = PreSharedKey::forDevice(deviceId, std::vector<std::uint8_t>(32, 0x42));
    // A device's identity is its upper-case UUID text, while codes and invitations use the fixed
    // labels checked above.
    EXPECT_EQ(device.identity, "7A8B0000-0000-4000-8000-00000000ABCD");
    EXPECT_EQ(device.keyData,
              hexArray<32>("3c54dd882d3e6093cf47136b9af62067ca2aabcdbb05f82b6da8bb115d71c5b5"));
    // derive with the device label gives the same key as forDevice, so the device key depends on
    // the secret alone, not on the id.
    EXPECT_EQ(PreSharedKey::derive(std::vector<std::uint8_t>(32, 0x42), PairingLabels::device),
              device.keyData);
}

TEST(PreSharedKey, DevicesAreToldApartByIdentityAndKindsByLabel) {
    const std::vector<std::uint8_t> secret(32, 0x42);
    const auto first = PreSharedKey::forDevice(deviceId, secret);
    // Parsing the lower-case text still yields an upper-case identity.
    const auto second = PreSharedKey::forDevice(*Uuid::parse("7a8b0000-0000-4000-8000-00000000abce"), secret);
    EXPECT_EQ(second.identity, "7A8B0000-0000-4000-8000-00000000ABCE");
    EXPECT_NE(first.identity, second.identity);
    EXPECT_EQ(first.keyData, second.keyData);
    // The whole-record comparison includes the identity, so the two differ even though their keys
    // are equal.
    EXPECT_NE(first, second);

    // The same material under another label is another key.
    EXPECT_NE(PreSharedKey::forInvitation(secret).keyData, first.keyData);
    // The 32 'B' characters are 32 bytes of 0x42, the same material as secret, now under the code
    // label.
    EXPECT_NE(PreSharedKey::forCode("BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB").keyData, first.keyData);
}

TEST(PreSharedKey, EmptySecretStillDerivesAKey) {
    // A stored device secret of "" decodes to no bytes; that must give a key, not stop the agent.
    const auto key = PreSharedKey::forDevice(deviceId, {});
    EXPECT_EQ(key.keyData, hexArray<32>("cb073d1c0a16a6c6962804bd407da7e55efed9696bad1afe60ec585d166d114c"));
}

TEST(RandomBytes, GivesTheCountAskedForAndFreshBytesEachTime) {
    // A count of zero returns an empty result rather than failing.
    EXPECT_TRUE(randomBytes(0).empty());
    const auto a = randomBytes(16), b = randomBytes(16);
    EXPECT_EQ(a.size(), 16u);
    // Two equal 16-byte draws are vanishingly unlikely, so this check does not flake in practice.
    EXPECT_NE(a, b);
    EXPECT_EQ(randomBytes(1000).size(), 1000u);
}
