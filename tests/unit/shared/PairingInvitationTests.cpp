#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "shared/PairingInvitation.h"

using namespace kovrel;

namespace {

// Its text is upper-case like idText, so the URL test below also checks that url() writes the id
// in upper case.
const Uuid agentId = *Uuid::parse("7A8B0000-0000-4000-8000-00000000ABCD");
// The first three bytes give the characters that differ between the base64 alphabets, "-_-_" here
// and "+/+/" in the standard one, so the tests can see which alphabet is read.
const std::vector<std::uint8_t> secret = {0xFB, 0xFF, 0xBF, 0x00, 0x01, 0x02, 0x03, 0x04,
                                          0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C};
// secret as unpadded base64url
constexpr const char* secretText = "-_-_AAECAwQFBgcICQoLDA";
constexpr const char* idText = "7A8B0000-0000-4000-8000-00000000ABCD";

std::string withQuery(const std::string& query) {
    return "kovrel://pair?" + query;
}

}  // namespace

TEST(PairingInvitation, UrlHasTheFixedShape) {
    const PairingInvitation invitation{agentId, "Studio", secret};
    // Items come in the fixed order a, s, n, with the name last.
    EXPECT_EQ(invitation.url(), std::string("kovrel://pair?a=") + idText + "&s=" + secretText + "&n=Studio");
}

TEST(PairingInvitation, NamesSurviveTheRoundTrip) {
    // The names hold reserved URL characters, non-ASCII text, nothing at all, text that looks like
    // query items, bare and invalid percent sequences, and a tab.
    for (const char* name : {"My Mac & Co + 1 = #2 100%", "김민준의 MacBook", "", "a=b&n=x", "?#/:@!$'()*,;",
                             "%41 %zz %", "tab\there"}) {
        const PairingInvitation invitation{agentId, name, secret};
        const std::string url = invitation.url();
        // After "&n=", no space, '+', '&' or '#' may appear raw, so each of them is escaped in the
        // written name.
        EXPECT_EQ(url.find_first_of(" +&#", url.find("&n=") + 3), std::string::npos) << url;
        EXPECT_EQ(PairingInvitation::parse(url), invitation) << url;
    }
}

TEST(PairingInvitation, ParsesTheItemsAsDocumented) {
    struct Case {
        std::string query;
        std::optional<std::string> name;  // none: the whole text gives none
    };
    const std::string a = std::string("a=") + idText;
    const std::string s = std::string("s=") + secretText;
    // The name "Mac" appears when no usable "n" item is present. The id comes only from the first
    // "a" item, and every escape must be well formed and decode to UTF-8, even in an item that is
    // otherwise ignored.
    const Case cases[] = {
        {a + "&" + s, "Mac"},                                    // no "n"
        {a + "&" + s + "&n=", ""},                               // empty value
        {a + "&" + s + "&n", "Mac"},                             // no "=", so no value
        {a + "&" + s + "&n&n=Later", "Mac"},                     // only the first "n" counts
        {"n=First&" + s + "&" + a + "&n=Second", "First"},       // order does not matter
        {a + "&" + s + "&n=A+B%2BC%20D", "A+B+C D"},             // "+" stays "+"
        {a + "&" + s + "&x=1&&=&n=Box", "Box"},                  // other and empty items ignored
        {a + "&" + s + "&%6E=Escaped%20name", "Escaped name"},   // names are percent-decoded too
        {"a=7a8b0000-0000-4000-8000-00000000abcd&" + s, "Mac"},  // either case of UUID digits
        {a + "&" + s + "&a=not-a-uuid", "Mac"},                  // the first "a" wins
        {s + "&n=x", std::nullopt},                              // no "a"
        {"a&" + s, std::nullopt},                                // "a" without a value
        {"a=not-a-uuid&" + s, std::nullopt},
        {"a=%7B" + std::string(idText) + "%7D&" + s, std::nullopt},
        {"a=not-a-uuid&" + a + "&" + s, std::nullopt},  // later "a" items are not consulted
        {a, std::nullopt},                              // no "s"
        {a + "&s=", std::nullopt},                      // decodes to nothing
        {a + "&s", std::nullopt},
        {a + "&s=abcde", std::nullopt},             // not base64
        {a + "&" + s + "&n=%G1", std::nullopt},     // malformed escape
        {a + "&" + s + "&n=%4", std::nullopt},      // truncated escape
        {a + "&" + s + "&n=%FF%FE", std::nullopt},  // not UTF-8 once decoded
        {a + "&" + s + "&n=%C3%A9", "é"},
    };
    for (const auto& c : cases) {
        const auto parsed = PairingInvitation::parse(withQuery(c.query));
        // ASSERT stops the test before *c.name is read when the expectation is empty.
        ASSERT_EQ(parsed.has_value(), c.name.has_value()) << c.query;
        if (parsed) {
            EXPECT_EQ(parsed->agentName, *c.name) << c.query;
            // Every accepting case spells the same agent id, in either case of its hex digits.
            EXPECT_EQ(parsed->agentId, agentId) << c.query;
        }
    }
}

TEST(PairingInvitation, ReadsTheSecretLeniently) {
    const std::string a = std::string("a=") + idText;
    // The same 16 bytes padded, in the standard alphabet ("+" kept as it is), and percent-encoded.
    for (const char* value :
         {"-_-_AAECAwQFBgcICQoLDA==", "+/+/AAECAwQFBgcICQoLDA", "%2B%2F-_AAECAwQFBgcICQoLDA"}) {
        // The "%2B%2F" value decodes to "+/", so percent-decoding happens before base64 decoding.
        const auto parsed = PairingInvitation::parse(withQuery(a + "&s=" + value));
        ASSERT_TRUE(parsed) << value;
        EXPECT_EQ(parsed->secret, secret) << value;
    }
    // Its length is not checked.
    const auto oneByte = PairingInvitation::parse(withQuery(a + "&s=AQ"));
    ASSERT_TRUE(oneByte);
    EXPECT_EQ(oneByte->secret, std::vector<std::uint8_t>{1});
}

TEST(PairingInvitation, RejectsTextsThatAreNotInvitationUrls) {
    const std::string query = std::string("?a=") + idText + "&s=" + secretText + "&n=Box";
    // Scheme and host are matched case-sensitively, the exact "://" separator and a query are
    // required, and no surrounding whitespace is allowed. A bad escape anywhere, even in the
    // fragment, a raw non-ASCII byte, and a non-numeric port are all refused.
    for (const std::string& text : std::vector<std::string>{
             "Kovrel://pair" + query,
             "KOVREL://pair" + query,
             "kovrel://PAIR" + query,
             "kovrel://Pair" + query,
             "https://pair" + query,
             "kovrel:pair" + query,
             "kovrel:/pair" + query,
             "kovrel//pair" + query,
             "kovrel://pairing" + query,
             "kovrel://" + query,
             "kovrel://pair",
             "kovrel://pair/",
             "kovrel://pair#" + query,
             " kovrel://pair" + query,
             "kovrel://pair" + query + " ",
             "kovrel://pair" + query + " x",
             "kovrel://pair" + query + "\n",
             "kovrel://pair:x80" + query,
             "kovrel://pair%" + query,
             "kovrel://pair" + query + "&n=%G1",
             "kovrel://pair" + query + "#%zz",
             "",
             "kovrel",
             "://pair" + query,
             "kovrel://pair" + query + "\xC3\xA9",
         }) {
        EXPECT_FALSE(PairingInvitation::parse(text)) << text;
    }
}

TEST(PairingInvitation, IgnoresPathPortUserAndFragment) {
    const std::string query = std::string("?a=") + idText + "&s=" + secretText + "&n=Box";
    for (const std::string& text : std::vector<std::string>{
             "kovrel://pair/some/path" + query, "kovrel://pair:8080" + query, "kovrel://user:pw@pair" + query,
             "kovrel://pair" + query + "#n=Other", "kovrel://pair:" + query}) {
        const auto parsed = PairingInvitation::parse(text);
        ASSERT_TRUE(parsed) << text;
        EXPECT_EQ(*parsed, (PairingInvitation{agentId, "Box", secret})) << text;
    }
}
