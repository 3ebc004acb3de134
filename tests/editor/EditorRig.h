#pragma once

// The whole agent in this process, on the loopback network and in a temporary data folder, with a
// simulated desktop (running applications with icons, open windows, the Accessibility permission) and a
// phone that was paired before the agent started and is connected to it. The editor window shows the
// agent's editor presenter, as it does when the menu opens it.

#include <QApplication>
#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTemporaryDir>
#include <chrono>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "Agent/App/AgentContainer.h"
#include "Agent/UI/EditorPresenter.h"
#include "Agent/UI/EditorView.h"
#include "platform/linux/BootTimeClock.h"
#include "platform/linux/FileCredentialStore.h"
#include "platform/linux/PosixFileSystem.h"
#include "platform/linux/QtKeyDownMonitor.h"
#include "platform/linux/SecureRandom.h"
#include "platform/linux/SystemWallClock.h"
#include "platform/linux/XkbKeyPositions.h"
#include "platform/qt/QtNetworkListener.h"
#include "platform/qt/QtScheduler.h"
#include "platform/sim/SimDnsSdAdvertiser.h"
#include "platform/sim/SimLogger.h"
#include "platform/sim/SimWindowSystem.h"
#include "platform/sim/SimWorkQueue.h"
#include "shared/Envelope.h"
#include "shared/MessageCodec.h"
#include "shared/Profile.h"
#include "tests/support/RunningAgent.h"
#include "tests/support/SimDesktopPorts.h"
#include "tests/support/TestPhone.h"

namespace kovrel {

// A square application icon: a rounded tile in `colour` with a white letter, as PNG bytes.
inline std::vector<std::uint8_t> makeIcon(QColor colour, QChar letter, int side = 128) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        QPainterPath tile;
        tile.addRoundedRect(QRectF(side * 0.06, side * 0.06, side * 0.88, side * 0.88), side * 0.2,
                            side * 0.2);
        QLinearGradient gradient(0, 0, 0, side);
        gradient.setColorAt(0, colour.lighter(125));
        gradient.setColorAt(1, colour);
        painter.fillPath(tile, gradient);
        QFont font;
        font.setPixelSize(side / 2);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QRectF(0, 0, side, side), Qt::AlignCenter, QString(letter));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return {bytes.begin(), bytes.end()};
}

struct EditorRig : SimDesktopPorts {
    // Why the X server could not be started (set by main); empty when the window is on one.
    static std::string& noDisplayReason() {
        static std::string reason;
        return reason;
    }

    struct App {
        std::string bundleId;
        std::string name;
        QColor colour;
        std::int32_t pid;
        std::vector<std::string> windowTitles;
    };

    static std::vector<App> defaultApps() {
        return {
            {"org.mozilla.firefox", "Firefox", QColor(0xe6, 0x6a, 0x1f), 101, {"Kovrel — Mozilla Firefox"}},
            {"org.gnome.TextEditor", "Text Editor", QColor(0x35, 0x84, 0xe4), 102, {"notes.txt", "todo.md"}},
            {"org.gnome.Calculator", "Calculator", QColor(0x3a, 0x9b, 0x4f), 103, {}},
            {"org.gnome.Nautilus", "Files", QColor(0x8a, 0x6d, 0xd6), 104, {"Home"}},
            {"org.gnome.Terminal", "Terminal", QColor(0x44, 0x44, 0x4c), 105, {}},
        };
    }

    explicit EditorRig(std::vector<App> apps = defaultApps(), bool trusted = true) {
        accessibility.trusted = trusted;
        dataDirectory = std::filesystem::path(root.path().toStdString()) / "data" / "Kovrel";
        environment = {
            {"HOME", root.path().toStdString()},
            {"XDG_DATA_HOME", (std::filesystem::path(root.path().toStdString()) / "data").string()}};
        std::filesystem::create_directories(dataDirectory);
        seeded = seedPairedPhone(dataDirectory);
        for (const App& app : apps) {
            applications.install(app.bundleId,
                                 InstalledApplication{app.name, makeIcon(app.colour, app.name[0])});
            workspace.running.push_back(RunningApplication{app.bundleId, true});
            runningApplications.running.push_back(
                ApplicationProcess{app.pid, app.bundleId, std::nullopt, true, false});
            WindowHandle handle = static_cast<WindowHandle>(app.pid) * 10;
            for (const std::string& title : app.windowTitles) {
                windows.add(app.pid, SimWindowSystem::Window{++handle, standardWindowSubrole, title});
            }
        }
    }

    AgentPorts ports() {
        return AgentPorts{
            AgentPorts::System{
                clock,
                wallClock,
                random,
                files,
                logger,
                scheduler,
                [this](const std::filesystem::path& directory) {
                    return std::make_unique<FileCredentialStore>(files,
                                                                 directory / FileCredentialStore::fileName);
                },
                [] { return std::optional<std::string>("studio"); },
                [this](const char* name) -> std::optional<std::string> {
                    auto it = environment.find(name);
                    if (it == environment.end()) return std::nullopt;
                    return it->second;
                },
                [](const std::string&) -> std::unique_ptr<WorkQueue> {
                    return std::make_unique<SimWorkQueue>();
                },
            },
            AgentPorts::Network{network, advertiser},
            desktopPorts([](const std::optional<std::string>&) {}, &realKeyDowns, keyboardLayoutInstead),
        };
    }

    // Builds the agent, connects the phone and takes the deck it is sent on connecting. Empty when all
    // went well, else what failed.
    std::string start() {
        container = std::make_unique<AgentContainer>(ports());
        if (!TestPhone::waitUntil([this] { return container->listener().port().has_value(); })) {
            return "the agent does not listen";
        }
        phone = std::make_unique<TestPhone>(seeded->key);
        if (!phone->connect(*container->listener().port()))
            return "the phone cannot connect: " + phone->lastError();
        const auto ping = MessageCodec::encode(Envelope{Uuid::random(), seeded->token, Message::ping()});
        if (!ping.ok() || !phone->sendText(*ping)) return "the phone cannot send";
        if (!nextProfileFromPhone("profile.sync")) return "the phone got no deck";
        return {};
    }

    // The profile in the next profile message the phone receives, skipping other messages.
    std::optional<Profile> nextProfileFromPhone(
        const std::string& type = "profile.update",
        std::chrono::milliseconds timeout = TestPhone::defaultTimeout) {
        while (true) {
            const auto message = phone->nextJson(timeout);
            if (!message) return std::nullopt;
            if (message->value("type", "") != type) continue;
            const auto payload = message->find("payload");
            if (payload == message->end()) return std::nullopt;
            const auto profile = payload->find("profile");
            if (profile == payload->end()) return std::nullopt;
            auto decoded = Profile::fromJson(*profile);
            if (!decoded) return std::nullopt;
            return *decoded;
        }
    }

    // The phone's copy of the deck after the next change: the last profile update it has been sent, once
    // it equals the store's (updates may come in bursts).
    bool phoneHasStoreProfile() {
        const Profile stored = container->profileStore().profile();
        for (int attempts = 0; attempts < 8; ++attempts) {
            const auto received = nextProfileFromPhone();
            if (!received) return false;
            if (*received == stored) return true;
        }
        return false;
    }

    // The presenter the composition root built, which the menu's editor window shows.
    EditorPresenter& editorPresenter() { return container->editorPresenter(); }

    EditorView& openEditor() {
        if (!view) {
            view = std::make_unique<EditorView>(editorPresenter());
            // Room above for the help popovers.
            view->move(160, 200);
        }
        view->present();
        return *view;
    }

    QTemporaryDir root;
    std::filesystem::path dataDirectory;
    std::map<std::string, std::string> environment;
    std::optional<SeededPhone> seeded;

    BootTimeClock clock;
    SystemWallClock wallClock;
    SecureRandom random;
    PosixFileSystem files;
    SimLogger logger;
    QtScheduler scheduler;
    QtNetworkListener network{QHostAddress(QHostAddress::LocalHost)};
    SimDnsSdAdvertiser advertiser;
    // The keyboard layout that names recorded keys, when not the simulated one; set before start.
    KeyboardLayoutReading* keyboardLayoutInstead = nullptr;
    // The real key recording on the Qt event loop; keys are named by the standard evdev keycodes.
    QtKeyDownMonitor realKeyDowns{[positions = XkbKeyPositions(nullptr)](std::uint32_t scanCode) {
        return positions.macKeyCode(scanCode);
    }};

    std::unique_ptr<AgentContainer> container;
    std::unique_ptr<TestPhone> phone;
    // Last: the window goes before the presenter it shows.
    std::unique_ptr<EditorView> view;
};

}  // namespace kovrel
