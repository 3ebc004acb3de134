#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>
#include <string>

#include "support/SkipReasonPrinter.h"
#include "support/XServer.h"
#include "tests/editor/EditorRig.h"

// The editor's window is tested the way a person uses it: on an X server with a window manager, started
// here before the application object so that Qt draws on it. Where Xvfb or openbox is missing, the window
// is drawn offscreen and the tests that need the X server say why they skip.
int main(int argc, char** argv) {
    QTemporaryDir home;
    auto server = std::make_unique<kovrel::XServer>();
    bool listing = false;
    for (int index = 1; index < argc; ++index)
        listing = listing || std::string(argv[index]) == "--gtest_list_tests";
    // Listing the tests needs no display.
    const std::string reason =
        listing ? std::string("only listing")
                : server->start(true, home.path().toStdString(), std::nullopt, "1280x1024x24");
    if (reason.empty()) {
        qputenv("DISPLAY", QByteArray::fromStdString(server->display));
        qputenv("QT_QPA_PLATFORM", "xcb");
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        kovrel::EditorRig::noDisplayReason() = reason;
    }
    // Qt would otherwise start a session bus that outlives the test.
    qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray("unix:path=") + home.path().toUtf8() + "/no-bus");
    qputenv("XDG_RUNTIME_DIR", home.path().toUtf8());
    int status = 0;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        ::testing::UnitTest::GetInstance()->listeners().Append(new kovrel::SkipReasonPrinter);
        status = RUN_ALL_TESTS();
    }
    server.reset();
    return status;
}
