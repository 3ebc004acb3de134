#pragma once

#include <chrono>
#include <string>

namespace kovrel {

// `time` as a date without time of day in the medium ("abbreviated") style of the locale `localeName`
// (an ICU or Qt locale name such as "en_US" or "ko_KR"), in the process's time zone: "Jan 5, 2024",
// "2024. 1. 5.". An unknown locale falls back to ICU's root style.
std::string formatMediumDate(std::chrono::system_clock::time_point time, const std::string& localeName);

}  // namespace kovrel
