/*
 * Integration tests for AvahiAdvertiser. One test advertises a service carrying an id TXT record
 * on a running avahi-daemon and reads it back through avahi-browse; it skips when no daemon runs.
 * The other points the system D-Bus at a missing socket and checks that two advertise calls log
 * one DNS-SD problem and register no name. Problems go to a SimLogger through the agent's own log
 * text, so the tests can count them.
 */
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>

#include "Agent/Core/Loggers.h"
#include "platform/linux/AvahiAdvertiser.h"
#include "platform/sim/SimLogger.h"
#include "shared/Uuid.h"

using namespace kovrel;

namespace {

bool avahiDaemonRuns() { return QProcess::execute("avahi-daemon", {"--check"}) == 0; }

QString browse() {
    QProcess process;
    // -r resolves each service, -p prints ';'-separated fields, and -t exits after the current
    // list.
    process.start("avahi-browse", {"-rpt", "_kovrel._tcp"});
    // On a 10 s timeout this returns an empty string, which the caller reads as no lines.
    if (!process.waitForFinished(10000)) return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Logs the advertiser's problems the way the agent does.
AvahiAdvertiser::ProblemReport loggingTo(SimLogger& logger) {
    return [&logger](const std::string& why) { writeLog(logger, LogTexts::dnsSdUnavailable, why); };
}

}  // namespace

TEST(AvahiAdvertiser, AdvertisesTypePortAndIdOnLoopback) {
    if (!avahiDaemonRuns()) GTEST_SKIP() << "no avahi-daemon runs (the test runner starts one on lo as root)";
    SimLogger logger;
    AvahiAdvertiser advertiser(loggingTo(logger));
    const std::string id = Uuid::random().text();
    const std::string name = "Kovrel Test " + id.substr(0, 8);
    advertiser.advertise({name, "_kovrel._tcp", 40123, {{"id", id}}});
    // Registration is asynchronous, and registeredName stays empty until the daemon confirms it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !advertiser.registeredName().empty(); }, 10000));
    EXPECT_EQ(advertiser.registeredName(), name);

    QString resolved;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const QString& line : browse().split('\n')) {
                // Only resolved lines start with '=', and matching the random id skips other
                // services on the bus.
                if (line.startsWith('=') && line.contains(QString::fromStdString(id))) resolved = line;
            }
            return !resolved.isEmpty();
        },
        10000));
    // In avahi-browse's parsable output, field 4 is the type, field 8 the port and field 9 the
    // quoted TXT record.
    const QStringList fields = resolved.split(';');
    ASSERT_GE(fields.size(), 10);
    EXPECT_EQ(fields[4], "_kovrel._tcp");
    EXPECT_EQ(fields[8], "40123");
    EXPECT_EQ(fields[9], QString("\"id=%1\"").arg(QString::fromStdString(id)));
    EXPECT_TRUE(logger.entries().empty());

    advertiser.withdraw();
}

TEST(AvahiAdvertiser, WithoutADaemonLogsOnceAndKeepsGoing) {
    // Each test runs in its own process, so pointing this one at a bus that does not exist is safe.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/kovrel-test-bus", 1);
    SimLogger logger;
    AvahiAdvertiser advertiser(loggingTo(logger));
    advertiser.advertise({"Kovrel", "_kovrel._tcp", 40124, {{"id", Uuid::random().text()}}});
    advertiser.advertise({"Kovrel", "_kovrel._tcp", 40125, {{"id", Uuid::random().text()}}});
    // Lets the event loop deliver any queued failure reports before counting.
    QTest::qWait(50);
    EXPECT_EQ(logger.count("DNS-SD 광고를 할 수 없습니다"), 1u);
    EXPECT_TRUE(advertiser.registeredName().empty());
}
