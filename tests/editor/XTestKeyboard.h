#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

struct _XDisplay;

namespace kovrel {

// A hand on the X server's keyboard: key presses and releases sent through the XTEST extension, which the
// server delivers like those of a real keyboard, input methods and all.
class XTestKeyboard {
public:
    explicit XTestKeyboard(const std::string& display);
    ~XTestKeyboard();
    XTestKeyboard(const XTestKeyboard&) = delete;
    XTestKeyboard& operator=(const XTestKeyboard&) = delete;

    bool ok() const { return display_ != nullptr; }
    // Each (X keycode, down) in order, then flushed to the server.
    void type(const std::vector<std::pair<unsigned, bool>>& keys);

private:
    _XDisplay* display_;
};

}  // namespace kovrel
