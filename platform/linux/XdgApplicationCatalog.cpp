#include "platform/linux/XdgApplicationCatalog.h"

// Before Qt: GLib's headers name struct fields "signals", which Qt defines as a macro.
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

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

#include "platform/linux/GioHandles.h"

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

std::string text(const char* value) {
    return value == nullptr ? std::string() : std::string(value);
}

// The file name of the program the entry starts, looking past "env VAR=value ...". GLib splits the
// command line as a shell would, without running one.
std::string execNameOf(GDesktopAppInfo* info) {
    const char* commandLine = g_app_info_get_commandline(G_APP_INFO(info));
    if (commandLine == nullptr) return {};
    gchar** argv = nullptr;
    if (!g_shell_parse_argv(commandLine, nullptr, &argv, nullptr) || argv == nullptr) return {};
    std::vector<std::string> words;
    for (gchar** word = argv; *word != nullptr && words.size() < 16; ++word) words.emplace_back(*word);
    g_strfreev(argv);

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

std::vector<std::string> categoriesOf(GDesktopAppInfo* info) {
    std::vector<std::string> categories;
    const std::string list = text(g_desktop_app_info_get_categories(info));
    std::size_t start = 0;
    while (start < list.size()) {
        const auto end = std::min(list.find(';', start), list.size());
        if (end > start) categories.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return categories;
}

struct KeyFileDeleter {
    void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileDeleter>;

// What GIO makes of one desktop file, and whether the user deleted the application by hiding its entry;
// none when it is no application entry GIO would start (not one at all, another type, no name, or a
// program in Exec or TryExec that is not installed).
struct ReadEntry {
    DesktopEntry entry;
    bool hidden = false;
};

std::optional<ReadEntry> readEntry(const fs::path& path, const std::optional<std::string>& language) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    if (error || size > maxDesktopFileBytes) return std::nullopt;
    KeyFile file(g_key_file_new());
    // Every translation is kept: the language asked for need not be the process's.
    if (!g_key_file_load_from_file(file.get(), path.c_str(), G_KEY_FILE_KEEP_TRANSLATIONS, nullptr))
        return std::nullopt;
    GObjectPtr<GDesktopAppInfo> info(g_desktop_app_info_new_from_keyfile(file.get()));
    if (!info) return std::nullopt;

    ReadEntry read;
    read.entry.path = path;
    read.hidden = g_desktop_app_info_get_is_hidden(info.get()) != FALSE;
    // The translation for the language (GLib's matching of locale variants); an empty one does not count.
    GCharPtr name(g_key_file_get_locale_string(file.get(), G_KEY_FILE_DESKTOP_GROUP,
                                               G_KEY_FILE_DESKTOP_KEY_NAME,
                                               language ? language->c_str() : nullptr, nullptr));
    if (!name || *name == '\0')
        name.reset(g_key_file_get_string(file.get(), G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_NAME,
                                         nullptr));
    // GIO would call it "Unnamed"; an entry without a name is broken.
    if (!name || *name == '\0') return std::nullopt;
    read.entry.name = name.get();
    if (GIcon* icon = g_app_info_get_icon(G_APP_INFO(info.get()))) {
        if (G_IS_FILE_ICON(icon)) {
            GCharPtr iconPath(g_file_get_path(g_file_icon_get_file(G_FILE_ICON(icon))));
            read.entry.icon = text(iconPath.get());
        } else if (G_IS_THEMED_ICON(icon)) {
            // GIO adds fallbacks (the symbolic variant) after the entry's own name.
            const gchar* const* names = g_themed_icon_get_names(G_THEMED_ICON(icon));
            if (names != nullptr && names[0] != nullptr) read.entry.icon = names[0];
        }
    }
    read.entry.startupWmClass = text(g_desktop_app_info_get_startup_wm_class(info.get()));
    read.entry.execName = execNameOf(info.get());
    GCharPtr tryExec(g_desktop_app_info_get_string(info.get(), G_KEY_FILE_DESKTOP_KEY_TRY_EXEC));
    if (tryExec) read.entry.tryExecName = fs::path(tryExec.get()).filename().string();
    read.entry.categories = categoriesOf(info.get());
    return read;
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
            const auto index = base / theme / "index.theme";
            std::error_code error;
            if (!fs::is_regular_file(index, error) || fs::file_size(index, error) > maxDesktopFileBytes ||
                error)
                continue;
            GKeyFile* file = g_key_file_new();
            if (g_key_file_load_from_file(file, index.c_str(), G_KEY_FILE_NONE, nullptr)) {
                gsize count = 0;
                gchar** inherits =
                    g_key_file_get_string_list(file, "Icon Theme", "Inherits", &count, nullptr);
                for (gsize i = 0; inherits != nullptr && i < count; ++i)
                    pending.emplace_back(trimmed(inherits[i]));
                g_strfreev(inherits);
                g_key_file_free(file);
                break;
            }
            g_key_file_free(file);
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

XdgApplicationCatalog::XdgApplicationCatalog(std::optional<std::string> language)
    : language_(std::move(language)) {}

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

void XdgApplicationCatalog::refresh() {
    // Every lookup lands here, many times for one press: the variables the folders come from are compared
    // as they stand, and the folders worked out again only when one of them changed.
    const auto unchanged = [this] {
        for (std::size_t i = 0; i < folderVariables.size(); ++i) {
            const char* value = std::getenv(folderVariables[i]);
            if (std::string_view(value != nullptr ? value : "") != variables_[i]) return false;
        }
        return true;
    };
    if (scanned_ && unchanged() && !monitor_.changed()) return;
    for (std::size_t i = 0; i < folderVariables.size(); ++i) variables_[i] = environment(folderVariables[i]);
    auto directories = dataDirectories();
    if (!scanned_ || *scanned_ != directories || monitor_.changed()) rescan(directories);
    scanned_ = std::move(directories);
}

void XdgApplicationCatalog::rescan(const std::vector<fs::path>& dataDirectories) {
    struct Found {
        fs::path path;
        std::string id;
    };
    // Files the monitor saw written are read again even when their size and time look the same.
    std::set<fs::path> touched;
    monitor_.changed();
    for (const auto& [path, parsed] : files_) {
        if (monitor_.touched(path)) touched.insert(path);
    }
    // Watched before they are read: a change while reading is seen at the next lookup.
    monitor_.reset();
    std::vector<Found> found;
    for (const auto& data : dataDirectories) {
        const auto applications = data / "applications";
        monitor_.watch(applications);
        std::error_code error;
        if (!fs::is_directory(applications, error)) continue;
        std::vector<Found> here;
        fs::recursive_directory_iterator it(applications, fs::directory_options::skip_permission_denied,
                                            error);
        for (const fs::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
            if (it.depth() >= maxApplicationsDepth) it.disable_recursion_pending();
            const auto& path = it->path();
            std::error_code typeError;
            if (it.depth() < maxApplicationsDepth && !it->is_symlink(typeError) &&
                it->is_directory(typeError)) {
                monitor_.watch(path);
                continue;
            }
            if (path.extension() != ".desktop") continue;
            if (!it->is_regular_file(typeError)) continue;
            auto relative = path.lexically_relative(applications).string();
            relative.erase(relative.size() - std::string_view(".desktop").size());
            std::replace(relative.begin(), relative.end(), '/', '-');
            // A file whose id no profile may name is no application.
            if (!isAcceptableId(relative)) continue;
            here.push_back({path, std::move(relative)});
        }
        std::sort(here.begin(), here.end(), [](const Found& a, const Found& b) { return a.path < b.path; });
        std::move(here.begin(), here.end(), std::back_inserter(found));
    }

    std::map<fs::path, ParsedFile> files;
    std::set<std::string> seen;
    std::vector<DesktopEntry> installed;
    for (auto& file : found) {
        std::error_code error;
        const auto modified = fs::last_write_time(file.path, error);
        if (error) continue;
        const auto size = fs::file_size(file.path, error);
        if (error) continue;

        ParsedFile parsed;
        if (auto cached = files_.find(file.path); cached != files_.end() && !touched.contains(file.path) &&
                                                  cached->second.modified == modified &&
                                                  cached->second.size == size) {
            parsed = cached->second;
        } else {
            parsed.modified = modified;
            parsed.size = size;
            if (auto read = readEntry(file.path, language_)) {
                // A hidden entry is one the user deleted. NoDisplay entries are installed applications
                // that menus merely leave out.
                parsed.installed = !read->hidden;
                parsed.entry = std::move(read->entry);
            }
        }
        if (parsed.entry && seen.insert(file.id).second && parsed.installed) {
            DesktopEntry entry = *parsed.entry;
            entry.id = file.id;
            installed.push_back(std::move(entry));
        }
        files.emplace(file.path, std::move(parsed));
    }
    files_ = std::move(files);
    if (installed == installed_) return;
    installed_ = std::move(installed);
    ++revision_;
    byId_.clear();
    byPath_.clear();
    for (std::size_t i = 0; i < installed_.size(); ++i) {
        byId_.emplace(installed_[i].id, i);
        byPath_.emplace(installed_[i].path.lexically_normal(), i);
    }
}

const std::vector<DesktopEntry>& XdgApplicationCatalog::installedApplications() {
    refresh();
    return installed_;
}

std::uint64_t XdgApplicationCatalog::revision() {
    refresh();
    return revision_;
}

bool XdgApplicationCatalog::isAcceptableId(const std::string& bundleId) {
    return !bundleId.empty() && bundleId.front() != '.' && bundleId.find('/') == std::string::npos &&
           bundleId.find('\0') == std::string::npos;
}

std::optional<DesktopEntry> XdgApplicationCatalog::entry(const std::string& bundleId) {
    if (!isAcceptableId(bundleId)) return std::nullopt;
    refresh();
    const auto found = byId_.find(bundleId);
    if (found == byId_.end()) return std::nullopt;
    return installed_[found->second];
}

std::optional<DesktopEntry> XdgApplicationCatalog::entryAtPath(const fs::path& path) {
    refresh();
    const auto found = byPath_.find(path.lexically_normal());
    if (found == byPath_.end()) return std::nullopt;
    return installed_[found->second];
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
