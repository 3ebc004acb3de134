/*
 * Runs helper programs synchronously with a given environment, and polls outside conditions while
 * servicing this process's Qt event loop.
 */
#include "support/DesktopTools.h"

#include <QCoreApplication>
#include <QProcess>
#include <thread>

namespace kovrel {

std::string runDesktopTool(const QProcessEnvironment& environment, const QString& program,
                           const QStringList& arguments) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForFinished(5000)) {
        process.kill();
        // Waiting after kill reaps the process before the QProcess is destroyed.
        process.waitForFinished();
        return {};
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) return {};
    return process.readAllStandardOutput().trimmed().toStdString();
}

bool pollUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // One last check after the deadline, so a condition that became true during the final sleep
    // still counts.
    return done();
}

}  // namespace kovrel
