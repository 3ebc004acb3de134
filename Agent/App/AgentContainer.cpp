#include "Agent/App/AgentContainer.h"

#include <QCoreApplication>
#include <utility>

#include "Agent/Core/AgentIdentityStore.h"
#include "Agent/Core/PairingHandler.h"

namespace kovrel {

std::filesystem::path AgentContainer::dataDirectory(
    const std::function<std::optional<std::string>(const char* name)>& environment) {
    std::filesystem::path base;
    const std::optional<std::string> dataHome = environment("XDG_DATA_HOME");
    if (dataHome && !dataHome->empty() && std::filesystem::path(*dataHome).is_absolute()) {
        base = *dataHome;
    } else {
        const std::optional<std::string> home = environment("HOME");
        base = std::filesystem::path(home ? *home : std::string("/")) / ".local" / "share";
    }
    return base / dataFolderName;
}

AgentContainer::AgentContainer(AgentPorts ports) : ports_(std::move(ports)) {
    // 1. The data directory.
    dataDirectory_ = dataDirectory(ports_.system.environment);
    // Temporary files of writes that a kill interrupted. The single-instance lock is held by now, so none
    // of them can belong to a write still running. A failure only leaves them for the next start.
    (void)ports_.system.files.removeTemporaryFiles(dataDirectory_);

    // 2. The application catalogue, with an empty cache.
    catalog_ = std::make_unique<AppCatalogService>(ports_.desktop.applications);

    // 3. The profile store; the seed profile's applications are those that do its jobs on this desktop,
    // named by the catalogue.
    DefaultApplicationChooser seedApplications(ports_.desktop.defaultApplications,
                                               ports_.desktop.applications);
    profileStore_ =
        std::make_unique<ProfileStore>(dataDirectory_, *catalog_, seedApplications, ports_.system.files,
                                       ports_.system.logger, ports_.system.wallClock);

    // 4. The paired devices; their tokens and secrets live in the credential store.
    credentials_ = ports_.system.credentials(dataDirectory_);
    deviceStore_ = std::make_shared<DeviceStore>(dataDirectory_, ports_.system.files, *credentials_,
                                                 ports_.system.wallClock, ports_.system.logger);

    // 5. The agent id.
    agentId_ =
        AgentIdentityStore::loadOrCreate(dataDirectory_, ports_.system.files, ports_.system.wallClock, ports_.system.logger);

    // 6. The agent name: the fallback only when the system has no name at all; an empty name stays empty
    // (the listener makes a valid DNS-SD label of it).
    agentName_ = ports_.system.computerName().value_or(fallbackAgentName);

    // 7. The pairing service: no window, generation 0, no failed handshakes, no observers.
    pairing_ = std::make_unique<PairingService>(*deviceStore_, agentId_, agentName_, ports_.system.clock,
                                                ports_.system.wallClock, ports_.system.random, ports_.system.logger);

    // 8. The application-lifecycle service.
    lifecycle_ = std::make_unique<AppLifecycleService>(ports_.system.scheduler);

    // 9. The running-applications monitor, idle with an empty snapshot until it starts.
    runningApps_ = std::make_unique<RunningAppsMonitor>(ports_.desktop.workspace, ports_.system.scheduler);

    // 10. The deck-state service; registers on the profile store, then on the monitor.
    deckState_ = std::make_unique<DeckStateService>(*profileStore_, *runningApps_, *catalog_);

    // 11. The Accessibility service: reads the permission once; the poll starts at the end.
    accessibility_ = std::make_unique<AccessibilityService>(ports_.desktop.accessibility, ports_.system.scheduler);

    const AgentPorts::System& system = ports_.system;
    AgentPorts::Desktop& desktop = ports_.desktop;

    // 12. The application activator.
    activator_ = std::make_unique<AppActivator>(desktop.runningApplications, system.logger);

    // 13. The window service. 14: its messaging time-out is the window backend's own (no call waits
    // longer than half a second).
    windows_ = std::make_unique<WindowService>(*activator_, desktop.runningApplications, desktop.windows,
                                               desktop.accessibility, system.logger);

    // 15. The windows handler.
    auto windowsHandler = std::make_shared<WindowsHandler>(*deckState_, *windows_);

    // 16. The brightness service with its worker on a thread of its own.
    brightnessQueue_ = system.workQueue(BrightnessWorker::queueLabel);
    brightness_ = std::make_unique<BrightnessService>(
        std::make_shared<BrightnessWorker>(desktop.displays, system.clock, system.logger), *brightnessQueue_,
        system.scheduler);

    // 17. The system-control service.
    systemControl_ = std::make_unique<SystemControlService>(*brightness_, desktop.audio, system.logger);

    // 18. The control handler.
    auto controlHandler = std::make_shared<ControlHandler>(*deckState_, *systemControl_);

    // 19. The keyboard-layout service, then the key injector.
    keyboardLayout_ = std::make_unique<KeyboardLayoutService>(desktop.keyboardLayout);
    keys_ = std::make_unique<KeyInjectService>(*keyboardLayout_, desktop.accessibility, desktop.workspace,
                                               desktop.keyEvents, system.logger);

    // 20. The key-hold service.
    keyHolds_ = std::make_unique<KeyHoldService>(*keys_, KeyHoldService::scheduleOn(system.scheduler),
                                                 system.logger);

    // 21. The key-hold handler.
    auto keyHoldHandler = std::make_shared<KeyHoldHandler>(*deckState_, *keyHolds_);

    // 22. The handler table.
    appSwitch_ = std::make_unique<AppSwitchService>(*activator_, *windows_, desktop.runningApplications);
    MessageRouter::HandlerTable handlers;
    handlers.emplace(MessageType::pairRequest(), std::make_shared<PairingHandler>(*pairing_));
    handlers.emplace(MessageType::actionRun(),
                     std::make_shared<ActionHandler>(*deckState_, *appSwitch_, *windows_, *systemControl_, *keys_,
                                                     system.scheduler));
    handlers.emplace(MessageType::actionDown(), keyHoldHandler);
    handlers.emplace(MessageType::actionUp(), keyHoldHandler);
    handlers.emplace(MessageType::windowsList(), windowsHandler);
    handlers.emplace(MessageType::windowsFocus(), windowsHandler);
    handlers.emplace(MessageType::controlGet(), controlHandler);
    handlers.emplace(MessageType::controlSet(), controlHandler);

    // 23. The router.
    router_ = std::make_shared<MessageRouter>(*deviceStore_, std::move(handlers));

    // 24. The sync coordinator; registers on the deck-state service.
    sync_ = SyncCoordinator::create(*deckState_);

    // 25. The listener, status starting with no sessions.
    listener_ = Listener::create(
        router_, sync_, *pairing_, agentId_, agentName_,
        Listener::Ports{ports_.network.listening, ports_.network.advertiser, ports_.system.scheduler, ports_.system.clock, ports_.system.logger});

    // 26. The login-item and language services; inert variants that touch nothing in inert mode.
    if (environmentHas(inertModeVariable)) {
        loginItem_ = std::make_unique<InertLoginItemService>();
        language_ = std::make_unique<InertAppLanguageService>();
    } else {
        loginItem_ = std::make_unique<LoginItemService>(ports_.desktop.defaults, ports_.desktop.loginItems,
                                                        ports_.system.logger);
        language_ = std::make_unique<AppLanguageService>(ports_.desktop.defaults, ports_.desktop.relaunching,
                                                         ports_.system.logger);
    }

    // The language choice, read before the first text is built below: every text is in that language.
    if (ports_.desktop.applyLanguage) ports_.desktop.applyLanguage(language_->selected());

    // 27. The version text, for the menu.
    const std::string version = KOVREL_VERSION;

    // 28. The menu-bar presenter: reads the listener's status, may register the login item on first launch,
    // and sets its observers.
    menuBarPresenter_ = std::make_unique<MenuBarPresenter>(*listener_, *pairing_, *lifecycle_, *accessibility_,
                                                           *loginItem_, *language_, version);

    // 29-30. The QR-code service and the pairing-window presenter.
    qrCodes_ = std::make_unique<QRCodeService>(ports_.desktop.qrEncoder);
    pairingWindowPresenter_ = std::make_unique<PairingWindowPresenter>(*pairing_, *qrCodes_, ports_.system.clock);
    // 31. The application picker, then the key recorder, which names keys with the key injector's layout
    // service; neither listens to anything until the editor asks.
    appPicker_ = std::make_unique<AppPickerService>(desktop.applicationFiles, desktop.applications);
    keyRecorder_ = std::make_unique<KeyRecordingService>(*keyboardLayout_, desktop.keyDowns);

    // 32. The editor presenter: registers with the profile store and the monitor after the deck-state service
    // and with the Accessibility service after the menu, then builds its first state.
    editorPresenter_ = std::make_unique<EditorPresenter>(*profileStore_, *runningApps_, *catalog_, *appPicker_,
                                                         *windows_, *accessibility_, *keyRecorder_, system.scheduler);

    // 33. The session-closed hook: a closed session's held keys are released before the listener forgets it.
    listener_->setOnSessionClosed([holds = keyHolds_.get()](const Uuid& sessionId) { holds->releaseAll(sessionId); });

    // 34. The termination hook: the application's orderly quit runs the will-terminate hooks.
    // Every held key goes up before the process ends, also on SIGTERM (which quits the event loop).
    releaseOnTerminate_ = onWillTerminate([holds = keyHolds_.get()] { holds->releaseEverything(); });
    if (QCoreApplication* application = QCoreApplication::instance()) {
        terminationObserver_ = QObject::connect(application, &QCoreApplication::aboutToQuit, application,
                                                [this] { willTerminate(); });
    }

    // 35. Start, except in inert mode.
    inert_ = environmentHas(inertModeVariable);
    if (!inert_) {
        // Before any phone can press: what an agent killed mid-hold left down goes up.
        keys_->releaseKeysLeftDown();
        runningApps_->start();
        accessibility_->startPolling();
        listener_->start();
    }
}

AgentContainer::~AgentContainer() {
    if (terminationObserver_) QObject::disconnect(*terminationObserver_);
}

bool AgentContainer::environmentHas(const char* name) const {
    return ports_.system.environment(name).has_value();
}

Subscription AgentContainer::onWillTerminate(std::function<void()> hook) {
    return willTerminateHooks_.observe(std::move(hook));
}

void AgentContainer::willTerminate() {
    willTerminateHooks_.notify();
}

}  // namespace kovrel
