#pragma once

// The end-to-end desktop tests' own application: the kovrel-recording-window program, run directly or
// named by a desktop entry for the agent to launch, and the key events its windows received, read back
// from the file it writes.

#include <QProcess>
#include <QString>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace kovrel {

// The built kovrel-recording-window executable.
QString recordingWindowBinaryPath();

// What the program is told: its windows' title and class, how many windows, where it records keys.
struct RecordingWindowOptions {
    std::string title;
    std::string className;
    int count = 1;
    std::filesystem::path log;
    // The executable to run; empty for the built program. A copy under another name is another program to
    // whoever tells programs apart by what they run.
    std::filesystem::path program = {};

    // The program's arguments, each on its own.
    std::vector<std::string> arguments() const;
};

// One key event as a window received it.
struct RecordedKey {
    bool press = false;
    // Which of the program's windows, from 1.
    int window = 0;
    unsigned keycode = 0;
    // The X modifier mask at the event (ShiftMask, ControlMask, ...).
    unsigned state = 0;
};

// The events recorded in `log` so far, in order; empty when there is none yet.
std::vector<RecordedKey> recordedKeys(const std::filesystem::path& log);

// Writes the desktop entry `<id>.desktop` into `applicationsFolder`: an application named `name` whose
// Exec runs the recording window with `options`, and whose StartupWMClass is the options' class.
bool writeRecordingWindowEntry(const std::filesystem::path& applicationsFolder, const std::string& id,
                               const std::string& name, const RecordingWindowOptions& options);

// The program started by the test itself, with DISPLAY set to `display`; stopped when this goes away.
class RecordingWindow {
public:
    RecordingWindow(const std::string& display, RecordingWindowOptions options);
    ~RecordingWindow();
    RecordingWindow(const RecordingWindow&) = delete;
    RecordingWindow& operator=(const RecordingWindow&) = delete;

    bool started();
    qint64 pid() const { return process_.processId(); }
    void stop();
    std::vector<RecordedKey> keys() const { return recordedKeys(options_.log); }

private:
    RecordingWindowOptions options_;
    QProcess process_;
};

}  // namespace kovrel
