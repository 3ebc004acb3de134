#pragma once

// What tests of the real agent on a test display use to act as a person: X programs (xdotool, import)
// run against that display, and polling for what the screen shows.

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <string>

namespace kovrel {

// Runs `program` with `environment` (its DISPLAY); its standard output without surrounding blanks, empty
// when it failed or took longer than five seconds.
std::string runDesktopTool(const QProcessEnvironment& environment, const QString& program,
                           const QStringList& arguments);

// Polls `done`, with the event loop running in between, until it holds or `timeout` passes; returns
// done(). For conditions outside this process (windows on the display), which send it no event.
bool pollUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

}  // namespace kovrel
