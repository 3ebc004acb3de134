#pragma once

#include "Agent/UI/QRCodeRendering.h"
#include "platform/QRCodeEncoding.h"

namespace kovrel {

// Renders URLs as QR codes at error correction level M, framed by a light quiet zone so that a camera
// finds the code whatever is drawn around it.
class QRCodeService : public QRCodeRendering {
public:
    // Light modules on every side; scanners need at least four.
    static constexpr int quietZoneModules = 4;

    explicit QRCodeService(const QRCodeEncoding& encoder) : encoder_(encoder) {}

    std::optional<QRModuleBitmap> render(const std::string& url) override;

private:
    const QRCodeEncoding& encoder_;
};

}  // namespace kovrel
