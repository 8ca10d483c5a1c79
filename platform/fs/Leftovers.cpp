#include "platform/fs/Leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <utility>

namespace plat {
namespace {

bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool isAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Whether `name` ends in `tag` and six characters of mkstemp's alphabet, after a
// name of at least `before` characters.
bool endsInRandomSix(const std::string& name, const std::string& tag, size_t before) {
    if (name.size() < before + tag.size() + 6) return false;
    for (size_t i = name.size() - 6; i < name.size(); ++i)
        if (!isAlnum(name[i])) return false;
    return name.compare(name.size() - 6 - tag.size(), tag.size(), tag) == 0;
}

bool before(const struct timespec& a, const std::timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

using FileId = std::pair<dev_t, ino_t>;

// Whether any process we can see holds one of the files open (or, for a
// folder, works in it). Unknown when /proc cannot be read: taken as held.
bool anyHeldOpen(const std::set<FileId>& files) {
    if (files.empty()) return false;
    DIR* proc = opendir("/proc");
    if (!proc) return true;   // cannot tell: leave it
    const auto isOneOfThem = [&files](const std::string& path) {
        struct stat st {};
        return stat(path.c_str(), &st) == 0 && files.count({st.st_dev, st.st_ino}) != 0;
    };
    bool held = false;
    while (const dirent* p = readdir(proc)) {
        if (held) break;
        if (p->d_name[0] < '0' || p->d_name[0] > '9') continue;
        const std::string process = std::string("/proc/") + p->d_name;
        if (isOneOfThem(process + "/cwd")) {
            held = true;
            break;
        }
        const std::string fds = process + "/fd";
        DIR* dir = opendir(fds.c_str());
        if (!dir) continue;
        while (const dirent* f = readdir(dir)) {
            if (f->d_name[0] == '.') continue;
            if (isOneOfThem(fds + "/" + f->d_name)) {
                held = true;
                break;
            }
        }
        closedir(dir);
    }
    closedir(proc);
    return held;
}

}  // namespace

bool isOwnTemporaryName(const std::string& name) {
    // ".NAME.vtmp-XXXXXX": the platform copy's, hidden beside NAME
    if (name.size() >= 2 && name[0] == '.' && endsInRandomSix(name, ".vtmp-", 2)) return true;
    // "NAME.jqfl-XXXXXX": the image-file library's, beside whatever name it saves
    // to (a hidden one when it writes a job's temporary)
    if (endsInRandomSix(name, ".jqfl-", 1)) return true;
    // ".NAME.lumora-part"
    static const std::string part = ".lumora-part";
    return name.size() > part.size() + 1 && name[0] == '.' && endsWith(name, part);
}

std::filesystem::path ownTemporaryPath(const std::filesystem::path& finalPath) {
    return finalPath.parent_path() / ("." + finalPath.filename().string() + ".lumora-part");
}

std::timespec processStartTime() {
    // Field 22 of /proc/self/stat: the start in clock ticks after boot. Fields
    // after the name, which may hold blanks and brackets, are read from its
    // closing bracket on. The boot clock says how long ago that was.
    std::timespec now{}, sinceBoot{};
    clock_gettime(CLOCK_REALTIME, &now);
    clock_gettime(CLOCK_BOOTTIME, &sinceBoot);
    std::ifstream statFile("/proc/self/stat");
    std::string line;
    if (!std::getline(statFile, line)) return now;
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return now;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    unsigned long long startTicks = 0;
    for (int i = 3; i <= 22 && fields >> field; ++i)
        if (i == 22) startTicks = std::strtoull(field.c_str(), nullptr, 10);
    const long ticks = sysconf(_SC_CLK_TCK);
    if (ticks <= 0 || startTicks == 0) return now;
    const long double startedAfterBoot = static_cast<long double>(startTicks) / ticks;
    const long double ago = (sinceBoot.tv_sec + sinceBoot.tv_nsec / 1e9L) - startedAfterBoot;
    if (ago <= 0) return now;
    const long double at = (now.tv_sec + now.tv_nsec / 1e9L) - ago;
    std::timespec start{};
    start.tv_sec = static_cast<time_t>(at);
    start.tv_nsec = static_cast<long>((at - static_cast<long double>(start.tv_sec)) * 1e9L);
    return start;
}

int removeOwnLeftovers(const std::filesystem::path& folder, std::timespec notAfter) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return 0;
    const int dfd = dirfd(dir);
    int removed = 0;
    while (const dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (!isOwnTemporaryName(name)) continue;
        struct stat st {};
        if (fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) continue;
        if (!before(st.st_ctim, notAfter)) continue;   // written since we started: someone's at work
        if (anyHeldOpen({{st.st_dev, st.st_ino}})) continue;   // an older copy still writing it
        if (unlinkat(dfd, name.c_str(), 0) == 0) ++removed;
    }
    closedir(dir);
    return removed;
}

bool heldOpenIn(const std::filesystem::path& folder) {
    std::set<FileId> files;
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    files.insert({st.st_dev, st.st_ino});
    DIR* dir = opendir(folder.c_str());
    if (!dir) return true;   // cannot tell: leave it
    const int dfd = dirfd(dir);
    while (const dirent* e = readdir(dir)) {
        if (std::string(e->d_name) == "." || std::string(e->d_name) == "..") continue;
        if (fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            files.insert({st.st_dev, st.st_ino});
    }
    closedir(dir);
    return anyHeldOpen(files);
}

void removeOwnLeftoversOnce(const std::filesystem::path& folder) {
    static std::mutex mutex;
    static std::set<std::string> cleared;
    const std::filesystem::path where = folder.empty() ? std::filesystem::path(".") : folder;
    {
        std::lock_guard lock(mutex);
        if (!cleared.insert(where.lexically_normal().string()).second) return;
    }
    removeOwnLeftovers(where);
}

}  // namespace plat
