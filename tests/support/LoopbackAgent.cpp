/*
 * Builds a complete agent container on loopback inside a temporary folder, with a phone already
 * paired, and brings a test phone through authentication. The constructor seeds the pairing into
 * the data folder before any container exists. start builds the container from ports() and waits
 * for the listener. It then connects and sends a ping carrying the seeded token, and reads until
 * the deck and the first state push arrive.
 */
#include "tests/support/LoopbackAgent.h"

#include <QHostAddress>

#include "platform/linux/FileCredentialStore.h"
#include "platform/sim/SimWorkQueue.h"
#include "shared/MessageCodec.h"

namespace kovrel {

LoopbackAgent::LoopbackAgent() : network(QHostAddress(QHostAddress::LocalHost)) {
    dataDirectory_ =
        std::filesystem::path(root_.path().toStdString()) / "data" / AgentContainer::dataFolderName;
    std::filesystem::create_directories(dataDirectory_);
    // Seeding has to happen before start builds the container, so that the agent finds the pairing
    // when it loads its data.
    seeded_ = seedPairedPhone(dataDirectory_);
}

LoopbackAgent::~LoopbackAgent() {
    // The phone is destroyed before the container it is connected to.
    phone_.reset();
    container_.reset();
}

AgentPorts LoopbackAgent::ports() {
    const std::string root = root_.path().toStdString();
    return AgentPorts{
        AgentPorts::System{
            clock,
            wallClock,
            random,
            files,
            logger,
            scheduler,
            [this](const std::filesystem::path& directory) -> std::unique_ptr<CredentialStore> {
                return std::make_unique<FileCredentialStore>(files,
                                                             directory / FileCredentialStore::fileName);
            },
            [] { return std::optional<std::string>("loopback"); },
            [root](const char* name) -> std::optional<std::string> {
                const std::string variable = name;
                if (variable == "HOME") return root;
                if (variable == "XDG_DATA_HOME") return root + "/data";
                return std::nullopt;
            },
            [](const std::string&) -> std::unique_ptr<WorkQueue> { return std::make_unique<SimWorkQueue>(); },
        },
        AgentPorts::Network{network, advertiser},
        desktopPorts([](const std::optional<std::string>&) {}),
    };
}

bool LoopbackAgent::start() {
    if (!root_.isValid()) {
        failure = "no temporary folder";
        return false;
    }
    container_ = std::make_unique<AgentContainer>(ports());
    // The container's listener reports a port only once it is listening, so start waits for that
    // before connecting.
    if (!TestPhone::waitUntil([this] { return container_->listener().port().has_value(); })) {
        failure = "the listener did not start";
        return false;
    }
    phone_ = std::make_unique<TestPhone>(seeded_->key);
    if (!phone_->connect(*container_->listener().port())) {
        failure = "the phone could not connect: " + phone_->lastError();
        return false;
    }
    const auto ping = MessageCodec::encode(Envelope{Uuid::random(), seeded_->token, Message::ping()});
    // A failed encode and a failed send give the same failure text.
    if (!ping.ok() || !phone_->sendText(*ping)) {
        failure = "the ping did not go out";
        return false;
    }
    // Authentication sends the deck; the first state push follows it.
    if (!nextOfType("profile.sync") || !nextOfType("state.push")) {
        failure = "the phone got no deck after authenticating";
        return false;
    }
    return true;
}

std::optional<nlohmann::json> LoopbackAgent::nextOfType(const std::string& type,
                                                        std::chrono::milliseconds timeout) {
    while (true) {
        auto message = phone_->nextJson(timeout);
        if (!message) return std::nullopt;
        // Messages of other types, and anything that is not an object, are skipped. Each wait gets
        // the full timeout again, so a steady stream of other messages keeps this looping.
        if (message->is_object() && message->value("type", "") == type) return message;
    }
}

}  // namespace kovrel
