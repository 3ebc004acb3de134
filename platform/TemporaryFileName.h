#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kovrel {

// The names of the temporary files that an atomic write puts beside its target before the rename:
// "." + target name + ".tmp-" + process id + "-" + a counter, for example ".devices.json.tmp-4242-0".
// A write that is interrupted (the agent killed) leaves one behind; the next start removes those, and
// only names of exactly this form.
namespace TemporaryFileName {

std::string make(std::string_view targetName, std::int64_t processId, std::uint64_t counter);

// Whether `name` (a file name, no folder) has the form that make gives: a dot, a non-empty target name,
// ".tmp-", decimal digits, "-", decimal digits, and nothing after them.
bool matches(std::string_view name);

}  // namespace TemporaryFileName
}  // namespace kovrel
