// Which installed application does a job, on simulated desktops that name it in each of the ways a Linux
// desktop can: a file association, Debian's alternative (through links and wrapper scripts), a category.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Agent/Control/DefaultApplicationChooser.h"
#include "platform/sim/SimApplicationCatalog.h"
#include "platform/sim/SimDefaultApplications.h"
#include "tests/support/DesktopEntryFiles.h"

namespace kovrel {
namespace {

using Role = DefaultApplicationRole;

// One installed application as its desktop entry gives it: the entry id, the program its Exec line
// runs, the TryExec program (empty when the entry has none) and its categories.
struct Installed {
    std::string id;
    std::string execName;
    std::string tryExecName;
    std::vector<std::string> categories;
};

// One simulated desktop: the role asked about, the application id its association names (absent
// when none), the alternative chains it reports for the role, what is installed, and the id the
// chooser must return, absent when nothing fits.
struct Desktop {
    const char* name;
    Role role;
    std::optional<std::string> associated;
    std::vector<ProgramFile> named;
    std::vector<Installed> installed;
    std::optional<std::string> expected;
};

// An alternative is the chain of paths followed from the generic name to the real file, plus that
// file's text when it is a script that runs another program.
ProgramFile alternative(std::vector<std::filesystem::path> chain, std::optional<std::string> script = {}) {
    return ProgramFile{std::move(chain), std::move(script)};
}

TEST(DefaultApplicationChooser, TakesTheNamedDefaultElseTheAlternativesEntryElseTheCategorysFirst) {
    const Installed uxterm{"debian-uxterm", "uxterm", "", {"System", "TerminalEmulator"}};
    const Installed xterm{"debian-xterm", "xterm", "", {"System", "TerminalEmulator"}};
    const Installed aTerm{"a-term", "a-term", "", {"TerminalEmulator"}};
    const Installed chromium{"chromium", "chromium", "", {"Network", "WebBrowser"}};
    const Installed firefox{"firefox-esr", "firefox-esr", "", {"Network", "WebBrowser"}};
    const auto browserAlternative = alternative({"/etc/alternatives/x-www-browser", "/usr/bin/chromium"});
    const auto lxtermAlternative = alternative(
        {"/usr/bin/x-terminal-emulator", "/etc/alternatives/x-terminal-emulator", "/usr/bin/lxterm"},
        lxtermScript);

    // An installed named default wins even though the alternative points elsewhere; a named
    // default that is not installed falls through to the alternative; an entry matches when its
    // Exec names any link in the chain, not only the final file; a wrapper is read for the program
    // it starts, so the terminal it runs beats terminals listed earlier, unless an entry's TryExec
    // names the wrapper itself; a role with no matching entry gives nothing.
    const std::vector<Desktop> desktops{
        {"a default named",
         Role::webBrowser,
         "firefox-esr",
         {browserAlternative},
         {chromium, firefox},
         "firefox-esr"},
        {"a default named that is not installed",
         Role::webBrowser,
         "gone",
         {browserAlternative},
         {chromium, firefox},
         "chromium"},
        {"only the alternative, through links to a program its entry does not name",
         Role::webBrowser,
         std::nullopt,
         {alternative({"/etc/alternatives/x-www-browser", "/usr/bin/google-chrome-stable",
                       "/opt/google/chrome/google-chrome"})},
         {firefox, {"google-chrome", "google-chrome-stable", "", {"WebBrowser"}}},
         "google-chrome"},
        {"the alternative through a wrapper",
         Role::terminal,
         std::nullopt,
         {lxtermAlternative},
         {aTerm, uxterm, xterm},
         "debian-xterm"},
        {"an entry that checks for the wrapper itself",
         Role::terminal,
         std::nullopt,
         {lxtermAlternative},
         {xterm, {"wrapped", "sh", "lxterm", {}}},
         "wrapped"},
        {"a wrapper in Perl",
         Role::terminal,
         std::nullopt,
         {alternative({"/etc/alternatives/x-terminal-emulator", "/usr/bin/gnome-terminal.wrapper"},
                      "#!/usr/bin/perl -w\nmy $login=0;\nexec('gnome-terminal',@args);\n")},
         {aTerm, {"org.gnome.Terminal", "gnome-terminal", "", {"TerminalEmulator"}}},
         "org.gnome.Terminal"},
        {"only a category entry",
         Role::fileManager,
         std::nullopt,
         {},
         {{"org.example.Viewer", "viewer", "", {"Graphics"}},
          {"org.example.Files", "files", "", {"System", "FileManager"}},
          {"org.example.Zfiles", "zfiles", "", {"FileManager"}}},
         "org.example.Files"},
        {"nothing installed for the job",
         Role::terminal,
         std::nullopt,
         {lxtermAlternative},
         {chromium, {"org.example.Vi", "vi", "", {"TextEditor"}}},
         std::nullopt},
    };

    for (const Desktop& desktop : desktops) {
        SCOPED_TRACE(desktop.name);
        SimDefaultApplications settings;
        // An absent association leaves the role out of the defaults map altogether.
        if (desktop.associated) settings.defaults[desktop.role] = *desktop.associated;
        settings.named[desktop.role] = desktop.named;
        SimApplicationCatalog catalog;
        for (const Installed& app : desktop.installed) {
            DesktopEntry entry;
            entry.execName = app.execName;
            entry.tryExecName = app.tryExecName;
            entry.categories = app.categories;
            // Display name and icon play no part in the choice; only the entry's fields do.
            catalog.install(app.id, {app.id + " name", std::nullopt}, entry);
        }

        // A fresh chooser per desktop, so nothing carries over between cases.
        EXPECT_EQ(DefaultApplicationChooser(settings, catalog).application(desktop.role), desktop.expected);
    }
}

}  // namespace
}  // namespace kovrel
