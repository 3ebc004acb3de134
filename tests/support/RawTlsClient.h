#pragma once

// A TLS pre-shared-key client without WebSocket framing help, for what the test phone cannot do: send frames
// by hand, or stop reading what the agent sends while it goes on sending.

#include <QByteArray>
#include <QSslSocket>
#include <QtGlobal>
#include <chrono>
#include <cstdint>
#include <vector>

#include "shared/PreSharedKey.h"
#include "tests/support/TestPhone.h"

namespace kovrel {

class RawTlsClient {
public:
    explicit RawTlsClient(const PreSharedKey& key);

    bool connectEncrypted(std::uint16_t port);
    // Sends a WebSocket upgrade request and waits for the 101 response.
    bool upgrade();

    void write(const QByteArray& bytes) { socket_.write(bytes); }
    // Hands what was written to the kernel now, without waiting for the event loop.
    void flush() { socket_.flush(); }
    // Sends one masked text frame, as a client must.
    void writeTextFrame(const QByteArray& payload);
    // The same frame's bytes, to be written in parts.
    static QByteArray textFrame(const QByteArray& payload);
    // Takes nothing more from the agent: Qt reads at most `bytes` ahead and leaves the rest to the kernel.
    void stopReading(qint64 bytes);
    void resumeReading();
    // Reads what waits, up to `bytes`, even while stopped.
    qint64 readSome(qint64 bytes);
    bool waitDisconnected(std::chrono::milliseconds timeout = TestPhone::defaultTimeout);
    bool isDisconnected() const { return disconnected_; }
    const QByteArray& input() const { return input_; }
    // Bytes written and not yet taken by the kernel.
    qint64 unsentBytes() const { return socket_.bytesToWrite() + socket_.encryptedBytesToWrite(); }

private:
    TestPhone::Options options_;
    QSslSocket socket_;
    QByteArray input_;
    bool disconnected_ = false;
    bool reading_ = true;
};

// The opcodes of the whole (unmasked) frames at the start of `input`, and their payload bytes in total.
struct ServerFrames {
    std::vector<int> opcodes;
    quint64 payloadBytes = 0;
    // Where the first incomplete frame starts.
    qsizetype complete = 0;
};
ServerFrames serverFrames(const QByteArray& input);

}  // namespace kovrel
