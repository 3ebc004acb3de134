/*
 * Drives one raw WebSocket connection over TLS with a pre-shared key. The constructor wires the
 * socket's signals, and connectEncrypted() then upgrade() must run in that order. After that,
 * frames are written by hand and what the agent sends piles up in input_. stopReading() and
 * resumeReading() decide whether that pile grows, and serverFrames() splits it into whole frames.
 */
#include "tests/support/RawTlsClient.h"

#include <QSslPreSharedKeyAuthenticator>
#include <QtEndian>

namespace kovrel {

// The key bytes are copied into the options that both the TLS configuration and the pre-shared-key
// answer read.
RawTlsClient::RawTlsClient(const PreSharedKey& key)
    : options_{key.identity, std::vector<std::uint8_t>(key.keyData.begin(), key.keyData.end())} {
    socket_.setSslConfiguration(TestPhone::tlsConfiguration(options_));
    QObject::connect(&socket_, &QSslSocket::preSharedKeyAuthenticationRequired, &socket_,
                     [this](QSslPreSharedKeyAuthenticator* authenticator) {
                         TestPhone::answerPreSharedKey(options_, authenticator);
                     });
    QObject::connect(&socket_, &QSslSocket::disconnected, &socket_, [this] { disconnected_ = true; });
    // While stopped, arriving data stays in the socket's buffer instead of input_, so
    // resumeReading() or readSome() collects it later.
    QObject::connect(&socket_, &QSslSocket::readyRead, &socket_, [this] {
        if (reading_) input_ += socket_.readAll();
    });
}

bool RawTlsClient::connectEncrypted(std::uint16_t port) {
    socket_.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    // Stops waiting on either outcome, but succeeds only once the handshake has finished
    // encrypted.
    return TestPhone::waitUntil([this] { return socket_.isEncrypted() || disconnected_; }) &&
           socket_.isEncrypted();
}

bool RawTlsClient::upgrade() {
    socket_.write(
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    const bool answered =
        TestPhone::waitUntil([this] { return input_.contains("\r\n\r\n") || disconnected_; });
    if (!answered || !input_.startsWith("HTTP/1.1 101")) return false;
    // Drops the response headers, leaving any frames that came in the same read at the start of
    // input_.
    input_.remove(0, input_.indexOf("\r\n\r\n") + 4);
    return true;
}

void RawTlsClient::writeTextFrame(const QByteArray& payload) {
    socket_.write(textFrame(payload));
}

QByteArray RawTlsClient::textFrame(const QByteArray& payload) {
    QByteArray frame;
    frame.reserve(payload.size() + 14);
    // FIN set with the text opcode, and the next byte always carries the mask bit. A 300-byte
    // payload gets 126 and the two bytes 0x01 0x2C, so the header is 8 bytes with the mask key.
    frame.append(char(0x81));
    const auto size = static_cast<quint64>(payload.size());
    if (size < 126) {
        frame.append(char(0x80 | size));
    } else if (size <= 0xFFFF) {
        frame.append(char(0x80 | 126));
        char length[2];
        qToBigEndian(static_cast<quint16>(size), length);
        frame.append(length, 2);
    } else {
        frame.append(char(0x80 | 127));
        char length[8];
        qToBigEndian(size, length);
        frame.append(length, 8);
    }
    const char mask[4] = {0x11, 0x22, 0x33, 0x44};
    frame.append(mask, 4);
    for (qsizetype i = 0; i < payload.size(); ++i) frame.append(char(payload[i] ^ mask[i % 4]));
    return frame;
}

void RawTlsClient::stopReading(qint64 bytes) {
    reading_ = false;
    // A bounded read buffer makes Qt stop taking from the kernel, so the agent's sends back up.
    // Zero in resumeReading() lifts the limit.
    socket_.setReadBufferSize(bytes);
}

void RawTlsClient::resumeReading() {
    reading_ = true;
    socket_.setReadBufferSize(0);
    input_ += socket_.readAll();
}

qint64 RawTlsClient::readSome(qint64 bytes) {
    const QByteArray taken = socket_.read(bytes);
    input_ += taken;
    return taken.size();
}

bool RawTlsClient::waitDisconnected(std::chrono::milliseconds timeout) {
    return TestPhone::waitUntil([this] { return disconnected_; }, timeout);
}

ServerFrames serverFrames(const QByteArray& input) {
    ServerFrames frames;
    qsizetype position = 0;
    // The bytes 0x81 0x05 followed by five payload bytes yield opcode 1, five payload bytes and
    // complete at 7. A header or payload cut short ends the loop there.
    while (input.size() - position >= 2) {
        const auto first = static_cast<quint8>(input[position]);
        quint64 length = static_cast<quint8>(input[position + 1]) & 0x7F;
        qsizetype header = 2;
        if (length == 126 || length == 127) {
            const qsizetype extra = length == 126 ? 2 : 8;
            if (input.size() - position < 2 + extra) break;
            length = 0;
            for (qsizetype i = 0; i < extra; ++i)
                length = (length << 8) | static_cast<quint8>(input[position + 2 + i]);
            header += extra;
        }
        if (static_cast<quint64>(input.size() - position - header) < length) break;
        frames.opcodes.push_back(first & 0x0F);
        frames.payloadBytes += length;
        position += header + static_cast<qsizetype>(length);
    }
    frames.complete = position;
    return frames;
}

}  // namespace kovrel
