#include "platform/linux/ChildProcessSetup.h"

#include <sys/resource.h>

#include <atomic>

namespace kovrel {
namespace {

// Written once before any launch; read in forked children, where no lock may be taken.
std::atomic<bool> remembered{false};
rlimit openFileLimit{};

}  // namespace

void ChildProcessSetup::rememberOpenFileLimit(std::uint64_t soft, std::uint64_t hard) {
    openFileLimit.rlim_cur = static_cast<rlim_t>(soft);
    openFileLimit.rlim_max = static_cast<rlim_t>(hard);
    remembered.store(true, std::memory_order_release);
}

void ChildProcessSetup::restoreInChild(void* /*unused*/) {
    if (!remembered.load(std::memory_order_acquire)) return;
    // Lowering the soft limit needs no privilege; a failure leaves the program the agent's higher one.
    (void)::setrlimit(RLIMIT_NOFILE, &openFileLimit);
}

}  // namespace kovrel
