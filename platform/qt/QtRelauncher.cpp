/*
 * Checks that the running binary can be executed and remembers its path, then later replaces the
 * process with it through execv; an empty path means no relaunch was arranged.
 */
#include "platform/qt/QtRelauncher.h"

#include <unistd.h>

#include <QCoreApplication>
#include <cerrno>
#include <cstring>

namespace kovrel {

std::optional<std::string> QtRelauncher::arrangeRelaunch() {
    const std::string path = QCoreApplication::applicationFilePath().toStdString();
    if (path.empty()) return "the agent's own binary is unknown";
    if (::access(path.c_str(), X_OK) != 0) return path + ": " + std::strerror(errno);
    executable_ = path;
    return std::nullopt;
}

void QtRelauncher::quit() {
    QCoreApplication::quit();
}

std::optional<std::string> QtRelauncher::execIfArranged(char** argv) const {
    if (executable_.empty()) return std::nullopt;
    ::execv(executable_.c_str(), argv);
    // execv returns only on failure, so errno holds the reason here.
    return executable_ + ": " + std::strerror(errno);
}

}  // namespace kovrel
