#include "Agent/App/DesktopPorts.h"

#include <unistd.h>

#include <QHostAddress>
#include <array>
#include <cstdlib>
#include <fstream>

#include "Agent/Core/Loggers.h"
#include "Agent/UI/UiTranslations.h"
#include "platform/linux/AccessibilityFactory.h"
#include "platform/linux/AudioOutputFactory.h"
#include "platform/linux/KeyInputFactory.h"
#include "platform/linux/AvahiAdvertiser.h"
#include "platform/linux/BootTimeClock.h"
#include "platform/linux/CredentialStoreFactory.h"
#include "platform/linux/DesktopApplicationsFactory.h"
#include "platform/linux/DisplayBrightnessFactory.h"
#include "platform/linux/GioDefaultApplications.h"
#include "platform/linux/PosixFileSystem.h"
#include "platform/linux/SecureRandom.h"
#include "platform/linux/SystemWallClock.h"
#include "platform/linux/WindowSystemFactory.h"
#include "platform/linux/WorkspaceFactory.h"
#include "platform/linux/X11ClientWindows.h"
#include "platform/linux/X11Connection.h"
#include "platform/linux/XdgApplicationCatalog.h"
#include "platform/linux/QtKeyDownMonitor.h"
#include "platform/linux/XkbKeyPositions.h"
#include "platform/qt/QtApplicationFileChooser.h"
#include "platform/qt/QtLogger.h"
#include "platform/qt/QtNetworkListener.h"
#include "platform/qt/QSettingsUserDefaults.h"
#include "platform/qt/QtRelauncher.h"
#include "platform/qt/QtScheduler.h"
#include "platform/linux/QrencodeEncoder.h"
#include "platform/linux/XdgAutostartLoginItems.h"
#include <QCoreApplication>
#include "platform/ThreadWorkQueue.h"

namespace kovrel {

namespace {

std::string trimmed(const std::string& text) {
    constexpr const char* space = " \t\r\n\f\v";
    const auto first = text.find_first_not_of(space);
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(space);
    return text.substr(first, last - first + 1);
}

// The brightness backend of this machine. Test seam: KOVREL_TEST_DEVICE_ROOT names a folder whose sys/ and
// dev/ stand in for /sys and /dev, so that an end-to-end test can give the agent a fake backlight; it is read
// once, here, and nothing else looks at it.
std::unique_ptr<DisplayBrightness> makeDisplays() {
    const char* root = std::getenv("KOVREL_TEST_DEVICE_ROOT");
    if (root == nullptr || *root == '\0') return DisplayBrightnessFactory::make();
    const std::filesystem::path folder(root);
    return DisplayBrightnessFactory::make(folder / "sys", folder / "dev");
}

// Debian's alternatives. Test seam: KOVREL_TEST_ALTERNATIVES names a folder that stands in for
// /etc/alternatives, so that an end-to-end test can give the agent a terminal of its own; it is read once,
// here, and nothing else looks at it.
std::unique_ptr<GioDefaultApplications> makeDefaultApplications() {
    const char* folder = std::getenv("KOVREL_TEST_ALTERNATIVES");
    if (folder == nullptr || *folder == '\0') return std::make_unique<GioDefaultApplications>();
    return std::make_unique<GioDefaultApplications>(folder);
}

}  // namespace

DesktopPorts::DesktopPorts()
    : clock_(std::make_unique<BootTimeClock>()),
      wallClock_(std::make_unique<SystemWallClock>()),
      random_(std::make_unique<SecureRandom>()),
      files_(std::make_unique<PosixFileSystem>()),
      logger_(std::make_unique<QtLogger>()),
      scheduler_(std::make_unique<QtScheduler>()),
      // Phones reach the agent over the local network, on whichever interface they are.
      network_(std::make_unique<QtNetworkListener>(QHostAddress::Any)),
      advertiser_(std::make_unique<AvahiAdvertiser>([logger = logger_.get()](const std::string& why) {
          writeLog(*logger, LogTexts::dnsSdUnavailable, why);
      })),
      // The desktop backends are chosen here, once: X11 when a display with XTEST answers now.
      x11_(X11Connection::openIfUsable()),
      accessibility_(AccessibilityFactory::make(x11_)),
      applications_(std::make_unique<XdgApplicationCatalog>()),
      // One resolver ties windows to the catalogue's desktop entries for the monitor and for activation,
      // switching and window control alike, and keeps the launch records they share.
      identities_(std::make_unique<ApplicationIdentityResolver>(*applications_)),
      clientWindows_(x11_ ? std::make_shared<X11ClientWindows>(x11_, *identities_, *scheduler_) : nullptr),
      workspace_(WorkspaceFactory::make(clientWindows_, *scheduler_)),
      // Launching through GIO and window control through EWMH on the same display.
      runningApplications_(DesktopApplicationsFactory::make(clientWindows_, *identities_)),
      windows_(WindowSystemFactory::make(clientWindows_)),
      keyEvents_(KeyInputFactory::makeKeyEventPosting(x11_)),
      keyboardLayout_(KeyInputFactory::makeKeyboardLayoutReading(x11_)),
      // PulseAudio (or PipeWire's pulse server) when one answers now, else no output device.
      audio_(AudioOutputFactory::make(*scheduler_)),
      // The backlight the kernel prefers and DDC/CI on external displays, when the machine has either.
      displays_(makeDisplays()),
      loginItems_(std::make_unique<XdgAutostartLoginItems>(XdgAutostartLoginItems::fromEnvironment(
          *files_, "app.kovrel.Agent", QCoreApplication::applicationFilePath().toStdString()))),
      defaults_(std::make_unique<QSettingsUserDefaults>(QSettingsUserDefaults::standardFilePath())),
      relaunching_(std::make_unique<QtRelauncher>()),
      qrEncoder_(std::make_unique<QrencodeEncoder>()),
      // Recorded keys are named by position on the display's keymap, as posted keys are.
      keyDowns_(std::make_unique<QtKeyDownMonitor>(
          [positions = XkbKeyPositions(x11_)](std::uint32_t scanCode) { return positions.macKeyCode(scanCode); })),
      applicationFiles_(std::make_unique<QtApplicationFileChooser>()),
      defaultApplications_(makeDefaultApplications()),
      translations_(std::make_unique<UiTranslations>()) {}

std::optional<std::string> DesktopPorts::relaunchIfArranged(char** argv) const {
    return static_cast<const QtRelauncher&>(*relaunching_).execIfArranged(argv);
}

DesktopPorts::~DesktopPorts() = default;

AgentPorts DesktopPorts::ports() {
    PosixFileSystem& files = *files_;
    return AgentPorts{
        AgentPorts::System{
            *clock_,
            *wallClock_,
            *random_,
            files,
            *logger_,
            *scheduler_,
            [&files](const std::filesystem::path& dataDirectory) {
                return CredentialStoreFactory::make(files, dataDirectory);
            },
            &DesktopPorts::computerName,
            &DesktopPorts::environment,
            [](const std::string& label) -> std::unique_ptr<WorkQueue> {
                return std::make_unique<ThreadWorkQueue>(label);
            },
        },
        AgentPorts::Network{*network_, *advertiser_},
        AgentPorts::Desktop{*accessibility_, *workspace_, *applications_, *runningApplications_, *windows_,
                            *keyEvents_, *keyboardLayout_, *audio_, *displays_, *loginItems_, *defaults_,
                            *relaunching_, *qrEncoder_, *keyDowns_, *applicationFiles_, *defaultApplications_,
                            [translations = translations_.get()](const std::optional<std::string>& chosen) {
                                translations->apply(chosen);
                            }},
    };
}

std::optional<std::string> DesktopPorts::computerName() {
    // hostname(5): one line with the name; comment lines start with "#".
    std::ifstream file("/etc/hostname");
    if (file) {
        std::string line;
        while (std::getline(file, line)) {
            const std::string name = trimmed(line);
            if (!name.empty() && name.front() != '#') return name;
        }
        return std::string();
    }
    std::array<char, 256> buffer{};
    if (::gethostname(buffer.data(), buffer.size() - 1) != 0) return std::nullopt;
    return std::string(buffer.data());
}

std::optional<std::string> DesktopPorts::environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

}  // namespace kovrel
