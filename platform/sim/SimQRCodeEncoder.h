#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/QRCodeEncoding.h"

namespace kovrel {

// A stand-in for the QR encoder: a small bitmap that differs for every text (not a readable QR code), or
// none while `failing` is set. Records every text it was asked to encode.
class SimQRCodeEncoder : public QRCodeEncoding {
public:
    static constexpr int bitmapSize = 21;

    std::optional<QRModuleBitmap> encode(const std::string& text) const override;

    // The bitmap encode() gives for this text when it does not fail.
    static QRModuleBitmap bitmapFor(const std::string& text);

    bool failing = false;
    mutable std::vector<std::string> encodedTexts;
};

}  // namespace kovrel
