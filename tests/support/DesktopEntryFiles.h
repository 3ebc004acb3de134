#pragma once

// Desktop entries and other files written into a test's temporary XDG folders.

#include <filesystem>
#include <string>

namespace kovrel {

// Writes the file, making its folders first; the content goes in byte for byte.
void writeFile(const std::filesystem::path& path, const std::string& content);

// An application entry with this name, followed by the extra lines (each ending in a newline).
std::string desktopEntry(const std::string& name, const std::string& extra = "");

// Debian's lxterm, the wrapper that x-terminal-emulator points to where xterm is the only terminal, as
// xterm ships it: the program it runs is a variable set per locale.
inline constexpr const char* lxtermScript = R"sh(#!/bin/sh

PROGNAME=${0##*/}

die () {
    echo "$PROGNAME: fatal error: $*" >&2
    exit 1
}

if ! which locale >/dev/null 2>&1; then
    die "required program \"locale\" not available"
fi

case "$(locale charmap 2>/dev/null)" in
    KOI8-R)
        XTERM=koi8rxterm
        ;;
    UTF-8)
        XTERM=uxterm
        ;;
    *)
        XTERM=xterm
        ;;
esac

exec "$XTERM" "$@"

# vim:set ai et sw=4 ts=4 tw=80:
)sh";

}  // namespace kovrel
