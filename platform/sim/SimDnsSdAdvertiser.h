#pragma once

#include <optional>
#include <vector>

#include "platform/DnsSdAdvertising.h"

namespace kovrel {

// Records what the agent asked to advertise.
class SimDnsSdAdvertiser : public DnsSdAdvertising {
public:
    void advertise(const DnsSdService& service) override {
        current = service;
        history.push_back(service);
    }
    void withdraw() override { current.reset(); }

    std::optional<DnsSdService> current;
    std::vector<DnsSdService> history;
};

}  // namespace kovrel
