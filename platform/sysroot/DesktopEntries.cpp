/*
 * Writes and removes the freedesktop menu and autostart entries of one system root, with their SVG
 * icons, under names made from an FNV-1a hash of the root path. fromEnvironment finds the three
 * folders. installDesktopEntries first removes entries left under the name of the root as spelled,
 * then for each part writes its icon and entry, or removes both when the program is absent.
 * removeDesktopEntries deletes every file under both names. Files are written through a temporary
 * name and a rename, each action logs one line, and every step folds its success into one result
 * so later steps still run after a failure.
 */
#include "platform/sysroot/DesktopEntries.h"

#include "platform/sysroot/SystemRoot.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace plat {
namespace fs = std::filesystem;

namespace {

fs::path fromVariable(const char* name, const char* homeDefault) {
    // The variable counts only when its value is absolute. A relative or empty value is treated
    // like an unset one, so XDG_DATA_HOME=data falls back to $HOME/.local/share.
    if (const char* v = std::getenv(name); v && *v == '/') return v;
    if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / homeDefault;
    // An empty result leaves every place empty in fromEnvironment, which known() then reports.
    return {};
}

// One argument of an Exec line: plain when it holds only harmless characters,
// else in double quotes with ", `, $ and \ escaped.
std::string execArgument(const std::string& arg) {
    // An empty argument is never plain, so it becomes "" instead of vanishing from the command
    // line.
    bool plain = !arg.empty();
    for (char c : arg) {
        const bool harmless = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                              c == '/' || c == '.' || c == '_' || c == '-' || c == '+' || c == ',' || c == ':' ||
                              c == '=' || c == '@';
        plain = plain && harmless;
    }
    // Example: VOREL_ROOT=/home/u/my root holds a space, so it is written inside double quotes as
    // a whole. The argument a$b becomes "a\$b".
    if (plain) return arg;
    std::string out = "\"";
    for (char c : arg) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// A value of the string type: backslashes doubled, line breaks escaped.
std::string stringValue(const std::string& text) {
    std::string out;
    for (char c : text) {
        // Example: a\x becomes a\\x. The backslashes that desktopExec puts before quotes are
        // doubled again here, because the Exec key is first read as a string value.
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (c == '\r') out += "\\r";
        else out += c;
    }
    return out;
}

// Written beside the target under a temporary name, then renamed: a desktop
// watching the folder never reads half an entry.
bool writeFile(const fs::path& target, const std::string& text, std::ostream& log) {
    std::error_code ec;
    // An error here is not logged by itself: the write below then fails and reports the target.
    fs::create_directories(target.parent_path(), ec);
    // The temporary file sits in the target's own folder, so the rename stays on one file system.
    // Its ".installing" ending keeps it from being taken for an entry or an icon.
    const fs::path temp = target.parent_path() / ("." + target.filename().string() + ".installing");
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        // Checked after close, so a failure to write out the last bytes also counts.
        if (!out) {
            fs::remove(temp, ec);
            log << "error   cannot write " << target << "\n";
            return false;
        }
    }
    // rename replaces an existing target in one step, so rewriting an entry never leaves it
    // missing.
    fs::rename(temp, target, ec);
    if (ec) {
        fs::remove(temp, ec);
        log << "error   cannot write " << target << ": " << ec.message() << "\n";
        return false;
    }
    log << "desktop " << target.string() << "\n";
    return true;
}

// `removed` counts the files that were there and are gone.
bool removeFile(const fs::path& target, std::ostream& log, int* removed = nullptr) {
    std::error_code ec;
    // symlink_status counts a dangling link as present, so the link itself is removed. A file that
    // is already gone is success and is not counted.
    if (!fs::exists(fs::symlink_status(target, ec))) return true;
    if (!fs::remove(target, ec) || ec) {
        log << "error   cannot remove " << target << ": " << ec.message() << "\n";
        return false;
    }
    log << "remove  " << target.string() << "\n";
    // Only files actually removed are counted; uninstall uses the count to tell a run that found
    // nothing.
    if (removed) ++*removed;
    return true;
}

// FNV-1a of the path: short, stable across runs and machines.
std::string nameOfPath(const fs::path& path) {
    std::uint32_t h = 2166136261u;
    // Each byte of the path as spelled is XORed in before the multiply. "/opt/root" and
    // "/opt/root/" therefore give different names, which is why desktopNamesOf can return two.
    for (unsigned char c : path.string()) {
        h ^= c;
        h *= 16777619u;
    }
    char hex[9];
    // Eight lowercase hex digits, zero-padded, plus the terminating NUL exactly fill hex[9].
    std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(h));
    return std::string("vorel-") + hex;
}

// The root as it is spelled, "root/" being "root": what entries were named from before
// the root was resolved.
fs::path asSpelled(const fs::path& root) {
    fs::path normal = root.lexically_normal();
    // lexically_normal keeps a trailing slash as an empty filename: "/opt/x/../root/" becomes
    // "/opt/root/" and then "/opt/root". Links are not followed here.
    if (!normal.has_filename() && normal.has_parent_path()) normal = normal.parent_path();
    return normal;
}

struct Entry {
    const char* part;  // lumora, caravel, wakely
    const char* name;
    const char* genericName;
    const char* comment;
    const char* categories;
    // autostart selects the autostart folder for the file and the login-only keys in entryText.
    bool autostart;
};

const Entry kViewer{"lumora", "Lumora", "Picture Viewer",
                    "Browse, transfer and print the pictures of cameras and memory cards",
                    "Graphics;Viewer;Photography;", false};
const Entry kUploader{"caravel", "Caravel", "Picture Uploader", "Send queued pictures to the web album",
                      "Graphics;Photography;", false};
const Entry kMonitor{"wakely", "Wakely", "Device Monitor",
                     "Notices cameras and memory cards and offers to open them", "", true};

// The files of a root's entries, by the name of the root (desktopNameOf).
fs::path entryFile(const std::string& name, const Entry& e, const DesktopPlaces& places) {
    // Example: the name vorel-1a2b3c4d and the part lumora give
    // applications/vorel-1a2b3c4d-lumora.desktop; the monitor's file goes to the autostart folder
    // instead.
    return (e.autostart ? places.autostart : places.applications) / (name + "-" + e.part + ".desktop");
}

fs::path iconFile(const std::string& name, const Entry& e, const DesktopPlaces& places) {
    // Always scalable/apps with an .svg ending. The Icon key in entryText names the icon without
    // folder or ending, for the theme to look it up.
    return places.icons / "scalable" / "apps" / (name + "-" + e.part + ".svg");
}

// Removes the entries and icons named `name`, counting what was there.
bool removeNamed(const std::string& name, const DesktopPlaces& places, std::ostream& log, int* removed) {
    bool ok = true;
    // ok stays on the right, so every file is tried even after a failure. The monitor's icon path
    // is also removed, though installDesktopEntries never writes one.
    for (const Entry* e : {&kViewer, &kUploader, &kMonitor}) {
        ok = removeFile(entryFile(name, *e, places), log, removed) && ok;
        ok = removeFile(iconFile(name, *e, places), log, removed) && ok;
    }
    return ok;
}

std::string entryText(const DesktopSuite& suite, const Entry& e, bool withIcon) {
    // The program comes from the part: the autostart entry starts the monitor, "lumora" the
    // viewer, and any other part the uploader.
    const fs::path& program = e.autostart ? suite.monitor : (std::string(e.part) == "lumora" ? suite.viewer : suite.uploader);
    std::ostringstream t;
    t << "[Desktop Entry]\n"
      << "Type=Application\n"
      << "Version=1.4\n"
      << "Name=" << e.name << "\n"
      << "GenericName=" << e.genericName << "\n"
      << "Comment=" << e.comment << "\n"
      << "TryExec=" << stringValue(program.string()) << "\n"
      << "Exec=" << stringValue(desktopExec(suite.root, program)) << "\n"
      << "Path=" << stringValue(program.parent_path().string()) << "\n"
      << "Terminal=false\n";
    // Localised keys are written only when a locale is set and this part has texts. The localised
    // Name repeats the English one.
    if (const auto local = suite.localTexts.find(e.part); !suite.locale.empty() && local != suite.localTexts.end()) {
        const std::string l = "[" + suite.locale + "]";
        t << "Name" << l << "=" << e.name << "\n"
          << "GenericName" << l << "=" << stringValue(local->second.genericName) << "\n"
          << "Comment" << l << "=" << stringValue(local->second.comment) << "\n";
    }
    // Written only when the icon file was written. It uses desktopNameOf, the same name
    // installDesktopEntries used for the icon file.
    if (withIcon) t << "Icon=" << desktopNameOf(suite.root) << "-" << e.part << "\n";
    if (e.autostart) {
        // Started at login only; it has no window to offer in a menu.
        t << "NoDisplay=true\n"
          << "X-GNOME-Autostart-enabled=true\n";
    } else {
        t << "Categories=" << e.categories << "\n"
          << "StartupNotify=true\n";
    }
    // Which installation this entry belongs to, for the person reading the file.
    t << "X-Vorel-Root=" << stringValue(suite.root.string()) << "\n";
    return t.str();
}

}  // namespace

DesktopPlaces DesktopPlaces::fromEnvironment() {
    DesktopPlaces p;
    const fs::path data = fromVariable("XDG_DATA_HOME", ".local/share");
    const fs::path config = fromVariable("XDG_CONFIG_HOME", ".config");
    // If either base is unknown, all three places stay empty, and both install and remove refuse
    // to run.
    if (data.empty() || config.empty()) return p;
    p.applications = data / "applications";
    p.icons = data / "icons" / "hicolor";
    p.autostart = config / "autostart";
    return p;
}

std::string desktopNameOf(const fs::path& root) { return nameOfPath(SystemRoot::resolved(root)); }

std::vector<std::string> desktopNamesOf(const fs::path& root) {
    std::vector<std::string> names = {desktopNameOf(root)};
    // At most two names, the resolved one first. A root already given in its resolved form yields
    // just one.
    if (const std::string spelled = nameOfPath(asSpelled(root)); spelled != names[0]) names.push_back(spelled);
    return names;
}

std::string desktopExec(const fs::path& root, const fs::path& program) {
    // Example: the root /r and the program /r/a b give env VOREL_ROOT=/r "/r/a b", with env
    // setting the variable for the program.
    std::string exec = "env " + execArgument("VOREL_ROOT=" + root.string()) + " " + execArgument(program.string());
    // A literal '%' would be read as a field code.
    std::string out;
    for (char c : exec) {
        out += c;
        // Example: the program /r/100% is quoted by execArgument, since '%' is not harmless, and
        // comes out as "/r/100%%".
        if (c == '%') out += '%';
    }
    return out;
}

bool installDesktopEntries(const DesktopSuite& suite, const DesktopPlaces& places, std::ostream& log) {
    if (!places.known()) {
        log << "error   no desktop folders: neither XDG_DATA_HOME/XDG_CONFIG_HOME nor HOME is set\n";
        return false;
    }
    bool ok = true;
    struct Part {
        const Entry* entry;
        const fs::path* program;
        const fs::path* icon;
    };
    const fs::path noIcon;
    const Part parts[] = {{&kViewer, &suite.viewer, &suite.viewerIcon},
                          {&kUploader, &suite.uploader, &suite.uploaderIcon},
                          {&kMonitor, &suite.monitor, &noIcon}};
    // Entries an earlier installation named from this spelling of the root give way to
    // the ones written now, so the menu does not show the suite twice.
    const std::vector<std::string> names = desktopNamesOf(suite.root);
    // Entries under older names go first, so a reinstall under the resolved name never leaves two
    // sets in the menu.
    for (std::size_t older = 1; older < names.size(); ++older) ok = removeNamed(names[older], places, log, nullptr) && ok;
    for (const Part& p : parts) {
        const fs::path entry = entryFile(names[0], *p.entry, places);
        const fs::path icon = iconFile(names[0], *p.entry, places);
        // A program missing from the suite takes out its entry and icon, under the current name
        // only.
        if (p.program->empty()) {
            ok = removeFile(entry, log) && ok;
            ok = removeFile(icon, log) && ok;
            continue;
        }
        bool withIcon = false;
        if (!p.icon->empty()) {
            std::ifstream in(*p.icon, std::ios::binary);
            std::ostringstream svg;
            svg << in.rdbuf();
            // An icon file that cannot be read or is empty writes no icon and leaves Icon out of
            // the entry, without failing the install. A failed icon write does fail it.
            if (in && !svg.str().empty()) {
                withIcon = writeFile(icon, svg.str(), log);
                ok = withIcon && ok;
            } else {
                log << "absent  icon " << p.icon->string() << "\n";
            }
        }
        // Written after the icon, since withIcon decides whether the entry names one.
        ok = writeFile(entry, entryText(suite, *p.entry, withIcon), log) && ok;
    }
    return ok;
}

bool removeDesktopEntries(const fs::path& root, const DesktopPlaces& places, std::ostream& log, int* removed) {
    if (!places.known()) {
        log << "error   no desktop folders: neither XDG_DATA_HOME/XDG_CONFIG_HOME nor HOME is set\n";
        return false;
    }
    bool ok = true;
    // Both names are tried, and files removed under either are counted in *removed.
    for (const std::string& name : desktopNamesOf(root)) ok = removeNamed(name, places, log, removed) && ok;
    return ok;
}

}  // namespace plat
