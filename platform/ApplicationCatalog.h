#pragma once

// The applications installed on this computer, found by bundle id.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kovrel {

struct InstalledApplication {
    // The name the desktop shows for the application.
    std::string displayName;
    // The application's icon drawn into a square of the requested size, 8 bits per sample with alpha,
    // as PNG bytes; none when it could not be drawn.
    std::optional<std::vector<std::uint8_t>> iconPng;

    friend bool operator==(const InstalledApplication&, const InstalledApplication&) = default;
};

class ApplicationCatalog {
public:
    virtual ~ApplicationCatalog() = default;

    // The installed application whose bundle id is exactly this text (no case folding), with its icon
    // drawn at iconPixels by iconPixels; none when no installed application has that bundle id.
    // Looking up and drawing may be slow: callers cache.
    virtual std::optional<InstalledApplication> find(const std::string& bundleId, int iconPixels) = 0;
};

}  // namespace kovrel
