/*
 * Writes and reads the pairing invitation URL with a small hand-written URL reader. parse runs
 * splitUrl, which first checks the characters and escapes of the whole text and then cuts out
 * scheme, host and query; queryItems splits the query and percent-decodes each part; firstItem
 * picks the first item of a given name. percentDecoded relies on the escape check that
 * hasUrlCharacters has already done, so it must only see text that passed it.
 */
#include "shared/PairingInvitation.h"

#include <algorithm>

#include "shared/Base64.h"

namespace kovrel {

namespace {

// Compared exactly by parse and written by url, so both directions use the same scheme and host.
constexpr std::string_view scheme = "kovrel";
constexpr std::string_view host = "pair";
constexpr std::string_view defaultAgentName = "Mac";

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// Each byte outside the unreserved set becomes "%" and two uppercase hex digits: a space (0x20)
// becomes "%20", and each byte of a multi-byte UTF-8 character is escaped on its own.
std::string percentEncoded(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 0x0F]);
        }
    }
    return out;
}

// Returns -1 for anything that is not a hex digit; callers test for that as the failure mark.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Strict UTF-8 check: stray continuation bytes and the lead bytes 0xC0, 0xC1 and 0xF5 and above
// fail at once. For example E0 80 80 decodes to 0, below 0x800, so it is an overlong form and
// fails.
bool isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        std::uint32_t codePoint = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            codePoint = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            codePoint = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            codePoint = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text fails, as does any following byte not of the
        // form 10xxxxxx.
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        // Overlong forms, UTF-16 surrogates and values past U+10FFFF.
        if ((length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000) ||
            (codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF) {
            return false;
        }
        i += length;
    }
    return true;
}

// Escapes were checked for shape when the whole text was checked; the result must still be UTF-8 text.
std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            // Reading two characters ahead relies on hasUrlCharacters having required two hex
            // digits after every "%"; "%2B" becomes "+" here, while a literal "+" is copied
            // unchanged.
            out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    // The decoded bytes are checked as a whole, so "%FF" alone fails while "%C3%A9" passes as one
    // two-byte character.
    if (!isValidUtf8(out)) return std::nullopt;
    return out;
}

// Printable ASCII only, and every "%" followed by two hexadecimal digits.
bool hasUrlCharacters(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Rejects space, control characters, DEL and every byte from 0x80 up, so non-ASCII text
        // must arrive percent-encoded.
        if (c <= 0x20 || c >= 0x7F) return false;
        // A "%" with fewer than two characters after it, as in "ab%4", or followed by a non-hex
        // digit, fails the whole text.
        if (c == '%' && (i + 2 >= text.size() || hexValue(text[i + 1]) < 0 || hexValue(text[i + 2]) < 0)) {
            return false;
        }
    }
    return true;
}

bool isSchemeCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '.';
}

struct UrlParts {
    std::string_view scheme;
    std::string_view host;
    std::optional<std::string_view> query;
};

std::optional<UrlParts> splitUrl(std::string_view text) {
    if (!hasUrlCharacters(text)) return std::nullopt;

    const std::size_t colon = text.find(':');
    // A text with no colon, or one that starts with a colon, has no scheme.
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    UrlParts parts;
    parts.scheme = text.substr(0, colon);
    const char first = parts.scheme.front();
    if (!((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z'))) return std::nullopt;
    for (const char c : parts.scheme) {
        if (!isSchemeCharacter(c)) return std::nullopt;
    }
    // The "//" must follow the colon directly, so "kovrel:pair" is refused.
    if (text.substr(colon + 1, 2) != "//") return std::nullopt;

    std::string_view rest = text.substr(colon + 3);
    // The fragment is cut off before the query is looked for, so a "?" inside the fragment never
    // starts the query.
    const std::size_t fragmentStart = rest.find('#');
    if (fragmentStart != std::string_view::npos) rest = rest.substr(0, fragmentStart);
    const std::size_t queryStart = rest.find('?');
    if (queryStart != std::string_view::npos) {
        parts.query = rest.substr(queryStart + 1);
        rest = rest.substr(0, queryStart);
    }
    // The authority runs up to the first "/"; any path is dropped.
    std::string_view authority = rest.substr(0, rest.find('/'));

    // [user information "@"] host [":" port]
    const std::size_t at = authority.rfind('@');
    // The last "@" ends the user information, so the host never contains one.
    if (at != std::string_view::npos) authority = authority.substr(at + 1);
    const std::size_t portStart = authority.rfind(':');
    // A colon counts as a port separator only when no "]" follows it: in "[::1]" the last colon is
    // inside the brackets and kept, while in "pair:8080" the digits are checked and cut off. An
    // empty port, as in "pair:", is cut off too.
    if (portStart != std::string_view::npos && authority.find(']', portStart) == std::string_view::npos) {
        for (const char c : authority.substr(portStart + 1)) {
            if (c < '0' || c > '9') return std::nullopt;
        }
        authority = authority.substr(0, portStart);
    }
    parts.host = authority;
    return parts;
}

struct QueryItem {
    std::string name;
    std::optional<std::string> value;  // none when the item has no "="
};

std::optional<std::vector<QueryItem>> queryItems(std::string_view query) {
    std::vector<QueryItem> items;
    std::size_t start = 0;
    while (true) {
        // find gives npos for the last part; min turns that into the end of the query.
        const std::size_t end = std::min(query.find('&', start), query.size());
        const std::string_view item = query.substr(start, end - start);
        const std::size_t equals = item.find('=');
        // With no "=" the name is the whole part and the value stays none.
        auto name = percentDecoded(item.substr(0, equals));
        if (!name) return std::nullopt;
        QueryItem decoded{std::move(*name), std::nullopt};
        if (equals != std::string_view::npos) {
            decoded.value = percentDecoded(item.substr(equals + 1));
            if (!decoded.value) return std::nullopt;
        }
        items.push_back(std::move(decoded));
        // Every "&" opens one more part, so "a=1&" ends with an empty-named item, and an empty
        // query gives one empty item.
        if (end == query.size()) break;
        start = end + 1;
    }
    return items;
}

// The pointer points into items and is valid only while that vector lives unchanged.
const QueryItem* firstItem(const std::vector<QueryItem>& items, std::string_view name) {
    for (const auto& item : items) {
        if (item.name == name) return &item;
    }
    return nullptr;
}

}  // namespace

std::string PairingInvitation::url() const {
    std::string text;
    text.append(scheme).append("://").append(host);
    // The secret's base64url characters are all unreserved, so only the name needs
    // percent-encoding.
    text.append("?a=").append(agentId.text());
    text.append("&s=").append(base64URLEncode(secret));
    text.append("&n=").append(percentEncoded(agentName));
    return text;
}

std::optional<PairingInvitation> PairingInvitation::parse(std::string_view text) {
    const auto parts = splitUrl(text);
    if (!parts || parts->scheme != scheme || parts->host != host || !parts->query) return std::nullopt;
    const auto items = queryItems(*parts->query);
    if (!items) return std::nullopt;

    const QueryItem* a = firstItem(*items, "a");
    if (!a || !a->value) return std::nullopt;
    const auto agentId = Uuid::parse(*a->value);
    if (!agentId) return std::nullopt;

    const QueryItem* s = firstItem(*items, "s");
    if (!s || !s->value) return std::nullopt;
    auto secret = base64URLDecode(*s->value);
    // A secret that decodes to no bytes is refused just like one that does not decode.
    if (!secret || secret->empty()) return std::nullopt;

    const QueryItem* n = firstItem(*items, "n");
    std::string agentName = n && n->value ? *n->value : std::string(defaultAgentName);

    return PairingInvitation{*agentId, std::move(agentName), std::move(*secret)};
}

}  // namespace kovrel
