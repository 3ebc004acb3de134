#pragma once

// An Xvfb display for tests, optionally managed by openbox (an EWMH window manager). Both are stopped when
// this goes away. Starting reports why it could not (Xvfb or openbox not installed, ...), so that tests skip.

#include <QProcess>
#include <filesystem>
#include <optional>
#include <string>

namespace kovrel {

class XServer {
public:
    static constexpr int waitMs = 10000;

    XServer() = default;
    ~XServer() { stop(); }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // Empty when started; otherwise why not. Without a display number Xvfb picks a free one itself; with one
    // (to bring a display back under the name it had) it must be free. `home` is the window manager's HOME.
    // `screen` is Xvfb's screen geometry and depth.
    std::string start(bool withWindowManager, const std::filesystem::path& home,
                      std::optional<int> displayNumber = std::nullopt, const std::string& screen = "800x600x24");
    void stop();

    qint64 serverPid() const { return server_.processId(); }
    qint64 windowManagerPid() const { return windowManager_.processId(); }

    // ":N" once started.
    std::string display;
    int displayNumber = -1;

private:
    QProcess server_;
    QProcess windowManager_;
};

}  // namespace kovrel
