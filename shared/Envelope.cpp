#include "shared/Envelope.h"

#include <utility>

namespace kovrel {

Envelope Envelope::reply(Message answer) const {
    return Envelope{id, std::nullopt, std::move(answer)};
}

}  // namespace kovrel
