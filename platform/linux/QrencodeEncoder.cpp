#include "platform/linux/QrencodeEncoder.h"

#include <qrencode.h>

#include <cstddef>
#include <memory>

namespace kovrel {

std::optional<QRModuleBitmap> QrencodeEncoder::encode(const std::string& text) const {
    // encodeData takes the bytes as they are, so a NUL or any other byte cannot cut the text short.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()),
                          0, QR_ECLEVEL_M),
        &QRcode_free);
    if (!code || code->width <= 0) return std::nullopt;

    QRModuleBitmap bitmap;
    bitmap.size = code->width;
    const std::size_t count = static_cast<std::size_t>(code->width) * static_cast<std::size_t>(code->width);
    bitmap.modules.resize(count);
    // Bit 0 of each byte is the module's colour; the other bits describe what the module is part of.
    for (std::size_t i = 0; i < count; ++i) bitmap.modules[i] = code->data[i] & 1u;
    return bitmap;
}

}  // namespace kovrel
