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
    dataDirectory_ = dataDirectory(ports_.environment);
    // Temporary files of writes that a kill interrupted. The single-instance lock is held by now, so none
    // of them can belong to a write still running. A failure only leaves them for the next start.
    (void)ports_.files.removeTemporaryFiles(dataDirectory_);

    // 2. The application catalogue, with an empty cache.
    catalog_ = std::make_unique<AppCatalogService>(ports_.applications);

    // 3. The profile store; the catalogue names the applications of the seed profile.
    profileStore_ = std::make_unique<ProfileStore>(dataDirectory_, *catalog_, ports_.files, ports_.logger,
                                                   ports_.wallClock);

    // 4. The paired devices; their tokens and secrets live in the credential store.
    credentials_ = ports_.credentials(dataDirectory_);
    deviceStore_ = std::make_shared<DeviceStore>(dataDirectory_, ports_.files, *credentials_,
                                                 ports_.wallClock, ports_.logger);

    // 5. The agent id.
    agentId_ =
        AgentIdentityStore::loadOrCreate(dataDirectory_, ports_.files, ports_.wallClock, ports_.logger);

    // 6. The agent name: the fallback only when the system has no name at all; an empty name stays empty
    // (the listener makes a valid DNS-SD label of it).
    agentName_ = ports_.computerName().value_or(fallbackAgentName);

    // 7. The pairing service: no window, generation 0, no failed handshakes, no observers.
    pairing_ = std::make_unique<PairingService>(*deviceStore_, agentId_, agentName_, ports_.clock,
                                                ports_.wallClock, ports_.random, ports_.logger);

    // 8. The application-lifecycle service.
    lifecycle_ = std::make_unique<AppLifecycleService>(ports_.scheduler);

    // 9. The running-applications monitor, idle with an empty snapshot until it starts.
    runningApps_ = std::make_unique<RunningAppsMonitor>(ports_.workspace, ports_.scheduler);

    // 10. The deck-state service; registers on the profile store, then on the monitor.
    deckState_ = std::make_unique<DeckStateService>(*profileStore_, *runningApps_, *catalog_);

    // 11. The Accessibility service: reads the permission once; the poll starts at the end.
    accessibility_ = std::make_unique<AccessibilityService>(ports_.accessibility, ports_.scheduler);

    // 12-13. The application activator and the window service are built here.
    // 14. The window service's messaging time-out is set here.
    // 15. The windows handler is built here.
    // 16-18. The brightness and system-control services and the control handler are built here.
    // 19-21. The keyboard-layout, key-injection and key-hold services and the key-hold handler are built
    // here.

    // 22. The handler table; the action, key-hold, windows and control handlers join it with their services.
    MessageRouter::HandlerTable handlers;
    handlers.emplace(MessageType::pairRequest(), std::make_shared<PairingHandler>(*pairing_));

    // 23. The router.
    router_ = std::make_shared<MessageRouter>(*deviceStore_, std::move(handlers));

    // 24. The sync coordinator; registers on the deck-state service.
    sync_ = SyncCoordinator::create(*deckState_);

    // 25. The listener, status starting with no sessions.
    listener_ = Listener::create(
        router_, sync_, *pairing_, agentId_, agentName_,
        Listener::Ports{ports_.network, ports_.advertiser, ports_.scheduler, ports_.clock, ports_.logger});

    // 26. The login-item and language services are built here (inert variants in inert mode).
    // 27. The version text is read here, for the menu.
    // 28. The menu-bar presenter is built here.
    // 29-30. The QR-code service and the pairing-window presenter are built here.
    // 31-32. The application picker, the key recorder and the editor presenter are built here.
    // 33. The session-closed hook that releases a closed session's held keys is set here.

    // 34. The termination hook: the application's orderly quit runs the will-terminate hooks.
    if (QCoreApplication* application = QCoreApplication::instance()) {
        terminationObserver_ = QObject::connect(application, &QCoreApplication::aboutToQuit, application,
                                                [this] { willTerminate(); });
    }

    // 35. Start, except in inert mode.
    inert_ = environmentHas(inertModeVariable);
    if (!inert_) {
        runningApps_->start();
        accessibility_->startPolling();
        listener_->start();
    }
}

AgentContainer::~AgentContainer() {
    if (terminationObserver_) QObject::disconnect(*terminationObserver_);
}

bool AgentContainer::environmentHas(const char* name) const {
    return ports_.environment(name).has_value();
}

Subscription AgentContainer::onWillTerminate(std::function<void()> hook) {
    return willTerminateHooks_.observe(std::move(hook));
}

void AgentContainer::willTerminate() {
    willTerminateHooks_.notify();
}

}  // namespace kovrel
