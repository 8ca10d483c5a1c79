/*
 * Installs a build of the suite into a system root, removes its desktop presence again, and checks
 * an installation. install validates the language and the build folder, lays out the root, and
 * copies each manifest item from the build or source folder to its place. It then writes the
 * registry values, class registrations, uploader values and desktop entries, in that order,
 * because the later steps look for the programs the copying put in place. uninstall removes the
 * root's desktop entries and stops its running monitors. check reads back the folders and registry
 * values that install writes and reports each manifest item as present or missing.
 */
#include "platform/sysroot/Installer.h"

#include <vector>

#include "platform/com/ComClasses.h"
#include "platform/lang/LangDataFile.h"
#include "platform/proc/Process.h"
#include "platform/registry/Registry.h"
#include "platform/sysroot/DesktopEntries.h"
#include "platform/sysroot/SystemRoot.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace plat {
namespace fs = std::filesystem;

namespace {

const char* const kLumoraKey = "SOFTWARE\\Vorel\\Lumora";
const char* const kCurrentVersionKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
const char* const kAppPathKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Lumora.exe";
const char* const kUploaderKey = "Software\\Vorel\\VorelUploader";

// Empty pieces are dropped: "a;;b;" gives {"a", "b"}, and "" gives nothing.
std::vector<std::string> splitList(const std::string& s) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= s.size()) {
        std::size_t semi = s.find(';', start);
        std::string part = s.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
        if (!part.empty()) out.push_back(part);
        if (semi == std::string::npos) break;
        start = semi + 1;
    }
    return out;
}

// Only the first '*' is a wildcard. "*.dll" matches "x.dll". The length test keeps head and tail
// from overlapping, so "ab*ba" does not match "aba".
bool matchesPattern(const std::string& name, const std::string& pattern) {
    std::size_t star = pattern.find('*');
    if (star == std::string::npos) return name == pattern;
    std::string head = pattern.substr(0, star), tail = pattern.substr(star + 1);
    return name.size() >= head.size() + tail.size() && name.compare(0, head.size(), head) == 0 &&
           name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
}

// Lower-cases the file's extension without its dot and compares it exactly. "Page.HTM" matches
// "htm", but the list itself must be in lower case, and a file with no extension matches only an
// empty entry.
bool hasExtension(const fs::path& p, const std::vector<std::string>& exts) {
    std::string e = p.extension().string();
    if (!e.empty()) e.erase(0, 1);
    for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const std::string& x : exts) {
        if (x == e) return true;
    }
    return false;
}

bool isRegularFile(const fs::path& p) {
    std::error_code ec;
    // Uses symlink_status, so a link to a file does not count; an error gives false.
    return fs::is_regular_file(fs::symlink_status(p, ec));
}

// Reads the source folder the build was configured from, out of the CMake cache. The result is
// empty when the cache file or the key is missing.
fs::path sourceFromCache(const fs::path& build) {
    std::ifstream f(build / "CMakeCache.txt");
    std::string line;
    const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
    while (std::getline(f, line)) {
        if (line.compare(0, key.size(), key) == 0) return line.substr(key.size());
    }
    return {};
}

bool setString(const RegKey& key, const char* name, const std::string& value, std::ostream& log) {
    RegResult r = key.setString(name, value);
    // The log line names the value, not its key.
    if (r != RegResult::Ok) log << "error   cannot write " << name << ": " << describe(r) << "\n";
    return r == RegResult::Ok;
}

bool readString(Hive hive, const char* path, const char* name, std::string* value) {
    RegKey key;
    if (Registry::open(hive, path, &key) != RegResult::Ok) return false;
    char buf[1024];
    RegType type = RegType::None;
    // False for a key that cannot be opened, a failed query or a value of another type. On any of
    // these, *value is left as it was.
    if (key.queryString(name, buf, sizeof buf, &type) != RegResult::Ok || type != RegType::String) return false;
    *value = buf;
    return true;
}

bool isFolder(const std::string& p) {
    std::error_code ec;
    return !p.empty() && fs::is_directory(p, ec);
}

}  // namespace

Installer::Installer(InstallOptions options) : options_(std::move(options)) {
    // Filled here so every later placeDir call sees the same folder. The source falls back to the
    // build's cache only when a build folder is given.
    if (options_.installDir.empty()) options_.installDir = SystemRoot(options_.root).defaultInstallDir();
    if (options_.source.empty() && !options_.build.empty()) options_.source = sourceFromCache(options_.build);
}

bool Installer::normaliseLanguage(std::string* language) {
    // Case-insensitive: "jpn" is accepted and rewritten as "JPN". Anything else leaves *language
    // unchanged and returns false.
    std::string up = *language;
    for (char& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const char* l : {"USA", "JPN", "FRN", "GER", "SPN"}) {
        if (up == l) {
            *language = up;
            return true;
        }
    }
    return false;
}

fs::path Installer::placeDir(InstallPlace place) const {
    SystemRoot root(options_.root);
    switch (place) {
    case InstallPlace::InstallDir: return options_.installDir;
    case InstallPlace::HelpDir: return options_.installDir / "help";
    case InstallPlace::SkyletDir: return root.programFilesDir() / "Vorel" / "Skylet";
    case InstallPlace::SkyletHelpDir: return root.programFilesDir() / "Vorel" / "Skylet" / "help";
    case InstallPlace::QuillbaseDir: return root.programFilesDir() / "Quillbase";
    case InstallPlace::LibraryDir: return root.commonFilesDir() / "Vorel" / "Library";
    case InstallPlace::DornModsDir: return root.commonFilesDir() / "Vorel" / "DornMods";
    }
    // Reached only for a value outside the enumeration.
    return options_.installDir;
}

fs::path Installer::originDir(InstallOrigin origin) const {
    return origin == InstallOrigin::Build ? options_.build : options_.source;
}

int Installer::install(std::ostream& log) {
    // Exit code 2 marks a bad argument and comes before anything is touched. Code 1 marks a
    // failure during the install.
    if (!normaliseLanguage(&options_.language)) {
        log << "error   unknown language " << options_.language << " (USA, JPN, FRN, GER or SPN)\n";
        return 2;
    }
    std::error_code ec;
    if (!fs::is_directory(options_.build, ec)) {
        log << "error   no build folder " << options_.build << "\n";
        return 2;
    }
    std::string error;
    if (!SystemRoot(options_.root).ensureLayout(&error)) {
        log << "error   " << error << "\n";
        return 1;
    }
    bool ok = true;
    // These three places must exist before any file goes in; a failure here stops the install at
    // once.
    for (InstallPlace p : {InstallPlace::InstallDir, InstallPlace::LibraryDir, InstallPlace::DornModsDir}) {
        fs::create_directories(placeDir(p), ec);
        if (ec) {
            log << "error   cannot create " << placeDir(p) << ": " << ec.message() << "\n";
            return 1;
        }
    }
    // The viewer's working folders: it refuses to start without them. The
    // web-upload folder belongs to installations with the uploader.
    std::vector<std::string> workFolders = {"temp", "Images", "Catalogs"};
    if (options_.uploader) workFolders.push_back("Brovane");
    for (const std::string& name : workFolders) {
        fs::create_directories(options_.installDir / name, ec);
        if (ec) {
            log << "error   cannot create " << (options_.installDir / name) << ": " << ec.message() << "\n";
            return 1;
        }
    }
    // Items that belong to the uploader are skipped without it. Each result is folded as `step &&
    // ok`, so every item and later step still runs after a failure.
    for (const InstallItem& item : installManifest()) {
        if (item.uploader && !options_.uploader) continue;
        ok = installItem(item, log) && ok;
    }
    // Without the uploader, its folder and class registration are taken out. This happens before
    // registerServers, which then finds no upload program and registers nothing for it.
    if (!options_.uploader) ok = removeUploader(log) && ok;
    ok = writeMachineValues(log) && ok;
    // Runs after the copying because it registers only programs that are now files in their
    // places; writeDesktopEntries below depends on the copies the same way.
    ok = registerServers(log) && ok;
    if (options_.uploader) ok = writeUploaderValues(log) && ok;
    if (options_.desktop) ok = writeDesktopEntries(log) && ok;
    log << (ok ? "done    " : "failed  ") << options_.root.string() << "\n";
    return ok ? 0 : 1;
}

bool Installer::writeDesktopEntries(std::ostream& log) {
    DesktopSuite suite;
    suite.root = options_.root;
    // A program that is not a regular file in its place becomes an empty path, which makes
    // installDesktopEntries remove its entry.
    const auto installed = [](const fs::path& p) { return isRegularFile(p) ? p : fs::path(); };
    suite.viewer = installed(placeDir(InstallPlace::InstallDir) / "Lumora");
    suite.monitor = installed(placeDir(InstallPlace::InstallDir) / "Wakely");
    // Without the uploader this path stays empty, so its menu entry is removed.
    if (options_.uploader) suite.uploader = installed(placeDir(InstallPlace::SkyletDir) / "Caravel");
    // The icons come from the source tree, not from the build folder.
    const fs::path glyphs = options_.source / "viewer" / "art" / "glyphs";
    suite.viewerIcon = glyphs / "logo.svg";
    suite.uploaderIcon = glyphs / "transfer.svg";
    readDesktopTexts(&suite, log);
    return installDesktopEntries(suite, DesktopPlaces::fromEnvironment(), log);
}

namespace {

// Waits (bounded) for a process asked to end.
bool endedWithin(pid_t pid, std::chrono::milliseconds bound) {
    // Polls every 50 ms. Returns true as soon as the process is gone, and false once the bound
    // passes with it still alive.
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (isProcessAlive(pid)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

}  // namespace

// With its login start gone, a monitor of this root left running would go on
// opening the viewer on every card until the session ends: it is asked to end
// as at a session's end, and waited for. Monitors of other roots stay.
bool Installer::stopMonitors(std::ostream& log, int* stopped) {
    std::vector<RunningProcess> processes;
    if (listUserProcesses(&processes) != ProcResult::Ok) {
        log << "error   the running programs cannot be listed\n";
        return false;
    }
    bool ok = true;
    for (const RunningProcess& p : processes) {
        // Only processes that run the monitor program and belong to this root are touched.
        if (!isProgramNamed(p, "Wakely") || !isProcessInRoot(p, options_.root)) continue;
        // A SIGTERM that cannot be sent counts the same as one not obeyed within 10 seconds. Both
        // make the result false, and the remaining monitors are still tried.
        if (::kill(p.pid, SIGTERM) == 0 && endedWithin(p.pid, std::chrono::seconds(10))) {
            log << "stopped monitor " << p.pid << "\n";
            ++*stopped;
        } else {
            log << "error   the monitor " << p.pid << " did not end\n";
            ok = false;
        }
    }
    return ok;
}

namespace {

// The desktop's locale of each installed language (English needs none).
const char* localeOf(const std::string& language) {
    // USA has no entry and gets "", which makes readDesktopTexts leave the entries in English.
    static const std::map<std::string, const char*> locales = {
        {"JPN", "ja"}, {"FRN", "fr"}, {"GER", "de"}, {"SPN", "es"}};
    const auto found = locales.find(language);
    return found == locales.end() ? "" : found->second;
}

}  // namespace

// The menu entries speak the installed language too: their texts come from
// the viewer's language file of that language. Without it they stay English.
void Installer::readDesktopTexts(DesktopSuite* suite, std::ostream& log) const {
    const std::string locale = localeOf(options_.language);
    if (locale.empty()) return;
    // The language file is read from the build's lang folder, named by the normalised three-letter
    // code.
    const fs::path file = options_.build / "lang" / ("LumoraLang." + options_.language + ".vlang");
    std::ifstream in(file, std::ios::binary);
    std::ostringstream data;
    lang::LanguageTables tables;
    // The message for a file that cannot be opened; DecodeLangData can replace it with its own
    // when decoding fails.
    std::string error = "cannot be read";
    if (in) {
        data << in.rdbuf();
        // A failed decode can leave partial tables, so they are emptied and treated like a missing
        // file.
        if (!lang::DecodeLangData(data.str(), &tables, &error)) tables.clear();
    }
    if (tables.empty()) {
        log << "absent  desktop texts in " << options_.language << " (" << file.string() << ": " << error << ")\n";
        return;
    }
    // Only the first table is used.
    const std::map<uint32_t, std::string>& texts = tables.begin()->second.strings;
    const struct {
        const char* part;
        uint32_t genericName, comment;
    } parts[] = {{"lumora", 62960, 62961}, {"caravel", 62962, 62963}, {"wakely", 62964, 62965}};
    for (const auto& p : parts) {
        const auto name = texts.find(p.genericName), comment = texts.find(p.comment);
        // A part gets local texts only when both of its strings are present; otherwise that part
        // stays in English.
        if (name != texts.end() && comment != texts.end())
            suite->localTexts[p.part] = {name->second, comment->second};
    }
    // The locale is set even when no part got texts; entryText then writes no localised keys.
    suite->locale = locale;
}

int Installer::uninstall(std::ostream& log) {
    int removed = 0, stopped = 0;
    // Desktop entries go first, then the monitors. Both steps run, and a failure in either fails
    // the whole.
    bool ok = removeDesktopEntries(options_.root, DesktopPlaces::fromEnvironment(), log, &removed);
    ok = stopMonitors(log, &stopped) && ok;
    // Finding nothing at all, with no file removed and no monitor stopped, also returns 1, so
    // uninstalling a root that was never installed is reported.
    if (ok && removed == 0 && stopped == 0) {
        log << "absent  nothing of this root was on the desktop\n";
        ok = false;
    }
    log << (ok ? "done    " : "failed  ") << options_.root.string() << "\n";
    return ok ? 0 : 1;
}

bool Installer::installItem(const InstallItem& item, std::ostream& log) {
    const fs::path base = originDir(item.origin);
    const fs::path to = placeDir(item.place);
    std::error_code ec;
    if (item.kind == InstallKind::File) {
        // Candidates are tried in order, and only the first one present is installed.
        for (const std::string& candidate : splitList(item.from)) {
            std::error_code fe;
            if (fs::is_regular_file(base / candidate, fe)) return installFile(base / candidate, to, log);
        }
        // A part missing from the build is logged but is not a failure.
        log << "absent  " << item.name << " (not in this build)\n";
        return true;
    }
    const fs::path folder = base / item.from;
    if (!fs::is_directory(folder, ec)) {
        log << "absent  " << item.name << " (not in this build)\n";
        return true;
    }
    bool ok = true;
    int count = 0;
    // Pattern items take only the folder's top level and put every match straight into the place.
    if (item.kind == InstallKind::Pattern) {
        for (const auto& e : fs::directory_iterator(folder, ec)) {
            if (!isRegularFile(e.path()) || !matchesPattern(e.path().filename().string(), item.pattern)) continue;
            ok = installFile(e.path(), to, log) && ok;
            ++count;
        }
    } else {
        const std::vector<std::string> exts = splitList(item.pattern);
        // Tree items walk the whole folder and keep each file's sub-folder. With the folder help,
        // help/en/a.htm goes to en/a.htm under the place.
        for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (!isRegularFile(it->path()) || !hasExtension(it->path(), exts)) continue;
            if (it->path().filename() == "CMakeLists.txt") continue;  // the build's, not a page
            ok = installFile(it->path(), to / fs::relative(it->path().parent_path(), folder), log) && ok;
            ++count;
        }
    }
    // No match is logged, but it leaves ok as it was.
    if (count == 0) log << "absent  " << item.name << " (none in this build)\n";
    return ok;
}

// Copies into a temporary name beside the target, then renames: a program that
// runs from the old file keeps running, and nobody sees half a file.
bool Installer::installFile(const fs::path& from, const fs::path& toDir, std::ostream& log) {
    std::error_code ec;
    fs::create_directories(toDir, ec);
    const fs::path target = toDir / from.filename();
    const fs::path temp = toDir / ("." + from.filename().string() + ".installing");
    fs::copy_file(from, temp, fs::copy_options::overwrite_existing, ec);
    // The source's permission bits are copied, so an installed program stays executable.
    if (!ec) fs::permissions(temp, fs::status(from).permissions(), ec);
    if (!ec) fs::rename(temp, target, ec);
    if (ec) {
        // On any failure the target is left untouched and only the temporary copy is removed.
        fs::remove(temp);
        log << "error   cannot install " << target << ": " << ec.message() << "\n";
        return false;
    }
    log << "install " << target.string() << "\n";
    return true;
}

bool Installer::removeUploader(std::ostream& log) {
    std::error_code ec;
    const fs::path dir = placeDir(InstallPlace::SkyletDir);
    // The uploader's whole folder is removed; a folder that is not there is no error.
    if (fs::exists(dir, ec)) {
        fs::remove_all(dir, ec);
        if (ec) {
            log << "error   cannot remove " << dir << ": " << ec.message() << "\n";
            return false;
        }
        log << "remove  " << dir.string() << "\n";
    }
    // The result then rests on the unregistration, even when the folder was absent.
    return succeeded(unregisterLocalServer(kUploadServerClsid));
}

bool Installer::writeMachineValues(std::ostream& log) {
    SystemRoot root(options_.root);
    RegKey lumora, current, appPath;
    // The three keys are created in turn, and the first failure stops before any value is written.
    RegResult r = Registry::create(Hive::LocalMachine, kLumoraKey, &lumora);
    if (r == RegResult::Ok) r = Registry::create(Hive::LocalMachine, kCurrentVersionKey, &current);
    if (r == RegResult::Ok) r = Registry::create(Hive::LocalMachine, kAppPathKey, &appPath);
    if (r != RegResult::Ok) {
        log << "error   machine registry: " << describe(r) << "\n";
        return false;
    }
    bool ok = setString(lumora, "InstallDir", options_.installDir.string(), log);
    ok = setString(lumora, "Version", kVersion, log) && ok;
    ok = setString(lumora, "Language", options_.language, log) && ok;
    ok = setString(current, "ProgramFilesDir", root.programFilesDir().string(), log) && ok;
    ok = setString(current, "CommonFilesDir", root.commonFilesDir().string(), log) && ok;
    // The empty name writes the key's default value, the viewer's program path, which check reads
    // back.
    ok = setString(appPath, "", (options_.installDir / "Lumora").string(), log) && ok;
    ok = setString(appPath, "Path", options_.installDir.string(), log) && ok;
    // The summary is logged only when every value was written.
    if (ok) log << "values  InstallDir, Version, Language, ProgramFilesDir, CommonFilesDir, App Paths\n";
    return ok;
}

// The class registrations of the local servers that are installed.
bool Installer::registerServers(std::ostream& log) {
    struct Server {
        const char* clsid;
        fs::path program;
    };
    const Server servers[] = {
        {kUploadServerClsid, placeDir(InstallPlace::SkyletDir) / "Skylet"},
        {kCatalogClsid, placeDir(InstallPlace::QuillbaseDir) / "Quillbase"},
    };
    bool ok = true;
    for (const Server& s : servers) {
        // A server whose program is not installed is skipped, not unregistered.
        if (!isRegularFile(s.program)) continue;
        HResult r = registerLocalServer(s.clsid, s.program);
        if (failed(r)) {
            log << "error   class registration " << s.clsid << ": " << describeHResult(r) << "\n";
            ok = false;
            continue;
        }
        log << "class   " << s.clsid << " -> " << s.program.string() << "\n";
    }
    return ok;
}

bool Installer::writeUploaderValues(std::ostream& log) {
    RegKey key;
    RegResult r = Registry::create(Hive::CurrentUser, kUploaderKey, &key);
    if (r != RegResult::Ok) {
        log << "error   uploader values: " << describe(r) << "\n";
        return false;
    }
    // The addresses are plain concatenations, so the base must end with its own separator: a base
    // B gives Bpassword.html and Bmember.html.
    std::string base = options_.albumUrl;
    bool ok = setString(key, "BrovaneURL", base, log);
    ok = setString(key, "PasswordURL", base + "password.html", log) && ok;
    ok = setString(key, "MemberURL", base + "member.html", log) && ok;
    if (ok) log << "values  BrovaneURL " << base << "\n";
    return ok;
}

bool Installer::itemInstalled(const InstallItem& item) const {
    const fs::path to = placeDir(item.place);
    std::error_code ec;
    if (item.kind == InstallKind::File) {
        for (const std::string& candidate : splitList(item.from)) {
            // Compares only the last part of each candidate with the files in the place, so a
            // candidate given with sub-folders matches by its file name.
            if (isRegularFile(to / fs::path(candidate).filename())) return true;
        }
        return false;
    }
    // A Tree counts as installed when its place is a non-empty folder, whatever that folder holds.
    if (item.kind == InstallKind::Tree) return fs::is_directory(to, ec) && !fs::is_empty(to, ec);
    // A Pattern item counts as installed when any entry's name matches, file or not. A missing
    // place sets ec and yields no entries, so the result is false.
    for (const auto& e : fs::directory_iterator(to, ec)) {
        if (matchesPattern(e.path().filename().string(), item.pattern)) return true;
    }
    return false;
}

int Installer::check(std::ostream& log) {
    bool ok = true;
    auto fail = [&](const std::string& what) {
        log << "FAIL    " << what << "\n";
        ok = false;
    };
    SystemRoot root(options_.root);
    std::error_code ec;
    // Without the root nothing else can be checked, so this returns at once. Every later failure
    // is collected instead, so all of them are reported.
    if (!fs::is_directory(options_.root, ec)) {
        fail("no system root at " + options_.root.string());
        return 1;
    }
    for (const fs::path& p : {root.registryDir(), root.programFilesDir(), root.commonFilesDir(), root.runDir(), root.tempDir()}) {
        struct stat st {};
        if (stat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) fail("missing folder " + p.string());
    }
    for (const fs::path& p : {root.runDir(), root.tempDir()}) {
        struct stat st {};
        // 077 are the group and other permission bits: any of them set, or another owner, fails
        // the folder. A missing folder was already reported above.
        if (stat(p.c_str(), &st) == 0 && ((st.st_mode & 077) != 0 || st.st_uid != geteuid()))
            fail(p.string() + " is not private to this user");
    }

    std::string installDir, version, language, programFiles, commonFiles, appPath;
    if (!readString(Hive::LocalMachine, kLumoraKey, "InstallDir", &installDir) || !isFolder(installDir))
        fail("InstallDir missing or not a folder");
    else log << "ok      InstallDir " << installDir << "\n";
    // The first five characters of the stored version are compared with the whole of kVersion.
    if (!readString(Hive::LocalMachine, kLumoraKey, "Version", &version) || version.compare(0, 5, kVersion) != 0)
        fail("Version missing or not " + std::string(kVersion));
    else log << "ok      Version " << version << "\n";
    // normaliseLanguage also turns the value read into upper case before it is logged.
    if (!readString(Hive::LocalMachine, kLumoraKey, "Language", &language) || !normaliseLanguage(&language))
        fail("Language missing or unknown");
    else log << "ok      Language " << language << "\n";
    if (!readString(Hive::LocalMachine, kCurrentVersionKey, "ProgramFilesDir", &programFiles) || !isFolder(programFiles))
        fail("ProgramFilesDir missing or not a folder");
    else log << "ok      ProgramFilesDir " << programFiles << "\n";
    if (!readString(Hive::LocalMachine, kCurrentVersionKey, "CommonFilesDir", &commonFiles) || !isFolder(commonFiles))
        fail("CommonFilesDir missing or not a folder");
    else log << "ok      CommonFilesDir " << commonFiles << "\n";
    if (!readString(Hive::LocalMachine, kAppPathKey, "", &appPath)) fail("App Paths of the viewer missing");
    else log << "ok      App Paths " << appPath << "\n";
    // Items are listed only when the registry is in order, since the install folder comes from it.
    if (!ok) return 1;

    // The stored InstallDir replaces the configured one, so placeDir reports on the folder the
    // registry names.
    options_.installDir = installDir;
    for (const InstallItem& item : installManifest()) {
        // A missing item is reported but does not fail the check.
        log << (itemInstalled(item) ? "present " : "missing ") << item.name << "\n";
    }
    const fs::path skylet = placeDir(InstallPlace::SkyletDir) / "Skylet";
    // The upload server's class registration and album address are checked only when its program
    // is installed.
    if (isRegularFile(skylet)) {
        std::string server;
        std::string key = std::string("CLSID\\") + kUploadServerClsid + "\\LocalServer32";
        // The registered program must match this exact path string.
        if (!readString(Hive::ClassesRoot, key.c_str(), "", &server) || server != skylet.string())
            fail("upload server class not registered for " + skylet.string());
        else log << "ok      upload server class " << server << "\n";
        std::string url;
        if (!readString(Hive::CurrentUser, kUploaderKey, "BrovaneURL", &url)) fail("album service address missing");
        else log << "ok      BrovaneURL " << url << "\n";
    } else {
        log << "note    no upload server installed\n";
    }
    return ok ? 0 : 1;
}

}  // namespace plat
