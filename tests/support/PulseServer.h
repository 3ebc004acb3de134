#pragma once

// A PulseAudio server of the test's own: a unix socket in a temporary folder, null sinks, no session bus, its
// cookie and state in that folder. Its clients (the backend, pactl, an agent process) reach it through
// environment(); the user's own sound server is never touched.

#include <signal.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTest>
#include <optional>
#include <string>
#include <vector>

namespace kovrel {

// A pulseaudio of its own on `folder`/native, with the given null sinks (the first is the default).
class PulseServer {
public:
    static constexpr int waitMs = 10000;

    explicit PulseServer(const QString& folder) : folder_(folder) {}
    ~PulseServer() { stop(); }

    QString socket() const { return folder_ + "/native"; }

    // Empty when started; otherwise why not.
    std::string start(const QStringList& sinks) {
        if (QStandardPaths::findExecutable("pulseaudio").isEmpty()) return "pulseaudio is not installed";
        if (QStandardPaths::findExecutable("pactl").isEmpty()) return "pactl is not installed";
        QStringList arguments{"-n",
                              "--log-level=error",
                              "--daemonize=no",
                              "--exit-idle-time=-1",
                              "--use-pid-file=no",
                              "--disable-shm=yes",
                              "-L",
                              "module-native-protocol-unix socket=" + socket() + " auth-anonymous=1"};
        for (const QString& sink : sinks)
            arguments << "-L"
                      << "module-null-sink sink_name=" + sink;
        auto serverEnvironment = environment();
        serverEnvironment.remove("PULSE_SERVER");
        serverEnvironment.remove("PULSE_COOKIE");
        server_.setProcessEnvironment(serverEnvironment);
        server_.setProcessChannelMode(QProcess::ForwardedChannels);
        server_.start("pulseaudio", arguments);
        if (!server_.waitForStarted(waitMs)) return "pulseaudio did not start";
        const bool answers = QTest::qWaitFor(
            [&] { return server_.state() == QProcess::NotRunning || pactl({"info"}).has_value(); }, waitMs);
        if (!answers || server_.state() == QProcess::NotRunning)
            return "pulseaudio did not answer on its socket";
        return {};
    }

    void stop() {
        if (server_.state() == QProcess::NotRunning) return;
        ::kill(static_cast<pid_t>(server_.processId()), SIGCONT);
        server_.terminate();
        if (!server_.waitForFinished(waitMs)) {
            server_.kill();
            server_.waitForFinished(waitMs);
        }
    }

    void freeze() { ::kill(static_cast<pid_t>(server_.processId()), SIGSTOP); }
    void thaw() { ::kill(static_cast<pid_t>(server_.processId()), SIGCONT); }

    // pactl's output, or none when it failed.
    std::optional<QString> pactl(const QStringList& arguments) const {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start("pactl", arguments);
        if (!process.waitForFinished(waitMs) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0) {
            return std::nullopt;
        }
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    // The raw channel volumes of a sink, as pactl reads them.
    std::vector<int> channelVolumes(const QString& sink) const {
        std::vector<int> volumes;
        const auto text = pactl({"get-sink-volume", sink}).value_or(QString());
        // "Volume: front-left: 19661 /  30% / -31.37 dB,   front-right: ..."
        static const QRegularExpression channel(R"(:\s*(\d+)\s*/\s*\d+%)");
        for (auto match = channel.globalMatch(text); match.hasNext();)
            volumes.push_back(match.next().captured(1).toInt());
        return volumes;
    }

    std::optional<bool> muted(const QString& sink) const {
        const auto text = pactl({"get-sink-mute", sink});
        if (!text) return std::nullopt;
        return text->contains("yes");
    }

    // The client side of the test: the backend and pactl reach this server and keep their cookie here.
    QProcessEnvironment environment() const {
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.remove("DISPLAY");
        environment.insert("HOME", folder_);
        environment.insert("PULSE_RUNTIME_PATH", folder_ + "/runtime");
        environment.insert("PULSE_STATE_PATH", folder_ + "/state");
        environment.insert("PULSE_SERVER", "unix:" + socket());
        environment.insert("PULSE_COOKIE", folder_ + "/cookie");
        // The server looks for a session bus; it gets none rather than the one the tests run in.
        environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + folder_ + "/no-bus");
        return environment;
    }

private:
    QString folder_;
    QProcess server_;
};

}  // namespace kovrel
