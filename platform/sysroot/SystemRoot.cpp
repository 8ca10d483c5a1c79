/*
 * Implements the system root: it picks the root from the environment, gives each root one
 * spelling, and makes the folder layout. Public folders are made with create_directories. Private
 * ones (run, tmp, keys) are then checked with lstat to be real folders owned by the effective
 * user, and set to 0700. tempPath makes the temp folder private before it hands out the path.
 */
#include "platform/sysroot/SystemRoot.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {
namespace fs = std::filesystem;

namespace {

std::string envOrEmpty(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

bool makeFolder(const fs::path& p, std::string* error) {
    std::error_code ec;
    fs::create_directories(p, ec);
    // An error that still leaves a folder in place counts as success, so a folder that already
    // exists, or one made meanwhile by another process, passes.
    if (ec && !fs::is_directory(p)) {
        if (error) *error = "cannot create " + p.string() + ": " + ec.message();
        return false;
    }
    return true;
}

// A private folder must be a real folder (not a link), owned by us, mode 0700.
bool makePrivateFolder(const fs::path& p, std::string* error) {
    if (!makeFolder(p, error)) return false;
    struct stat st {};
    // lstat does not follow links, so a link to a folder fails S_ISDIR and is refused.
    if (lstat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (error) *error = p.string() + " is not a folder";
        return false;
    }
    if (st.st_uid != geteuid()) {
        if (error) *error = p.string() + " belongs to another user";
        return false;
    }
    // chmod runs only when the permission bits differ; for example, mode 0755 is tightened to
    // 0700.
    if ((st.st_mode & 0777) != 0700 && chmod(p.c_str(), 0700) != 0) {
        if (error) *error = "cannot make " + p.string() + " private: " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

SystemRoot SystemRoot::current() {
    std::string root = envOrEmpty("VOREL_ROOT");
    if (!root.empty()) return SystemRoot(root);
    std::string data = envOrEmpty("XDG_DATA_HOME");
    if (data.empty()) {
        std::string home = envOrEmpty("HOME");
        // With neither variable set, the root is /tmp/.local/share/vorel/vorel.
        data = (home.empty() ? std::string("/tmp") : home) + "/.local/share";
    }
    return SystemRoot(fs::path(data) / "vorel");
}

SystemRoot::SystemRoot(fs::path top) : top_(std::move(top)) {}

fs::path SystemRoot::resolved(const fs::path& top) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(top, ec);
    if (ec) p = top.lexically_normal();
    // A path with a trailing separator has an empty filename, so parent_path drops only that
    // separator.
    if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();  // "/r/a/" is "/r/a"
    return p;
}

bool SystemRoot::ensureLayout(std::string* error) const {
    for (const fs::path& p : {top_, registryDir(), programFilesDir(), commonFilesDir(), defaultInstallDir()}) {
        if (!makeFolder(p, error)) return false;
    }
    for (const fs::path& p : {runDir(), tempDir(), keysDir()}) {
        if (!makePrivateFolder(p, error)) return false;
    }
    return true;
}

std::string SystemRoot::tempPath() const {
    if (!makePrivateFolder(tempDir(), nullptr)) return {};
    std::string s = tempDir().string();
    // The check adds the '/' only when it is missing, so the path never ends in two slashes.
    if (s.empty() || s.back() != '/') s += '/';
    return s;
}

}  // namespace plat
