#include "Agent/Control/DefaultApplicationChooser.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <string_view>
#include <vector>

namespace kovrel {

namespace {

std::string_view categoryOf(DefaultApplicationRole role) {
    switch (role) {
        case DefaultApplicationRole::webBrowser:
            return "WebBrowser";
        case DefaultApplicationRole::fileManager:
            return "FileManager";
        case DefaultApplicationRole::terminal:
            return "TerminalEmulator";
        case DefaultApplicationRole::textEditor:
            return "TextEditor";
    }
    return {};
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

bool isNameCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

bool isVariableName(std::string_view text) {
    return !text.empty() && !(text.front() >= '0' && text.front() <= '9') &&
           std::all_of(text.begin(), text.end(), isNameCharacter);
}

// A word that can only be a program's path: no expansion, redirection or option.
bool isProgramWord(std::string_view word) {
    return !word.empty() && word.front() != '-' && std::all_of(word.begin(), word.end(), [](char c) {
        return isNameCharacter(c) || c == '.' || c == '-' || c == '+' || c == '/';
    });
}

// The word at the start of `text`: up to the closing quote when it starts with one, else up to a space or
// a character that ends a command or an argument.
std::string_view firstWord(std::string_view text) {
    if (!text.empty() && (text.front() == '"' || text.front() == '\'')) {
        const auto end = text.find(text.front(), 1);
        return end == std::string_view::npos ? std::string_view() : text.substr(1, end - 1);
    }
    const auto end = text.find_first_of(" \t\r;&|),");
    return text.substr(0, end);
}

// Whether a word starts at `at` in the line: at its start or after one of `before`.
bool startsWordAt(std::string_view line, std::size_t at, std::string_view before) {
    return at == 0 || before.find(line[at - 1]) != std::string_view::npos;
}

// The variable a word is when it is a variable alone ("$XTERM", "${XTERM}"); none for any other word.
std::optional<std::string_view> variableIn(std::string_view word) {
    if (word.starts_with("${") && word.ends_with("}")) return word.substr(2, word.size() - 3);
    if (word.starts_with("$")) return word.substr(1);
    return std::nullopt;
}

std::string_view trimmedStart(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    return text;
}

// The file names of the programs a wrapper script execs, in the script's order, read without running
// anything: the word after each `exec` (a shell's `exec xterm "$@"`, Perl's `exec('gnome-terminal', @args)`)
// and, where that word is a variable alone (`exec "$XTERM"`), each value the script gives the variable.
std::vector<std::string> programsExecutedBy(std::string_view script) {
    std::map<std::string, std::vector<std::string>, std::less<>> assigned;
    std::vector<std::string_view> execWords;
    while (!script.empty()) {
        const auto lineEnd = script.find('\n');
        std::string_view line = trimmedStart(script.substr(0, lineEnd));
        script.remove_prefix(lineEnd == std::string_view::npos ? script.size() : lineEnd + 1);
        if (line.empty() || line.front() == '#') continue;

        // Assignments may share a line with other commands: "UTF-8) XTERM=uxterm ;;".
        for (std::size_t equals = line.find('='); equals != std::string_view::npos;
             equals = line.find('=', equals + 1)) {
            std::size_t start = equals;
            while (start > 0 && isNameCharacter(line[start - 1])) --start;
            const std::string_view name = line.substr(start, equals - start);
            const std::string_view value = firstWord(line.substr(equals + 1));
            if (startsWordAt(line, start, " \t;()") && isVariableName(name) && isProgramWord(value))
                assigned[std::string(name)].emplace_back(value);
        }
        for (std::size_t at = line.find("exec"); at != std::string_view::npos;
             at = line.find("exec", at + 1)) {
            const std::string_view rest = line.substr(at + 4);
            if (!startsWordAt(line, at, " \t;&|({") || rest.empty() ||
                !(isSpace(rest.front()) || rest.front() == '('))
                continue;
            std::string_view argument = trimmedStart(rest);
            if (!argument.empty() && argument.front() == '(') argument = trimmedStart(argument.substr(1));
            execWords.push_back(firstWord(argument));
        }
    }

    std::vector<std::string> programs;
    const auto add = [&programs](std::string_view word) {
        programs.push_back(std::filesystem::path(word).filename().string());
    };
    for (std::string_view word : execWords) {
        const auto variable = variableIn(word);
        if (!variable) {
            if (isProgramWord(word)) add(word);
        } else if (const auto values = assigned.find(*variable); values != assigned.end()) {
            for (const std::string& value : values->second) add(value);
        }
    }
    return programs;
}

// The first application of the catalogue whose entry starts, or checks for, a program of this file name.
std::optional<std::string> entryStarting(const std::vector<DesktopEntry>& entries, const std::string& name) {
    if (name.empty()) return std::nullopt;
    for (const DesktopEntry& entry : entries) {
        if (entry.execName == name || entry.tryExecName == name) return entry.id;
    }
    return std::nullopt;
}

std::optional<std::string> entryFor(const std::vector<DesktopEntry>& entries, const ProgramFile& program) {
    // The program itself first, then each link back to the name the setting gave.
    for (auto path = program.chain.rbegin(); path != program.chain.rend(); ++path) {
        if (auto id = entryStarting(entries, path->filename().string())) return id;
    }
    if (!program.script) return std::nullopt;
    // A wrapper tells its special cases first and ends with its plain one (the last branch, the line
    // after the others): the programs it execs are tried from the last.
    const auto started = programsExecutedBy(*program.script);
    for (auto name = started.rbegin(); name != started.rend(); ++name) {
        if (auto id = entryStarting(entries, *name)) return id;
    }
    return std::nullopt;
}

}  // namespace

DefaultApplicationChooser::DefaultApplicationChooser(DefaultApplications& desktop,
                                                     ApplicationCatalog& applications)
    : desktop_(desktop), applications_(applications) {}

std::optional<std::string> DefaultApplicationChooser::application(DefaultApplicationRole role) {
    const std::vector<DesktopEntry>& entries = applications_.installedApplications();
    const auto installed = [&entries](const std::string& id) {
        return std::any_of(entries.begin(), entries.end(),
                           [&id](const DesktopEntry& entry) { return entry.id == id; });
    };
    if (auto id = desktop_.defaultApplication(role); id && installed(*id)) return id;
    for (const ProgramFile& program : desktop_.programs(role)) {
        if (auto id = entryFor(entries, program)) return id;
    }
    const std::string_view category = categoryOf(role);
    for (const DesktopEntry& entry : entries) {
        if (std::find(entry.categories.begin(), entry.categories.end(), category) != entry.categories.end())
            return entry.id;
    }
    return std::nullopt;
}

}  // namespace kovrel
