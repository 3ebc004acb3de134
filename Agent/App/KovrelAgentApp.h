#pragma once

#include <memory>

#include "Agent/App/AgentContainer.h"
#include "Agent/App/DesktopPorts.h"
#include "Agent/App/InstanceActivation.h"
#include "Agent/UI/EditorView.h"
#include "Agent/UI/MenuBarView.h"
#include "Agent/UI/PairingWindowView.h"

namespace kovrel {

// The application: a Qt application without a main window that owns the composition root for the life of
// the process. The menu and the agent's two windows hang off the container's presenters.
class KovrelAgentApp {
public:
    // Builds the desktop's ports and the container, which starts serving (unless inert). Needs the Qt
    // application object.
    KovrelAgentApp();
    ~KovrelAgentApp();
    KovrelAgentApp(const KovrelAgentApp&) = delete;
    KovrelAgentApp& operator=(const KovrelAgentApp&) = delete;

    AgentContainer& container() { return *container_; }

    // The process: one agent per user, the Qt application (a real display when one answers, else the
    // offscreen platform, so that the agent still serves its phones), the orderly quit on SIGTERM, SIGINT
    // and SIGHUP, then the event loop. Returns the exit status: 0 after an orderly quit, non-zero when
    // another agent of this user runs or the agent cannot start.
    static int main(int argc, char** argv);

    // Whether a display answers: an X server at $DISPLAY, or a Wayland socket at $WAYLAND_DISPLAY. A
    // headless Qt platform asked for through QT_QPA_PLATFORM counts as none.
    static bool displayAvailable();

    // Shows the menu: in the tray, or in a small window while the desktop has no tray host.
    void showMenu();
    // Answers later starts of the agent at `socket`: each brings the menu forward. Returns why it cannot.
    std::optional<std::string> answerLaterStarts(const std::filesystem::path& socket);
    // Opens the pairing window, or brings the open one forward with its current code.
    void showPairingWindow();
    // Opens the button editor, or brings the open one forward as it is.
    void showEditorWindow();
    // After the event loop: takes the agent down, then re-executes it when the language picker asked for
    // that. Returns why a relaunch failed, if it did.
    std::optional<std::string> finish(char** argv);

private:
    std::unique_ptr<DesktopPorts> ports_;
    std::unique_ptr<AgentContainer> container_;
    // After the container: the views go before the presenters they show.
    std::unique_ptr<MenuBarView> menu_;
    std::unique_ptr<PairingWindowView> pairingWindow_;
    std::unique_ptr<EditorView> editorWindow_;
    std::unique_ptr<InstanceActivation> activation_;
};

}  // namespace kovrel
