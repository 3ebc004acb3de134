/*
 * Publishes one DNS-SD service through the Avahi daemon and keeps it published as the daemon comes
 * and goes. advertise stores the wanted service and registers at once if the client is running;
 * otherwise clientCallback registers it when the client reaches the running state. registerService
 * builds the single entry group, and groupCallback records the registered name or renames on a
 * network collision. Every problem goes through reportProblem, which passes on only the first one
 * until the client runs again or a group is established.
 */
#include "platform/linux/AvahiAdvertiser.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>

#include <utility>

namespace kovrel {

AvahiAdvertiser::AvahiAdvertiser(ProblemReport reportProblem) : problemReport_(std::move(reportProblem)) {}

AvahiAdvertiser::~AvahiAdvertiser() { dropClient(); }

void AvahiAdvertiser::advertise(const DnsSdService& service) {
    // Asking again for the same service while a group exists changes nothing, so the name it was
    // renamed to is kept.
    if (wanted_ && *wanted_ == service && group_ != nullptr) return;
    wanted_ = service;
    // Any new request starts again from the requested instance name, dropping earlier collision
    // renaming.
    currentName_ = service.instanceName;
    ensureClient();
    // While the client is still connecting, nothing is registered here; the running-state callback
    // does it.
    if (client_ != nullptr && avahi_client_get_state(client_) == AVAHI_CLIENT_S_RUNNING) registerService();
}

void AvahiAdvertiser::withdraw() {
    wanted_.reset();
    // The group is only reset, not freed, so a later registerService reuses it.
    registeredName_.clear();
    if (group_ != nullptr) avahi_entry_group_reset(group_);
}

void AvahiAdvertiser::ensureClient() {
    if (client_ != nullptr) return;
    int error = 0;
    // NO_FAIL: without a daemon the client waits in the connecting state and comes up when one appears.
    client_ = avahi_client_new(poll_.poll(), AVAHI_CLIENT_NO_FAIL,
                               &AvahiAdvertiser::clientCallback, this,
                               &error);
    // With NO_FAIL this should be rare; the error is reported once and a later advertise tries to
    // create the client again.
    if (client_ == nullptr) reportProblem(avahi_strerror(error));
}

void AvahiAdvertiser::dropClient() {
    // Freeing the client frees its entry groups too.
    group_ = nullptr;
    if (client_ != nullptr) {
        avahi_client_free(client_);
        client_ = nullptr;
    }
}

void AvahiAdvertiser::clientCallback(AvahiClient* client, AvahiClientState state, void* userdata) {
    auto* self = static_cast<AvahiAdvertiser*>(userdata);
    // The first callback can arrive from inside avahi_client_new, before client_ is assigned.
    if (self->client_ == nullptr) self->client_ = client;
    switch (state) {
        case AVAHI_CLIENT_S_RUNNING:
            // Clearing the flag lets the next problem be reported again.
            self->problemLogged_ = false;
            if (self->wanted_) self->registerService();
            break;
        case AVAHI_CLIENT_S_COLLISION:
        case AVAHI_CLIENT_S_REGISTERING:
            // The host name changed or collided: our records are withdrawn and registered again once running.
            if (self->group_ != nullptr) avahi_entry_group_reset(self->group_);
            break;
        case AVAHI_CLIENT_CONNECTING:
            self->reportProblem("no DNS-SD daemon answers; waiting for one");
            break;
        case AVAHI_CLIENT_FAILURE: {
            const int error = avahi_client_errno(client);
            self->reportProblem(avahi_strerror(error));
            // Failures other than a disconnect leave the client as it is.
            if (error == AVAHI_ERR_DISCONNECTED) {
                // The daemon went away: start over and wait for it to come back.
                self->dropClient();
                self->ensureClient();
            }
            break;
        }
        default:
            break;
    }
}

void AvahiAdvertiser::groupCallback(AvahiEntryGroup* group, AvahiEntryGroupState state, void* userdata) {
    auto* self = static_cast<AvahiAdvertiser*>(userdata);
    // Events from any group other than the current one are ignored.
    if (group != self->group_) return;
    switch (state) {
        case AVAHI_ENTRY_GROUP_ESTABLISHED:
            // The name counts as registered only once the daemon confirms it, and it may be an
            // alternative such as "Name #2".
            self->registeredName_ = self->currentName_;
            self->problemLogged_ = false;
            break;
        case AVAHI_ENTRY_GROUP_COLLISION: {
            // Another host on the network uses this instance name: take the next alternative ("Name #2").
            char* alternative = avahi_alternative_service_name(self->currentName_.c_str());
            self->currentName_ = alternative;
            avahi_free(alternative);
            self->registerService();
            break;
        }
        case AVAHI_ENTRY_GROUP_FAILURE:
            self->reportProblem(avahi_strerror(avahi_client_errno(avahi_entry_group_get_client(group))));
            break;
        default:
            break;
    }
}

void AvahiAdvertiser::registerService() {
    // Nothing is wanted after withdraw, and without a client there is nowhere to register.
    if (!wanted_ || client_ == nullptr) return;
    if (group_ == nullptr) {
        group_ = avahi_entry_group_new(
            client_, &AvahiAdvertiser::groupCallback, this);
        if (group_ == nullptr) {
            reportProblem(avahi_strerror(avahi_client_errno(client_)));
            return;
        }
    } else {
        // Resetting removes the previous records, so the service is never listed twice under old
        // and new names.
        avahi_entry_group_reset(group_);
    }
    registeredName_.clear();

    AvahiStringList* txt = nullptr;
    // Each TXT key and value becomes one "key=value" entry; the list is freed right after the add
    // call, whatever it returns.
    for (const auto& [key, value] : wanted_->txt) txt = avahi_string_list_add_pair(txt, key.c_str(), value.c_str());
    int result = avahi_entry_group_add_service_strlst(group_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                                      currentName_.c_str(), wanted_->type.c_str(), nullptr,
                                                      nullptr, wanted_->port, txt);
    avahi_string_list_free(txt);
    // A collision found at add time is handled like a network one: the next alternative name is
    // taken and the add is retried on the same group.
    if (result == AVAHI_ERR_COLLISION) {
        char* alternative = avahi_alternative_service_name(currentName_.c_str());
        currentName_ = alternative;
        avahi_free(alternative);
        registerService();
        return;
    }
    // Commit runs only when the add succeeded; a failure of either step is reported.
    if (result >= 0) result = avahi_entry_group_commit(group_);
    if (result < 0) reportProblem(avahi_strerror(result));
}

void AvahiAdvertiser::reportProblem(const std::string& what) {
    // Repeated failures, such as each connecting callback, therefore log once.
    if (problemLogged_) return;
    problemLogged_ = true;
    if (problemReport_) problemReport_(what);
}

}  // namespace kovrel
