#pragma once

// Marks a function on the path that every request takes (receive, decode, token check, route, log, encode,
// send). The compiler places these together in the binary: a press usually wakes an agent whose caches and
// address translations have gone cold, and code spread over fewer pages costs less to bring back.
#define KOVREL_HOT __attribute__((hot))
