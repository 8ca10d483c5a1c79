// The installer as a program: lays out a root from a (fake) build and writes the
// machine values; a second run changes nothing; --check tells a usable root from
// an unusable one.
#include "platform/registry/Registry.h"
#include "platform/sysroot/DesktopEntries.h"
#include "platform/testing/TempRoot.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using plat::Hive;
using plat::RegKey;
using plat::RegResult;
using plat::Registry;

namespace {

// The outcome of one installer run: its exit code, or -1 when it could not be started or did not
// exit normally, and its stdout and stderr merged in the order they were written.
struct ProgramRun {
    int status;
    std::string out;
};

// The argument text is passed to the shell as it stands, so callers wrap every path in single
// quotes themselves, as base does. Merging stderr into the output lets every assertion message
// show the whole run.
ProgramRun runInstaller(const std::string& args) {
    std::string exe = (plat::testing::buildDir() / "platform/sysroot/vorel-install").string();
    ProgramRun r{-1, {}};
    FILE* p = popen(("'" + exe + "' " + args + " 2>&1").c_str(), "r");
    if (!p) return r;
    std::array<char, 512> buf{};
    while (fgets(buf.data(), buf.size(), p)) r.out += buf.data();
    int st = pclose(p);
    // A run ended by a signal reads as -1, the same as a popen failure, and no test expects -1.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// Missing parent folders are created first, so any nesting works. The stream is a temporary, so
// the text is flushed and the file closed before the exec bit is added. Only the owner's exec bit
// is added.
void makeFile(const fs::path& p, const std::string& text, bool executable = false) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
    if (executable) fs::permissions(p, fs::perms::owner_exec, fs::perm_options::add);
}

// The two placeholder strings can never equal a path or a version, so a failed EXPECT_EQ says
// whether the key or only the value was missing. An empty name reads the key's default value.
std::string machineString(const char* key, const char* name) {
    RegKey k;
    if (Registry::open(Hive::LocalMachine, key, &k) != RegResult::Ok) return "<no key>";
    std::string v;
    return k.queryString(name, &v) == RegResult::Ok ? v : "<no value>";
}

// A build with some of the suite's parts, and a source tree with help pages.
class InstallerTest : public ::testing::Test {
protected:
    // The build's CMakeCache.txt names the source folder as its home directory. That source folder
    // holds the help pages the first test expects to find installed.
    void SetUp() override {
        build = root.path() / "fakebuild";
        source = root.path() / "fakesource";
        makeFile(build / "CMakeCache.txt", "CMAKE_HOME_DIRECTORY:INTERNAL=" + source.string() + "\n");
        makeFile(build / "viewer/Lumora", "#!/bin/sh\n", true);
        makeFile(build / "Skylet/Skylet", "#!/bin/sh\n", true);
        makeFile(build / "Caravel/Caravel", "#!/bin/sh\n", true);
        makeFile(build / "lang/LumoraLang.USA.vlang", "usa");
        makeFile(build / "lang/WakelyLang.JPN.vlang", "jpn");
        makeFile(build / "dornmods/SimCam.kx3", "module");
        makeFile(build / "dornmods/GPhotoCam.kx3", "module");
        // The first test expects this module not to be installed, unlike the other two.
        makeFile(build / "dornmods/NoEntry.kx3", "a test module");
        makeFile(build / "Caravel/Tintara/libTintara.so.4.3.1", "library");
        // The target is relative, so the link resolves inside the build folder. The first test
        // expects the installed copy to be a regular file, not a link.
        fs::create_symlink("libTintara.so.4.3.1", build / "Caravel/Tintara/libTintara.so.4");
        makeFile(source / "outside/help/index.htm", "<p>help</p>");
        makeFile(source / "outside/help/01_Get_Started/h001_Get_Started.htm", "<p>start</p>");
        // This file sits among the help pages but must not be installed with them.
        makeFile(source / "outside/help/CMakeLists.txt", "# not a page");
        // These arguments are shared by every install run. Tests append their options after them,
        // so a later option comes after --build and --root.
        base = "--build '" + build.string() + "' --root '" + root.path().string() + "'";
        // The desktop's folders are the test's own: nothing lands in the menus of the user running it.
        ::setenv("XDG_DATA_HOME", (root.path() / "xdg-data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root.path() / "xdg-config").c_str(), 1);
    }

    // These are the folders the installer is expected to record as ProgramFilesDir and
    // CommonFilesDir; both lie inside the test's root.
    fs::path programFiles() const { return root.path() / "Program Files"; }
    fs::path commonFiles() const { return root.path() / "Common Files"; }

    // Every path the tests create or check lies under this root, including the desktop folders set
    // in SetUp.
    plat::testing::TempRoot root;
    fs::path build, source;
    std::string base;
};

TEST_F(InstallerTest, LaysOutTheRootAndWritesTheMachineValues) {
    ProgramRun r = runInstaller(base);
    ASSERT_EQ(r.status, 0) << r.out;
    const fs::path install = root.path() / "Lumora";
    const fs::path skylet = programFiles() / "Vorel/Skylet";
    for (const fs::path& p : {install / "Lumora", install / "LumoraLang.USA.vlang", install / "WakelyLang.JPN.vlang",
                              install / "help/index.htm", install / "help/01_Get_Started/h001_Get_Started.htm",
                              skylet / "Skylet", skylet / "Caravel", skylet / "libTintara.so.4", commonFiles() / "Vorel/DornMods/SimCam.kx3",
                              commonFiles() / "Vorel/DornMods/GPhotoCam.kx3"})
        EXPECT_TRUE(fs::is_regular_file(p)) << p << "\n" << r.out;
    // The module laid out as NoEntry is the one left behind.
    EXPECT_FALSE(fs::exists(commonFiles() / "Vorel/DornMods/NoEntry.kx3"));
    EXPECT_FALSE(fs::is_symlink(skylet / "libTintara.so.4"));  // the library itself, not a link into the build
    EXPECT_FALSE(fs::exists(install / "help/CMakeLists.txt"));
    // No file in the build goes into Library, yet the folder must still be created.
    EXPECT_TRUE(fs::is_directory(commonFiles() / "Vorel/Library"));
    for (const char* work : {"temp", "Images", "Catalogs", "Brovane"})  // the viewer's working folders
        EXPECT_TRUE(fs::is_directory(install / work)) << work;
    // The exec bit set on the build's copy must survive the copy into the root.
    EXPECT_NE(fs::status(install / "Lumora").permissions() & fs::perms::owner_exec, fs::perms::none);
    // No Wakely exists in this build, so the install reports it as absent. The status words are
    // padded to eight columns ("absent  ", "present ", "missing ", "ok      "), so the searches
    // include the padding.
    EXPECT_NE(r.out.find("absent  Wakely"), std::string::npos) << r.out;

    EXPECT_EQ(machineString("SOFTWARE\\Vorel\\Lumora", "InstallDir"), install.string());
    // The version has the same digits as the versioned library file laid out in SetUp.
    EXPECT_EQ(machineString("SOFTWARE\\Vorel\\Lumora", "Version"), "4.3.1");
    // With both USA and JPN language files in the build and no --language given, USA is expected.
    EXPECT_EQ(machineString("SOFTWARE\\Vorel\\Lumora", "Language"), "USA");
    EXPECT_EQ(machineString("SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir"), programFiles().string());
    EXPECT_EQ(machineString("SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "CommonFilesDir"), commonFiles().string());
    EXPECT_EQ(machineString("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Lumora.exe", ""),
              (install / "Lumora").string());
    // The class's local server must be the installed upload program in Program Files, not the copy
    // in the build.
    EXPECT_EQ(machineString("SOFTWARE\\Classes\\CLSID\\{5B1E7A20-3C44-4E8B-9D21-6A0F2C7E4B11}\\LocalServer32", ""),
              (skylet / "Skylet").string());
    RegKey uploader;
    ASSERT_EQ(Registry::open(Hive::CurrentUser, "Software\\Vorel\\VorelUploader\\", &uploader), RegResult::Ok);
    std::string url;
    // Only the existence of BrovaneURL as a string is checked; its content is not.
    EXPECT_EQ(uploader.queryString("BrovaneURL", &url), RegResult::Ok);
    // the user's hive, which holds that address, is the user's alone from the install on
    for (const char* suffix : {"", "-wal", "-shm"}) {
        // The hive's main file and its two companion files with -wal and -shm appended must all
        // exist and give group and others no access at all.
        const fs::path file = Registry::hiveFile(Hive::CurrentUser).string() + suffix;
        ASSERT_TRUE(fs::exists(file)) << file;
        EXPECT_EQ(fs::status(file).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none)
            << file;
    }
    // strings are REG_SZ with their terminating zero
    uint32_t size = 0;
    plat::RegType type;
    RegKey lumora;
    ASSERT_EQ(Registry::open(Hive::LocalMachine, "SOFTWARE\\Vorel\\Lumora", &lumora), RegResult::Ok);
    // A null data buffer asks only for the type and the size. "4.3.1" is five bytes, plus the
    // terminating zero makes 6.
    ASSERT_EQ(lumora.query("Version", &type, nullptr, &size), RegResult::Ok);
    EXPECT_EQ(type, plat::RegType::String);
    EXPECT_EQ(size, 6u);

    // The check gets only --root and no --build, so it judges the installed root alone.
    ProgramRun check = runInstaller("--check --root '" + root.path().string() + "'");
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_NE(check.out.find("present Lumora"), std::string::npos) << check.out;
    // For the same Wakely, the check says "missing" where the install said "absent".
    EXPECT_NE(check.out.find("missing Wakely"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("ok      upload server class"), std::string::npos) << check.out;
}

TEST_F(InstallerTest, SecondRunIsHarmless) {
    ASSERT_EQ(runInstaller(base).status, 0);
    // A file the user put into a working folder after the first run must survive the second run.
    makeFile(root.path() / "Lumora/Images/keep.jpg", "picture");  // the user's files stay
    ProgramRun again = runInstaller(base);
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_TRUE(fs::exists(root.path() / "Lumora/Images/keep.jpg"));
    // No name anywhere under the install folder may keep ".installing" after a completed run.
    for (const auto& e : fs::recursive_directory_iterator(root.path() / "Lumora"))
        EXPECT_EQ(e.path().filename().string().find(".installing"), std::string::npos) << e.path();
    RegKey key;
    ASSERT_EQ(Registry::open(Hive::LocalMachine, "SOFTWARE\\Vorel\\Lumora", &key), RegResult::Ok);
    std::vector<std::string> names;
    ASSERT_EQ(key.valueNames(&names), RegResult::Ok);
    // Three values are expected, as many as the first test reads (InstallDir, Version, Language),
    // so a second run adds no duplicates.
    EXPECT_EQ(names.size(), 3u);
    EXPECT_EQ(runInstaller("--check --root '" + root.path().string() + "'").status, 0);
}

TEST_F(InstallerTest, OptionsChooseLanguageFolderAndUploader) {
    fs::path custom = root.path() / "elsewhere/Lumora Viewer";
    // The custom folder's name contains a blank, which the quoting must keep in one argument.
    ProgramRun r = runInstaller(base + " --language jpn --install-dir '" + custom.string() + "'");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(machineString("SOFTWARE\\Vorel\\Lumora", "Language"), "JPN");
    EXPECT_EQ(machineString("SOFTWARE\\Vorel\\Lumora", "InstallDir"), custom.string());
    EXPECT_TRUE(fs::is_regular_file(custom / "Lumora"));
    EXPECT_TRUE(fs::is_directory(custom / "Catalogs"));

    // leaving the uploader out afterwards removes it and its class registration
    r = runInstaller(base + " --no-uploader --install-dir '" + custom.string() + "'");
    ASSERT_EQ(r.status, 0) << r.out;
    // The whole Skylet folder goes, not just its files.
    EXPECT_FALSE(fs::exists(programFiles() / "Vorel/Skylet"));
    RegKey cls;
    // The class was registered under the machine hive's SOFTWARE\Classes; here it is looked up
    // through ClassesRoot and must be gone.
    EXPECT_EQ(Registry::open(Hive::ClassesRoot, "CLSID\\{5B1E7A20-3C44-4E8B-9D21-6A0F2C7E4B11}", &cls), RegResult::NotFound);
    ProgramRun check = runInstaller("--check --root '" + root.path().string() + "'");
    EXPECT_EQ(check.status, 0) << check.out;
    // A root without the uploader still passes the check, with status 0.
    EXPECT_NE(check.out.find("no upload server"), std::string::npos) << check.out;

    // The three rejected values are a language with no file in the build, a two-letter code and an
    // empty argument, passed as ''; each must give a non-zero status.
    for (const char* bad : {"ITA", "US", ""}) {
        ProgramRun b = runInstaller(base + " --language '" + bad + "'");
        EXPECT_NE(b.status, 0) << bad;
    }
}

TEST_F(InstallerTest, CheckRefusesUnusableRoots) {
    // A root folder that exists but has nothing installed must fail the check and print FAIL.
    ProgramRun empty = runInstaller("--check --root '" + root.path().string() + "'");
    EXPECT_NE(empty.status, 0) << empty.out;
    EXPECT_NE(empty.out.find("FAIL"), std::string::npos);

    ProgramRun none = runInstaller("--check --root '" + (root.path() / "nothing-here").string() + "'");
    EXPECT_NE(none.status, 0) << none.out;

    ASSERT_EQ(runInstaller(base).status, 0);
    // After removing the folder the registry still names as ProgramFilesDir, the check must fail
    // and name that value.
    fs::remove_all(root.path() / "Program Files");
    ProgramRun gone = runInstaller("--check --root '" + root.path().string() + "'");
    EXPECT_NE(gone.status, 0) << gone.out;
    EXPECT_NE(gone.out.find("ProgramFilesDir"), std::string::npos) << gone.out;
}

TEST_F(InstallerTest, BrokenHiveFailsLoudly) {
    // The registry folder is cleared first, so only the garbage file is there, with no companion
    // files beside it.
    fs::remove_all(root.path() / "registry");
    // These are 200 bytes of 'x'. The install and the later check must both fail, and the install
    // must say why.
    makeFile(root.path() / "registry/machine.db", std::string(200, 'x'));
    ProgramRun r = runInstaller(base);
    EXPECT_NE(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("not a registry database"), std::string::npos) << r.out;
    EXPECT_NE(runInstaller("--check --root '" + root.path().string() + "'").status, 0);
}

TEST_F(InstallerTest, MissingBuildFolderIsAUsageError) {
    ProgramRun r = runInstaller("--build '" + (root.path() / "no-build").string() + "' --root '" + root.path().string() + "'");
    // Exit status 2 marks a usage error. A build folder that does not exist and a missing --build
    // option must both give it.
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_EQ(runInstaller("--root x").status, 2);
}

}  // namespace

namespace {

std::string readText(const fs::path& p) {
    // Binary mode keeps the bytes as they are on disk. A file that does not exist reads as an
    // empty string, which the desktop test checks against.
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string keyOf(const std::string& entry, const std::string& key) {
    std::istringstream in(entry);
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, key.size() + 1, key + "=") == 0) return line.substr(key.size() + 1);
    return "<no " + key + ">";
}

// The desktop's reading of an Exec value: unescape the string type, then split
// at blanks outside double quotes, where \ escapes the next character.
std::vector<std::string> execWords(std::string value) {
    std::string unescaped;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // The first pass turns each pair of backslashes into one and keeps any single backslash.
        // For example, the entry text "\\$HOME" becomes "\$HOME".
        if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == '\\') ++i;
        unescaped += value[i];
    }
    std::vector<std::string> words;
    std::string word;
    // any records that the current word had quotes, so a quoted empty string still makes a word:
    // env "" x splits into env, an empty word and x.
    bool quoted = false, any = false;
    for (std::size_t i = 0; i < unescaped.size(); ++i) {
        const char c = unescaped[i];
        // A backslash escapes only inside quotes; outside quotes it stays in the word as an
        // ordinary character. Continuing the example, "\$HOME" yields the word $HOME.
        if (quoted && c == '\\' && i + 1 < unescaped.size()) {
            word += unescaped[++i];
        } else if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (c == ' ' && !quoted) {
            // Only a single blank separates words, and a run of blanks yields no empty words,
            // because word is empty and any is false after the first blank.
            if (any || !word.empty()) words.push_back(word);
            word.clear();
            any = false;
        } else {
            word += c;
        }
    }
    if (any || !word.empty()) words.push_back(word);
    return words;
}

// When desktop-file-validate is not on the PATH, the validation steps are skipped without a
// failure.
bool haveValidator() { return std::system("command -v desktop-file-validate >/dev/null 2>&1") == 0; }

}  // namespace

// The suite in the desktop's menus: entries for the viewer and the upload program
// with their icons, the monitor at login, each starting the programs of its own
// root (a path with blanks and a '$' survives the quoting); the uninstall takes
// every one away and leaves the other entries of those folders alone.
TEST_F(InstallerTest, DesktopEntriesStartTheRootsProgramsAndGoAwayOnUninstall) {
    // With a Wakely in the build, the install also writes the autostart entry.
    makeFile(build / "monitor/Wakely", "#!/bin/sh\n", true);
    makeFile(source / "viewer/art/glyphs/logo.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
    makeFile(source / "viewer/art/glyphs/transfer.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
    const fs::path data = root.path() / "xdg-data", config = root.path() / "xdg-config";
    // The install folder's name has a blank and a literal $HOME. Single quotes keep the shell from
    // expanding it, so the entry's quoting must carry it through.
    const fs::path install = root.path() / "My Pictures $HOME" / "Lumora";
    // This entry belongs to no installation and must still be there after the uninstall.
    makeFile(data / "applications/other.desktop", "[Desktop Entry]\n");
    ProgramRun r = runInstaller(base + " --install-dir '" + install.string() + "'");
    ASSERT_EQ(r.status, 0) << r.out;

    // Every desktop file and icon of this root is named with this prefix.
    const std::string name = plat::desktopNameOf(root.path());
    struct Case {
        fs::path entry;
        fs::path program;
        bool icon;
    };
    const Case cases[] = {
        {data / "applications" / (name + "-lumora.desktop"), install / "Lumora", true},
        {data / "applications" / (name + "-caravel.desktop"), programFiles() / "Vorel/Skylet/Caravel", true},
        {config / "autostart" / (name + "-wakely.desktop"), install / "Wakely", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry.string());
        const std::string text = readText(c.entry);
        ASSERT_FALSE(text.empty());
        // The Exec value must split into exactly three words: env, the root as VOREL_ROOT, and the
        // program's full path, with its blank and its '$' intact.
        EXPECT_EQ(execWords(keyOf(text, "Exec")),
                  (std::vector<std::string>{"env", "VOREL_ROOT=" + root.path().string(), c.program.string()}));
        // TryExec is compared raw, without unescaping, so the path must appear there as it is.
        EXPECT_EQ(keyOf(text, "TryExec"), c.program.string());
        if (c.icon) {
            const std::string icon = keyOf(text, "Icon");
            // The icon's name must match an .svg file installed under the user's hicolor scalable
            // apps folder.
            EXPECT_TRUE(fs::is_regular_file(data / "icons/hicolor/scalable/apps" / (icon + ".svg"))) << icon;
        }
        if (haveValidator()) {
            ProgramRun v{-1, {}};
            FILE* p = popen(("desktop-file-validate '" + c.entry.string() + "' 2>&1").c_str(), "r");
            ASSERT_NE(p, nullptr);
            std::array<char, 512> buf{};
            while (fgets(buf.data(), buf.size(), p)) v.out += buf.data();
            // The raw pclose status is 0 only when the validator exited normally with 0. Any
            // output, even a warning, also fails the next check.
            v.status = pclose(p);
            EXPECT_EQ(v.status, 0) << v.out;
            EXPECT_EQ(v.out, "");
        }
    }

    // Without the uploader its entry and icon go; the others stay.
    ASSERT_EQ(runInstaller(base + " --no-uploader --install-dir '" + install.string() + "'").status, 0);
    // This is the Caravel entry, the upload program's.
    EXPECT_FALSE(fs::exists(cases[1].entry));
    EXPECT_FALSE(fs::exists(data / "icons/hicolor/scalable/apps" / (name + "-caravel.svg")));
    EXPECT_TRUE(fs::exists(cases[0].entry));

    // The root named with a trailing slash is the same root.
    ProgramRun u = runInstaller("--uninstall --root '" + root.path().string() + "/'");
    // A root given with a trailing slash must still be found and cleaned up.
    ASSERT_EQ(u.status, 0) << u.out;
    for (const Case& c : cases) EXPECT_FALSE(fs::exists(c.entry)) << c.entry;
    EXPECT_FALSE(fs::exists(data / "icons/hicolor/scalable/apps" / (name + "-lumora.svg")));
    EXPECT_TRUE(fs::exists(data / "applications/other.desktop"));
    EXPECT_TRUE(fs::is_regular_file(install / "Lumora"));  // the programs and the user's files stay

    // --no-desktop leaves the desktop alone.
    ASSERT_EQ(runInstaller(base + " --no-desktop --install-dir '" + install.string() + "'").status, 0);
    // After the uninstall, a run with --no-desktop must not bring the viewer's entry back.
    EXPECT_FALSE(fs::exists(cases[0].entry));
}

// The menu entries speak the installed language as well, with their texts from
// its language file; an English installation writes English only.
TEST_F(InstallerTest, DesktopEntriesSpeakTheInstalledLanguage) {
    makeFile(build / "monitor/Wakely", "#!/bin/sh\n", true);
    // The real Japanese language file from the actual build replaces nothing in the build folder;
    // it is added beside the USA file, so its texts reach the entries.
    fs::copy_file(plat::testing::buildDir() / "lang/LumoraLang.JPN.vlang", build / "lang/LumoraLang.JPN.vlang");
    const fs::path data = root.path() / "xdg-data", config = root.path() / "xdg-config";
    const std::string name = plat::desktopNameOf(root.path());
    const fs::path viewer = data / "applications" / (name + "-lumora.desktop");
    const fs::path monitor = config / "autostart" / (name + "-wakely.desktop");
    struct Case {
        const char* language;
        std::string viewerName, viewerComment, monitorName;
    };
    // For USA, keyOf's placeholders are expected, meaning the Japanese keys must be absent
    // altogether.
    const Case cases[] = {
        {"JPN", "写真ビューア", "カメラやメモリーカードの写真を表示、転送、印刷します", "デバイスモニター"},
        {"USA", "<no GenericName[ja]>", "<no Comment[ja]>", "<no GenericName[ja]>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        // Both runs install over the same root in order, so the USA run must take out the Japanese
        // keys the JPN run wrote.
        ProgramRun r = runInstaller(base + " --language " + c.language);
        ASSERT_EQ(r.status, 0) << r.out;
        const std::string text = readText(viewer);
        EXPECT_EQ(keyOf(text, "GenericName[ja]"), c.viewerName);
        EXPECT_EQ(keyOf(text, "Comment[ja]"), c.viewerComment);
        EXPECT_EQ(keyOf(readText(monitor), "GenericName[ja]"), c.monitorName);
        // The plain Name stays Lumora in both languages.
        EXPECT_EQ(keyOf(text, "Name"), "Lumora");
        if (haveValidator()) {
            for (const fs::path& entry : {viewer, monitor})
                EXPECT_EQ(std::system(("desktop-file-validate '" + entry.string() + "' >/dev/null 2>&1").c_str()), 0)
                    << entry;
        }
    }
}

namespace {

// A stand-in monitor: a copy of sleep named Wakely, running in `root`.
pid_t startMonitorIn(const fs::path& root, const fs::path& program) {
    fs::create_directories(program.parent_path());
    // Copying sleep under the given name makes the process's exe link name that copy; sleeping 600
    // s keeps it running for the whole test.
    fs::copy_file("/bin/sleep", program, fs::copy_options::overwrite_existing);
    // The child sets VOREL_ROOT to the given root and runs as Wakely; if the exec fails, it exits
    // with 127.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("VOREL_ROOT", root.c_str(), 1);
        ::execl(program.c_str(), "Wakely", "600", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Running once the copy has taken the child's place.
    const fs::path exe = "/proc/" + std::to_string(pid) + "/exe";
    // Right after fork, the exe link still names the test binary, so the parent polls up to 600
    // times every 50 ms, 30 s in all. It returns the pid even if the link never changed.
    for (int i = 0; i < 600; ++i) {
        std::error_code ec;
        if (fs::read_symlink(exe, ec) == program) break;
        ::usleep(50000);
    }
    return pid;
}

bool reapedWithin(pid_t pid, int seconds) {
    // The loop polls every 50 ms, so 30 seconds means 600 polls. WNOHANG returns the pid only once
    // the child has ended, and 0 while it still runs.
    for (int i = 0; i < seconds * 20; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return true;
        ::usleep(50000);
    }
    return false;
}

}  // namespace

// With its login start gone, the monitor of the root being taken off the
// desktop would go on opening the viewer on every card: --uninstall ends it,
// and leaves the monitor of another root running.
TEST_F(InstallerTest, UninstallEndsTheMonitorOfThatRootOnly) {
    const fs::path other = root.path() / "other-root";
    // One monitor runs for this root and one for another root, each from a copy inside its own
    // root.
    const pid_t ours = startMonitorIn(root.path(), root.path() / "monitor-bin" / "Wakely");
    const pid_t theirs = startMonitorIn(other, other / "monitor-bin" / "Wakely");
    ASSERT_GT(ours, 0);
    ASSERT_GT(theirs, 0);
    ProgramRun u = runInstaller("--uninstall --root '" + root.path().string() + "'");
    EXPECT_EQ(u.status, 0) << u.out;
    // The uninstall must report the pid of the monitor it stopped.
    EXPECT_NE(u.out.find("stopped monitor " + std::to_string(ours)), std::string::npos) << u.out;
    const bool ended = reapedWithin(ours, 30);
    EXPECT_TRUE(ended);
    // A result of 0 means the other root's monitor is still running.
    EXPECT_EQ(::waitpid(theirs, nullptr, WNOHANG), 0) << "the other root's monitor ended too";
    // Cleanup kills only what is still running. It skips ours when it was already reaped, since it
    // cannot be waited for twice.
    for (pid_t left : {ended ? pid_t{0} : ours, theirs}) {
        if (left <= 0) continue;
        ::kill(left, SIGKILL);
        ::waitpid(left, nullptr, 0);
    }
}

// Every spelling of an installed root takes the same root off the desktop: the one
// it was installed as, a link to it, a trailing slash, a ".." in it. Entries an
// earlier installation named from a linked spelling go too. A root of which
// nothing is found says so and fails.
TEST_F(InstallerTest, UninstallFindsTheRootUnderEverySpelling) {
    makeFile(build / "monitor/Wakely", "#!/bin/sh\n", true);
    const fs::path data = root.path() / "xdg-data", config = root.path() / "xdg-config";
    const fs::path link = root.path() / "a-link-to-the-root";
    // The link to the root lies inside the root itself, so the uninstall has to reduce both
    // spellings to the same root.
    fs::create_directory_symlink(root.path(), link);
    const std::string installed = root.path().string();
    const struct {
        const char* what;
        std::string spelling;
    } cases[] = {
        {"as installed", installed},
        {"through a link", link.string()},
        {"with a trailing slash", installed + "/"},
        {"through a link with a trailing slash", link.string() + "/"},
        {"with .. in it", installed + "/xdg-data/.."},
    };
    // This counts the regular files whose names start with "vorel-" in the three desktop folders.
    // The error code makes a missing folder count as zero instead of throwing.
    const auto entriesOnTheDesktop = [&] {
        int n = 0;
        for (const fs::path& dir : {data / "applications", data / "icons", config / "autostart"}) {
            std::error_code ec;
            for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
                if (it->is_regular_file() && it->path().filename().string().rfind("vorel-", 0) == 0) ++n;
        }
        return n;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each spelling starts again from a fresh install with at least the viewer, upload and
        // monitor entries in place.
        ASSERT_EQ(runInstaller(base).status, 0);
        ASSERT_GE(entriesOnTheDesktop(), 3);
        // The monitor runs from a copy inside the build folder, not from the installed Wakely, and
        // its VOREL_ROOT names the root as it was installed.
        const pid_t monitor = startMonitorIn(root.path(), build / "monitor-bin" / "Wakely");
        ASSERT_GT(monitor, 0);
        ProgramRun u = runInstaller("--uninstall --root '" + c.spelling + "'");
        EXPECT_EQ(u.status, 0) << u.out;
        EXPECT_EQ(entriesOnTheDesktop(), 0) << u.out;
        EXPECT_NE(u.out.find("stopped monitor " + std::to_string(monitor)), std::string::npos) << u.out;
        if (!reapedWithin(monitor, 30)) {
            ADD_FAILURE() << "the monitor of the root still runs";
            ::kill(monitor, SIGKILL);
            ::waitpid(monitor, nullptr, 0);
        }
    }

    // Entries named from the link, as installations did before the root was resolved.
    const std::vector<std::string> names = plat::desktopNamesOf(link);
    // Two names are expected for the link. Hand-made entries under the second one must also be
    // removed by an uninstall through the link.
    ASSERT_EQ(names.size(), 2u);
    makeFile(data / "applications" / (names[1] + "-lumora.desktop"), "[Desktop Entry]\n");
    makeFile(config / "autostart" / (names[1] + "-wakely.desktop"), "[Desktop Entry]\n");
    ProgramRun old = runInstaller("--uninstall --root '" + link.string() + "'");
    EXPECT_EQ(old.status, 0) << old.out;
    EXPECT_EQ(entriesOnTheDesktop(), 0) << old.out;

    // After the cleanup, both the installed root and a root that was never installed must exit
    // with 1, give that message and never print "done".
    for (const std::string& spelling : {installed, (root.path() / "never-installed").string()}) {
        ProgramRun none = runInstaller("--uninstall --root '" + spelling + "'");
        EXPECT_EQ(none.status, 1) << none.out;
        EXPECT_NE(none.out.find("nothing of this root was on the desktop"), std::string::npos) << none.out;
        EXPECT_EQ(none.out.find("done"), std::string::npos) << none.out;
    }
}
