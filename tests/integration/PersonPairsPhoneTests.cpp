#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "shared/PairingAgreement.h"
#include "shared/PairingInvitation.h"
#include "shared/PreSharedKey.h"
#include "shared/Uuid.h"
#include "support/DesktopTools.h"
#include "support/RunningAgent.h"
#include "support/TestPhone.h"
#include "support/XServer.h"

// The agent as a person meets it: a desktop (Xvfb, openbox, trayer as the tray host), the tray icon clicked,
// the menu and the pairing window shot from the screen, the QR code read back from the shot and the code
// copied from the window, a phone pairing with what the screen showed. The shots are kept for people to
// look at.

namespace kovrel {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

const char* const tools[] = {"Xvfb", "openbox", "trayer", "xdotool", "import", "zbarimg", "xclip"};

QString artifactFolder() {
    const QString folder = QStringLiteral(KOVREL_ARTIFACT_DIR) + QStringLiteral("/screens");
    QDir().mkpath(folder);
    return folder;
}

struct Language {
    const char* code;
    // The pairing window's title in that language: how the test finds the window on the screen.
    const char* pairingTitle;

    friend void PrintTo(const Language& language, std::ostream* out) { *out << language.code; }
};

class PersonPairsPhoneTest : public ::testing::TestWithParam<Language> {
protected:
    void SetUp() override {
        for (const char* tool : tools) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed";
        }
        ASSERT_TRUE(sandbox.valid());
        const std::string failure = x.start(true, std::filesystem::path(sandbox.path("home").toStdString()));
        ASSERT_EQ(failure, "");
        QProcessEnvironment desktop = sandbox.environment;
        desktop.remove(QStringLiteral("QT_QPA_PLATFORM"));
        desktop.insert(QStringLiteral("DISPLAY"), QString::fromStdString(x.display));
        // The system's language must not decide what the agent shows: the keys' language unless chosen.
        desktop.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        desktop.remove(QStringLiteral("LANGUAGE"));
        desktop.remove(QStringLiteral("LC_ALL"));
        desktop.remove(QStringLiteral("LC_MESSAGES"));
        environment = desktop;
        tray.setProcessEnvironment(desktop);
        tray.start(QStringLiteral("trayer"), {"--edge", "top", "--align", "right", "--widthtype", "request",
                                              "--height", "24", "--SetDockType", "true"});
        ASSERT_TRUE(tray.waitForStarted());
        ASSERT_TRUE(waitFor([this] {
            return !run({"search", "--name", "^panel$"}).empty();
        })) << "the tray host did not come up";
    }

    void TearDown() override {
        if (agent) agent->terminate();
        agent.reset();
        if (tray.state() != QProcess::NotRunning) {
            tray.terminate();
            tray.waitForFinished(3000);
        }
    }

    static bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
        return pollUntil(done, timeout);
    }

    // xdotool (or another X program) on the test display; its standard output.
    std::string run(const QStringList& arguments, const QString& program = QStringLiteral("xdotool")) {
        return runDesktopTool(environment, program, arguments);
    }

    QString shoot(const std::string& name) {
        const QString file =
            artifactFolder() + QStringLiteral("/%1-%2.png")
                                   .arg(QString::fromLatin1(GetParam().code), QString::fromStdString(name));
        run({"-window", "root", file}, QStringLiteral("import"));
        std::cout << "screenshot: " << file.toStdString() << std::endl;
        return file;
    }

    // What the QR code on the screen says; empty when no code is readable.
    std::string readQrCode(const QString& shot) { return run({"--nodbus", "--raw", "-q", shot}, "zbarimg"); }

    void startAgent() {
        agent = std::make_unique<AgentProcess>(environment);
        ASSERT_TRUE(agent->started());
        const auto found = agent->waitForPort();
        ASSERT_TRUE(found) << agent->errorOutput();
        port = *found;
        findTrayIcon();
    }

    // The tray icon: the agent's only visible window while no other is open, docked into the tray host.
    void findTrayIcon() {
        ASSERT_TRUE(waitFor([this] {
            icon = run({"search", "--onlyvisible", "--class", "^kovrel-agent$"});
            return !icon.empty() && icon.find('\n') == std::string::npos;
        })) << agent->errorOutput();
    }

    // Clicks the tray icon and waits for its menu to open.
    std::size_t visibleWindows() {
        const std::string found = run({"search", "--onlyvisible", "--class", "^kovrel-agent$"});
        return found.empty() ? 0 : std::count(found.begin(), found.end(), '\n') + 1;
    }

    // Clicks the tray icon until its menu shows (a busy machine may drop a click).
    bool openMenu() {
        const std::size_t before = visibleWindows();
        for (int attempt = 0; attempt < 3; ++attempt) {
            run({"mousemove", "--window", QString::fromStdString(icon), "11", "11", "click", "1"});
            if (waitFor([&] { return visibleWindows() > before; }, 3s)) {
                // The menu takes the keyboard once it is drawn.
                std::this_thread::sleep_for(500ms);
                return true;
            }
            run({"key", "Escape"});
        }
        return false;
    }

    // The pairing window through the menu's second entry the keyboard reaches (the editor comes first).
    bool openPairingWindow() {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (!openMenu()) return false;
            chooseEntry(2);
            if (waitFor([this] { return !pairingWindow().empty(); }, 5s)) return true;
            run({"key", "Escape"});
        }
        return false;
    }

    // Walks the open menu with the keyboard, as a person may: `downs` enabled entries down, then Return.
    void chooseEntry(int downs) {
        for (int i = 0; i < downs; ++i) {
            run({"key", "Down"});
            std::this_thread::sleep_for(300ms);
        }
        run({"key", "Return"});
    }

    std::string pairingWindow() {
        const std::string found =
            run({"search", "--onlyvisible", "--name", QString::fromUtf8(GetParam().pairingTitle)});
        return found.substr(0, found.find('\n'));
    }

    AgentSandbox sandbox;
    XServer x;
    QProcess tray;
    QProcessEnvironment environment;
    std::unique_ptr<AgentProcess> agent;
    std::uint16_t port = 0;
    std::string icon;
};

TEST_P(PersonPairsPhoneTest, FromTheTrayMenuThroughTheQrCodeOnTheScreen) {
    const std::string language = GetParam().code;
    if (language != "ko") {
        QSettings settings(sandbox.path("config") + "/Kovrel/Kovrel.conf", QSettings::IniFormat);
        settings.setValue("AppleLanguages", QStringList{QString::fromStdString(language)});
    }
    startAgent();

    ASSERT_TRUE(openMenu());
    shoot("menu");
    run({"key", "Escape"});
    ASSERT_TRUE(openPairingWindow()) << "no pairing window titled " << GetParam().pairingTitle;
    const std::string window = pairingWindow();
    run({"mousemove", "--window", QString::fromStdString(window), "5", "5"});

    std::string url;
    QString waiting;
    ASSERT_TRUE(waitFor([&] {
        waiting = shoot("pairing-waiting");
        url = readQrCode(waiting);
        return !url.empty();
    }));
    const auto invitation = PairingInvitation::parse(url);
    ASSERT_TRUE(invitation) << url;
    EXPECT_TRUE(url.starts_with("kovrel://pair?"));
    EXPECT_EQ(invitation->agentId.text(), sandbox.agentIdText().value_or(""));

    // The code as a person copies it from the window: selected with the keyboard, then copied.
    // The code sits a fixed distance above the window's bottom edge: the countdown and the button below it
    // are one line each in every language.
    const QString height =
        QString::fromStdString(run({"getwindowgeometry", "--shell", QString::fromStdString(window)}))
            .section(QStringLiteral("HEIGHT="), 1)
            .section(QLatin1Char('\n'), 0, 0);
    ASSERT_FALSE(height.isEmpty());
    run({"mousemove", "--window", QString::fromStdString(window), "170",
         QString::number(height.toInt() - 103), "click", "1"});
    std::this_thread::sleep_for(300ms);
    run({"key", "ctrl+a"});
    std::this_thread::sleep_for(300ms);
    run({"key", "ctrl+c"});
    std::string copied;
    waitFor([&] {
        copied = run({"-o", "-selection", "clipboard"}, QStringLiteral("xclip"));
        return copied.size() == 7;
    });
    ASSERT_EQ(copied.size(), 7u) << "copied: " << copied;
    EXPECT_EQ(copied[3], ' ');
    // The code shown is the service's: a phone that types it gets through the handshake.
    {
        TestPhone typist(PreSharedKey::forCode(copied.substr(0, 3) + copied.substr(4)));
        EXPECT_TRUE(typist.connect(port)) << typist.lastError();
        typist.close();
    }

    // A phone scans the code: the window turns to its paired state.
    TestPhone phone(PreSharedKey::forInvitation(invitation->secret));
    ASSERT_TRUE(phone.connect(port)) << phone.lastError();
    const PairingAgreement agreement;
    phone.sendJson(
        json{{"id", Uuid::random().text()},
             {"type", "pair.request"},
             {"payload", {{"deviceName", "Jin's iPhone"}, {"publicKey", agreement.publicKeyText()}}}});
    const auto reply = phone.nextJson();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->at("type"), "pair.ok");
    ASSERT_TRUE(waitFor([&] { return readQrCode(shoot("pairing-paired")).empty(); }));

    // Closed and opened again from the menu: a new code; ten wrong codes then close it.
    run({"windowactivate", "--sync", QString::fromStdString(window)});
    run({"key", "alt+F4"});
    ASSERT_TRUE(waitFor([this] { return pairingWindow().empty(); }));
    ASSERT_TRUE(openPairingWindow());
    ASSERT_TRUE(waitFor([&] {
        const std::string next = readQrCode(shoot("pairing-waiting-again"));
        return !next.empty() && next != url;
    }));
    for (int attempt = 0; attempt < 10; ++attempt) {
        TestPhone intruder(PreSharedKey::forCode(copied.substr(0, 3) + copied.substr(4)));
        EXPECT_FALSE(intruder.connect(port));
    }
    ASSERT_TRUE(waitFor([&] { return readQrCode(shoot("pairing-blocked")).empty(); }));

    // The menu now lists the phone.
    run({"key", "Escape"});
    ASSERT_TRUE(openMenu());
    shoot("menu-paired");
    run({"key", "Escape"});
    EXPECT_TRUE(agent->running());
}

// The language picker as a person uses it: Japanese chosen in the Korean menu, the relaunch entry, and the
// agent comes back showing Japanese.
class LanguagePickerTest : public PersonPairsPhoneTest {};

TEST_P(LanguagePickerTest, ChoiceShowsAfterTheRelaunch) {
    startAgent();
    const auto starts = [this] {
        const std::string output = agent->errorOutput();
        std::size_t count = 0;
        for (std::size_t at = output.find("서버 시작: 포트"); at != std::string::npos;
             at = output.find("서버 시작: 포트", at + 1))
            ++count;
        return count;
    };
    ASSERT_EQ(starts(), 1u);

    const auto stored = [this] {
        QSettings settings(sandbox.path("config") + "/Kovrel/Kovrel.conf", QSettings::IniFormat);
        return settings.value("AppleLanguages").toString();
    };
    for (int attempt = 0; attempt < 3 && stored() != QStringLiteral("ja"); ++attempt) {
        ASSERT_TRUE(openMenu());
        // The editor, the pairing window, the login item, then the language submenu.
        for (int i = 0; i < 4; ++i) {
            run({"key", "Down"});
            std::this_thread::sleep_for(300ms);
        }
        run({"key", "Right"});
        std::this_thread::sleep_for(500ms);
        // Following the system, English, Korean, Japanese.
        chooseEntry(3);
        if (!waitFor([&] { return stored() == QStringLiteral("ja"); }, 3s)) run({"key", "Escape"});
    }
    ASSERT_EQ(stored(), QStringLiteral("ja"));
    ASSERT_TRUE(openMenu());
    shoot("relaunch-1-korean-menu-offering-it");
    // The relaunch entry follows the language submenu.
    chooseEntry(5);
    ASSERT_TRUE(waitFor([&] { return starts() == 2; }, 20s)) << agent->errorOutput();
    findTrayIcon();

    ASSERT_TRUE(openMenu());
    shoot("relaunch-2-menu");
    run({"key", "Escape"});
    EXPECT_TRUE(openPairingWindow()) << "no window titled iPhoneを接続";
    shoot("relaunch-3-pairing-window");
    EXPECT_EQ(stored(), QStringLiteral("ja"));
}

INSTANTIATE_TEST_SUITE_P(Languages, PersonPairsPhoneTest,
                         ::testing::Values(Language{"ko", "아이폰 연결하기"},
                                           Language{"en", "Connect iPhone"}, Language{"ja", "iPhoneを接続"}),
                         [](const ::testing::TestParamInfo<Language>& info) {
                             return std::string(info.param.code);
                         });
INSTANTIATE_TEST_SUITE_P(Japanese, LanguagePickerTest, ::testing::Values(Language{"ja", "iPhoneを接続"}),
                         [](const ::testing::TestParamInfo<Language>& info) {
                             return std::string(info.param.code);
                         });

// What a desktop may get wrong around the agent: a display that does not answer, a settings file of junk, an
// autostart folder that cannot be written. The agent says so and serves its phones.
TEST(AgentSurroundingsTest, ADeadDisplayJunkSettingsAndAnUnwritableAutostartFolderStillServe) {
    AgentSandbox sandbox;
    ASSERT_TRUE(sandbox.valid());
    QProcessEnvironment environment = sandbox.environment;
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":479"));
    ASSERT_TRUE(QDir().mkpath(sandbox.path("config") + "/Kovrel"));
    {
        QFile settings(sandbox.path("config") + "/Kovrel/Kovrel.conf");
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        static const char junk[] = "\0\xff[[[=\nAppleLanguages=\x01\x02\n[General\nloginItemConfigured";
        settings.write(junk, sizeof junk - 1);
    }
    {
        // A file where the folder should be: not even root can write into it.
        QFile blocker(sandbox.path("config") + "/autostart");
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }

    AgentProcess agent(environment);
    ASSERT_TRUE(agent.started());
    ASSERT_TRUE(agent.waitForPort().has_value()) << agent.errorOutput();
    EXPECT_TRUE(agent.waitForOutput("no display is available")) << agent.errorOutput();
    EXPECT_TRUE(agent.waitForOutput("로그인 항목 등록 실패")) << agent.errorOutput();
    EXPECT_EQ(agent.terminate(), 0) << agent.errorOutput();
}

}  // namespace
}  // namespace kovrel
