/*
 * Starts Xvfb, learns its display name and, when asked, starts openbox on it and waits until
 * openbox is managing windows. At the first step that fails it returns a text saying why, and an
 * empty string means success. Both processes get a death signal tied to the test program. stop()
 * kills the window manager before the server.
 */
#include "support/XServer.h"

#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTest>
#include <csignal>

#include <sys/prctl.h>

// Last: Xlib defines macros (None, Bool, Status) that clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace kovrel {

std::string XServer::start(bool withWindowManager, const std::filesystem::path& home,
                           std::optional<int> displayNumber, const std::string& screen) {
    // Both programs are looked up in PATH before anything starts, so a missing one gives a reason
    // to skip instead of a failed start.
    const QString xvfb = QStandardPaths::findExecutable("Xvfb");
    const QString openbox = QStandardPaths::findExecutable("openbox");
    if (xvfb.isEmpty()) return "Xvfb is not installed";
    if (withWindowManager && openbox.isEmpty()) return "openbox is not installed";

    // -noreset: by default the server resets when its last client leaves, dropping whoever connects then.
    QStringList arguments{"-nolisten", "tcp", "-noreset", "-screen", "0", QString::fromStdString(screen)};
    if (displayNumber) {
        arguments.prepend(QString(":%1").arg(*displayNumber));
    } else {
        // -displayfd 1 makes Xvfb choose a free display and write its number, ending in a newline,
        // to its standard output, which is read below.
        arguments = QStringList{"-displayfd", "1"} + arguments;
    }
    // Should the test program crash, the server and its window manager go with it.
    for (QProcess* process : {&server_, &windowManager_}) {
        // The modifier runs in each child after fork, so the death signal is set on Xvfb and
        // openbox themselves.
        process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    }
    server_.setProgram(xvfb);
    server_.setArguments(arguments);
    // Separate channels keep the display number on standard output apart from the server's
    // messages on standard error.
    server_.setProcessChannelMode(QProcess::SeparateChannels);
    server_.start();
    if (!server_.waitForStarted(waitMs)) return "Xvfb did not start";
    if (displayNumber) {
        this->displayNumber = *displayNumber;
        display = ":" + std::to_string(*displayNumber);
        // Polls until a client connection succeeds or the server has exited. A server that dies
        // early therefore ends the wait at once instead of after waitMs.
        const bool answers = QTest::qWaitFor(
            [&] {
                Display* probe = XOpenDisplay(display.c_str());
                if (probe != nullptr) XCloseDisplay(probe);
                return probe != nullptr || server_.state() == QProcess::NotRunning;
            },
            waitMs);
        if (!answers || server_.state() == QProcess::NotRunning) return "Xvfb did not come up on " + display;
    } else {
        QByteArray number;
        // Output may arrive in pieces. Reading stops at the newline or when nothing more arrives
        // within waitMs. Example: "99\n" gives displayNumber 99 and display ":99".
        while (!number.contains('\n') && server_.waitForReadyRead(waitMs))
            number += server_.readAllStandardOutput();
        if (!number.contains('\n')) return "Xvfb reported no display number";
        this->displayNumber = number.trimmed().toInt();
        display = ":" + number.trimmed().toStdString();
    }

    if (withWindowManager) {
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", QString::fromStdString(display));
        environment.insert("HOME", QString::fromStdString(home.string()));
        environment.insert("XDG_CONFIG_HOME", QString::fromStdString((home / ".config").string()));
        // The test's data folders hold only its own entries; openbox needs the system's for its theme.
        environment.remove("XDG_DATA_HOME");
        environment.remove("XDG_DATA_DIRS");
        windowManager_.setProcessEnvironment(environment);
        windowManager_.setProgram(openbox);
        windowManager_.setArguments({"--sm-disable"});
        windowManager_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        windowManager_.start();
        if (!windowManager_.waitForStarted(waitMs)) return "openbox did not start";
        Display* probe = XOpenDisplay(display.c_str());
        if (probe == nullptr) return "the display does not answer";
        // openbox announces itself before it manages new windows: it is ready once a window mapped
        // here appears in its client list (and gone again once destroyed).
        const Atom clientList = XInternAtom(probe, "_NET_CLIENT_LIST", False);
        // Counts the windows in the root window's _NET_CLIENT_LIST. While the property is not set,
        // count stays zero.
        const auto clients = [&] {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            XGetWindowProperty(probe, DefaultRootWindow(probe), clientList, 0, 1024, False, XA_WINDOW, &type,
                               &format, &count, &after, &data);
            if (data != nullptr) XFree(data);
            return count;
        };
        // The probe's own sentinel is the client expected, so the list must read 1 while it is
        // mapped and 0 once it is destroyed.
        const Window sentinel = XCreateSimpleWindow(probe, DefaultRootWindow(probe), 0, 0, 10, 10, 0, 0, 0);
        XMapWindow(probe, sentinel);
        XFlush(probe);
        bool managed = QTest::qWaitFor([&] { return clients() == 1; }, waitMs);
        XDestroyWindow(probe, sentinel);
        XFlush(probe);
        managed = managed && QTest::qWaitFor([&] { return clients() == 0; }, waitMs);
        XCloseDisplay(probe);
        if (!managed) return "openbox did not take over the display";
        // An openbox that passed the check but has exited since is still reported, with its exit
        // code.
        if (windowManager_.state() != QProcess::Running)
            return "openbox ended: " + std::to_string(windowManager_.exitCode());
    }
    return {};
}

void XServer::stop() {
    // The window manager goes first, while its display still exists. Processes that never started
    // or have already ended are skipped.
    for (QProcess* process : {&windowManager_, &server_}) {
        if (process->state() == QProcess::NotRunning) continue;
        process->kill();
        process->waitForFinished(waitMs);
    }
}

}  // namespace kovrel
