#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/DnsSdAdvertising.h"
#include "platform/linux/QtAvahiPoll.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>

namespace kovrel {

// DNS-SD through the Avahi daemon. Without a daemon the client waits for one to appear and registers then;
// the problem is reported once (until advertising works again), and the agent goes on serving its paired
// phones by address.
class AvahiAdvertiser : public DnsSdAdvertising {
public:
    // Told why advertising does not work (Avahi's own words); the caller logs it.
    using ProblemReport = std::function<void(const std::string& why)>;

    explicit AvahiAdvertiser(ProblemReport reportProblem);
    ~AvahiAdvertiser() override;
    AvahiAdvertiser(const AvahiAdvertiser&) = delete;
    AvahiAdvertiser& operator=(const AvahiAdvertiser&) = delete;

    void advertise(const DnsSdService& service) override;
    void withdraw() override;

    // The name actually registered (after any collision renaming); empty until registered.
    const std::string& registeredName() const { return registeredName_; }

private:
    static void clientCallback(AvahiClient* client, AvahiClientState state, void* userdata);
    static void groupCallback(AvahiEntryGroup* group, AvahiEntryGroupState state, void* userdata);

    void ensureClient();
    void dropClient();
    void registerService();
    void reportProblem(const std::string& what);

    ProblemReport problemReport_;
    QtAvahiPoll poll_;
    AvahiClient* client_ = nullptr;
    AvahiEntryGroup* group_ = nullptr;
    std::optional<DnsSdService> wanted_;
    std::string currentName_;
    std::string registeredName_;
    bool problemLogged_ = false;
};

}  // namespace kovrel
