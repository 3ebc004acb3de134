/*
 * Builds the reply envelope that answers a request, keeping its id and no token.
 */
#include "shared/Envelope.h"

#include <utility>

#include "shared/HotPath.h"

namespace kovrel {

KOVREL_HOT Envelope Envelope::reply(Message answer) const {
    return Envelope{id, std::nullopt, std::move(answer)};
}

}  // namespace kovrel
