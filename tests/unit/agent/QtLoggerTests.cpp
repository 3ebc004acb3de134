/*
 * Checks that QtLogger sends each line to a Qt logging category named after the agent's category,
 * with a level marker in front of the text. A message handler installed for the duration of the
 * test captures each line's type, category and text for comparison.
 */
#include <gtest/gtest.h>

#include <QString>
#include <QtGlobal>
#include <string>
#include <vector>

#include "platform/qt/QtLogger.h"

namespace kovrel {
namespace {

struct Captured {
    QtMsgType type;
    std::string category;
    QString text;
};

// A Qt message handler is a plain function with no user data, so it reaches the test's vector
// through this global, set only while the handler is installed.
std::vector<Captured>* captured = nullptr;

void capture(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    // The category may be null; it is stored as an empty string.
    captured->push_back(Captured{type, context.category != nullptr ? context.category : "", text});
}

TEST(QtLoggerTest, WritesToTheAgentsCategoriesWithEachLevelMarked) {
    std::vector<Captured> lines;
    captured = &lines;
    const QtMessageHandler previous = qInstallMessageHandler(capture);
    QtLogger logger;
    logger.log(LogCategory::store, LogLevel::error, "devices.json을 읽지 못해 백업하고 비웁니다: x");
    logger.log(LogCategory::server, LogLevel::info, "서버 시작: 포트 443");
    logger.log(LogCategory::server, LogLevel::defaultLevel, "action.run 처리 3ms → ack");
    logger.log(LogCategory::service, LogLevel::info, "\"quoted\" as is");
    // The previous handler is restored before any ASSERT, so a failing assertion cannot leave
    // capture installed with a pointer to a dead vector.
    qInstallMessageHandler(previous);
    captured = nullptr;

    ASSERT_EQ(lines.size(), 4u);
    // The error level maps to Qt's critical type.
    EXPECT_EQ(lines[0].type, QtCriticalMsg);
    EXPECT_EQ(lines[0].category, "app.kovrel.Agent.store");
    EXPECT_EQ(lines[0].text, QString::fromUtf8("[error] devices.json을 읽지 못해 백업하고 비웁니다: x"));
    EXPECT_EQ(lines[1].type, QtInfoMsg);
    EXPECT_EQ(lines[1].category, "app.kovrel.Agent.server");
    EXPECT_EQ(lines[1].text, QString::fromUtf8("[info] 서버 시작: 포트 443"));
    // Qt has no type of its own for the default level: the marker alone tells it from an info line.
    EXPECT_EQ(lines[2].type, QtInfoMsg);
    EXPECT_EQ(lines[2].category, "app.kovrel.Agent.server");
    EXPECT_EQ(lines[2].text, QString::fromUtf8("[default] action.run 처리 3ms → ack"));
    EXPECT_EQ(lines[3].category, "app.kovrel.Agent.service");
    EXPECT_EQ(lines[3].text, QString("[info] \"quoted\" as is")) << "written as is, not quoted by the stream";
}

}  // namespace
}  // namespace kovrel
