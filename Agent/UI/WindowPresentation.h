#pragma once

class QWidget;

namespace kovrel {

// Brings `window` to the front with the keyboard focus: shown if hidden, restored if minimised.
void presentWindow(QWidget& window);

}  // namespace kovrel
