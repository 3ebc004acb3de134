#include <QCoreApplication>
#include <gtest/gtest.h>

#include "support/SkipReasonPrinter.h"

// Agent and integration tests drive Qt objects (sockets, timers), which need an application object
// on the main thread.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new kovrel::SkipReasonPrinter);
    return RUN_ALL_TESTS();
}
