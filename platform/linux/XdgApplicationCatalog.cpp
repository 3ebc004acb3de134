#include "platform/linux/XdgApplicationCatalog.h"

#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QString>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>

namespace kovrel {

namespace fs = std::filesystem;

namespace {

// Desktop entries are a few kilobytes; anything far larger is not one, and reading it would only cost memory.
constexpr std::uintmax_t maxDesktopFileBytes = 1024 * 1024;
// Folder trees below applications/ and icon themes are shallow; a deep one is a loop or junk.
constexpr int maxApplicationsDepth = 8;
constexpr int maxThemeChain = 12;
constexpr int maxIconPixels = 1024;

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

std::string_view trimmed(std::string_view text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

// The escapes the desktop-entry format allows in string values.
std::string unescaped(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out.push_back(value[i]);
            continue;
        }
        switch (value[++i]) {
            case 's':
                out.push_back(' ');
                break;
            case 'n':
                out.push_back('\n');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case '\\':
                out.push_back('\\');
                break;
            default:
                out.push_back('\\');
                out.push_back(value[i]);
        }
    }
    return out;
}

using Group = std::map<std::string, std::string>;

// The keys of one group of an ini-style file (desktop entry, icon theme index); the first of a repeated
// key counts. None when the file cannot be read, is too large or has no such group.
std::optional<Group> readGroup(const fs::path& path, std::string_view groupName) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    if (error || size > maxDesktopFileBytes) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;

    std::optional<Group> group;
    bool inGroup = false;
    std::size_t start = 0;
    while (start <= content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string::npos) end = content.size();
        std::string_view line(content.data() + start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = trimmed(line);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            if (inGroup) break;
            inGroup = line.back() == ']' && line.substr(1, line.size() - 2) == groupName;
            if (inGroup) group.emplace();
            continue;
        }
        if (!inGroup) continue;
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        const auto key = trimmed(line.substr(0, equals));
        if (key.empty()) continue;
        group->emplace(std::string(key), unescaped(trimmed(line.substr(equals + 1))));
    }
    return group;
}

// "de_DE.UTF-8@euro" -> Name[de_DE@euro], Name[de_DE], Name[de@euro], Name[de], as the format's locale
// matching asks.
std::vector<std::string> languageKeysFor(std::string locale) {
    std::vector<std::string> keys;
    if (locale.empty() || locale == "C" || locale == "POSIX") return keys;
    std::string modifier;
    if (const auto at = locale.find('@'); at != std::string::npos) {
        modifier = locale.substr(at);
        locale.erase(at);
    }
    if (const auto dot = locale.find('.'); dot != std::string::npos) locale.erase(dot);
    std::string lang = locale;
    std::string country;
    if (const auto underscore = locale.find('_'); underscore != std::string::npos) {
        lang = locale.substr(0, underscore);
        country = locale.substr(underscore);
    }
    if (lang.empty()) return keys;
    if (!country.empty() && !modifier.empty()) keys.push_back(lang + country + modifier);
    if (!country.empty()) keys.push_back(lang + country);
    if (!modifier.empty()) keys.push_back(lang + modifier);
    keys.push_back(lang);
    return keys;
}

// The file name of the program an Exec line starts, looking past "env VAR=value ...".
std::string execNameOf(const std::string& exec) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false;
    bool inWord = false;
    for (std::size_t i = 0; i < exec.size() && words.size() < 16; ++i) {
        const char c = exec[i];
        if (quoted) {
            if (c == '\\' && i + 1 < exec.size()) {
                word.push_back(exec[++i]);
            } else if (c == '"') {
                quoted = false;
            } else {
                word.push_back(c);
            }
        } else if (c == '"') {
            quoted = true;
            inWord = true;
        } else if (c == ' ' || c == '\t') {
            if (inWord) words.push_back(std::move(word));
            word.clear();
            inWord = false;
        } else {
            word.push_back(c);
            inWord = true;
        }
    }
    if (inWord) words.push_back(std::move(word));

    std::size_t index = 0;
    if (index < words.size() && fs::path(words[index]).filename() == "env") {
        ++index;
        while (index < words.size() &&
               (words[index].find('=') != std::string::npos || words[index].starts_with("-"))) {
            // These two options take the next word as their argument.
            const bool takesArgument = words[index] == "-u" || words[index] == "-C";
            index += takesArgument ? 2 : 1;
        }
    }
    if (index >= words.size()) return {};
    return fs::path(words[index]).filename().string();
}

// Icon themes live in ~/.icons and in icons/ of every data folder.
std::vector<fs::path> iconBaseDirectories() {
    std::vector<fs::path> bases;
    if (const auto home = environment("HOME"); !home.empty()) bases.push_back(fs::path(home) / ".icons");
    for (const auto& data : XdgApplicationCatalog::dataDirectories()) bases.push_back(data / "icons");
    return bases;
}

// The theme the desktop uses (when Qt knows it: that needs a GUI application), the themes it inherits
// from, and hicolor last, which every theme falls back to.
std::vector<std::string> themeChain(const std::vector<fs::path>& bases) {
    std::vector<std::string> chain;
    std::vector<std::string> pending;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
        const auto name = QIcon::themeName().toStdString();
        if (!name.empty()) pending.push_back(name);
    }
    while (!pending.empty() && static_cast<int>(chain.size()) < maxThemeChain) {
        const auto theme = pending.front();
        pending.erase(pending.begin());
        if (theme.empty() || theme.find('/') != std::string::npos || theme == "." || theme == ".." ||
            std::find(chain.begin(), chain.end(), theme) != chain.end())
            continue;
        chain.push_back(theme);
        for (const auto& base : bases) {
            const auto index = readGroup(base / theme / "index.theme", "Icon Theme");
            if (!index) continue;
            if (auto inherits = index->find("Inherits"); inherits != index->end()) {
                std::string_view list = inherits->second;
                while (!list.empty()) {
                    const auto comma = list.find(',');
                    pending.emplace_back(trimmed(list.substr(0, comma)));
                    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
                }
            }
            break;
        }
    }
    if (std::find(chain.begin(), chain.end(), "hicolor") == chain.end()) chain.push_back("hicolor");
    return chain;
}

constexpr int scalableSize = std::numeric_limits<int>::max();

// "48x48", "48", "48x48@2", "48@2x" give their size in pixels, "scalable" gives scalableSize; other names 0.
int sizeOfDirectoryName(const std::string& name) {
    if (name == "scalable") return scalableSize;
    std::size_t i = 0;
    long size = 0;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9' && size < 100000)
        size = size * 10 + (name[i++] - '0');
    if (i == 0) return 0;
    if (i < name.size() && name[i] == 'x') {
        ++i;
        while (i < name.size() && name[i] >= '0' && name[i] <= '9') ++i;
    }
    long scale = 1;
    if (i < name.size() && name[i] == '@') {
        ++i;
        long s = 0;
        while (i < name.size() && name[i] >= '0' && name[i] <= '9' && s < 100) s = s * 10 + (name[i++] - '0');
        if (s > 0) scale = s;
        if (i < name.size() && name[i] == 'x') ++i;
    }
    if (i != name.size()) return 0;
    return static_cast<int>(std::min(size * scale, 1000000L));
}

struct IconFile {
    int size = 0;
    fs::path path;
};

// Every file for this icon name in one theme, in the order to try for the wanted size: the smallest that is
// at least as large, then scalable ones, then the largest of the smaller ones.
std::vector<IconFile> themeCandidates(const std::vector<fs::path>& bases, const std::string& theme,
                                      const std::string& name, int pixels) {
    static const char* const extensions[] = {".png", ".svg", ".xpm"};
    std::vector<IconFile> found;
    std::error_code error;
    for (const auto& base : bases) {
        const auto themeDir = base / theme;
        if (!fs::is_directory(themeDir, error)) continue;
        for (fs::directory_iterator outer(themeDir, fs::directory_options::skip_permission_denied, error),
             end;
             !error && outer != end; outer.increment(error)) {
            if (!outer->is_directory(error)) continue;
            const int outerSize = sizeOfDirectoryName(outer->path().filename().string());
            std::error_code innerError;
            for (fs::directory_iterator inner(outer->path(), fs::directory_options::skip_permission_denied,
                                              innerError);
                 !innerError && inner != end; inner.increment(innerError)) {
                if (!inner->is_directory(innerError)) continue;
                const int size =
                    outerSize != 0 ? outerSize : sizeOfDirectoryName(inner->path().filename().string());
                for (const char* extension : extensions) {
                    auto candidate = inner->path() / (name + extension);
                    std::error_code statError;
                    if (fs::is_regular_file(candidate, statError))
                        found.push_back({size, std::move(candidate)});
                }
            }
            error.clear();
        }
        error.clear();
    }
    const auto rank = [pixels](const IconFile& file) {
        if (file.size == scalableSize) return std::pair{1, 0};
        if (file.size >= pixels) return std::pair{0, file.size};
        return std::pair{2, -file.size};
    };
    std::stable_sort(found.begin(), found.end(),
                     [&](const IconFile& a, const IconFile& b) { return rank(a) < rank(b); });
    return found;
}

std::vector<fs::path> iconCandidates(std::string icon, int pixels) {
    if (fs::path(icon).is_absolute()) return {fs::path(icon)};
    // A theme name carries no folder; some entries wrongly add the file extension.
    if (icon.find('/') != std::string::npos || icon == "." || icon == "..") return {};
    for (std::string_view extension : {".png", ".svg", ".xpm"}) {
        if (icon.size() > extension.size() && icon.ends_with(extension)) {
            icon.erase(icon.size() - extension.size());
            break;
        }
    }
    std::vector<fs::path> paths;
    const auto bases = iconBaseDirectories();
    for (const auto& theme : themeChain(bases)) {
        for (auto& file : themeCandidates(bases, theme, icon, pixels)) paths.push_back(std::move(file.path));
    }
    for (std::string_view extension : {".png", ".svg", ".xpm"})
        paths.push_back(fs::path("/usr/share/pixmaps") / (icon + std::string(extension)));
    return paths;
}

QImage loadImage(const fs::path& path, int pixels) {
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return {};
    QImageReader reader(QString::fromStdString(path.string()));
    reader.setAutoTransform(true);
    // Vector images are drawn at the wanted size rather than scaled up from their nominal one.
    if (reader.supportsOption(QImageIOHandler::ScaledSize)) {
        const QSize nominal = reader.size();
        if (nominal.isValid() && !nominal.isEmpty())
            reader.setScaledSize(nominal.scaled(pixels, pixels, Qt::KeepAspectRatio));
    }
    return reader.read();
}

}  // namespace

XdgApplicationCatalog::XdgApplicationCatalog(std::optional<std::string> language) {
    if (!language) {
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            if (auto value = environment(name); !value.empty()) {
                language = std::move(value);
                break;
            }
        }
    }
    languageKeys_ = languageKeysFor(language.value_or(""));
}

std::vector<fs::path> XdgApplicationCatalog::dataDirectories() {
    std::vector<fs::path> directories;
    fs::path home(environment("XDG_DATA_HOME"));
    if (!home.is_absolute()) {
        const auto userHome = environment("HOME");
        home = userHome.empty() ? fs::path() : fs::path(userHome) / ".local" / "share";
    }
    if (home.is_absolute()) directories.push_back(home);

    std::string dirs = environment("XDG_DATA_DIRS");
    if (dirs.empty()) dirs = "/usr/local/share/:/usr/share/";
    std::string_view rest = dirs;
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        fs::path directory(std::string(rest.substr(0, colon)));
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (directory.is_absolute()) directories.push_back(std::move(directory));
    }
    return directories;
}

void XdgApplicationCatalog::rescan() {
    struct Found {
        fs::path path;
        std::string id;
    };
    std::vector<Found> found;
    for (const auto& data : dataDirectories()) {
        const auto applications = data / "applications";
        std::error_code error;
        if (!fs::is_directory(applications, error)) continue;
        std::vector<Found> here;
        fs::recursive_directory_iterator it(applications, fs::directory_options::skip_permission_denied,
                                            error);
        for (const fs::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
            if (it.depth() >= maxApplicationsDepth) it.disable_recursion_pending();
            const auto& path = it->path();
            if (path.extension() != ".desktop") continue;
            std::error_code typeError;
            if (!it->is_regular_file(typeError)) continue;
            auto relative = path.lexically_relative(applications).string();
            relative.erase(relative.size() - std::string_view(".desktop").size());
            std::replace(relative.begin(), relative.end(), '/', '-');
            if (relative.empty()) continue;
            here.push_back({path, std::move(relative)});
        }
        std::sort(here.begin(), here.end(), [](const Found& a, const Found& b) { return a.path < b.path; });
        std::move(here.begin(), here.end(), std::back_inserter(found));
    }

    std::map<fs::path, ParsedFile> files;
    std::set<std::string> seen;
    installed_.clear();
    for (auto& file : found) {
        std::error_code error;
        const auto modified = fs::last_write_time(file.path, error);
        if (error) continue;
        const auto size = fs::file_size(file.path, error);
        if (error) continue;

        ParsedFile parsed;
        if (auto cached = files_.find(file.path);
            cached != files_.end() && cached->second.modified == modified && cached->second.size == size) {
            parsed = cached->second;
        } else {
            parsed.modified = modified;
            parsed.size = size;
            if (const auto group = readGroup(file.path, "Desktop Entry")) {
                const auto value = [&](const std::string& key) {
                    auto at = group->find(key);
                    return at == group->end() ? std::string() : at->second;
                };
                DesktopEntry entry;
                entry.path = file.path;
                for (const auto& language : languageKeys_) {
                    entry.name = value("Name[" + language + "]");
                    if (!entry.name.empty()) break;
                }
                if (entry.name.empty()) entry.name = value("Name");
                entry.icon = value("Icon");
                entry.startupWmClass = value("StartupWMClass");
                entry.execName = execNameOf(value("Exec"));
                // A hidden entry is one the user deleted; an entry without a name is broken. NoDisplay
                // entries are installed applications that menus merely leave out.
                parsed.installed =
                    value("Type") == "Application" && value("Hidden") != "true" && !entry.name.empty();
                parsed.entry = std::move(entry);
            }
        }
        if (parsed.entry && seen.insert(file.id).second && parsed.installed) {
            DesktopEntry entry = *parsed.entry;
            entry.id = file.id;
            installed_.push_back(std::move(entry));
        }
        files.emplace(file.path, std::move(parsed));
    }
    files_ = std::move(files);
}

const std::vector<DesktopEntry>& XdgApplicationCatalog::installedApplications() {
    rescan();
    return installed_;
}

std::optional<DesktopEntry> XdgApplicationCatalog::entry(const std::string& bundleId) {
    for (const auto& entry : installedApplications()) {
        if (entry.id == bundleId) return entry;
    }
    return std::nullopt;
}

std::optional<DesktopEntry> XdgApplicationCatalog::entryAtPath(const fs::path& path) {
    const auto wanted = path.lexically_normal();
    for (const auto& entry : installedApplications()) {
        if (entry.path.lexically_normal() == wanted) return entry;
    }
    return std::nullopt;
}

std::optional<InstalledApplication> XdgApplicationCatalog::find(const std::string& bundleId, int iconPixels) {
    auto found = entry(bundleId);
    if (!found) return std::nullopt;
    return InstalledApplication{found->name, renderIcon(found->icon, iconPixels)};
}

std::optional<std::vector<std::uint8_t>> XdgApplicationCatalog::renderIcon(const std::string& icon,
                                                                           int pixels) {
    if (icon.empty() || pixels <= 0 || pixels > maxIconPixels) return std::nullopt;
    QImage source;
    for (const auto& path : iconCandidates(icon, pixels)) {
        source = loadImage(path, pixels);
        if (!source.isNull()) break;
    }
    if (source.isNull() || source.width() <= 0 || source.height() <= 0) return std::nullopt;

    QImage canvas(pixels, pixels, QImage::Format_ARGB32);
    if (canvas.isNull()) return std::nullopt;
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        if (!painter.isActive()) return std::nullopt;
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setRenderHint(QPainter::Antialiasing);
        // Icons are not always square: keep the aspect ratio and centre the icon.
        const QSize drawn = source.size().scaled(pixels, pixels, Qt::KeepAspectRatio);
        const QRect target((pixels - drawn.width()) / 2, (pixels - drawn.height()) / 2, drawn.width(),
                           drawn.height());
        painter.drawImage(target, source);
    }

    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !canvas.save(&buffer, "PNG")) return std::nullopt;
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace kovrel
