#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <csignal>

#include "Agent/App/SignalQuitter.h"

namespace kovrel {
namespace {

// Each signal ends the event loop through the orderly quit, so aboutToQuit is emitted on the way.
TEST(SignalQuitterTest, EachQuitSignalEndsTheEventLoopInOrder) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        SignalQuitter quitter;
        ASSERT_TRUE(quitter.isInstalled());
        int aboutToQuit = 0;
        QObject context;
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &context,
                         [&aboutToQuit] { ++aboutToQuit; });
        bool timedOut = false;
        // Raised before the loop runs: the signal must wait for it rather than be lost.
        std::raise(signal);
        QTimer::singleShot(5000, &context, [&timedOut] {
            timedOut = true;
            QCoreApplication::exit(1);
        });
        EXPECT_EQ(QCoreApplication::exec(), 0);
        EXPECT_FALSE(timedOut);
        EXPECT_EQ(quitter.receivedSignal(), signal);
        EXPECT_EQ(aboutToQuit, 1);
    }
}

}  // namespace
}  // namespace kovrel
