#include "platform/registry/Registry.h"

#include "platform/registry/HiveStore.h"
#include "platform/registry/RegPath.h"
#include "platform/sysroot/SystemRoot.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <memory>
#include <string>
#include <system_error>

namespace plat {

namespace {

Hive storageHive(Hive hive) { return hive == Hive::ClassesRoot ? Hive::LocalMachine : hive; }

// The names below the hive file's top for a path of `hive`.
RegResult resolvePath(Hive hive, std::string_view path, std::vector<std::string>* names) {
    RegResult r = splitKeyPath(path, names);
    if (r != RegResult::Ok) return r;
    if (hive == Hive::ClassesRoot) names->insert(names->begin(), {"SOFTWARE", "Classes"});
    return RegResult::Ok;
}

// The user's hive holds the login name, the service address and the sealed password: it is
// made for the user alone, whatever mode the folder above gives new files. SQLite gives its log
// files (-wal, -shm) the mode of the database they belong to.
void makePrivateHiveFile(const std::filesystem::path& file) {
    std::error_code ec;
    if (std::filesystem::exists(file, ec) || ec) return;
    std::filesystem::create_directories(file.parent_path(), ec);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);  // an empty file is a new database; made by someone else: theirs
}

// ---- a damaged user hive ----------------------------------------------------------------
//
// A user hive that cannot be read (a crash of the disk, a bad copy) would cost the user every
// setting at every start and refuse every setting stored since. It is kept aside instead, whole
// and with its log files, as "user.db.damaged-<date>", and a fresh hive takes its place. The
// fresh hive carries a note of it for the program that tells the user (see takeDamagedHiveNote).

constexpr const char* kDamagedNote = "DamagedHiveKeptAs";  // a value at the fresh hive's top
// A hive's log files: moved with it, since SQLite would replay an old log into a new file.
constexpr const char* kLogSuffixes[] = {"-wal", "-shm", "-journal"};

// The registry folder locked for the life of the object: of two programs that find the hive
// damaged at once, one moves it and the other then finds the fresh hive.
class RegistryFolderLock {
public:
    explicit RegistryFolderLock(const std::filesystem::path& folder)
        : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        while (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(fd_);
                fd_ = -1;
            }
        }
    }
    ~RegistryFolderLock() {
        if (fd_ >= 0) ::close(fd_);  // releases the lock
    }
    RegistryFolderLock(const RegistryFolderLock&) = delete;
    RegistryFolderLock& operator=(const RegistryFolderLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_;
};

bool existsAt(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(p, ec));
}

// "user.db.damaged-20240131-142500", with "-2", "-3" ... when a file of that name (or one of
// its logs) is already there.
std::filesystem::path asideName(const std::filesystem::path& file) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string base = file.string() + ".damaged-" + stamp;
    for (int n = 1;; ++n) {
        const std::string name = n == 1 ? base : base + "-" + std::to_string(n);
        bool free = !existsAt(name);
        for (const char* suffix : kLogSuffixes) free = free && !existsAt(name + suffix);
        if (free) return name;
    }
}

// Moves the hive file and its logs to `aside`; the logs first, so that a move cut short never
// leaves an old log beside a missing hive.
bool moveHiveAside(const std::filesystem::path& file, const std::filesystem::path& aside) {
    std::error_code ec;
    for (const char* suffix : kLogSuffixes) {
        const std::string log = file.string() + suffix;
        if (existsAt(log)) std::filesystem::rename(log, aside.string() + suffix, ec);
        if (ec) return false;
    }
    std::filesystem::rename(file, aside, ec);
    return !ec;
}

// Keeps a damaged user hive aside and makes a fresh one with the note. True when the hive is
// worth opening again: replaced here, or found sound (another program replaced it meanwhile).
bool replaceDamagedHive(const std::filesystem::path& file) {
    RegistryFolderLock lock(file.parent_path());
    if (!lock.held()) return false;
    if (!HiveStore::isDamaged(file)) return true;
    const std::filesystem::path aside = asideName(file);
    if (!moveHiveAside(file, aside)) return false;
    makePrivateHiveFile(file);
    std::shared_ptr<HiveStore> fresh;
    if (HiveStore::open(file, HiveStore::Mode::CreateIfMissing, &fresh) != RegResult::Ok) return false;
    const std::string note = aside.filename().string();
    fresh->writeValue(HiveStore::kRootKey, kDamagedNote, RegType::String, note.c_str(), note.size() + 1);
    return true;
}

// The hive file of `hive`, opened; a user hive found damaged is replaced first.
RegResult openHive(Hive hive, HiveStore::Mode mode, std::shared_ptr<HiveStore>* store) {
    const std::filesystem::path file = Registry::hiveFile(hive);
    const bool user = storageHive(hive) == Hive::CurrentUser;
    if (user && mode == HiveStore::Mode::CreateIfMissing) makePrivateHiveFile(file);
    RegResult r = HiveStore::open(file, mode, store);
    if (r == RegResult::BadHive && user && replaceDamagedHive(file)) r = HiveStore::open(file, mode, store);
    return r;
}

}  // namespace

std::filesystem::path Registry::hiveFile(Hive hive) {
    const char* file = storageHive(hive) == Hive::LocalMachine ? "machine.db" : "user.db";
    return SystemRoot::current().registryDir() / file;
}

RegResult Registry::open(Hive hive, std::string_view path, RegKey* out) {
    *out = RegKey();
    std::vector<std::string> names;
    RegResult r = resolvePath(hive, path, &names);
    if (r != RegResult::Ok) return r;
    std::shared_ptr<HiveStore> store;
    if ((r = openHive(hive, HiveStore::Mode::ExistingOnly, &store)) != RegResult::Ok) return r;
    int64_t id = 0;
    if ((r = store->findKey(HiveStore::kRootKey, names, &id)) != RegResult::Ok) return r;
    *out = RegKey(hive, std::move(store), id);
    return RegResult::Ok;
}

RegResult Registry::create(Hive hive, std::string_view path, RegKey* out) {
    *out = RegKey();
    std::vector<std::string> names;
    RegResult r = resolvePath(hive, path, &names);
    if (r != RegResult::Ok) return r;
    std::shared_ptr<HiveStore> store;
    if ((r = openHive(hive, HiveStore::Mode::CreateIfMissing, &store)) != RegResult::Ok) return r;
    int64_t id = 0;
    if ((r = store->createKey(HiveStore::kRootKey, names, &id)) != RegResult::Ok) return r;
    *out = RegKey(hive, std::move(store), id);
    return RegResult::Ok;
}

RegResult Registry::deleteTree(Hive hive, std::string_view path) {
    std::vector<std::string> names;
    RegResult r = resolvePath(hive, path, &names);
    if (r != RegResult::Ok) return r;
    if (names.size() == (hive == Hive::ClassesRoot ? 2u : 0u)) return RegResult::AccessDenied;  // never a whole hive
    std::shared_ptr<HiveStore> store;
    if ((r = openHive(hive, HiveStore::Mode::ExistingOnly, &store)) != RegResult::Ok) return r;
    int64_t id = 0;
    if ((r = store->findKey(HiveStore::kRootKey, names, &id)) != RegResult::Ok) return r;
    return store->deleteKey(id);
}

bool Registry::takeDamagedHiveNote(Hive hive, std::string* keptAs) {
    std::shared_ptr<HiveStore> store;
    if (openHive(hive, HiveStore::Mode::ExistingOnly, &store) != RegResult::Ok) return false;
    std::string note;
    if (store->readValue(HiveStore::kRootKey, kDamagedNote, nullptr, &note) != RegResult::Ok) return false;
    // Whoever deletes the note has taken it; a program that took it at the same moment finds it gone.
    if (store->deleteValue(HiveStore::kRootKey, kDamagedNote) != RegResult::Ok) return false;
    if (keptAs) *keptAs = note.c_str();  // without the stored terminating zero
    return true;
}

bool Registry::parseHiveName(std::string_view name, Hive* hive) {
    std::string n = foldName(name);
    if (n == "hklm" || n == "hkey_local_machine") *hive = Hive::LocalMachine;
    else if (n == "hkcu" || n == "hkey_current_user") *hive = Hive::CurrentUser;
    else if (n == "hkcr" || n == "hkey_classes_root") *hive = Hive::ClassesRoot;
    else return false;
    return true;
}

const char* Registry::hiveName(Hive hive) {
    switch (hive) {
    case Hive::LocalMachine: return "HKLM";
    case Hive::CurrentUser: return "HKCU";
    case Hive::ClassesRoot: return "HKCR";
    }
    return "?";
}

void Registry::setBusyTimeout(int milliseconds) { HiveStore::setBusyTimeout(milliseconds); }

}  // namespace plat
