/*
 * Caches the accessibility permission, reads it again on a scheduler timer and notifies observers
 * only when the value read differs from the cached one. requestAccess and the timer share refresh,
 * so either path updates the cache and notifies in the same way.
 */
#include "Agent/Control/AccessibilityService.h"

#include <utility>

namespace kovrel {

AccessibilityService::AccessibilityService(Accessibility& accessibility, Scheduler& scheduler)
    : accessibility_(accessibility), scheduler_(scheduler), isTrusted_(accessibility.isTrusted()) {}

AccessibilityService::~AccessibilityService() {
    // The poll is guarded already; cancelling it keeps a dead poll from ticking in the scheduler.
    if (timer_) timer_->cancel();
}

bool AccessibilityService::isTrusted() const {
    return isTrusted_;
}

Subscription AccessibilityService::observe(Observer observer) {
    return observers_.observe(std::move(observer));
}

void AccessibilityService::startPolling() {
    // A second call keeps the existing timer instead of starting another one.
    if (timer_) return;
    timer_ = scheduler_.every(pollInterval, lifetime_.guard([this] { refresh(); }));
}

void AccessibilityService::requestAccess() {
    // The prompting check's result is kept for the settings decision, and refresh then brings the
    // cached state up to date.
    const bool granted = accessibility_.isTrustedPrompting();
    refresh();
    if (!granted) accessibility_.openAccessibilitySettings();
}

void AccessibilityService::refresh() {
    const bool trusted = accessibility_.isTrusted();
    // An unchanged reading returns early, so observers hear only about changes.
    if (trusted == isTrusted_) return;
    isTrusted_ = trusted;
    observers_.notify();
}

}  // namespace kovrel
