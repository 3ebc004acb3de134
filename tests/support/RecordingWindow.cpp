/*
 * Runs the recording window program and reads back its key log. The options become the command
 * line, either for a QProcess with its own DISPLAY or, quoted twice, for the Exec line of a
 * desktop entry. recordedKeys() parses the log file the program writes.
 */
#include "tests/support/RecordingWindow.h"

#include <QProcessEnvironment>
#include <QStringList>
#include <fstream>
#include <sstream>
#include <utility>

#ifndef KOVREL_RECORDING_WINDOW_BINARY
#error "KOVREL_RECORDING_WINDOW_BINARY must name the built kovrel-recording-window executable"
#endif

namespace kovrel {

namespace {

// One argument of a desktop entry's Exec line: quoted, with the characters the format reserves escaped.
std::string execArgument(const std::string& text) {
    // With a$b the first pass gives "a\$b" and the second gives "a\\$b".
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        // A literal percent sign is written twice, or it would read as a field code.
        if (c == '%') out += '%';
        out += c;
    }
    out += '"';
    // The entry's string escapes apply first: a backslash in the value is written twice.
    std::string escaped;
    for (const char c : out) {
        if (c == '\\') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

}  // namespace

QString recordingWindowBinaryPath() {
    return QStringLiteral(KOVREL_RECORDING_WINDOW_BINARY);
}

// Flag and value alternate, and the log path is passed as its string form.
std::vector<std::string> RecordingWindowOptions::arguments() const {
    return {"--title", title, "--class", className, "--count", std::to_string(count), "--log", log.string()};
}

std::vector<RecordedKey> recordedKeys(const std::filesystem::path& log) {
    std::vector<RecordedKey> keys;
    std::ifstream file(log);
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string kind;
        RecordedKey key;
        // Each line reads kind, window, keycode and state. A line that does not parse, such as one
        // still being written, is skipped, and a missing file yields nothing.
        if (!(fields >> kind >> key.window >> key.keycode >> key.state)) continue;
        key.press = kind == "press";
        keys.push_back(key);
    }
    return keys;
}

bool writeRecordingWindowEntry(const std::filesystem::path& applicationsFolder, const std::string& id,
                               const std::string& name, const RecordingWindowOptions& options) {
    std::error_code error;
    std::filesystem::create_directories(applicationsFolder, error);
    if (error) return false;
    // The binary path is quoted like every argument, so a path with spaces stays one argument.
    std::string exec = execArgument(recordingWindowBinaryPath().toStdString());
    for (const auto& argument : options.arguments()) exec += " " + execArgument(argument);
    std::ofstream file(applicationsFolder / (id + ".desktop"));
    file << "[Desktop Entry]\n"
         << "Type=Application\n"
         << "Name=" << name << "\n"
         << "Exec=" << exec << "\n"
         << "StartupWMClass=" << options.className << "\n"
         << "StartupNotify=true\n";
    // False when any write to the entry failed.
    return static_cast<bool>(file.flush());
}

RecordingWindow::RecordingWindow(const std::string& display, RecordingWindowOptions options)
    : options_(std::move(options)) {
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QString::fromStdString(display));
    process_.setProcessEnvironment(environment);
    // An empty program runs the built binary, and a copy gets the same arguments.
    process_.setProgram(options_.program.empty() ? recordingWindowBinaryPath()
                                                 : QString::fromStdString(options_.program.string()));
    QStringList arguments;
    for (const auto& argument : options_.arguments()) arguments << QString::fromStdString(argument);
    process_.setArguments(arguments);
    // The program's standard error goes to the test's own, while its standard output stays with
    // the QProcess.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start();
}

RecordingWindow::~RecordingWindow() {
    stop();
}

bool RecordingWindow::started() {
    return process_.waitForStarted(10000);
}

void RecordingWindow::stop() {
    if (process_.state() == QProcess::NotRunning) return;
    // Killed rather than asked to quit, then given up to five seconds to end.
    process_.kill();
    process_.waitForFinished(5000);
}

}  // namespace kovrel
