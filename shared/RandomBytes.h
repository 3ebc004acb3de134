#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kovrel {

// count bytes from the system's cryptographically secure random source (OpenSSL's RAND_bytes). It cannot
// fail: if the secure source itself is broken, no secret, key or code made from it could be trusted, so
// the process aborts instead of carrying on with weak bytes. A count of zero gives no bytes.
std::vector<std::uint8_t> randomBytes(std::size_t count);

}  // namespace kovrel
