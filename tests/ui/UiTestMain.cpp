#include <gtest/gtest.h>

#include <QApplication>

#include "support/SkipReasonPrinter.h"

// The views need a widget application; without a display they draw on Qt's offscreen platform.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new kovrel::SkipReasonPrinter);
    return RUN_ALL_TESTS();
}
