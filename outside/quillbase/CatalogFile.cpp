/*
 * Wraps one SQLite database as a catalog of picture paths. create and open first check the path
 * (absent for create, a regular file for open), then openWith opens the connection, sets a lock
 * wait and makes sure the assets table exists. The private constructor records the file's device
 * and inode so that stillAtPath can later tell whether the path now names a different file.
 * addAssets writes a whole batch inside one immediate transaction and notes whether a failure came
 * from a busy lock. The expected list is in-memory bookkeeping of paths tagged with the object
 * that announced them, and it never touches the database.
 */
#include "outside/quillbase/CatalogFile.h"

#include <sqlite3.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <utility>

namespace quillbase {

namespace {
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS assets(id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE, added INTEGER NOT NULL)";
}

// sqlite3_open_v2 can hand back a handle even when it fails, so both failure paths close it before
// returning null.
std::unique_ptr<CatalogFile> CatalogFile::openWith(const std::string& path, int flags) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    // Waits up to 5000 ms for another connection's lock before a statement gives SQLITE_BUSY; that
    // result is what lastAddBusy later reports.
    sqlite3_busy_timeout(db, 5000);
    // IF NOT EXISTS lets the same statement serve a new file and an existing catalog; a file
    // SQLite cannot use as a database fails here and yields null.
    if (sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    return std::unique_ptr<CatalogFile>(new CatalogFile(db, path));
}

std::unique_ptr<CatalogFile> CatalogFile::create(const std::string& path) {
    // Any existing path is refused, even an empty file or a directory, so create never reuses a
    // file.
    if (std::filesystem::exists(path)) return nullptr;
    return openWith(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
}

std::unique_ptr<CatalogFile> CatalogFile::open(const std::string& path) {
    // Without SQLITE_OPEN_CREATE, open cannot turn a missing path into an empty catalog.
    if (!std::filesystem::is_regular_file(path)) return nullptr;
    return openWith(path, SQLITE_OPEN_READWRITE);
}

CatalogFile::CatalogFile(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {
    struct stat st {};
    // If stat fails, device and inode stay 0.
    if (::stat(path_.c_str(), &st) == 0) {
        device_ = st.st_dev;
        inode_ = st.st_ino;
    }
}

CatalogFile::~CatalogFile() { sqlite3_close(db_); }

// A catalog deleted and made again under the same name gets a new inode, so this returns false
// even though the path exists; a missing file fails at stat.
bool CatalogFile::stillAtPath() const {
    struct stat st {};
    return ::stat(path_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_;
}

bool CatalogFile::addAsset(const std::string& picturePath) { return addAssets({picturePath}); }

// One transaction for the lot: the journal and the file are synced once for all
// of them, not once per picture.
bool CatalogFile::addAssets(const std::vector<std::string>& picturePaths) {
    // Cleared first, so a success or an empty batch never reports a busy flag left over from an
    // earlier call.
    lastAddBusy_ = false;
    if (picturePaths.empty()) return true;
    // IMMEDIATE takes the write lock at the start, so a lock held elsewhere shows up as
    // SQLITE_BUSY here, after the busy wait and before any row is written.
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        lastAddBusy_ = sqlite3_errcode(db_) == SQLITE_BUSY;
        return false;
    }
    sqlite3_stmt* st = nullptr;
    // With the UNIQUE path column, OR IGNORE turns a repeated path, whether repeated in the batch
    // or already stored, into a step that still ends in SQLITE_DONE; added holds Unix seconds.
    bool ok = sqlite3_prepare_v2(db_, "INSERT OR IGNORE INTO assets(path, added) VALUES(?, strftime('%s','now'))", -1,
                                 &st, nullptr) == SQLITE_OK;
    for (size_t i = 0; ok && i < picturePaths.size(); ++i) {
        // SQLITE_TRANSIENT makes SQLite copy the text, and the reset lets the same statement run
        // again for the next path.
        sqlite3_bind_text(st, 1, picturePaths[i].c_str(), -1, SQLITE_TRANSIENT);
        ok = sqlite3_step(st) == SQLITE_DONE;
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    if (ok && sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) return true;
    // The busy flag is read before ROLLBACK runs, because ROLLBACK would replace the connection's
    // last error code.
    lastAddBusy_ = sqlite3_errcode(db_) == SQLITE_BUSY;
    // Undoes any rows this batch already inserted, so the batch is stored entirely or not at all.
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
}

// No duplicate check: a path announced twice is stored twice and handed out twice by takeExpected.
void CatalogFile::expect(const std::vector<std::string>& picturePaths, const void* owner) {
    for (const std::string& p : picturePaths) expected_.emplace_back(p, owner);
}

// Removes every entry for these paths, whichever owner announced them.
void CatalogFile::forgetExpected(const std::vector<std::string>& picturePaths) {
    std::erase_if(expected_, [&](const auto& e) {
        return std::find(picturePaths.begin(), picturePaths.end(), e.first) != picturePaths.end();
    });
}

// A null owner matches every entry. Strings are moved out only for entries the predicate then
// erases.
std::vector<std::string> CatalogFile::takeExpected(const void* owner) {
    std::vector<std::string> out;
    std::erase_if(expected_, [&](auto& e) {
        if (owner && e.second != owner) return false;
        out.push_back(std::move(e.first));
        return true;
    });
    return out;
}

std::vector<std::string> CatalogFile::assets() const {
    std::vector<std::string> out;
    sqlite3_stmt* st = nullptr;
    // A failed prepare returns an empty list, which looks the same as an empty catalog.
    if (sqlite3_prepare_v2(db_, "SELECT path FROM assets ORDER BY id", -1, &st, nullptr) != SQLITE_OK) return out;
    while (sqlite3_step(st) == SQLITE_ROW) out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    return out;
}

}  // namespace quillbase
