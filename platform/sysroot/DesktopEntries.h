#pragma once
// The suite on the user's desktop: menu entries for the viewer and the upload
// program, their icons in the hicolor theme, and the device monitor started at
// login, each starting the programs of one system root. Written where the
// freedesktop.org specifications say a desktop looks for a user's own entries.
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace plat {

struct DesktopPlaces {
    std::filesystem::path applications;  // $XDG_DATA_HOME/applications
    std::filesystem::path icons;         // $XDG_DATA_HOME/icons/hicolor
    std::filesystem::path autostart;     // $XDG_CONFIG_HOME/autostart

    // From $XDG_DATA_HOME and $XDG_CONFIG_HOME, else their defaults under $HOME.
    // Empty places when neither the variables nor $HOME say where.
    static DesktopPlaces fromEnvironment();
    bool known() const { return !applications.empty() && !icons.empty() && !autostart.empty(); }
};

// An entry's texts in the installed language.
struct DesktopLocalTexts {
    std::string genericName;
    std::string comment;
};

struct DesktopSuite {
    std::filesystem::path root;     // the system root the entries start (VOREL_ROOT)
    std::filesystem::path viewer;   // the programs; an empty path leaves its entry out
    std::filesystem::path monitor;
    std::filesystem::path uploader;
    std::filesystem::path viewerIcon;    // SVG pictures for the two menu entries
    std::filesystem::path uploaderIcon;
    // The installed language besides English: its locale ("ja", "fr", ...;
    // empty for none) and the entries' texts in it, by part ("lumora",
    // "caravel", "wakely"); a part without texts stays English only.
    std::string locale;
    std::map<std::string, DesktopLocalTexts> localTexts;
};

// Each root gets its own names ("vorel-1a2b3c4d-lumora.desktop"), so two
// installations on one machine keep their own entries and an uninstall of one
// leaves the other's alone. The name is made from the resolved root
// (SystemRoot::resolved), so every spelling of one root (through a link, with a
// trailing slash or "..") finds the same entries.
std::string desktopNameOf(const std::filesystem::path& root);
// The names a root's entries may have: desktopNameOf first, then, when it differs,
// the one made from the root as spelled, as installations named them before the
// root was resolved.
std::vector<std::string> desktopNamesOf(const std::filesystem::path& root);

// The Exec value that starts `program` with VOREL_ROOT set to `root`, quoted
// and escaped as a desktop entry's Exec key wants it.
std::string desktopExec(const std::filesystem::path& root, const std::filesystem::path& program);

// Writes (or rewrites) the entries and icons; an entry whose program is not in
// the suite is removed. False, with the reason logged, when a file cannot be written.
bool installDesktopEntries(const DesktopSuite& suite, const DesktopPlaces& places, std::ostream& log);

// Removes every entry and icon of this root, under either of its names; the places
// themselves stay. *removed (when given) counts the files that were there.
bool removeDesktopEntries(const std::filesystem::path& root, const DesktopPlaces& places, std::ostream& log,
                          int* removed = nullptr);

}  // namespace plat
