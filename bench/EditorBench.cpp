// Figures of the button editor's model:
//   refresh  one EditorPresenter::refresh on a profile of 8 full pages with 60 running applications, the
//            catalogue answering from its cache as it does after the first refresh (icons of 8 KB);
//   edit     one edit (the behaviour picker of an application button) through the whole agent container,
//            from the call until the paired phone on loopback holds the "profile.update" it caused;
//            call_median_us is the call alone (the profile written to disk and handed to the session).
// Each reports the median and the 90th percentile of its samples, in microseconds. Build in Release.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Agent/UI/EditorPresenter.h"
#include "bench/BenchSupport.h"
#include "platform/sim/SimApplicationCatalog.h"
#include "platform/sim/SimClock.h"
#include "platform/sim/SimScheduler.h"
#include "tests/support/FakeEditorServices.h"
#include "tests/support/FakeRunningApps.h"
#include "tests/support/LoopbackAgent.h"

namespace kovrel {
namespace {

constexpr int runningCount = 60;

std::string appId(int i) {
    return "org.example.App" + std::to_string(i);
}

// 8 pages of 8 buttons: on each page four applications, a window, a key, a key sequence and a system button.
Profile fullProfile() {
    Profile profile{Uuid::random(), {}};
    int app = 0;
    for (int p = 0; p < 8; ++p) {
        Page page{Uuid::random(), std::to_string(p + 1), std::nullopt, {}};
        for (std::int64_t cell = 0; cell < 8; ++cell) {
            const std::int64_t row = cell / 4;
            const std::int64_t col = cell % 4;
            const KeyCombo combo{static_cast<std::uint16_t>(cell), {KeyModifier::command}, "K"};
            Action action = Action::minimizeAllWindows();
            std::optional<ButtonIcon> icon = ButtonIcon::symbol("keyboard");
            if (cell < 4) {
                action = Action::focusApp(appId(app % runningCount), FrontmostBehavior::hide);
                icon = ButtonIcon::app(appId(app++ % runningCount));
            } else if (cell == 4) {
                action = Action::focusWindow(appId(p), "Document " + std::to_string(p));
            } else if (cell == 5) {
                action = Action::keyCombo(combo);
            } else if (cell == 6) {
                action = Action::keySequence({combo, combo}, 50);
            }
            page.buttons.emplace_back(Uuid::random(), row, col, "Button " + std::to_string(cell), icon,
                                      action);
        }
        profile.pages.push_back(std::move(page));
    }
    return profile;
}

void BM_EditorRefresh(benchmark::State& state) {
    FakeProfiles profiles;
    profiles.current = fullProfile();
    FakeRunningApps running;
    running.current.runningBundleIds.clear();
    SimApplicationCatalog applications;
    for (int i = 0; i < runningCount; ++i) {
        running.current.runningBundleIds.push_back(appId(i));
        applications.install(
            appId(i), InstalledApplication{"Application " + std::to_string(runningCount - i),
                                           std::vector<std::uint8_t>(8192, static_cast<std::uint8_t>(i))});
    }
    AppCatalogService catalog(applications);
    FakePicker picker;
    FakeWindows windows;
    FakeAccessibility accessibility;
    FakeRecorder recorder;
    SimClock clock;
    SimScheduler scheduler(clock);
    EditorPresenter presenter(profiles, running, catalog, picker, windows, accessibility, recorder,
                              scheduler);
    presenter.selectPage(3);
    presenter.select(0, 1);
    std::vector<double> samples;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        presenter.refresh();
        recordIteration(state, timer, samples);
    }
    benchmark::DoNotOptimize(presenter.state());
    reportPercentiles(state, samples);
}
BENCHMARK(BM_EditorRefresh)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(2000);

void BM_EditToPhone(benchmark::State& state) {
    LoopbackAgent agent;
    // The seed deck's first button takes the desktop's web browser.
    DesktopEntry browser;
    browser.categories = {"WebBrowser"};
    agent.applications.install("org.example.Browser", InstalledApplication{"Browser", std::nullopt}, browser);
    if (!agent.start()) {
        state.SkipWithError(agent.failure.c_str());
        return;
    }
    EditorPresenter& editor = agent.container().editorPresenter();
    editor.select(0, 0);  // an application button of the first page
    bool next = true;
    std::vector<double> samples;
    std::vector<double> callSamples;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        editor.setBehaviorOfSelected(next ? FrontmostBehavior::nextWindow : FrontmostBehavior::hide);
        callSamples.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e3);
        next = !next;
        if (!agent.nextOfType("profile.update")) {
            state.SkipWithError("no profile.update");
            break;
        }
        recordIteration(state, timer, samples);
    }
    reportPercentiles(state, samples);
    // The operation itself: the save to disk and the hand-over to the session happen inside it.
    std::sort(callSamples.begin(), callSamples.end());
    if (!callSamples.empty()) state.counters["call_median_us"] = callSamples[callSamples.size() / 2];
}
BENCHMARK(BM_EditToPhone)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(300);

}  // namespace
}  // namespace kovrel

int main(int argc, char** argv) {
    return kovrel::runBenchmarks(argc, argv);
}
