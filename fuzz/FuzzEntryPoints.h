#pragma once

// The entry points that the fuzzers and the corpus tests feed with untrusted bytes: one per reader of
// outside input. Each one runs the reader on the bytes and then checks what the reader promises about its
// result; a crash, a hang or an escaping exception is a finding too, caught by the fuzzer or the test.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kovrel::fuzz {

// Why the input broke a promise, or none when every promise held.
using Finding = std::optional<std::string>;

// The message envelope read from a phone's text frame (and its request id when that fails).
Finding envelopeDecode(std::string_view bytes);
// A deck profile read from JSON text.
Finding profileDecode(std::string_view bytes);
// Each store's load at start-up, the bytes being the content of its file.
Finding profileStoreLoad(std::string_view bytes);
Finding deviceStoreLoad(std::string_view bytes);
Finding agentIdentityLoad(std::string_view bytes);
Finding credentialFileLoad(std::string_view bytes);
// The pairing invitation read from a scanned QR code.
Finding invitationParse(std::string_view bytes);

struct Target {
    // Also the name of its fuzzer (fuzz_<name>) and of its corpus folder (fuzz/corpus/<name>).
    const char* name;
    Finding (*run)(std::string_view bytes);
};

std::span<const Target> targets();

}  // namespace kovrel::fuzz
