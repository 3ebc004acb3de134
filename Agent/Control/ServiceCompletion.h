#pragma once

#include <functional>
#include <optional>

#include "Agent/Core/ServiceError.h"

namespace kovrel {

// How an asynchronous desktop operation ends: none on success, else its failure. Called exactly once, on
// the main thread, possibly before the operation's call returns.
using ServiceCompletion = std::function<void(std::optional<ServiceError>)>;

}  // namespace kovrel
