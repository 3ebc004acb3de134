#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/NetworkConnection.h"

namespace kovrel {

// One message connection to a phone, as a session sees it: whole messages in, whole messages out, and
// one close. Main thread only.
class MessageTransport {
public:
    virtual ~MessageTransport() = default;

    // The bytes of one received message (text and binary alike).
    std::function<void(std::vector<std::uint8_t>)> onReceive;
    // Called once, when the transport closes, whoever closed it.
    std::function<void()> onClose;

    // Starts the connection and the first receive. Called once.
    virtual void start() = 0;
    // Sends the text (UTF-8) as one text message; dropped silently once closed. With closeAfterSend the
    // transport closes once the message has been handed to the network, also when that failed.
    virtual void send(std::string text, bool closeAfterSend) = 0;
    // Closes once: later calls do nothing.
    virtual void close() = 0;
    virtual bool isClosed() const = 0;
    // Messages received and not yet handed to onReceive, and their bytes.
    virtual ReceivedBacklog receivedBacklog() const { return {}; }
    // Whether the peer sent bytes that have not been read from the network yet.
    virtual bool hasUnreadInput() const { return false; }
    // Judges what waits to go out to the peer, as a send does; called by the owner on its tick, since a peer
    // that stopped reading is usually sent nothing more. May close the transport.
    virtual void checkSendBacklog() {}
};

}  // namespace kovrel
