/*
 * Builds the test deck as a one-page Profile and saves it through the agent's own ProfileStore, so
 * the file on disk has the format the store writes. It also lays out a fake backlight device tree
 * under a chosen root. The backlight's brightness file is plain text, opened, read or rewritten
 * whole on each call. exportTo hands that root to the agent's process through its environment.
 */
#include "tests/support/SliderDeck.h"

#include <fstream>
#include <vector>

#include "Agent/Control/AppCatalogService.h"
#include "Agent/Control/ProfileStore.h"
#include "platform/linux/PosixFileSystem.h"
#include "platform/linux/SystemWallClock.h"
#include "platform/sim/SimApplicationCatalog.h"
#include "platform/sim/SimDefaultApplications.h"
#include "platform/sim/SimLogger.h"
#include "shared/Action.h"

namespace kovrel {

namespace {

// Truncates and rewrites the whole file. Success is the stream's state after the flush, so a path
// that cannot be opened or a failed write gives false.
bool writeText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream file(path, std::ios::trunc);
    file << text;
    return static_cast<bool>(file.flush());
}

}  // namespace

KeyCombo SliderDeck::heldCombo() const {
    return KeyCombo{heldKeyCode, {KeyModifier::shift}, "A"};
}

Profile SliderDeck::profile() const {
    // fromJson is used instead of a factory so that the action can carry a control kind the agent
    // does not know. The parse is expected to succeed here.
    const Action unknown =
        Action::fromJson(Json{{"kind", "systemControl"}, {"control", "keyboardBacklight"}}).value();
    // The buttons sit at positions (0,0) to (0,3) and (1,0). Each button's id is the matching Uuid
    // field of this struct, so a test can address a button by that field.
    std::vector<DeckButton> buttons{
        DeckButton(volume, 0, 0, "Volume", Action::systemControl(SystemControl::volume)),
        DeckButton(brightness, 0, 1, "Brightness", Action::systemControl(SystemControl::brightness)),
        DeckButton(hold, 0, 2, "Hold", Action::keyHold(heldCombo())),
        DeckButton(combo, 0, 3, "Combo", Action::keyCombo(KeyCombo{typedKeyCode, {}, "B"})),
        DeckButton(unknownControl, 1, 0, "Keyboard light", unknown),
    };
    // The profile and its page get fresh random ids on every call. Two calls therefore differ in
    // those ids, while the button ids stay those of this deck.
    return Profile{Uuid::random(), {Page{Uuid::random(), "Main", std::nullopt, std::move(buttons)}}};
}

bool SliderDeck::seed(const std::filesystem::path& dataDirectory) const {
    PosixFileSystem files;
    SimLogger logger;
    SystemWallClock wallClock;
    // The store needs applications only for a seed deck, which is never used here.
    SimApplicationCatalog applications;
    AppCatalogService catalog(applications);
    SimDefaultApplications desktop;
    DefaultApplicationChooser seedApplications(desktop, applications);
    // The store gets the real file system and wall clock, so it writes profiles.json just as the
    // agent does. Its result converts to false when saving failed.
    ProfileStore store(dataDirectory, catalog, seedApplications, files, logger, wallClock);
    return static_cast<bool>(store.save(profile()));
}

// Creates the device folder and an empty dev folder. It writes type and max_brightness with
// trailing newlines, as sysfs shows them, and then the starting value.
FakeBacklight::FakeBacklight(std::filesystem::path root, std::uint32_t maximum, std::uint32_t value)
    : root_(std::move(root)), folder_(root_ / "sys" / "class" / "backlight" / name) {
    std::filesystem::create_directories(folder_);
    std::filesystem::create_directories(root_ / "dev");
    writeText(folder_ / "type", "raw\n");
    writeText(folder_ / "max_brightness", std::to_string(maximum) + "\n");
    setValue(value);
}

void FakeBacklight::exportTo(QProcessEnvironment& environment) const {
    environment.insert(QStringLiteral("KOVREL_TEST_DEVICE_ROOT"), QString::fromStdString(root_.string()));
}

// Reads the first unsigned number in the brightness file. A missing file or text that is not a
// number gives nullopt.
std::optional<std::uint32_t> FakeBacklight::value() const {
    std::ifstream file(brightnessFile());
    std::uint32_t value = 0;
    if (!(file >> value)) return std::nullopt;
    return value;
}

bool FakeBacklight::setValue(std::uint32_t value) const {
    return writeText(brightnessFile(), std::to_string(value) + "\n");
}

// Removes only the device folder, leaving dev and the root in place. The error_code overload keeps
// a folder that is already gone from throwing.
void FakeBacklight::remove() const {
    std::error_code error;
    std::filesystem::remove_all(folder_, error);
}

}  // namespace kovrel
