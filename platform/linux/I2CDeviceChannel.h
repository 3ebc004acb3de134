#pragma once

#include <filesystem>

#include "platform/DisplayBrightness.h"

namespace kovrel {

// One I2C bus through the kernel's i2c-dev character device (/dev/i2c-N). Every transfer opens the device,
// selects the chip and closes it again, so a display that was unplugged meanwhile costs one failed open,
// never a stale descriptor. Statuses are 0 or an errno value; a short transfer counts as EIO.
class I2CDeviceChannel : public I2CChannel {
public:
    // Only the DDC/CI chip is ever addressed: other chips on a display's bus (the EDID memory at 0x50
    // among them) must never be written to, so a transfer to any other address fails with EINVAL.
    static constexpr std::uint8_t ddcCiChipAddress = 0x37;

    explicit I2CDeviceChannel(std::filesystem::path device);

    // The offset byte goes out first, in the same transfer as the bytes.
    int write(std::uint8_t chipAddress, std::uint8_t offset, std::span<const std::uint8_t> bytes) override;
    // i2c-dev reads have no offset: it is ignored.
    int read(std::uint8_t chipAddress, std::uint8_t offset, std::span<std::uint8_t> buffer) override;

    const std::filesystem::path& device() const { return device_; }

private:
    // The open descriptor with the chip selected, or a negative errno value.
    int openForChip(std::uint8_t chipAddress) const;

    std::filesystem::path device_;
};

}  // namespace kovrel
