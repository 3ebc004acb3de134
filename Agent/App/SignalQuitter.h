#pragma once

#include <memory>

class QSocketNotifier;

namespace kovrel {

// Turns SIGTERM, SIGINT and SIGHUP into the application's orderly quit (QCoreApplication::quit), the
// same way out as the menu's quit entry, so that the will-terminate hooks run (a held key must not stay
// pressed after the agent is gone). A signal handler may do almost nothing, so it only writes a byte to
// a socket pair; the event loop reads it on the main thread. A signal that arrives before the event loop
// runs is kept and quits it as soon as it starts.
//
// One instance per process, created on the main thread after the application object.
class SignalQuitter {
public:
    SignalQuitter();
    ~SignalQuitter();
    SignalQuitter(const SignalQuitter&) = delete;
    SignalQuitter& operator=(const SignalQuitter&) = delete;

    // False when the socket pair or the handlers could not be set up; the signals then keep their default
    // action.
    bool isInstalled() const { return installed_; }
    // The signal that asked to quit, 0 while none has.
    int receivedSignal() const { return received_; }

private:
    void readSignal();

    std::unique_ptr<QSocketNotifier> notifier_;
    bool installed_ = false;
    int received_ = 0;
};

}  // namespace kovrel
