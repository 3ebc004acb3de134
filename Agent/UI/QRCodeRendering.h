#pragma once

#include <optional>
#include <string>

#include "platform/QRCodeEncoding.h"

namespace kovrel {

// Turns a URL into the QR code the pairing window shows.
class QRCodeRendering {
public:
    virtual ~QRCodeRendering() = default;
    // The code for the URL's bytes, quiet zone included; none when it cannot be made.
    virtual std::optional<QRModuleBitmap> render(const std::string& url) = 0;
};

}  // namespace kovrel
