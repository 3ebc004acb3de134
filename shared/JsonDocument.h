#pragma once

#include <cstddef>
#include <string_view>

#include "shared/Expected.h"
#include "shared/JsonRead.h"
#include "shared/JsonTree.h"

namespace kovrel {

// The one way JSON text from outside becomes a Json value: messages from phones and every file the agent
// reads. Nothing that walks the result recursively (the record readers, JSONValue, dump()) can be made to
// exhaust the stack, and no failure of the JSON library escapes as an exception.
namespace JsonDocument {

// A container that would open deeper than this fails the parse before anything recursive walks it.
inline constexpr std::size_t maxNestingDepth = 256;

// One complete JSON text. Fails on malformed text, invalid UTF-8, a number too large for a double, trailing
// bytes and nesting deeper than maxNestingDepth. The description starts with "not JSON: " and names the
// failure and its byte position, never the input's content (files and messages hold tokens and secrets).
Expected<Json> parse(std::string_view bytes);

// The same reading, with the same failures and descriptions, into the compact tree the record readers
// walk: several times cheaper than building a Json.
Expected<JsonTree> parseTree(std::string_view bytes);

}  // namespace JsonDocument
}  // namespace kovrel
