/*
 * Removes and prunes folder trees through directory descriptors, so names are resolved with
 * openat, fstatat and unlinkat instead of by changing the current directory. Entries are examined
 * without following links, so a symbolic link is itself unlinked and its target is left alone.
 * CleanFolder lists a folder and unlinks its files. Its sub-folders go to CleanSubFolder, which
 * either removes a whole tree (RemoveTreeAt and EmptyDirectory call each other) or removes an
 * empty young one. The temp-folder helpers call CleanFolder with a keep set that spares the "temp"
 * level holding the work folders that MakeWorkFolderIn creates.
 */
#include "viewer/shell/common/FolderTools.h"

#include "platform/fs/Leftovers.h"

#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace {

// Turns ages in seconds into whole hours; integer division truncates, so 7199 seconds counts as 1
// hour.
constexpr int64_t kSecondsPerHour = 3600;

// The temp folder's sub-folder that holds the work folders (MakeWorkFolderIn).
const char* const kWorkFolders = "temp";

// An open directory, by descriptor; closed on scope exit.
class DirFd {
public:
    explicit DirFd(int fd) : fd_(fd) {}
    ~DirFd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    DirFd(const DirFd&) = delete;
    DirFd& operator=(const DirFd&) = delete;
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }

private:
    int fd_;
};

// O_NOFOLLOW makes the open fail on a symbolic link, so a link is never entered as if it were its
// target. O_CLOEXEC keeps the descriptor out of child processes.
int OpenDirAt(int parent, const char* name)
{
    return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Clear "read-only" where it would stop us: owner may enter, list and change it.
void MakeDirWritable(int fd, const struct stat& st)
{
    // Only missing owner bits are added and the other bits are kept, for example 0555 becomes
    // 0755. The 07777 mask drops the file-type bits of st_mode.
    const mode_t need = S_IRUSR | S_IWUSR | S_IXUSR;
    if ((st.st_mode & need) != need)
        ::fchmod(fd, (st.st_mode & 07777) | need);
}

struct Entry {
    std::string name;
    struct stat st;
};

// Names of a directory (without "." and ".."), with their own (unfollowed) status.
std::vector<Entry> ListEntries(int dirFd)
{
    std::vector<Entry> entries;
    // fdopendir takes over the descriptor it gets and closedir closes it, so a duplicate is used
    // and the caller's dirFd stays open. The duplicate shares the file offset, which is why
    // rewinddir starts the listing from the top.
    const int dupFd = ::dup(dirFd);
    if (dupFd < 0)
        return entries;
    DIR* dir = ::fdopendir(dupFd);
    if (!dir) {
        ::close(dupFd);
        return entries;
    }
    ::rewinddir(dir);
    while (const dirent* d = ::readdir(dir)) {
        const std::string name = d->d_name;
        if (name == "." || name == "..")
            continue;
        Entry e{name, {}};
        // An entry whose status cannot be read, for example one removed meanwhile, is left out of
        // the list.
        if (::fstatat(dirFd, name.c_str(), &e.st, AT_SYMLINK_NOFOLLOW) == 0)
            entries.push_back(std::move(e));
    }
    ::closedir(dir);
    return entries;
}

// Declared early because RemoveTreeAt and EmptyDirectory call each other.
void EmptyDirectory(int dirFd);

// Removes the directory `name` below `parent` with everything in it.
void RemoveTreeAt(int parent, const std::string& name)
{
    {
        // The inner scope closes the descriptor before unlinkat removes the directory. If the open
        // fails, for example because the name is a link, nothing is removed.
        DirFd dir(OpenDirAt(parent, name.c_str()));
        if (!dir.ok())
            return;
        struct stat st {};
        // Unlinking entries needs write and search permission on the directory, so these are added
        // before it is emptied.
        if (::fstat(dir.get(), &st) == 0)
            MakeDirWritable(dir.get(), st);
        EmptyDirectory(dir.get());
    }
    ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

void EmptyDirectory(int dirFd)
{
    for (const Entry& e : ListEntries(dirFd)) {
        if (S_ISDIR(e.st.st_mode))
            RemoveTreeAt(dirFd, e.name);
        else
            ::unlinkat(dirFd, e.name.c_str(), 0);  // files and links alike
    }
}

bool IsRealDirectory(const std::string& path, struct stat* st)
{
    // lstat is used, so a symbolic link to a directory does not count and CleanFolder leaves it
    // alone.
    return !path.empty() && ::lstat(path.c_str(), st) == 0 && S_ISDIR(st->st_mode);
}

bool IsEmptyDirectoryAt(int parent, const std::string& name)
{
    DirFd dir(OpenDirAt(parent, name.c_str()));
    return dir.ok() && ListEntries(dir.get()).empty();
}

// A sub-folder during CleanFolder: old enough (or no age limit) goes with its
// contents; a young one only when empty and removeEmptyYoung.
void CleanSubFolder(int dirFd, const Entry& e, int minAgeHours, bool removeEmptyYoung, std::time_t now)
{
    // With minAgeHours 24, a folder changed 30 hours ago (age 30) goes with its contents. One
    // changed 5 hours ago stays unless it is empty and removeEmptyYoung is set. A future mtime
    // gives a negative age and counts as young.
    const int64_t ageHours = TimeDifferenceSeconds(now, e.st.st_mtime) / kSecondsPerHour;
    if (minAgeHours <= 0 || ageHours >= minAgeHours)
        RemoveTreeAt(dirFd, e.name);
    else if (removeEmptyYoung && IsEmptyDirectoryAt(dirFd, e.name))
        ::unlinkat(dirFd, e.name.c_str(), AT_REMOVEDIR);
}

}  // namespace

bool HasFreeSpace(const std::string& path, uint64_t bytes)
{
    struct statvfs vfs {};
    if (path.empty() || ::statvfs(path.c_str(), &vfs) != 0)
        return false;
    // f_bavail counts the blocks open to an unprivileged caller, for example 1000 blocks × 4096
    // bytes = 4096000 bytes.
    const uint64_t available = static_cast<uint64_t>(vfs.f_bavail) * static_cast<uint64_t>(vfs.f_frsize);
    return available >= bytes;
}

void CleanFolder(std::string folder, bool removeSelf, int minAgeHours, bool removeEmptyYoung)
{
    CleanFolder(std::move(folder), removeSelf, minAgeHours, removeEmptyYoung, {});
}

void CleanFolder(std::string folder, bool removeSelf, int minAgeHours, bool removeEmptyYoung,
                 const std::set<std::string>& keep)
{
    struct stat st {};
    if (!IsRealDirectory(folder, &st))
        return;
    // One timestamp for all entries, so each age is measured against the same moment.
    const std::time_t now = std::time(nullptr);
    {
        // The descriptor closes at the end of this scope, before rmdir runs.
        DirFd dir(OpenDirAt(AT_FDCWD, folder.c_str()));
        if (!dir.ok())
            return;
        MakeDirWritable(dir.get(), st);
        for (const Entry& e : ListEntries(dir.get())) {
            // keep only spares directories; a file with a kept name is still deleted.
            if (S_ISDIR(e.st.st_mode) && keep.count(e.name))
                continue;
            if (S_ISDIR(e.st.st_mode))
                CleanSubFolder(dir.get(), e, minAgeHours, removeEmptyYoung, now);
            else
                ::unlinkat(dir.get(), e.name.c_str(), 0);
        }
    }
    // rmdir succeeds only on an empty folder, so a kept or young sub-folder leaves the folder in
    // place.
    if (removeSelf)
        ::rmdir(folder.c_str());
}

void CleanTempFolderAtEnd(const std::string& tempFolder)
{
    // Age 0 removes every other sub-folder whole.
    CleanFolder(tempFolder, false, 0, false, {kWorkFolders});
}

void CleanTempFolderAtStart(const std::string& tempFolder)
{
    const std::string work = tempFolder + "/" + kWorkFolders;
    struct stat st {};
    if (IsRealDirectory(work, &st)) {
        DirFd dir(OpenDirAt(AT_FDCWD, work.c_str()));
        std::set<std::string> inUse;
        if (dir.ok()) {
            // A work folder that plat::heldOpenIn reports goes into inUse and survives this
            // cleaning.
            for (const Entry& e : ListEntries(dir.get()))
                if (S_ISDIR(e.st.st_mode) && plat::heldOpenIn(work + "/" + e.name))
                    inUse.insert(e.name);
        }
        CleanFolder(work, false, 0, false, inUse);
    }
    // The "temp" level itself is then kept by name while the rest of tempFolder is emptied.
    CleanFolder(tempFolder, false, 0, false, {kWorkFolders});
}

int64_t TimeDifferenceSeconds(std::time_t later, std::time_t earlier)
{
    return static_cast<int64_t>(later) - static_cast<int64_t>(earlier);
}

bool MakeWorkFolderIn(const std::string& tempFolder, const std::string& name, std::string* path)
{
    // Rejects names that would leave tempFolder/temp, such as "a/b" or "..".
    if (tempFolder.empty() || name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return false;
    const std::string level1 = tempFolder + "/" + kWorkFolders;
    const std::string level2 = level1 + "/" + name;
    // Mode 0700; an existing level is reused rather than treated as failure.
    auto make = [](const std::string& p) { return ::mkdir(p.c_str(), 0700) == 0 || errno == EEXIST; };
    if (!make(level1) || !make(level2))
        return false;
    *path = level2;
    return true;
}
