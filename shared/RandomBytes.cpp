/*
 * Fills a vector of the requested size from OpenSSL's secure generator, and aborts the process if
 * the generator reports failure.
 */
#include "shared/RandomBytes.h"

#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace kovrel {

std::vector<std::uint8_t> randomBytes(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    std::size_t done = 0;
    // Zero skips the loop; counts past INT_MAX take several passes.
    while (done < count) {
        // RAND_bytes takes an int count.
        const std::size_t chunk = std::min<std::size_t>(count - done, INT_MAX);
        if (RAND_bytes(bytes.data() + done, static_cast<int>(chunk)) != 1) std::abort();
        done += chunk;
    }
    return bytes;
}

}  // namespace kovrel
