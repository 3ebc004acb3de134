#pragma once

// The agent's log: three loggers (the categories "store", "server" and "service" under the subsystem
// "app.kovrel.Agent", made once by the Logger implementation) and the catalogue of every text that the
// agent logs. Each text is a fixed format with printf-style placeholders; log only through this
// catalogue, so that every line the agent can write is listed here.
//
// Placeholders: "%@" an error (its description), "%s" and "%{public}s" a text, "%hu", "%d", "%ld" and
// "%lld" an integer. Nothing is redacted: never pass tokens, device secrets, pairing codes, invitation
// secrets, or raw input that may hold them. Every text argument goes through escapeLogText, so a phone or
// a file can neither start a line of its own nor make one line huge.

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "platform/Logger.h"

namespace kovrel {

struct LogText {
    LogCategory category;
    LogLevel level;
    const char* format;
};

namespace LogTexts {

// store
inline constexpr LogText agentIdentityCorrupt{LogCategory::store, LogLevel::error,
                                              "agent.json이 손상돼 백업하고 새 ID를 만듭니다"};
inline constexpr LogText agentIdentitySaveFailed{LogCategory::store, LogLevel::error,
                                                 "agent.json을 저장하지 못했습니다: %@"};
// The file's last path component, then the error.
inline constexpr LogText backupFailed{LogCategory::store, LogLevel::error, "%s 백업 실패: %@"};
inline constexpr LogText devicesUnreadable{LogCategory::store, LogLevel::error,
                                           "devices.json을 읽지 못해 백업하고 비웁니다: %@"};
inline constexpr LogText profileMovedToGrid{LogCategory::store, LogLevel::info,
                                            "프로필을 8칸 페이지에 맞게 옮겼습니다"};
inline constexpr LogText profilesUnreadable{LogCategory::store, LogLevel::error,
                                            "profiles.json을 읽지 못해 백업하고 시드 프로필을 씁니다: %@"};
// The credentials file of a desktop without a Secret Service; the devices stay listed without credentials.
inline constexpr LogText credentialsUnreadable{LogCategory::store, LogLevel::error,
                                               "credentials.json을 읽지 못해 백업하고 비웁니다: %@"};
// The desktop's credential store did not answer (a locked keyring); logged once per start.
inline constexpr LogText credentialsUnavailable{LogCategory::store, LogLevel::error,
                                                "기기 자격 증명을 읽지 못했습니다: %@"};

// server
inline constexpr LogText serverStarted{LogCategory::server, LogLevel::info, "서버 시작: 포트 %hu"};
inline constexpr LogText serverFailedRestarting{LogCategory::server, LogLevel::error,
                                                "서버 실패, 다시 시작합니다: %@"};
inline constexpr LogText listenerCreationFailed{LogCategory::server, LogLevel::error,
                                                "리스너 생성 실패, 다른 포트로 다시 시도합니다: %@"};
inline constexpr LogText livenessTimeout{LogCategory::server, LogLevel::info,
                                         "생존 확인 시간 초과로 연결을 끊습니다"};
inline constexpr LogText unpairedDeviceDisconnected{LogCategory::server, LogLevel::info,
                                                    "해제된 기기의 연결을 끊습니다"};
inline constexpr LogText connectionFailed{LogCategory::server, LogLevel::info, "연결 실패: %@"};
inline constexpr LogText receiveEnded{LogCategory::server, LogLevel::info, "수신 종료: %s"};
inline constexpr LogText sendFailed{LogCategory::server, LogLevel::error, "전송 실패: %@"};
// The bytes waiting to go out to a peer that does not read, past the transport's bound.
inline constexpr LogText sendBacklogExceeded{LogCategory::server, LogLevel::info,
                                             "전송 대기 데이터가 %lld바이트라 연결을 끊습니다"};
// The process is out of descriptors: new connections wait in the kernel until one is free again. The error.
inline constexpr LogText acceptStalled{LogCategory::server, LogLevel::error,
                                       "새 연결을 받을 수 없어 잠시 뒤 다시 받습니다: %@"};
// The requests waiting to be handled, and their bytes, past the session's bound.
inline constexpr LogText requestBacklogExceeded{LogCategory::server, LogLevel::info,
                                                "처리 대기 요청이 %lld개, %lld바이트라 연결을 끊습니다"};
inline constexpr LogText decodeFailed{LogCategory::server, LogLevel::info, "디코딩 실패: %@"};
inline constexpr LogText encodeFailed{LogCategory::server, LogLevel::error, "인코딩 실패: %@"};
// DNS-SD cannot advertise (no daemon, a failed registration); logged once until advertising works again.
inline constexpr LogText dnsSdUnavailable{LogCategory::server, LogLevel::error, "DNS-SD 광고를 할 수 없습니다: %s"};
// Request type, milliseconds, reply type.
inline constexpr LogText requestHandled{LogCategory::server, LogLevel::defaultLevel,
                                        "%{public}s 처리 %lldms → %{public}s"};

// service
inline constexpr LogText pairingHandshakeFailuresClosedWindow{
    LogCategory::service, LogLevel::error, "페어링 핸드셰이크 실패가 %ld회라 창을 닫습니다"};
inline constexpr LogText unpairSaveFailed{LogCategory::service, LogLevel::error, "기기 해제 저장 실패: %@"};
inline constexpr LogText keyUpFailed{LogCategory::service, LogLevel::error, "keyUp 실패: %hu"};
// Bundle id, then the error.
inline constexpr LogText appActivationFailed{LogCategory::service, LogLevel::error, "앱 활성화 실패 %s: %@"};
inline constexpr LogText heldKeyReleasedAfterTimeout{LogCategory::service, LogLevel::info,
                                                     "키 유지 30초 초과로 뗍니다"};
// Keys that an earlier run left down on the desktop's synthetic keyboard (it was killed mid-hold), let go
// at start; how many.
inline constexpr LogText keysLeftDownReleased{LogCategory::service, LogLevel::info,
                                              "이전 실행이 누른 채 남긴 키 %ld개를 뗍니다"};
inline constexpr LogText windowRaiseFailed{LogCategory::service, LogLevel::error, "창 올리기 실패: %d"};
inline constexpr LogText volumeSetFailed{LogCategory::service, LogLevel::error, "음량 설정 실패: %d"};
inline constexpr LogText externalDisplaysFound{LogCategory::service, LogLevel::info, "DDC 외부 모니터 %ld대"};
// The operation, then the error.
inline constexpr LogText loginItemFailed{LogCategory::service, LogLevel::error, "로그인 항목 %s 실패: %@"};
// The language relaunch could not be arranged; the agent keeps running. The reason.
inline constexpr LogText relaunchFailed{LogCategory::service, LogLevel::error,
                                        "다시 실행을 준비하지 못해 계속 실행합니다: %@"};

// Every text above, in catalogue order.
inline constexpr std::array<const LogText*, 34> all{
    &agentIdentityCorrupt,
    &agentIdentitySaveFailed,
    &backupFailed,
    &devicesUnreadable,
    &profileMovedToGrid,
    &profilesUnreadable,
    &credentialsUnreadable,
    &credentialsUnavailable,
    &serverStarted,
    &serverFailedRestarting,
    &listenerCreationFailed,
    &livenessTimeout,
    &unpairedDeviceDisconnected,
    &connectionFailed,
    &receiveEnded,
    &sendFailed,
    &sendBacklogExceeded,
    &acceptStalled,
    &requestBacklogExceeded,
    &decodeFailed,
    &encodeFailed,
    &dnsSdUnavailable,
    &requestHandled,
    &pairingHandshakeFailuresClosedWindow,
    &unpairSaveFailed,
    &keyUpFailed,
    &appActivationFailed,
    &heldKeyReleasedAfterTimeout,
    &keysLeftDownReleased,
    &windowRaiseFailed,
    &volumeSetFailed,
    &externalDisplaysFound,
    &loginItemFailed,
    &relaunchFailed,
};

}  // namespace LogTexts

// The most bytes that one text argument takes in a log line, escapes included, before the cut marker.
inline constexpr std::size_t maximumLogArgumentBytes = 512;

// `text` as it may stand in a log line: control characters (C0, DEL and C1) written as "\n", "\r", "\t"
// or "\u00XX", a backslash as "\\", bytes that are not UTF-8 as "\xXX"; everything else as it is. When
// the result would pass `limit` bytes it is cut at a character boundary and ends with
// "…(+N bytes)", N counting the bytes of `text` left out.
std::string escapeLogText(std::string_view text, std::size_t limit = maximumLogArgumentBytes);

// An error value that can stand for "%@": anything with a text `description` (DecodeError, FileError,
// CredentialError, EncodeError, ...).
template <class T>
concept DescribedError = requires(const T& error) {
    { error.description } -> std::convertible_to<std::string_view>;
};

// One argument of a log line: a text or an integer. Holds a view of a text argument, so it lives only
// for the call it is made in.
class LogArgument {
public:
    LogArgument(std::string_view text) : value_(text) {}
    LogArgument(const std::string& text) : value_(std::string_view(text)) {}
    LogArgument(const char* text) : value_(std::string_view(text != nullptr ? text : "")) {}
    template <DescribedError E>
    LogArgument(const E& error) : value_(std::string_view(error.description)) {}
    template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>) LogArgument(T number) {
        if constexpr (std::is_signed_v<T>) {
            value_ = static_cast<std::int64_t>(number);
        } else {
            value_ = static_cast<std::uint64_t>(number);
        }
    }

    // The text through escapeLogText, or the integer in decimal.
    void appendTo(std::string& out) const;

private:
    std::variant<std::string_view, std::int64_t, std::uint64_t> value_;
};

// The format with its placeholders replaced, in order, by the arguments; "%%" stands for "%". Any other
// "%" sequence stays as written. A placeholder without an argument shows "(missing)"; extra arguments are
// ignored.
std::string formatLogText(std::string_view format, std::initializer_list<LogArgument> arguments);

// What writeLog does once its arguments are wrapped.
void writeLogLine(Logger& logger, const LogText& text, std::initializer_list<LogArgument> arguments);

// Formats `text` with `arguments` and writes it to `logger` under the text's category and level:
//     writeLog(logger, LogTexts::serverStarted, port);
template <class... Arguments>
void writeLog(Logger& logger, const LogText& text, const Arguments&... arguments) {
    writeLogLine(logger, text, {LogArgument(arguments)...});
}

}  // namespace kovrel
