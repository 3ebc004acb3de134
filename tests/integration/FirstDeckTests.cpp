// The first deck of a fresh agent on a Debian desktop, as a paired phone receives it: the real agent process
// reads the desktop entries, Debian's alternatives and a wrapper script from temporary folders.

#include <gtest/gtest.h>

#include <QProcessEnvironment>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <tuple>

#include "shared/Uuid.h"
#include "tests/support/DesktopEntryFiles.h"
#include "tests/support/RunningAgent.h"
#include "tests/support/TestPhone.h"

namespace kovrel {
namespace {

namespace fs = std::filesystem;

TEST(FirstDeckTest, AFreshAgentOnADesktopWithXtermThroughLxtermAndNoBrowserServesXtermAndNoMacApplication) {
    AgentSandbox sandbox;
    ASSERT_TRUE(sandbox.valid());
    const fs::path root = sandbox.path("desktop").toStdString();
    const fs::path bin = root / "bin";
    const fs::path alternatives = root / "alternatives";
    writeFile(bin / "lxterm", lxtermScript);
    fs::permissions(bin / "lxterm", fs::perms::owner_all);
    fs::create_directories(alternatives);
    fs::create_symlink(bin / "lxterm", alternatives / "x-terminal-emulator");
    // xterm's two entries, as Debian installs them, and stand-ins for their programs: GIO passes over an
    // entry whose program is not on the path.
    for (const auto& [file, name, program] : {std::tuple{"debian-uxterm.desktop", "UXTerm", "uxterm"},
                                              std::tuple{"debian-xterm.desktop", "XTerm", "xterm"}}) {
        writeFile(
            root / "share" / "applications" / file,
            desktopEntry(name, std::string("Exec=") + program + "\nCategories=System;TerminalEmulator;\n"));
        writeFile(bin / program, "#!/bin/sh\n");
        fs::permissions(bin / program, fs::perms::owner_all);
    }
    QProcessEnvironment& environment = sandbox.environment;
    environment.insert("PATH", QString::fromStdString(bin.string()) + ":" + environment.value("PATH"));
    environment.insert("XDG_DATA_DIRS", QString::fromStdString((root / "share").string()));
    environment.insert("XDG_CONFIG_DIRS", QString::fromStdString((root / "config").string()));
    environment.insert("KOVREL_TEST_ALTERNATIVES", QString::fromStdString(alternatives.string()));

    const SeededPhone paired = seedPairedPhone(sandbox.dataDirectory());
    AgentProcess agent(environment);
    ASSERT_TRUE(agent.started());
    const auto port = agent.waitForPort();
    ASSERT_TRUE(port.has_value()) << agent.errorOutput();
    TestPhone phone(paired.key);
    ASSERT_TRUE(phone.connect(*port)) << phone.lastError();
    ASSERT_TRUE(phone.sendJson({{"id", Uuid::random().text()}, {"type", "ping"}, {"token", paired.token}}));
    std::optional<nlohmann::json> profile;
    while (!profile) {
        const auto message = phone.nextJson();
        ASSERT_TRUE(message.has_value()) << phone.lastError();
        if (message->value("type", "") == "profile.sync") profile = (*message)["payload"]["profile"];
    }

    // The terminal's cell holds xterm's own entry under its own name; the browser, file manager and text
    // editor have none here, and their cells stay empty.
    ASSERT_EQ((*profile)["pages"].size(), 1u);
    const nlohmann::json& buttons = (*profile)["pages"][0]["buttons"];
    ASSERT_EQ(buttons.size(), 1u) << buttons.dump();
    EXPECT_EQ(buttons[0]["col"], 2);
    EXPECT_EQ(buttons[0]["label"], "XTerm");
    EXPECT_EQ(buttons[0]["action"]["bundleId"], "debian-xterm");
    EXPECT_EQ(profile->dump().find("com.apple"), std::string::npos) << profile->dump();
    EXPECT_EQ(agent.terminate(), 0) << agent.errorOutput();
}

}  // namespace
}  // namespace kovrel
