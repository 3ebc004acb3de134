#include "platform/linux/LogindBacklight.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QVariant>

namespace kovrel {

namespace {

// logind resolves "auto" to the session of the calling process (or its user's display session).
constexpr const char* service = "org.freedesktop.login1";
constexpr const char* callerSession = "/org/freedesktop/login1/session/auto";
constexpr const char* sessionInterface = "org.freedesktop.login1.Session";
// A slider must not hang behind a bus that does not answer.
constexpr int callTimeoutMs = 5000;

}  // namespace

bool LogindBacklight::setBrightness(const std::string& device, std::uint32_t value) {
    return setBrightness(QDBusConnection::systemBus(), device, value);
}

bool LogindBacklight::setBrightness(const QDBusConnection& bus, const std::string& device,
                                    std::uint32_t value) {
    if (!bus.isConnected()) return false;
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, callerSession, sessionInterface, "SetBrightness");
    call << QString("backlight") << QString::fromStdString(device) << QVariant::fromValue<uint>(value);
    const QDBusMessage reply = bus.call(call, QDBus::Block, callTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

}  // namespace kovrel
