// The button editor's two costs a person feels: opening the window on a deck of 8 full pages until its
// first paint, and a drop on a cell until the paired phone has the changed deck. Prints medians and the
// 90th percentiles; asserts nothing.

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QMimeData>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "Agent/UI/EditorCellView.h"
#include "Agent/UI/EditorPresenter.h"
#include "bench/BenchSupport.h"
#include "tests/editor/EditorRig.h"

namespace kovrel {
namespace {

constexpr int openings = 30;
constexpr int drops = 200;

// Counts the paints a widget receives.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return QObject::eventFilter(watched, event);
    }
};

Profile eightFullPages() {
    Profile profile{Uuid::random(), {}};
    const std::vector<std::string> apps = {"org.mozilla.firefox", "org.gnome.TextEditor",
                                           "org.gnome.Calculator", "org.gnome.Nautilus",
                                           "org.gnome.Terminal"};
    for (int pageNumber = 0; pageNumber < 8; ++pageNumber) {
        Page page{Uuid::random(), std::to_string(pageNumber + 1), std::nullopt, {}};
        for (std::int64_t index = 0; index < 8; ++index) {
            const std::int64_t row = index / 4;
            const std::int64_t col = index % 4;
            if (index < 5) {
                const std::string& bundleId = apps[static_cast<std::size_t>(index)];
                page.buttons.emplace_back(Uuid::random(), row, col, bundleId, ButtonIcon::app(bundleId),
                                          Action::focusApp(bundleId, FrontmostBehavior::hide));
            } else {
                page.buttons.emplace_back(
                    Uuid::random(), row, col, "Keys " + std::to_string(index), ButtonIcon::symbol("keyboard"),
                    Action::keyCombo(KeyCombo{static_cast<std::uint16_t>(index), {}, "K"}));
            }
        }
        profile.pages.push_back(std::move(page));
    }
    return profile;
}

void report(const char* what, std::vector<double> samplesMs) {
    std::sort(samplesMs.begin(), samplesMs.end());
    std::printf("%-44s median %7.2f ms   p90 %7.2f ms   (%zu runs)\n", what, samplesMs[samplesMs.size() / 2],
                samplesMs[samplesMs.size() * 9 / 10], samplesMs.size());
}

int run() {
    EditorRig rig;
    { std::ofstream(rig.dataDirectory / "profiles.json") << eightFullPages().toJson().dump(); }
    if (const std::string failure = rig.start(); !failure.empty()) {
        std::fprintf(stderr, "cannot start the agent: %s\n", failure.c_str());
        return 1;
    }
    EditorPresenter& presenter = rig.editorPresenter();

    std::vector<double> openMs;
    for (int run = 0; run < openings; ++run) {
        PaintCounter counter;
        QElapsedTimer timer;
        timer.start();
        auto view = std::make_unique<EditorView>(presenter);
        view->installEventFilter(&counter);
        view->show();
        if (!spinUntil([&] { return counter.paints > 0; })) {
            std::fprintf(stderr, "the window was never painted\n");
            return 1;
        }
        openMs.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        view->close();
        view.reset();
        spinUntil([] { return false; }, 5);
    }
    report("open the editor (8 full pages), first paint", openMs);

    // The drop handler of a cell, as the window calls it once Qt delivered the drop of its own drag: a
    // button moves between two cells, and the phone is sent the deck.
    auto view = std::make_unique<EditorView>(presenter);
    view->show();
    spinUntil([] { return false; }, 50);
    // An empty cell to move into.
    presenter.select(1, 3);
    presenter.deleteSelected();
    while (rig.phone->nextJson(std::chrono::milliseconds(200))) {
    }
    std::vector<double> dropMs;
    for (int run = 0; run < drops; ++run) {
        const bool forth = run % 2 == 0;
        EditorCellView* target = view->cellView(1, forth ? 3 : 2);
        QMimeData data;
        data.setText(QString::fromLatin1(forth ? "kovrel.cell:1,2" : "kovrel.cell:1,3"));
        data.setData(QString::fromLatin1(EditorPresenter::dragMarkerMimeType),
                     QByteArray::fromStdString(presenter.dragMarker()));
        QElapsedTimer timer;
        timer.start();
        target->onDrop(data);
        if (!rig.nextProfileFromPhone()) {
            std::fprintf(stderr, "the phone got no update\n");
            return 1;
        }
        dropMs.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        // Any further updates of the same change.
        while (rig.phone->pendingMessageCount() > 0) rig.phone->nextJson();
    }
    report("drop on a cell until the phone has the deck", dropMs);
    return 0;
}

}  // namespace
}  // namespace kovrel

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    return kovrel::run();
}
