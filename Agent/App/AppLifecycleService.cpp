#include "Agent/App/AppLifecycleService.h"

#include <QGuiApplication>
#include <QWindow>

namespace kovrel {

AppLifecycleService::AppLifecycleService(Scheduler& scheduler) : scheduler_(scheduler) {}

void AppLifecycleService::bringToFront() {
    activateApplication();
    scheduler_.post([] {
        activateApplication();
        if (qGuiApp == nullptr) return;
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            // Only windows that can be a main window: not menus, tooltips or the tray's popups.
            const Qt::WindowType type = window->type();
            if (!window->isVisible() || (type != Qt::Window && type != Qt::Dialog)) continue;
            window->raise();
        }
    });
}

void AppLifecycleService::activateApplication() {
    // Without a display (or without a GUI application at all) there is nothing to activate.
    if (qGuiApp == nullptr) return;
    // A desktop activates an application through one of its windows; the focus stealing prevention of
    // the window manager may still decline.
    QWindow* target = QGuiApplication::focusWindow();
    if (target == nullptr) {
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            if (window->isVisible() && (window->type() == Qt::Window || window->type() == Qt::Dialog)) {
                target = window;
                break;
            }
        }
    }
    if (target != nullptr) target->requestActivate();
}

}  // namespace kovrel
