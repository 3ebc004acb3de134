#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "Agent/App/AgentContainer.h"

namespace kovrel {

class Accessibility;
class LoginItems;
class QRCodeEncoding;
class Relaunching;
class UserDefaults;
class AudioOutput;
class DesktopApplications;
class DisplayBrightness;
class KeyEventPosting;
class KeyboardLayoutReading;
class WindowSystem;
class AvahiAdvertiser;
class BootTimeClock;
class PosixFileSystem;
class QtLogger;
class QtNetworkListener;
class QtScheduler;
class SecureRandom;
class SystemWallClock;
class Workspace;
class UiTranslations;
class X11Connection;
class XdgApplicationCatalog;
class QtKeyDownMonitor;
class QtApplicationFileChooser;
class GioDefaultApplications;
class ApplicationIdentityResolver;
class X11ClientWindows;

// The real implementations of every port on a Linux desktop, made once for the life of the process.
// Needs the Qt application object: the scheduler, the network and DNS-SD run on its event loop.
class DesktopPorts {
public:
    DesktopPorts();
    ~DesktopPorts();
    DesktopPorts(const DesktopPorts&) = delete;
    DesktopPorts& operator=(const DesktopPorts&) = delete;

    // Views of the ports for the container; valid as long as this object.
    AgentPorts ports();
    // What the language picker arranged: re-executes the agent; called last, once the agent is gone. A
    // reason when it could not.
    std::optional<std::string> relaunchIfArranged(char** argv) const;

    // The static host name (/etc/hostname, as hostnamectl reports it), else the kernel's host name; none
    // when neither exists. An /etc/hostname that exists but names nobody gives the empty name.
    static std::optional<std::string> computerName();
    static std::optional<std::string> environment(const char* name);

private:
    std::unique_ptr<BootTimeClock> clock_;
    std::unique_ptr<SystemWallClock> wallClock_;
    std::unique_ptr<SecureRandom> random_;
    std::unique_ptr<PosixFileSystem> files_;
    std::unique_ptr<QtLogger> logger_;
    std::unique_ptr<QtScheduler> scheduler_;
    std::unique_ptr<QtNetworkListener> network_;
    std::unique_ptr<AvahiAdvertiser> advertiser_;
    // Shared by the X11 backends; none when no usable display answered at start.
    std::shared_ptr<X11Connection> x11_;
    std::unique_ptr<Accessibility> accessibility_;
    std::unique_ptr<XdgApplicationCatalog> applications_;
    std::unique_ptr<ApplicationIdentityResolver> identities_;
    // The client windows and their applications, shared by the X11 backends; none without a display.
    std::shared_ptr<X11ClientWindows> clientWindows_;
    std::unique_ptr<Workspace> workspace_;
    std::unique_ptr<DesktopApplications> runningApplications_;
    std::unique_ptr<WindowSystem> windows_;
    std::unique_ptr<KeyEventPosting> keyEvents_;
    std::unique_ptr<KeyboardLayoutReading> keyboardLayout_;
    std::unique_ptr<AudioOutput> audio_;
    std::unique_ptr<DisplayBrightness> displays_;
    std::unique_ptr<LoginItems> loginItems_;
    std::unique_ptr<UserDefaults> defaults_;
    std::unique_ptr<Relaunching> relaunching_;
    std::unique_ptr<QRCodeEncoding> qrEncoder_;
    std::unique_ptr<QtKeyDownMonitor> keyDowns_;
    std::unique_ptr<QtApplicationFileChooser> applicationFiles_;
    std::unique_ptr<GioDefaultApplications> defaultApplications_;
    // The installed translations of the language the agent runs in.
    std::unique_ptr<UiTranslations> translations_;
};

}  // namespace kovrel
