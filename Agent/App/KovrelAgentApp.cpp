#include "Agent/App/KovrelAgentApp.h"

#include <malloc.h>
#include <sys/stat.h>

#include <QApplication>
#include <QLoggingCategory>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "Agent/App/OpenFileLimit.h"
#include "Agent/App/SignalQuitter.h"
#include "Agent/App/SingleInstanceLock.h"
#include "platform/linux/X11DisplayProbe.h"
#include "platform/linux/SessionBus.h"

// Last: Xlib defines macros (None, Bool, Status) that clash with names in the headers above.

namespace kovrel {

namespace {

constexpr const char* programName = "kovrel-agent";
// How long a second start waits for the running agent, which may itself still be starting.
constexpr std::chrono::milliseconds activationTimeout{3000};

std::string environmentText(const char* name) {
    return DesktopPorts::environment(name).value_or(std::string());
}

bool isSocket(const std::filesystem::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

}  // namespace

KovrelAgentApp::KovrelAgentApp()
    : ports_(std::make_unique<DesktopPorts>()),
      container_(std::make_unique<AgentContainer>(ports_->ports())) {
    // The scenes join here: the menu-bar extra, then the pairing window ("pairing") and the editor
    // ("editor").
}

KovrelAgentApp::~KovrelAgentApp() = default;

void KovrelAgentApp::showMenu() {
    menu_ = std::make_unique<MenuBarView>(container_->menuBarPresenter(), ports_->ports().system.clock,
                                          MenuBarView::Actions{
                                              [this] { showEditorWindow(); },
                                              [this] { showPairingWindow(); },
                                              [] { QCoreApplication::quit(); },
                                          });
    menu_->show(ports_->ports().system.scheduler);
}

std::optional<std::string> KovrelAgentApp::answerLaterStarts(const std::filesystem::path& socket) {
    activation_ = std::make_unique<InstanceActivation>(ports_->ports().system.scheduler, [this] {
        // Without a display there is no menu to show; the request is still answered.
        if (menu_) menu_->bringForward();
    });
    return activation_->listen(socket);
}

void KovrelAgentApp::showPairingWindow() {
    if (!pairingWindow_) {
        pairingWindow_ = std::make_unique<PairingWindowView>(container_->pairingWindowPresenter(),
                                                             ports_->ports().system.scheduler);
    }
    container_->lifecycle().bringToFront();
    pairingWindow_->present();
}

void KovrelAgentApp::showEditorWindow() {
    if (!editorWindow_) editorWindow_ = std::make_unique<EditorView>(container_->editorPresenter());
    container_->lifecycle().bringToFront();
    editorWindow_->present();
}

std::optional<std::string> KovrelAgentApp::finish(char** argv) {
    // First: a start from now on must not wait for an agent that is going away.
    activation_.reset();
    editorWindow_.reset();
    pairingWindow_.reset();
    menu_.reset();
    container_.reset();
    return ports_->relaunchIfArranged(argv);
}

bool KovrelAgentApp::displayAvailable() {
    const std::string platform = environmentText("QT_QPA_PLATFORM");
    if (platform.starts_with("offscreen") || platform.starts_with("minimal")) return false;

    const std::string x11 = environmentText("DISPLAY");
    if (x11DisplayOpens(x11)) return true;
    const std::string wayland = environmentText("WAYLAND_DISPLAY");
    if (!wayland.empty()) {
        std::filesystem::path socket(wayland);
        if (socket.is_relative()) socket = std::filesystem::path(environmentText("XDG_RUNTIME_DIR")) / socket;
        if (isSocket(socket)) return true;
    }
    return false;
}

int KovrelAgentApp::main(int argc, char** argv) {
    // Before anything else: a second agent must not touch the files or the network of the first.
    const std::filesystem::path dataDirectory = AgentContainer::dataDirectory(&DesktopPorts::environment);
    const std::filesystem::path lockPath = SingleInstanceLock::defaultPath(dataDirectory);
    auto lock = SingleInstanceLock::acquire(lockPath);
    if (!lock) {
        if (lock.error().failure == SingleInstanceLock::Failure::heldByAnother) {
            // As a launcher's second click on a running application: the running agent shows its menu.
            const bool answered =
                InstanceActivation::ask(InstanceActivation::socketPath(lockPath), activationTimeout);
            std::fprintf(stderr, "%s: another agent is already running for this user (%s)%s\n", programName,
                         lock.error().description.c_str(),
                         answered ? "; it was asked to show its menu" : "; it did not answer");
        } else {
            std::fprintf(stderr, "%s: cannot make sure that no other agent runs: %s\n", programName,
                         lock.error().description.c_str());
        }
        return 1;
    }

    // Before the first socket: the listener bounds what junk connections can take, but the phones,
    // the desktop services and the stores still need room beyond a low soft default.
    if (const auto limits = OpenFileLimit::raiseToHardLimit(); !limits) {
        std::fprintf(stderr, "%s: cannot raise the open-file limit: %s\n", programName,
                     limits.error().c_str());
    }
    // Messages of up to a mebibyte pass through the agent. After freeing the first large block, glibc's
    // malloc would raise its threshold for giving such blocks their own mapping and keep the later ones on
    // its heap, where what a flooding phone sent stays with the agent after the phone is cut off. A fixed
    // threshold gives every large block back as soon as it is freed.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    // Under X without a session bus, Qt (and GIO) would otherwise start one that outlives the agent.
    SessionBus::preventAutolaunch();

    const bool hasDisplay = displayAvailable();
    if (!hasDisplay) {
        // Qt would abort without a display; the offscreen platform keeps widgets working, unseen.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // The agent's own log lines are notable events, not debugging output: on by default. QT_LOGGING_RULES
    // and QT_LOGGING_CONF still override this.
    QLoggingCategory::setFilterRules(QStringLiteral("app.kovrel.Agent.*.info=true"));

    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(programName));
    // No main window: closing the editor or the pairing window must not end the agent.
    QApplication::setQuitOnLastWindowClosed(false);

    SignalQuitter quitter;
    if (!quitter.isInstalled()) {
        std::fprintf(
            stderr,
            "%s: cannot handle termination signals; a signal ends the agent without releasing held keys\n",
            programName);
    }

    KovrelAgentApp app;
    if (hasDisplay) {
        app.showMenu();
    } else {
        std::fprintf(stderr, "%s: no display is available; the agent serves its phones without its menu\n",
                     programName);
    }
    if (const auto failure = app.answerLaterStarts(InstanceActivation::socketPath(lockPath))) {
        std::fprintf(stderr, "%s: a later start cannot bring this agent's menu forward: %s\n", programName,
                     failure->c_str());
    }
    const int status = QApplication::exec();
    if (const auto failure = app.finish(argv)) {
        std::fprintf(stderr, "%s: cannot relaunch: %s\n", programName, failure->c_str());
    }
    return status;
}

}  // namespace kovrel
