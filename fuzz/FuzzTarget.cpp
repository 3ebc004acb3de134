// The libFuzzer main of one entry point, chosen at build time by KOVREL_FUZZ_TARGET (its name).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "fuzz/FuzzEntryPoints.h"

namespace {

// The lambda runs once, on the first call, and keeps a pointer into the static array from
// targets(). A name that matches no entry aborts before any input runs.
const kovrel::fuzz::Target& chosenTarget() {
    static const kovrel::fuzz::Target* const chosen = [] {
        for (const auto& target : kovrel::fuzz::targets()) {
            if (std::strcmp(target.name, KOVREL_FUZZ_TARGET) == 0) return &target;
        }
        std::fprintf(stderr, "no fuzz entry point named %s\n", KOVREL_FUZZ_TARGET);
        std::abort();
    }();
    return *chosen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // A finding is printed and then aborts, so libFuzzer records the input as a crash; otherwise 0
    // is returned.
    if (const auto finding = chosenTarget().run(bytes)) {
        std::fprintf(stderr, "finding in %s: %s\n", KOVREL_FUZZ_TARGET, finding->c_str());
        std::abort();
    }
    return 0;
}
