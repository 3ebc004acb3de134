#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kovrel {

// One DNS-SD service registration: instance name, service type ("_kovrel._tcp"), port and TXT entries.
struct DnsSdService {
    std::string instanceName;
    std::string type;
    std::uint16_t port = 0;
    std::vector<std::pair<std::string, std::string>> txt;

    friend bool operator==(const DnsSdService&, const DnsSdService&) = default;
};

// Advertises at most one service at a time. Advertising is best effort: when no DNS-SD daemon answers the
// agent keeps serving, so nothing here reports failure to the caller; an implementation logs its problems.
class DnsSdAdvertising {
public:
    virtual ~DnsSdAdvertising() = default;
    // Replaces whatever was advertised before.
    virtual void advertise(const DnsSdService& service) = 0;
    virtual void withdraw() = 0;
};

// A DNS-SD instance name is one DNS label: at most 63 bytes of UTF-8, not empty. The computer name is used
// when it fits; an empty name becomes the fallback, and a long one is cut at a character boundary.
std::string dnsSdInstanceName(std::string_view computerName, std::string_view fallback = "Mac");

}  // namespace kovrel
