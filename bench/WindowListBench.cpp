// Listing one application's windows (what `windows.list` and the editor's window list do) on Xvfb with
// openbox, for an application with 10 windows and one with 200, through the real window ports. A linear
// cost lists 200 windows in about 20 times the time of 10. Prints medians and 90th percentiles; asserts
// nothing. Needs Xvfb and openbox.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Agent/Control/AppActivator.h"
#include "Agent/Control/WindowService.h"
#include "bench/BenchSupport.h"
#include "integration/TestXClient.h"
#include "platform/linux/ApplicationIdentityResolver.h"
#include "platform/linux/EwmhWindowSystem.h"
#include "platform/linux/X11ClientWindows.h"
#include "platform/linux/X11DesktopApplications.h"
#include "platform/qt/QtScheduler.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimApplicationCatalog.h"
#include "support/XServer.h"

namespace kovrel {
namespace {

// With 30 samples, percentile(0.5) picks sorted index 14 (0.5 × 29 = 14.5, truncated) and
// percentile(0.9) picks index 26 (0.9 × 29 = 26.1).
constexpr int rounds = 30;

// Takes the samples by value, so sorting leaves the caller's vector unchanged. It picks the sample
// at the truncated rank share × (n − 1) without interpolating, and needs at least one sample.
double percentile(std::vector<double> samples, double share) {
    std::sort(samples.begin(), samples.end());
    const auto index = static_cast<std::size_t>(share * static_cast<double>(samples.size() - 1));
    return samples[index];
}

int run() {
    // Naming the home folder after the process id gives two runs at once separate folders; it is
    // removed before returning.
    const auto home = std::filesystem::temp_directory_path() / ("kovrel-window-bench-" + std::to_string(getpid()));
    XServer server;
    // An empty reason means the server started. Any other reason is printed and the run ends with
    // 0, so a machine without Xvfb or openbox skips the bench rather than failing.
    if (auto why = server.start(true, home); !why.empty()) {
        std::printf("skipped: %s\n", why.c_str());
        return 0;
    }
    testing::TestXClient client(server.display);
    SimApplicationCatalog catalog;
    // Each window opened below carries one of these two ids as its instance, so both have to be in
    // the catalog before the resolver is built on it.
    for (const char* id : {"kovrelten", "kovrelmany"}) catalog.install(id, {id, std::nullopt});
    ApplicationIdentityResolver resolver(catalog);
    QtScheduler scheduler;
    // The applications view and the EWMH window system share this one X11ClientWindows over a
    // single connection.
    auto clients = std::make_shared<X11ClientWindows>(std::make_shared<X11Connection>(server.display),
                                                      resolver, scheduler);
    X11DesktopApplications applications(clients, resolver);
    EwmhWindowSystem windowSystem(clients);
    SimAccessibility accessibility{true};
    QuietLogger logger;
    AppActivator activator(applications, logger);
    WindowService service(activator, applications, windowSystem, accessibility, logger);

    const struct {
        const char* id;
        std::size_t count;
    } applicationsToList[] = {{"kovrelten", 10}, {"kovrelmany", 200}};
    // All 210 windows are opened before anything is timed, so both listings run with the same
    // windows on the display.
    for (const auto& application : applicationsToList) {
        for (std::size_t i = 0; i < application.count; ++i)
            client.open({.netName = "window " + std::to_string(i), .instance = application.id});
    }
    std::vector<double> medians;
    std::printf("%-12s %8s %12s %12s\n", "application", "windows", "median ms", "p90 ms");
    for (const auto& application : applicationsToList) {
        // Waits, with a limit of 20000, until the listing reports every window of this
        // application. This keeps windows that are still mapping out of the timed rounds and warms
        // up the path.
        spinUntil([&] {
            const auto listed = service.windows(application.id);
            return listed.ok() && listed.value().size() == application.count;
        }, 20000);
        std::vector<double> samples;
        for (int round = 0; round < rounds; ++round) {
            QElapsedTimer timer;
            timer.start();
            const auto listed = service.windows(application.id);
            // Converts nanoseconds to milliseconds as a double.
            samples.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
            // A failed or short listing is only reported; its time stays among the samples.
            if (!listed.ok() || listed.value().size() != application.count) std::printf("listing failed\n");
        }
        medians.push_back(percentile(samples, 0.5));
        std::printf("%-12s %8zu %12.2f %12.2f\n", application.id, application.count, medians.back(),
                    percentile(samples, 0.9));
    }
    // medians[0] is the 10-window application and medians[1] the 200-window one, following the
    // order of applicationsToList.
    std::printf("200 windows / 10 windows: %.1f (linear: about 20)\n", medians[1] / medians[0]);
    std::error_code ignored;
    // The error_code overload makes a failed removal pass silently instead of throwing at the end
    // of the run.
    std::filesystem::remove_all(home, ignored);
    return 0;
}

}  // namespace
}  // namespace kovrel

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return kovrel::run();
}
