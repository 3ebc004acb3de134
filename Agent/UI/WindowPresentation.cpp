/*
 * Brings a widget window to the front: it shows the window if hidden or restores it from
 * minimised, then raises and activates it.
 */
#include "Agent/UI/WindowPresentation.h"

#include <QWidget>

namespace kovrel {

void presentWindow(QWidget& window) {
    if (!window.isVisible()) {
        window.show();
    } else if (window.isMinimized()) {
        window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        window.showNormal();
    }
    window.raise();
    window.activateWindow();
}

}  // namespace kovrel
