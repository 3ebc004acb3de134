/*
 * Reads and raises the process's soft RLIMIT_NOFILE to its hard limit and reports the limits in
 * force afterwards. Both functions turn a failing system call into a message naming the call and
 * the errno text.
 */
#include "Agent/App/OpenFileLimit.h"

#include <sys/resource.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/ChildProcessSetup.h"

namespace kovrel {

Expected<OpenFileLimit::Limits, std::string> OpenFileLimit::current() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return std::string("getrlimit(RLIMIT_NOFILE): ") + std::strerror(errno);
    }
    return Limits{static_cast<std::uint64_t>(limit.rlim_cur), static_cast<std::uint64_t>(limit.rlim_max)};
}

Expected<OpenFileLimit::Limits, std::string> OpenFileLimit::raiseToHardLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return std::string("getrlimit(RLIMIT_NOFILE): ") + std::strerror(errno);
    }
    // When soft and hard are already equal, nothing is remembered and nothing is set.
    if (limit.rlim_cur != limit.rlim_max) {
        // The programs the agent launches for the user get the limit the user's session gave.
        ChildProcessSetup::rememberOpenFileLimit(limit.rlim_cur, limit.rlim_max);
        limit.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            return std::string("setrlimit(RLIMIT_NOFILE): ") + std::strerror(errno);
        }
    }
    // Reads the limits again, so the caller sees what the kernel actually applied.
    return current();
}

}  // namespace kovrel
