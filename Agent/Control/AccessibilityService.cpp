#include "Agent/Control/AccessibilityService.h"

#include <utility>

namespace kovrel {

AccessibilityService::AccessibilityService(Accessibility& accessibility, Scheduler& scheduler)
    : accessibility_(accessibility), scheduler_(scheduler), isTrusted_(accessibility.isTrusted()) {}

AccessibilityService::~AccessibilityService() {
    // The poll calls back into this object; once cancelled it never fires again.
    if (timer_) timer_->cancel();
}

bool AccessibilityService::isTrusted() const {
    return isTrusted_;
}

void AccessibilityService::observe(Observer observer) {
    observers_.push_back(std::move(observer));
}

void AccessibilityService::startPolling() {
    if (timer_) return;
    timer_ = scheduler_.every(pollInterval, [this] { refresh(); });
}

void AccessibilityService::requestAccess() {
    const bool granted = accessibility_.isTrustedPrompting();
    refresh();
    if (!granted) accessibility_.openAccessibilitySettings();
}

void AccessibilityService::refresh() {
    const bool trusted = accessibility_.isTrusted();
    if (trusted == isTrusted_) return;
    isTrusted_ = trusted;
    // An observer may register another one; that one hears the next change, not this one.
    auto observers = observers_;
    for (auto& observer : observers) observer();
}

}  // namespace kovrel
