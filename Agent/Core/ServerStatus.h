#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>

namespace kovrel {

// What the listener publishes for the menu bar: the state of the network listener and how many sessions
// are open (authenticated or not).
struct ServerStatus {
    class Phase {
    public:
        enum class Kind {
            failed,     // the listener failed or is waiting; carries the error's description
            starting,   // until the first listener is ready
            listening,  // the current listener is ready
        };

        static Phase failed(std::string description) { return Phase(Kind::failed, std::move(description)); }
        static Phase starting() { return Phase(Kind::starting, {}); }
        static Phase listening() { return Phase(Kind::listening, {}); }

        Kind kind() const { return kind_; }
        // The error's description for `failed`; empty otherwise.
        const std::string& text() const { return text_; }

        friend bool operator==(const Phase&, const Phase&) = default;

        friend std::ostream& operator<<(std::ostream& out, const Phase& phase) {
            switch (phase.kind_) {
                case Kind::failed:
                    return out << "failed(" << phase.text_ << ")";
                case Kind::starting:
                    return out << "starting";
                case Kind::listening:
                    return out << "listening";
            }
            return out;
        }

    private:
        Phase(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

        Kind kind_;
        std::string text_;
    };

    Phase phase = Phase::starting();
    std::int64_t connectedCount = 0;

    friend bool operator==(const ServerStatus&, const ServerStatus&) = default;

    friend std::ostream& operator<<(std::ostream& out, const ServerStatus& status) {
        return out << "{" << status.phase << ", " << status.connectedCount << "}";
    }
};

}  // namespace kovrel
