#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kovrel {

// A QR code as modules: `size` by `size` cells, row by row, 1 for a dark module and 0 for a light one. No
// pixels and no scale: whoever draws it decides how many pixels a module covers.
struct QRModuleBitmap {
    int size = 0;
    std::vector<std::uint8_t> modules;

    bool isDark(int x, int y) const { return modules[static_cast<std::size_t>(y) * size + x] != 0; }

    friend bool operator==(const QRModuleBitmap&, const QRModuleBitmap&) = default;
};

// Encodes text as a QR code (ISO/IEC 18004) with error correction level M, the text's bytes taken as they
// are (8-bit mode). No quiet zone is added. None when the text does not fit or the encoder fails.
class QRCodeEncoding {
public:
    virtual ~QRCodeEncoding() = default;
    virtual std::optional<QRModuleBitmap> encode(const std::string& text) const = 0;
};

}  // namespace kovrel
