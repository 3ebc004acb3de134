/*
 * UTF-8 text helpers built on ICU: cutting text to a number of grapheme clusters, trimming
 * horizontal blanks, and comparing names by locale collation. Each function takes a string_view
 * and returns a new value. When ICU cannot make its break iterator, graphemePrefix returns the
 * input whole. When the collator is missing or a comparison fails, compareNames falls back to
 * plain byte order. The collator is built once and shared by every compareNames call.
 */
#include "Agent/UI/EditorText.h"

#include <unicode/brkiter.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <memory>

namespace kovrel::EditorText {

namespace {

// Line feeds are control characters (Cc), not Zs, so they are never trimmed.
bool isTrimmed(UChar32 c) {
    return c == U'\t' || u_charType(c) == U_SPACE_SEPARATOR;
}

// One collator for the process: making one reads the locale's tailoring, far too slow per comparison.
icu::Collator* nameCollator() {
    static const std::unique_ptr<icu::Collator> collator = [] {
        // The C locale's collation orders by code point, capitals first: names would not sort as in a file
        // manager. The root collation is the language-neutral one.
        icu::Locale locale = icu::Locale::getDefault();
        if (std::string_view(locale.getVariant()) == "POSIX") locale = icu::Locale::getRoot();
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(locale, status));
        // A failed creation leaves the static null for the rest of the process, and every
        // compareNames call then falls back to byte order.
        if (U_FAILURE(status) || !made) return std::unique_ptr<icu::Collator>();
        // Secondary strength: accents count, case does not.
        made->setStrength(icu::Collator::SECONDARY);
        made->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        return made;
    }();
    return collator.get();
}

}  // namespace

std::string graphemePrefix(std::string_view text, std::size_t count) {
    const icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !characters) return std::string(text);
    characters->setText(unicode);
    std::int32_t end = characters->first();
    // end counts UTF-16 units of unicode, not bytes of text, so the prefix is cut from the
    // converted string. Running out of boundaries before count means the text has fewer clusters,
    // and it is returned whole.
    for (std::size_t taken = 0; taken < count; ++taken) {
        const std::int32_t next = characters->next();
        if (next == icu::BreakIterator::DONE) return std::string(text);
        end = next;
    }
    std::string out;
    unicode.tempSubString(0, end).toUTF8String(out);
    return out;
}

std::string trimmed(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t begin = 0;
    while (begin < length) {
        std::int32_t at = begin;
        UChar32 c = 0;
        U8_NEXT(bytes, at, length, c);
        // U8_NEXT gives a negative c for a malformed sequence; trimming stops there, so invalid
        // bytes are kept.
        if (c < 0 || !isTrimmed(c)) break;
        begin = at;
    }
    std::int32_t end = length;
    while (end > begin) {
        std::int32_t at = end;
        UChar32 c = 0;
        // U8_PREV never steps before begin, so for an all-blank text end meets begin and the
        // result is empty.
        U8_PREV(bytes, begin, at, c);
        if (c < 0 || !isTrimmed(c)) break;
        end = at;
    }
    return std::string(text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

int compareNames(std::string_view a, std::string_view b) {
    icu::Collator* collator = nameCollator();
    if (!collator) return a.compare(b);
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result = collator->compareUTF8(icu::StringPiece(a.data(), a.size()),
                                                          icu::StringPiece(b.data(), b.size()), status);
    if (U_FAILURE(status)) return a.compare(b);
    return result == UCOL_LESS ? -1 : (result == UCOL_GREATER ? 1 : 0);
}

}  // namespace kovrel::EditorText
