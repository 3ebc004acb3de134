#pragma once

#include <functional>

#include "Agent/Core/ServerStatus.h"

namespace kovrel {

// The server as the menu bar sees it: the current status, and one callback for every status write.
class ServerStatusProviding {
public:
    using StatusCallback = std::function<void(const ServerStatus&)>;

    virtual ~ServerStatusProviding() = default;

    virtual ServerStatus status() const = 0;
    // Called after every status write, also when nothing changed. One callback: setting replaces it.
    virtual const StatusCallback& onStatusChange() const = 0;
    virtual void setOnStatusChange(StatusCallback callback) = 0;
};

}  // namespace kovrel
