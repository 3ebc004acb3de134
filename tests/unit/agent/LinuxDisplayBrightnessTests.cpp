// The Linux brightness backend against a sysfs and /dev tree laid out in a temporary folder: which
// backlight device is used, how it reads and writes (directly or through the privileged writer), which I2C
// buses count as external displays, and what the I2C channel answers when there is no usable device.

#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/DisplayBrightnessFactory.h"
#include "platform/linux/I2CDeviceChannel.h"
#include "platform/linux/LinuxDisplayBrightness.h"
#include "platform/linux/UnavailableDisplayBrightness.h"

namespace kovrel {
namespace {

namespace fs = std::filesystem;

struct PrivilegedCall {
    std::string device;
    std::uint32_t value = 0;

    friend bool operator==(const PrivilegedCall&, const PrivilegedCall&) = default;
};

class LinuxDisplayBrightnessTest : public ::testing::Test {
protected:
    LinuxDisplayBrightnessTest()
        : root_(temporary_.path().toStdString()), sys_(root_ / "sys"), dev_(root_ / "dev") {
        fs::create_directories(sys_);
        fs::create_directories(dev_);
    }

    static void write(const fs::path& path, const std::string& content) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << content;
    }

    static std::string contents(const fs::path& path) {
        std::ifstream file(path);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    fs::path backlight(const std::string& name) const { return sys_ / "class" / "backlight" / name; }

    // A backlight device as the kernel shows it: type, maximum and current value, each a line.
    fs::path addBacklight(const std::string& name, const std::string& type, const std::string& maximum,
                          const std::string& value) {
        const fs::path folder = backlight(name);
        write(folder / "type", type + "\n");
        write(folder / "max_brightness", maximum + "\n");
        write(folder / "brightness", value + "\n");
        return folder;
    }

    // A DRM connector folder with its status; `ddc`, when given, is where its "ddc" link points.
    fs::path addConnector(const std::string& entry, const std::string& status,
                          const std::optional<std::string>& ddc = std::nullopt) {
        const fs::path folder = sys_ / "class" / "drm" / entry;
        write(folder / "status", status + "\n");
        if (ddc) fs::create_directory_symlink(*ddc, folder / "ddc");
        return folder;
    }

    void addDeviceNode(const std::string& bus) { write(dev_ / bus, ""); }

    LinuxDisplayBrightness backend() {
        return LinuxDisplayBrightness(sys_, dev_, [this](const std::string& device, std::uint32_t value) {
            privilegedCalls_.push_back(PrivilegedCall{device, value});
            return privilegedAnswer_;
        });
    }

    static std::vector<fs::path> devicesOf(const std::vector<std::shared_ptr<I2CChannel>>& channels) {
        std::vector<fs::path> devices;
        for (const auto& channel : channels) {
            const auto* device = dynamic_cast<const I2CDeviceChannel*>(channel.get());
            devices.push_back(device ? device->device() : fs::path("<not an i2c-dev channel>"));
        }
        return devices;
    }

    QTemporaryDir temporary_;
    fs::path root_;
    fs::path sys_;
    fs::path dev_;
    std::vector<PrivilegedCall> privilegedCalls_;
    bool privilegedAnswer_ = true;
};

TEST_F(LinuxDisplayBrightnessTest, UsesTheDeviceTheKernelPrefers) {
    struct Device {
        std::string name;
        std::string type;
    };
    struct Case {
        std::vector<Device> devices;
        std::string chosen;
    };
    const std::vector<Case> cases{
        {{{"amdgpu_bl0", "raw"}, {"dell_backlight", "platform"}, {"acpi_video0", "firmware"}}, "acpi_video0"},
        {{{"intel_backlight", "raw"}, {"thinkpad_screen", "platform"}}, "thinkpad_screen"},
        {{{"radeon_bl1", "raw"}, {"amdgpu_bl0", "raw"}}, "amdgpu_bl0"},
        {{{"aaa_unknown", "mystery"}, {"zzz_raw", "raw"}}, "zzz_raw"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        fs::remove_all(sys_ / "class" / "backlight");
        // Each device shows its own position as its value, so the level read tells which one was used.
        for (std::size_t d = 0; d < cases[i].devices.size(); ++d) {
            addBacklight(cases[i].devices[d].name, cases[i].devices[d].type, "10", std::to_string(d + 1));
        }
        std::size_t expected = 0;
        while (cases[i].devices[expected].name != cases[i].chosen) ++expected;

        LinuxDisplayBrightness displays = backend();
        EXPECT_EQ(displays.backlightDevice(), backlight(cases[i].chosen)) << "case " << i;
        EXPECT_EQ(displays.readBuiltIn(), static_cast<float>(expected + 1) / 10.0f) << "case " << i;
    }
}

TEST_F(LinuxDisplayBrightnessTest, ReadsTheLevelOrNothingFromABrokenDevice) {
    struct Case {
        std::string maximum;
        std::optional<std::string> value;  // none: no brightness file
        std::optional<float> level;
    };
    const std::vector<Case> cases{
        {"200", "50", 0.25f},
        {"255", "255", 1.0f},
        {"96000", "0", 0.0f},
        {"0", "0", std::nullopt},
        {"100", std::nullopt, std::nullopt},
        {"abc", "5", std::nullopt},
        {"100", "-3", std::nullopt},
        {"100", "12 apples", std::nullopt},
    };
    for (const Case& c : cases) {
        const fs::path folder = addBacklight("intel_backlight", "raw", c.maximum, c.value.value_or(""));
        if (!c.value) fs::remove(folder / "brightness");
        EXPECT_EQ(backend().readBuiltIn(), c.level) << c.maximum << " / " << c.value.value_or("(none)");
    }

    fs::remove_all(sys_ / "class" / "backlight");
    EXPECT_EQ(backend().readBuiltIn(), std::nullopt);
    EXPECT_FALSE(backend().writeBuiltIn(0.5f));
}

TEST_F(LinuxDisplayBrightnessTest, WritesAWritableDeviceDirectly) {
    struct Case {
        float level;
        std::string maximum;
        std::string written;
    };
    const std::vector<Case> cases{
        {0.5f, "255", "128"}, {0.125f, "100", "13"},      {1.5f, "937", "937"},
        {-0.2f, "937", "0"},  {1.0f, "120000", "120000"},
    };
    for (const Case& c : cases) {
        const fs::path folder = addBacklight("intel_backlight", "raw", c.maximum, "77777");
        EXPECT_TRUE(backend().writeBuiltIn(c.level)) << c.level;
        EXPECT_EQ(contents(folder / "brightness"), c.written) << c.level;
    }
    EXPECT_TRUE(privilegedCalls_.empty());

    // No level to write, and a device without a usable maximum: nothing is touched.
    const fs::path folder = addBacklight("intel_backlight", "raw", "255", "40");
    EXPECT_FALSE(backend().writeBuiltIn(std::numeric_limits<float>::quiet_NaN()));
    addBacklight("intel_backlight", "raw", "0", "40");
    EXPECT_FALSE(backend().writeBuiltIn(0.5f));
    EXPECT_EQ(contents(folder / "brightness"), "40\n");
    EXPECT_TRUE(privilegedCalls_.empty());
}

// Drops this thread's file-system identity to an unprivileged user for its lifetime, so that root's
// override of file modes does not hide a read-only file.
class UnprivilegedFiles {
public:
    static constexpr uid_t nobody = 65534;
    UnprivilegedFiles() {
        if (::geteuid() != 0) return;
        ::setfsuid(nobody);
        dropped_ = static_cast<uid_t>(::setfsuid(nobody)) == nobody;
    }
    ~UnprivilegedFiles() {
        if (dropped_) ::setfsuid(0);
    }
    UnprivilegedFiles(const UnprivilegedFiles&) = delete;
    UnprivilegedFiles& operator=(const UnprivilegedFiles&) = delete;
    bool effective() const { return ::geteuid() != 0 || dropped_; }

private:
    bool dropped_ = false;
};

TEST_F(LinuxDisplayBrightnessTest, AReadOnlyDeviceIsSetThroughThePrivilegedWriter) {
    const fs::path folder = addBacklight("intel_backlight", "raw", "255", "40");
    // Readable by everyone, writable by no one: the modes the kernel gives the files of a root-owned device.
    for (const fs::path& path : {root_, sys_, sys_ / "class", sys_ / "class" / "backlight", folder}) {
        fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    }
    for (const char* file : {"type", "max_brightness", "brightness"}) {
        fs::permissions(folder / file,
                        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }

    std::vector<bool> results;
    {
        const UnprivilegedFiles unprivileged;
        if (!unprivileged.effective()) GTEST_SKIP() << "cannot drop the file-system user id";
        LinuxDisplayBrightness displays = backend();
        EXPECT_EQ(displays.readBuiltIn(), 40.0f / 255.0f);
        results.push_back(displays.writeBuiltIn(0.5f));
        privilegedAnswer_ = false;
        results.push_back(displays.writeBuiltIn(1.0f));
    }
    EXPECT_EQ(results, (std::vector<bool>{true, false}));
    EXPECT_EQ(privilegedCalls_,
              (std::vector<PrivilegedCall>{{"intel_backlight", 128}, {"intel_backlight", 255}}));
    EXPECT_EQ(contents(folder / "brightness"), "40\n");
}

TEST_F(LinuxDisplayBrightnessTest, DiscoversOnlyTheBusesOfConnectedExternalConnectors) {
    // The adapters as the I2C bus lists them; only some belong to a connector.
    const fs::path adapters = sys_ / "devices" / "pci0000:00" / "0000:00:02.0";
    for (const char* bus : {"i2c-1", "i2c-4", "i2c-5", "i2c-8", "i2c-9"})
        fs::create_directories(adapters / bus);
    fs::create_directories(adapters / "not-a-bus");
    const std::string up = "../../../devices/pci0000:00/0000:00:02.0/";

    fs::create_directories(sys_ / "class" / "drm" / "card0");
    fs::create_directories(sys_ / "class" / "drm" / "renderD128");
    write(sys_ / "class" / "drm" / "version", "drm 1.1.0\n");
    addConnector("card0-eDP-1", "connected", up + "i2c-1");                     // the built-in panel
    addConnector("card0-HDMI-A-1", "connected", up + "i2c-4");                  // an external display
    fs::create_directories(addConnector("card0-DP-1", "connected") / "i2c-7");  // DisplayPort AUX bus
    addConnector("card0-DP-2", "disconnected", up + "i2c-8");                   // nothing plugged in
    addConnector("card1-HDMI-A-2", "connected");                                // no DDC bus
    addConnector("card1-DP-3", "connected", up + "not-a-bus");                  // a link that names no bus
    addConnector("card1-DP-4", "connected", up + "i2c-5");                      // its bus has no device node
    for (const char* bus : {"i2c-1", "i2c-4", "i2c-7", "i2c-8", "i2c-9"}) addDeviceNode(bus);

    LinuxDisplayBrightness displays = backend();
    EXPECT_EQ(devicesOf(displays.discoverExternals()),
              (std::vector<fs::path>{dev_ / "i2c-7", dev_ / "i2c-4"}));
    EXPECT_TRUE(displays.hasDisplayBus());

    // With every external display unplugged there is still a bus to watch, but nothing to speak to.
    fs::remove_all(sys_ / "class" / "drm");
    addConnector("card0-eDP-1", "connected", up + "i2c-1");
    addConnector("card0-DP-2", "disconnected", up + "i2c-8");
    EXPECT_TRUE(displays.discoverExternals().empty());
    EXPECT_TRUE(displays.hasDisplayBus());

    // Without DRM no bus is ever used, however many device nodes there are.
    fs::remove_all(sys_ / "class" / "drm");
    EXPECT_TRUE(displays.discoverExternals().empty());
    EXPECT_FALSE(displays.hasDisplayBus());
}

TEST_F(LinuxDisplayBrightnessTest, TheFactoryChoosesTheRealBackendOnlyWithADisplayToDrive) {
    const auto isReal = [this] {
        auto displays = DisplayBrightnessFactory::make(sys_, dev_);
        EXPECT_NE(displays, nullptr);
        if (dynamic_cast<UnavailableDisplayBrightness*>(displays.get())) return false;
        EXPECT_NE(dynamic_cast<LinuxDisplayBrightness*>(displays.get()), nullptr);
        return true;
    };
    addDeviceNode("i2c-3");
    addConnector("card0-eDP-1", "connected", "../../i2c-1");
    EXPECT_FALSE(isReal()) << "a panel's bus and a stray device node are not external displays";

    addConnector("card0-HDMI-A-1", "disconnected", "../../i2c-3");
    EXPECT_TRUE(isReal()) << "an external connector with a DDC bus";

    fs::remove_all(sys_ / "class" / "drm");
    addBacklight("intel_backlight", "raw", "255", "40");
    EXPECT_TRUE(isReal()) << "a backlight device";
}

TEST_F(LinuxDisplayBrightnessTest, AnI2CTransferWithoutAUsableDeviceAnswersAnErrno) {
    addDeviceNode("i2c-6");  // a plain file: opens, but is no I2C adapter
    struct Case {
        fs::path device;
        std::uint8_t chip;
        int status;
    };
    const std::vector<Case> cases{
        {dev_ / "i2c-2", I2CDeviceChannel::ddcCiChipAddress, ENOENT},
        {dev_ / "i2c-6", I2CDeviceChannel::ddcCiChipAddress, ENOTTY},
        {dev_ / "i2c-6", 0x50, EINVAL},  // the EDID memory: never addressed
    };
    const std::vector<std::uint8_t> request{0x82, 0x01, 0x10, 0xAC};
    for (const Case& c : cases) {
        I2CDeviceChannel channel(c.device);
        std::vector<std::uint8_t> reply(12, 0);
        EXPECT_EQ(channel.write(c.chip, 0x51, request), c.status) << c.device << " chip " << int(c.chip);
        EXPECT_EQ(channel.read(c.chip, 0x51, reply), c.status) << c.device << " chip " << int(c.chip);
        EXPECT_EQ(reply, std::vector<std::uint8_t>(12, 0));
    }
    EXPECT_EQ(contents(dev_ / "i2c-6"), "");
}

}  // namespace
}  // namespace kovrel
