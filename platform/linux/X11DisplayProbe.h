#pragma once

#include <string>

namespace kovrel {

// True when an X display of this name opens now. Opens and closes a connection of its own, so it is
// for the start, before the backends share one.
bool x11DisplayOpens(const std::string& name);

}  // namespace kovrel
