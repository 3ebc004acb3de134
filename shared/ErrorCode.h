/*
 * Wraps the code text of an error reply as a value: any string is kept, and eleven named codes
 * come from one static array. Equality, hashing and stream output go by the text alone, so a code
 * read from JSON equals the named code with the same text. The JSON form is read and written as a
 * bare string.
 */
#pragma once

#include <array>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "shared/JsonRead.h"

namespace kovrel {

// The code of an "error" reply. The catalogue is open: a reader keeps any code text, known or not; the agent
// itself sends only the named ones.
class ErrorCode {
public:
    // Takes any text, including an empty one; nothing checks it against the named list.
    explicit ErrorCode(std::string text) : text_(std::move(text)) {}

    const std::string& text() const { return text_; }
    const std::string& description() const { return text_; }

    // Each accessor indexes named(), so its index must match that array's order: secureInput is
    // entry 0, invalidMessage entry 10.
    static const ErrorCode& secureInput() { return named()[0]; }
    static const ErrorCode& axNotTrusted() { return named()[1]; }
    static const ErrorCode& appNotFound() { return named()[2]; }
    static const ErrorCode& activationFailed() { return named()[3]; }
    static const ErrorCode& unauthorized() { return named()[4]; }
    static const ErrorCode& pairingFailed() { return named()[5]; }
    static const ErrorCode& buttonNotFound() { return named()[6]; }
    static const ErrorCode& unsupportedAction() { return named()[7]; }
    static const ErrorCode& windowNotFound() { return named()[8]; }
    static const ErrorCode& controlUnavailable() { return named()[9]; }
    static const ErrorCode& invalidMessage() { return named()[10]; }

    // The eleven named codes in declaration order.
    static const std::array<ErrorCode, 11>& named() {
        // A function-local static is built once, on the first call, and references to it stay
        // valid for the rest of the program.
        static const std::array<ErrorCode, 11> all{
            ErrorCode("SECURE_INPUT"),        ErrorCode("AX_NOT_TRUSTED"),     ErrorCode("APP_NOT_FOUND"),
            ErrorCode("ACTIVATION_FAILED"),   ErrorCode("UNAUTHORIZED"),       ErrorCode("PAIRING_FAILED"),
            ErrorCode("BUTTON_NOT_FOUND"),    ErrorCode("UNSUPPORTED_ACTION"), ErrorCode("WINDOW_NOT_FOUND"),
            ErrorCode("CONTROL_UNAVAILABLE"), ErrorCode("INVALID_MESSAGE")};
        return all;
    }

    // The JSON form is a bare string.
    Json toJson() const { return Json(text_); }
    static Expected<ErrorCode> fromJson(const Json& value) {
        // A number, null or any other non-string fails with a DecodeError rather than throwing.
        if (!value.is_string()) return DecodeError{"error code: expected a string"};
        return ErrorCode(value.get_ref<const std::string&>());
    }

    friend bool operator==(const ErrorCode&, const ErrorCode&) = default;
    friend std::ostream& operator<<(std::ostream& out, const ErrorCode& code) { return out << code.text_; }

private:
    std::string text_;
};

}  // namespace kovrel

// Hashes only the text, as operator== compares only the text, so equal codes hash equally.
template <>
struct std::hash<kovrel::ErrorCode> {
    std::size_t operator()(const kovrel::ErrorCode& code) const noexcept {
        return std::hash<std::string_view>{}(code.text());
    }
};
