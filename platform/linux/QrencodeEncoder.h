#pragma once

#include "platform/QRCodeEncoding.h"

namespace kovrel {

// QR codes through libqrencode: level M, 8-bit mode, the smallest version the text fits in.
class QrencodeEncoder : public QRCodeEncoding {
public:
    std::optional<QRModuleBitmap> encode(const std::string& text) const override;
};

}  // namespace kovrel
