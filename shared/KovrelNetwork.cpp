/*
 * Builds the listener's connection parameters from a pre-shared key list: one PSK cipher suite,
 * TLS capped at 1.2 with resumption off, no-delay TCP and peer-to-peer links.
 */
#include "shared/KovrelNetwork.h"

#include <utility>

namespace kovrel::KovrelNetwork {

TlsOptions tlsOptions(std::vector<PreSharedKey> keys) {
    TlsOptions options;
    options.preSharedKeys = std::move(keys);
    options.cipherSuites = {pskAes128GcmSha256};
    options.maxTlsVersion = tls12Version;
    options.tlsResumption = false;
    return options;
}

// The one flag sets both endpoint reuse and automatic ping replies.
ConnectionParameters parameters(std::vector<PreSharedKey> keys, bool reuseAndPing) {
    ConnectionParameters parameters;
    parameters.tcpNoDelay = true;
    parameters.tls = tlsOptions(std::move(keys));
    parameters.includePeerToPeer = true;
    parameters.allowLocalEndpointReuse = reuseAndPing;
    parameters.webSocketVersion = webSocketProtocolVersion;
    parameters.autoReplyPing = reuseAndPing;
    return parameters;
}

}  // namespace kovrel::KovrelNetwork
