#pragma once

#include <QMetaObject>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Agent/App/AgentPorts.h"
#include "Agent/App/AppLifecycleService.h"
#include "Agent/UI/AppLanguageService.h"
#include "Agent/UI/AppPickerService.h"
#include "Agent/UI/EditorPresenter.h"
#include "Agent/UI/KeyRecordingService.h"
#include "Agent/UI/LoginItemService.h"
#include "Agent/UI/MenuBarPresenter.h"
#include "Agent/UI/PairingWindowPresenter.h"
#include "Agent/UI/QRCodeService.h"
#include "Agent/Control/AccessibilityService.h"
#include "Agent/Control/ActionHandler.h"
#include "Agent/Control/AppActivator.h"
#include "Agent/Control/AppSwitchService.h"
#include "Agent/Control/BrightnessService.h"
#include "Agent/Control/BrightnessWorker.h"
#include "Agent/Control/ControlHandler.h"
#include "Agent/Control/KeyHoldHandler.h"
#include "Agent/Control/KeyHoldService.h"
#include "Agent/Control/KeyInjectService.h"
#include "Agent/Control/KeyboardLayoutService.h"
#include "Agent/Control/SystemControlService.h"
#include "Agent/Control/WindowService.h"
#include "Agent/Control/WindowsHandler.h"
#include "Agent/Control/AppCatalogService.h"
#include "Agent/Control/DeckStateService.h"
#include "Agent/Control/ProfileStore.h"
#include "Agent/Control/RunningAppsMonitor.h"
#include "Agent/Core/DeviceStore.h"
#include "Agent/Core/Listener.h"
#include "Agent/Core/MessageRouter.h"
#include "Agent/Core/PairingService.h"
#include "Agent/Core/SyncCoordinator.h"
#include "shared/Uuid.h"

namespace kovrel {

// The composition root: builds every store, service and handler of the agent exactly once, in a fixed
// order (a later step may use everything built before it), wires the callbacks that cross subsystems, and
// starts the running-applications monitor, the Accessibility poll and the network listener.
//
// Observers are registered in construction order, which is also the order in which they are notified:
// the deck-state service hears the profile store and the monitor before anything built after it, and the
// listener hears the pairing service last, because it registers only when it starts.
//
// Inert mode: while the environment holds "XCTestConfigurationFilePath" (any value, also an empty one),
// everything is built but nothing is started: no monitor, no poll, no listener, so no network at all.
//
// Main thread only. Nothing is torn down while the process runs; the destructor exists for tests.
class AgentContainer {
public:
    static constexpr const char* inertModeVariable = "XCTestConfigurationFilePath";
    static constexpr const char* dataFolderName = "Kovrel";
    static constexpr const char* fallbackAgentName = "Mac";

    explicit AgentContainer(AgentPorts ports);
    ~AgentContainer();

    AgentContainer(const AgentContainer&) = delete;
    AgentContainer& operator=(const AgentContainer&) = delete;

    // $XDG_DATA_HOME/Kovrel, or ~/.local/share/Kovrel when XDG_DATA_HOME is unset, empty or relative
    // (relative values are invalid by the XDG rules). Nothing is created here: the stores create the
    // folder when they first write.
    static std::filesystem::path dataDirectory(
        const std::function<std::optional<std::string>(const char* name)>& environment);

    // The hooks run in registration order when the application is about to quit: through the platform's
    // orderly quit (a signal, the menu's quit entry), never for a crash. A hook stays while its
    // subscription is kept.
    Subscription onWillTerminate(std::function<void()> hook);
    // Runs the hooks; connected to the application's aboutToQuit when there is one.
    void willTerminate();

    bool isInert() const { return inert_; }
    const std::filesystem::path& dataDirectory() const { return dataDirectory_; }
    const Uuid& agentId() const { return agentId_; }
    const std::string& agentName() const { return agentName_; }

    AppCatalogService& catalog() { return *catalog_; }
    ProfileStore& profileStore() { return *profileStore_; }
    DeviceStore& deviceStore() { return *deviceStore_; }
    PairingService& pairing() { return *pairing_; }
    AppLifecycleService& lifecycle() { return *lifecycle_; }
    RunningAppsMonitor& runningApps() { return *runningApps_; }
    DeckStateService& deckState() { return *deckState_; }
    AccessibilityService& accessibility() { return *accessibility_; }
    MessageRouter& router() { return *router_; }
    SyncCoordinator& sync() { return *sync_; }
    Listener& listener() { return *listener_; }
    MenuBarPresenter& menuBarPresenter() { return *menuBarPresenter_; }
    PairingWindowPresenter& pairingWindowPresenter() { return *pairingWindowPresenter_; }
    AppPickerService& appPicker() { return *appPicker_; }
    KeyRecordingService& keyRecorder() { return *keyRecorder_; }
    EditorPresenter& editorPresenter() { return *editorPresenter_; }
    WindowService& windows() { return *windows_; }
    SystemControlService& systemControl() { return *systemControl_; }
    KeyInjectService& keys() { return *keys_; }
    KeyHoldService& keyHolds() { return *keyHolds_; }

private:
    bool environmentHas(const char* name) const;

    AgentPorts ports_;
    bool inert_ = false;
    std::filesystem::path dataDirectory_;
    std::unique_ptr<CredentialStore> credentials_;
    std::unique_ptr<AppCatalogService> catalog_;
    std::unique_ptr<ProfileStore> profileStore_;
    std::shared_ptr<DeviceStore> deviceStore_;
    Uuid agentId_;
    std::string agentName_;
    std::unique_ptr<PairingService> pairing_;
    std::unique_ptr<AppLifecycleService> lifecycle_;
    std::unique_ptr<RunningAppsMonitor> runningApps_;
    std::unique_ptr<DeckStateService> deckState_;
    std::unique_ptr<AccessibilityService> accessibility_;
    // The services the handlers act through; they outlive the router that holds the handlers.
    std::unique_ptr<AppActivator> activator_;
    std::unique_ptr<WindowService> windows_;
    std::unique_ptr<WorkQueue> brightnessQueue_;
    std::unique_ptr<BrightnessService> brightness_;
    std::unique_ptr<SystemControlService> systemControl_;
    std::unique_ptr<KeyboardLayoutService> keyboardLayout_;
    std::unique_ptr<KeyInjectService> keys_;
    std::unique_ptr<KeyHoldService> keyHolds_;
    std::unique_ptr<AppSwitchService> appSwitch_;
    std::shared_ptr<MessageRouter> router_;
    std::shared_ptr<SyncCoordinator> sync_;
    std::shared_ptr<Listener> listener_;
    std::unique_ptr<LoginItemServicing> loginItem_;
    std::unique_ptr<AppLanguageServicing> language_;
    std::unique_ptr<MenuBarPresenter> menuBarPresenter_;
    std::unique_ptr<QRCodeService> qrCodes_;
    std::unique_ptr<PairingWindowPresenter> pairingWindowPresenter_;
    std::unique_ptr<AppPickerService> appPicker_;
    std::unique_ptr<KeyRecordingService> keyRecorder_;
    std::unique_ptr<EditorPresenter> editorPresenter_;
    ObserverList<> willTerminateHooks_;
    Subscription releaseOnTerminate_;
    // Absent until the end of construction, and while no application object exists (some tests).
    std::optional<QMetaObject::Connection> terminationObserver_;
};

}  // namespace kovrel
