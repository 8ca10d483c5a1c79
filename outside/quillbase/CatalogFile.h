#pragma once
// A Quillbase catalog: an SQLite file (".ccf") listing the picture files added to it.
#include <memory>
#include <string>
#include <vector>

struct sqlite3;

namespace quillbase {

class CatalogFile {
public:
    // Makes a new catalog file; fails when the file exists.
    static std::unique_ptr<CatalogFile> create(const std::string& path);
    // Opens an existing catalog file.
    static std::unique_ptr<CatalogFile> open(const std::string& path);
    ~CatalogFile();
    CatalogFile(const CatalogFile&) = delete;
    CatalogFile& operator=(const CatalogFile&) = delete;

    const std::string& path() const { return path_; }
    // Whether the file at the path is still the one opened: a catalog deleted
    // and made again under its name is another catalog.
    bool stillAtPath() const;
    // Adds a picture once (a second add of the same path is a no-op); false on failure.
    bool addAsset(const std::string& picturePath);
    // Adds pictures in one transaction: all of them or, on failure, none.
    bool addAssets(const std::vector<std::string>& picturePaths);
    // The last add failed because another program held the file past the wait.
    bool lastAddBusy() const { return lastAddBusy_; }
    // Pictures a client is about to place under these paths and will add, told
    // through one of its objects (`owner`); a client that goes away first
    // leaves them to be added here once they stand under their names.
    void expect(const std::vector<std::string>& picturePaths, const void* owner);
    void forgetExpected(const std::vector<std::string>& picturePaths);
    // Hands out and forgets those told through `owner` (every one for null).
    std::vector<std::string> takeExpected(const void* owner);
    std::vector<std::string> assets() const;

private:
    CatalogFile(sqlite3* db, std::string path);
    static std::unique_ptr<CatalogFile> openWith(const std::string& path, int flags);
    sqlite3* db_;
    std::string path_;
    std::vector<std::pair<std::string, const void*>> expected_;
    unsigned long long device_ = 0;
    unsigned long long inode_ = 0;
    bool lastAddBusy_ = false;
};

}  // namespace quillbase
