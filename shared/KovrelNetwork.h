#pragma once

// The shape of every connection between phone and agent: TCP without send delay, TLS 1.2 admitted only by
// pre-shared keys, and WebSocket directly on top of TLS. These are plain values; the server applies them.

#include <cstdint>
#include <string_view>
#include <vector>

#include "shared/PreSharedKey.h"

namespace kovrel {

struct CipherSuite {
    std::uint16_t code;  // IANA code
    std::string_view openSslName;

    friend bool operator==(const CipherSuite&, const CipherSuite&) = default;
};

// TLS options. Nothing else is configured: no certificate, no identity but the pre-shared keys, no
// minimum version (with a GCM-only PSK suite nothing below TLS 1.2 can be negotiated anyway).
struct TlsOptions {
    // In list order; during a handshake the key is chosen by the identity that the phone offers. An
    // unknown identity or a wrong key fails the handshake; with an empty list nothing can connect.
    std::vector<PreSharedKey> preSharedKeys;
    std::vector<CipherSuite> cipherSuites;  // the only suites allowed
    std::uint16_t maxTlsVersion = 0;        // protocol version code: 0x0303 is TLS 1.2
    // Off: every connection runs a full pre-shared-key handshake against the current key list.
    bool tlsResumption = false;

    friend bool operator==(const TlsOptions&, const TlsOptions&) = default;
};

// The stack from the bottom up: TCP, then TLS over it, then WebSocket directly on TLS.
struct ConnectionParameters {
    bool tcpNoDelay = false;  // small messages go out at once
    TlsOptions tls;
    // Direct device-to-device links as well as the local network, where the platform has them.
    bool includePeerToPeer = false;
    // A restarted listener may bind its remembered port again at once.
    bool allowLocalEndpointReuse = false;
    int webSocketVersion = 0;    // RFC 6455 is version 13
    bool autoReplyPing = false;  // WebSocket ping frames answered by the WebSocket layer itself

    friend bool operator==(const ConnectionParameters&, const ConnectionParameters&) = default;
};

namespace KovrelNetwork {

// The key of the single TXT-record entry, whose value is the agent id's upper-case UUID text.
inline constexpr std::string_view agentIdKey = "id";

// TLS_PSK_WITH_AES_128_GCM_SHA256, the one cipher suite allowed.
inline constexpr CipherSuite pskAes128GcmSha256{0x00A8, "PSK-AES128-GCM-SHA256"};
inline constexpr std::uint16_t tls12Version = 0x0303;
inline constexpr int webSocketProtocolVersion = 13;

// The parameters the listener listens with; reuseAndPing governs both endpoint reuse and automatic
// ping replies (the listener passes true). No port is chosen here.
ConnectionParameters parameters(std::vector<PreSharedKey> keys, bool reuseAndPing);

// The TLS part of the parameters.
TlsOptions tlsOptions(std::vector<PreSharedKey> keys);

}  // namespace KovrelNetwork

}  // namespace kovrel
