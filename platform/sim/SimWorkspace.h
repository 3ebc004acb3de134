#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/Workspace.h"

namespace kovrel {

// A desktop that tests set up and drive. The public fields may be changed directly (no notice is sent);
// the drive operations change them and then deliver the notice the real desktop would send.
class SimWorkspace : public Workspace {
public:
    std::vector<RunningApplication> running;
    std::optional<std::string> frontmost;
    std::optional<std::string> own;
    bool secureInput = false;

    // How often each query was answered, to show who reads what.
    int runningReads = 0;
    int frontmostReads = 0;
    int secureInputReads = 0;

    std::vector<RunningApplication> runningApplications() override;
    std::optional<std::string> frontmostBundleId() override;
    std::optional<std::string> ownBundleId() override;
    bool secureInputEnabled() override;

    Subscription onActivation(Notice notice) override;
    Subscription onLaunch(Notice notice) override;
    Subscription onTermination(Notice notice) override;

    // Puts the application in front (none: nothing in front) and sends the activation notice.
    void activate(std::optional<std::string> bundleId);
    // Appends a running instance and sends the launch notice.
    void launch(RunningApplication app);
    // Removes the first running instance with that bundle id (clearing the frontmost id when it named
    // that application and no instance is left), then sends the termination notice.
    void terminate(const std::string& bundleId);

    // Notices without any change.
    void sendActivation();
    void sendLaunch();
    void sendTermination();

    // Notices registered and not yet unsubscribed, of all three kinds.
    std::size_t registrationCount() const;

private:
    ObserverList<> activation_;
    ObserverList<> launch_;
    ObserverList<> termination_;
};

}  // namespace kovrel
