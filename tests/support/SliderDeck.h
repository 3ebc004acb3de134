#pragma once

// What an end-to-end test of the sliders and held keys lays out before the agent starts: a deck of one page
// with a volume, a brightness and a hold button (and a few buttons those messages must refuse), written to
// the agent's data folder in the agent's own format; and a fake backlight device in a folder that the agent
// takes for /sys and /dev (KOVREL_TEST_DEVICE_ROOT).

#include <QProcessEnvironment>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "shared/KeyCombo.h"
#include "shared/Profile.h"
#include "shared/Uuid.h"

namespace kovrel {

struct SliderDeck {
    // Mac key codes: shift + A is held, B is typed.
    static constexpr std::uint16_t heldKeyCode = 0;
    static constexpr std::uint16_t typedKeyCode = 11;

    Uuid volume = Uuid::random();
    Uuid brightness = Uuid::random();
    Uuid hold = Uuid::random();
    // A key combination typed once: not a hold, not a slider.
    Uuid combo = Uuid::random();
    // A system control of a kind this agent does not know ("keyboardBacklight").
    Uuid unknownControl = Uuid::random();

    KeyCombo heldCombo() const;
    Profile profile() const;
    // Writes profiles.json into the data folder, as the agent's profile store does.
    bool seed(const std::filesystem::path& dataDirectory) const;
};

// One backlight device under <root>/sys/class/backlight/<name>, with a writable brightness file, and an
// empty <root>/dev: no external display.
class FakeBacklight {
public:
    static constexpr const char* name = "kovrel_test_backlight";

    FakeBacklight(std::filesystem::path root, std::uint32_t maximum, std::uint32_t value);

    // Points the agent's brightness backend at this tree.
    void exportTo(QProcessEnvironment& environment) const;

    std::filesystem::path brightnessFile() const { return folder_ / "brightness"; }
    std::optional<std::uint32_t> value() const;
    bool setValue(std::uint32_t value) const;
    // Takes the device away (a panel the kernel no longer drives).
    void remove() const;

private:
    std::filesystem::path root_;
    std::filesystem::path folder_;
};

}  // namespace kovrel
