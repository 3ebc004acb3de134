/*
 * Fills a vector of the requested size from OpenSSL's RAND_bytes and aborts the process when it
 * fails; a count of zero returns an empty vector.
 */
#include "platform/linux/SecureRandom.h"

#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace kovrel {

std::vector<std::uint8_t> SecureRandom::bytes(std::size_t count) {
    std::vector<std::uint8_t> result(count);
    std::size_t done = 0;
    while (done < count) {
        // RAND_bytes takes an int length, so larger requests are filled in pieces of at most
        // INT_MAX bytes.
        const int chunk = static_cast<int>(std::min<std::size_t>(count - done, INT_MAX));
        if (RAND_bytes(result.data() + done, chunk) != 1) {
            std::fputs("kovrel: the secure random source failed\n", stderr);
            std::abort();
        }
        done += static_cast<std::size_t>(chunk);
    }
    return result;
}

}  // namespace kovrel
