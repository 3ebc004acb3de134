/*
 * Speaks to one I2C bus through its i2c-dev node, one open per transfer. openForChip opens the
 * node and binds the DDC/CI chip address; write and read then do a single transfer on that
 * descriptor, and the Descriptor guard closes it however the transfer ends.
 */
#include "platform/linux/I2CDeviceChannel.h"

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

namespace kovrel {

namespace {

// Closes the descriptor on every path out of a transfer.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

I2CDeviceChannel::I2CDeviceChannel(std::filesystem::path device) : device_(std::move(device)) {}

int I2CDeviceChannel::openForChip(std::uint8_t chipAddress) const {
    // Checked before the device is opened, so a wrong address never touches the bus.
    if (chipAddress != ddcCiChipAddress) return -EINVAL;
    const int fd = ::open(device_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return -errno;
    // I2C_SLAVE binds every later read and write on this descriptor to the chip; no guard owns the
    // descriptor yet, so it is closed here by hand.
    if (::ioctl(fd, I2C_SLAVE, static_cast<long>(chipAddress)) < 0) {
        const int error = errno;
        ::close(fd);
        return -error;
    }
    return fd;
}

int I2CDeviceChannel::write(std::uint8_t chipAddress, std::uint8_t offset,
                            std::span<const std::uint8_t> bytes) {
    const int opened = openForChip(chipAddress);
    // openForChip's status is negative; negating it gives the positive errno this interface
    // returns, so -ENOENT becomes ENOENT.
    if (opened < 0) return -opened;
    const Descriptor fd(opened);
    std::vector<std::uint8_t> message;
    message.reserve(bytes.size() + 1);
    message.push_back(offset);
    message.insert(message.end(), bytes.begin(), bytes.end());
    ssize_t written = 0;
    do {
        written = ::write(fd.get(), message.data(), message.size());
    } while (written < 0 && errno == EINTR);
    if (written < 0) return errno;
    return static_cast<std::size_t>(written) == message.size() ? 0 : EIO;
}

int I2CDeviceChannel::read(std::uint8_t chipAddress, std::uint8_t /*offset*/,
                           std::span<std::uint8_t> buffer) {
    const int opened = openForChip(chipAddress);
    if (opened < 0) return -opened;
    const Descriptor fd(opened);
    ssize_t received = 0;
    do {
        received = ::read(fd.get(), buffer.data(), buffer.size());
    } while (received < 0 && errno == EINTR);
    if (received < 0) return errno;
    // A read shorter than the buffer is EIO, and the buffer's tail keeps whatever it held before.
    return static_cast<std::size_t>(received) == buffer.size() ? 0 : EIO;
}

}  // namespace kovrel
