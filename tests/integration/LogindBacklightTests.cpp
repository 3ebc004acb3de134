// The logind brightness call against a stand-in for logind on a private bus: the method, object path,
// interface and argument types logind expects, and a refusal or a missing logind read as failure.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QTest>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/LogindBacklight.h"

namespace kovrel {
namespace {

struct Call {
    QString subsystem;
    QString name;
    uint value = 0;

    friend bool operator==(const Call&, const Call&) = default;
};

// Answers SetBrightness the way logind does: nothing on success, an error when it refuses.
class FakeLogindSession : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Session")

public:
    std::vector<Call> calls;
    bool refuse = false;

public slots:
    // These parameter types give the exported method the D-Bus signature string, string, uint32,
    // so the call under test has to send exactly those types.
    void SetBrightness(const QString& subsystem, const QString& name, uint value) {
        calls.push_back(Call{subsystem, name, value});
        // Without this, the void slot sends an empty reply, which counts as success. With it, the
        // error reply takes the place of that empty reply.
        if (refuse) sendErrorReply(QDBusError::AccessDenied, "Not in control");
    }
};

class LogindBacklightTest : public ::testing::Test {
protected:
    void SetUp() override {
        // With --nofork the daemon stays this QProcess's child, so TearDown can stop it. The
        // --print-address=1 option writes the bus address to stdout, which is read below.
        daemon_.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        if (!daemon_.waitForStarted(5000)) GTEST_SKIP() << "dbus-daemon cannot start";
        // qWaitFor runs the event loop, which lets QProcess take in the daemon's output.
        ASSERT_TRUE(QTest::qWaitFor([&] { return daemon_.canReadLine(); }, 10000));
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        // Two connections with different names, one serving and one calling. connectToBus hands
        // back an existing connection when given a name already in use.
        service_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address_, "fake-logind"));
        client_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address_, "agent"));
        ASSERT_TRUE(service_->isConnected() && client_->isConnected());
        ASSERT_TRUE(service_->registerService("org.freedesktop.login1"));
        // The object is registered at the session/auto path, so the call under test has to address
        // the caller's session through this path. ExportAllSlots exposes SetBrightness under the
        // interface named in Q_CLASSINFO.
        ASSERT_TRUE(service_->registerObject("/org/freedesktop/login1/session/auto", &session_,
                                             QDBusConnection::ExportAllSlots));
    }

    void TearDown() override {
        client_.reset();
        service_.reset();
        QDBusConnection::disconnectFromBus("agent");
        QDBusConnection::disconnectFromBus("fake-logind");
        if (daemon_.state() != QProcess::NotRunning) {
            daemon_.terminate();
            daemon_.waitForFinished(5000);
        }
    }

    // Calls from another thread, as the brightness worker does, while this thread serves the stand-in.
    bool setBrightness(const std::string& device, std::uint32_t value) {
        // done is atomic because the worker writes it while this thread polls it. result is read
        // only after join.
        std::atomic<bool> done = false;
        bool result = false;
        std::thread worker([&] {
            result = LogindBacklight::setBrightness(*client_, device, value);
            done = true;
        });
        const bool finished = QTest::qWaitFor([&] { return done.load(); }, 15000);
        worker.join();
        EXPECT_TRUE(finished);
        return result;
    }

    QProcess daemon_;
    QString address_;
    FakeLogindSession session_;
    std::unique_ptr<QDBusConnection> service_;
    std::unique_ptr<QDBusConnection> client_;
};

TEST_F(LogindBacklightTest, AsksTheCallersSessionAndReportsItsAnswer) {
    EXPECT_TRUE(setBrightness("intel_backlight", 128));
    session_.refuse = true;
    // 4000000000 is above the largest int32 but still fits a uint32, so it shows the value travels
    // unsigned and untruncated.
    EXPECT_FALSE(setBrightness("acpi_video0", 4000000000u));
    EXPECT_EQ(session_.calls, (std::vector<Call>{{"backlight", "intel_backlight", 128},
                                                 {"backlight", "acpi_video0", 4000000000u}}));
}

TEST_F(LogindBacklightTest, FailsWithoutLogindOrABus) {
    // With the object and its bus name both gone, the bus answers the call with an error, which
    // has to read as failure.
    service_->unregisterObject("/org/freedesktop/login1/session/auto");
    ASSERT_TRUE(service_->unregisterService("org.freedesktop.login1"));
    EXPECT_FALSE(setBrightness("intel_backlight", 128));

    // Nothing listens on this path, so the connection never comes up. The call has to fail without
    // any bus.
    const QDBusConnection nowhere =
        QDBusConnection::connectToBus(QString("unix:path=/nonexistent/bus"), "nowhere");
    EXPECT_FALSE(LogindBacklight::setBrightness(nowhere, "intel_backlight", 128));
    QDBusConnection::disconnectFromBus("nowhere");
    EXPECT_TRUE(session_.calls.empty());
}

}  // namespace
}  // namespace kovrel

#include "LogindBacklightTests.moc"
