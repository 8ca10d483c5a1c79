/*
 * Tests of the registry library, each run in its own temporary system root that the hive files
 * follow. They check the rules for splitting key paths, case-insensitive lookup that keeps the
 * case a name was created with, and values stored byte for byte, with the size and MoreData
 * answers of queries. They also cover deletion and handles of deleted keys, enumeration, and the
 * ClassesRoot view of the machine hive. Further tests cover damaged, foreign, empty and locked
 * hive files, the permissions of the user hive, and writes that fail at an injected step. Helpers
 * make, read and list files in the registry folder directly, and some open the SQLite file
 * themselves to make a foreign database or hold a lock.
 */
#include "platform/registry/RegFaultPoint.h"
#include "platform/registry/RegPath.h"
#include "platform/registry/Registry.h"
#include "platform/testing/TempRoot.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

using plat::Hive;
using plat::RegKey;
using plat::RegResult;
using plat::RegType;
using plat::Registry;
namespace fs = std::filesystem;

namespace plat {
// Declared in namespace plat so that the test framework finds it by argument-dependent lookup;
// failed checks then print the number together with describe()'s text.
void PrintTo(RegResult r, std::ostream* os) { *os << static_cast<int>(r) << " (" << describe(r) << ")"; }
}  // namespace plat

namespace {

struct PathCase {
    const char* path;
    RegResult result;
    // The number of names a successful split yields; 0 for a refused path.
    std::size_t names;
};
void PrintTo(const PathCase& c, std::ostream* os) { *os << '"' << c.path << '"'; }

class KeyPaths : public ::testing::TestWithParam<PathCase> {};

// The names vector is fresh for each case, so a refused path is expected to leave it empty.
TEST_P(KeyPaths, SplitFollowsTheRules) {
    std::vector<std::string> names;
    EXPECT_EQ(plat::splitKeyPath(GetParam().path, &names), GetParam().result);
    EXPECT_EQ(names.size(), GetParam().names);
}

// An empty path and a lone separator both mean the hive's top. One trailing separator is allowed,
// while a leading one or an empty inner name is refused. "/" is no separator, so "a\\b/c" splits
// into "a" and "b/c".
INSTANTIATE_TEST_SUITE_P(Table, KeyPaths,
                         ::testing::Values(PathCase{"", RegResult::Ok, 0}, PathCase{"\\", RegResult::Ok, 0},
                                           PathCase{"Software", RegResult::Ok, 1},
                                           PathCase{"Software\\Vorel\\VorelUploader\\", RegResult::Ok, 3},
                                           PathCase{"\\Software", RegResult::BadPath, 0},
                                           PathCase{"Software\\\\Vorel", RegResult::BadPath, 0},
                                           PathCase{"Software\\\\", RegResult::BadPath, 0},
                                           PathCase{"a\\b/c", RegResult::Ok, 2}));

// One name may hold 255 characters; 256 are refused even when the name is not the first in the
// path.
TEST(KeyPaths, OverLongNameIsRefused) {
    std::vector<std::string> names;
    EXPECT_EQ(plat::splitKeyPath(std::string(255, 'k'), &names), RegResult::Ok);
    EXPECT_EQ(plat::splitKeyPath("a\\" + std::string(256, 'k'), &names), RegResult::BadPath);
}

class RegistryTest : public ::testing::Test {
protected:
    plat::testing::TempRoot root;
};

// Create makes every missing parent. Called again with other case and a trailing separator, it
// opens the same key, which the single "StartUp" in the parent's list shows.
TEST_F(RegistryTest, OpenFailsWhenMissingAndCreateMakesParents) {
    RegKey key;
    EXPECT_EQ(Registry::open(Hive::CurrentUser, "Software\\VOREL\\Lumora\\Settings\\StartUp", &key), RegResult::NotFound);
    EXPECT_FALSE(key.isOpen());
    ASSERT_EQ(Registry::create(Hive::CurrentUser, "Software\\VOREL\\Lumora\\Settings\\StartUp", &key), RegResult::Ok);
    EXPECT_TRUE(key.isOpen());
    RegKey parent;
    EXPECT_EQ(Registry::open(Hive::CurrentUser, "Software\\VOREL\\Lumora\\Settings", &parent), RegResult::Ok);
    // create on an existing key just opens it
    RegKey again;
    EXPECT_EQ(Registry::create(Hive::CurrentUser, "software\\vorel\\lumora\\settings\\startup\\", &again), RegResult::Ok);
    std::vector<std::string> subs;
    ASSERT_EQ(parent.subKeyNames(&subs), RegResult::Ok);
    EXPECT_EQ(subs, std::vector<std::string>{"StartUp"});
}

// A write through a name in other case updates the existing value and keeps its first spelling,
// "AutoStart". Subkeys likewise are listed as created ("VOREL").
TEST_F(RegistryTest, NamesAreCaseInsensitiveAndKeepTheirCase) {
    RegKey key;
    ASSERT_EQ(Registry::create(Hive::CurrentUser, "Software\\VOREL\\Lumora", &key), RegResult::Ok);
    ASSERT_EQ(key.setDword("AutoStart", 1), RegResult::Ok);
    RegKey other;
    ASSERT_EQ(Registry::open(Hive::CurrentUser, "SOFTWARE\\Vorel\\lumora\\", &other), RegResult::Ok);
    uint32_t v = 0;
    EXPECT_EQ(other.queryDword("AUTOSTART", &v), RegResult::Ok);
    EXPECT_EQ(v, 1u);
    ASSERT_EQ(other.setDword("autostart", 0), RegResult::Ok);
    std::vector<std::string> names;
    ASSERT_EQ(key.valueNames(&names), RegResult::Ok);
    EXPECT_EQ(names, std::vector<std::string>{"AutoStart"});
    EXPECT_EQ(key.queryDword("AutoStart", &v), RegResult::Ok);
    EXPECT_EQ(v, 0u);
    RegKey software;
    ASSERT_EQ(Registry::open(Hive::CurrentUser, "software", &software), RegResult::Ok);
    ASSERT_EQ(software.subKeyNames(&names), RegResult::Ok);
    EXPECT_EQ(names, std::vector<std::string>{"VOREL"});
}

TEST_F(RegistryTest, BadPathsGiveAClearError) {
    RegKey key;
    for (const char* p : {"\\Software", "Software\\\\Vorel", "a\\\\"}) {
        EXPECT_EQ(Registry::create(Hive::CurrentUser, p, &key), RegResult::BadPath) << p;
        EXPECT_EQ(Registry::open(Hive::CurrentUser, p, &key), RegResult::BadPath) << p;
        EXPECT_EQ(Registry::deleteTree(Hive::CurrentUser, p), RegResult::BadPath) << p;
    }
    // An empty path yields zero names, which is the whole user hive, so the delete is refused.
    EXPECT_EQ(Registry::deleteTree(Hive::CurrentUser, ""), RegResult::AccessDenied);
    // For ClassesRoot, "\\" resolves to SOFTWARE\Classes alone, which is the whole view, so this
    // delete is refused as well.
    EXPECT_EQ(Registry::deleteTree(Hive::ClassesRoot, "\\"), RegResult::AccessDenied);
}

// What each type stores, byte for byte, and what a size query answers.
struct StoredCase {
    const char* name;
    RegType type;
    std::string bytes;
};

// String data keeps one terminating zero: "abc" is stored as 4 bytes, and a multi-string "E:" as 3
// bytes, not 4. A dword is stored low byte first, so 0x01020304 becomes 04 03 02 01. Type None
// holds arbitrary bytes, a leading zero included, and nullptr with size 0 stores an empty value.
TEST_F(RegistryTest, TypesAreStoredAsWritten) {
    RegKey key;
    ASSERT_EQ(Registry::create(Hive::CurrentUser, "Types", &key), RegResult::Ok);
    ASSERT_EQ(key.setString("Sz", "abc"), RegResult::Ok);
    ASSERT_EQ(key.setString("Multi", "E:", RegType::MultiString), RegResult::Ok);
    ASSERT_EQ(key.setDword("Dword", 0x01020304), RegResult::Ok);
    const char bin[] = {0, 1, 0, 2};
    ASSERT_EQ(key.set("Bin", RegType::Binary, bin, 4), RegResult::Ok);
    ASSERT_EQ(key.set("Password", RegType::None, "\0\x05z", 3), RegResult::Ok);
    ASSERT_EQ(key.set("Empty", RegType::Binary, nullptr, 0), RegResult::Ok);
    const StoredCase cases[] = {
        {"Sz", RegType::String, std::string("abc\0", 4)},
        {"Multi", RegType::MultiString, std::string("E:\0", 3)},  // one zero, not two
        {"Dword", RegType::Dword, std::string("\x04\x03\x02\x01", 4)},
        {"Bin", RegType::Binary, std::string(bin, 4)},
        {"Password", RegType::None, std::string("\0\x05z", 3)},
        {"Empty", RegType::Binary, std::string()},
    };
    for (const StoredCase& c : cases) {
        RegType t = RegType::None;
        uint32_t size = 0;
        // With no buffer, the query reports the type and the stored size.
        ASSERT_EQ(key.query(c.name, &t, nullptr, &size), RegResult::Ok) << c.name;
        EXPECT_EQ(t, c.type) << c.name;
        ASSERT_EQ(size, c.bytes.size()) << c.name;
        std::string buf(size + 3, 'x');
        // n goes in as the buffer's room and comes back as the number of bytes written, which is
        // how far the comparison reads.
        uint32_t n = static_cast<uint32_t>(buf.size());
        ASSERT_EQ(key.query(c.name, nullptr, buf.data(), &n), RegResult::Ok) << c.name;
        EXPECT_EQ(buf.substr(0, n), c.bytes) << c.name;
        // Skipped for the empty value, where size - 1 would wrap around to the largest uint32_t.
        if (size > 0) {
            uint32_t small = size - 1;
            // One byte short gives MoreData, and the size is set to the full size needed.
            EXPECT_EQ(key.query(c.name, nullptr, buf.data(), &small), RegResult::MoreData) << c.name;
            EXPECT_EQ(small, size) << c.name;
        }
    }
    uint32_t v = 0;
    // queryDword refuses a value of another type rather than reading its bytes.
    EXPECT_EQ(key.queryDword("Sz", &v), RegResult::InvalidParameter);
    // With every output null, a missing value still answers NotFound.
    EXPECT_EQ(key.query("Missing", nullptr, nullptr, nullptr), RegResult::NotFound);
}

struct StringReadCase {
    std::string stored;
    uint32_t buffer;
    RegResult result;
    const char* text;
};

// A string read into a caller's buffer is always zero-terminated and never cut short. Unterminated
// "ABCDE" needs 6 bytes, so 5 gives MoreData and 6 succeeds. On MoreData the buffer is expected to
// hold an empty string, and a stored empty value read into 1 byte gives "".
TEST_F(RegistryTest, StringReadsAreTerminatedAndNeverCut) {
    const StringReadCase cases[] = {
        {std::string("abc\0", 4), 4, RegResult::Ok, "abc"},
        {std::string("abc\0", 4), 3, RegResult::MoreData, ""},
        {std::string("ABCDE", 5), 5, RegResult::MoreData, ""},  // unterminated: needs one more byte
        {std::string("ABCDE", 5), 6, RegResult::Ok, "ABCDE"},
        {std::string("1000000\0", 8), 7, RegResult::MoreData, ""},
        {std::string("ABCDEFGHI\0", 10), 9, RegResult::MoreData, ""},
        {std::string(), 1, RegResult::Ok, ""},
        {std::string("\xe5\x86\x99\xe7\x9c\x9f\0", 7), 260, RegResult::Ok, "\xe5\x86\x99\xe7\x9c\x9f"},
    };
    RegKey key;
    ASSERT_EQ(Registry::create(Hive::CurrentUser, "Strings", &key), RegResult::Ok);
    for (const StringReadCase& c : cases) {
        // The raw set stores exactly the case's bytes, terminated or not, as a multi-string;
        // queryString is expected to read that type too.
        ASSERT_EQ(key.set("V", RegType::MultiString, c.stored.data(), static_cast<uint32_t>(c.stored.size())), RegResult::Ok);
        std::string buf(c.buffer, '#');
        EXPECT_EQ(key.queryString("V", buf.data(), c.buffer), c.result) << c.stored << " into " << c.buffer;
        EXPECT_STREQ(buf.c_str(), c.text) << c.stored << " into " << c.buffer;
    }
    std::string text;
    ASSERT_EQ(key.setString("W", "first"), RegResult::Ok);
    ASSERT_EQ(key.queryString("W", &text), RegResult::Ok);
    EXPECT_EQ(text, "first");
}

// The default value is simply the value with the empty name, stored and read like any other.
TEST_F(RegistryTest, DefaultValueHasTheEmptyName) {
    RegKey key;
    ASSERT_EQ(Registry::create(Hive::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Lumora.exe", &key),
              RegResult::Ok);
    ASSERT_EQ(key.setString("", "/opt/Lumora/Lumora"), RegResult::Ok);
    char buf[260];
    EXPECT_EQ(key.queryString("", buf, sizeof buf), RegResult::Ok);
    EXPECT_STREQ(buf, "/opt/Lumora/Lumora");
}

TEST_F(RegistryTest, DeleteValueAndKeyTree) {
    RegKey top;
    ASSERT_EQ(Registry::create(Hive::CurrentUser, "Software\\VOREL\\Lumora\\MessageID", &top), RegResult::Ok);
    RegKey k26, k27, deep;
    ASSERT_EQ(top.createSubKey("26", &k26), RegResult::Ok);
    ASSERT_EQ(top.createSubKey("27\\x\\y", &deep), RegResult::Ok);
    ASSERT_EQ(k26.setString("Name", "mod", RegType::MultiString), RegResult::Ok);
    ASSERT_EQ(deep.setDword("n", 1), RegResult::Ok);

    // Deleting a value ignores case, and a second delete of the same value finds nothing.
    EXPECT_EQ(k26.deleteValue("NAME"), RegResult::Ok);
    EXPECT_EQ(k26.deleteValue("Name"), RegResult::NotFound);

    // The tree delete takes the nested 27\x\y keys and their values along with the top key; its
    // parent stays.
    ASSERT_EQ(Registry::deleteTree(Hive::CurrentUser, "software\\vorel\\lumora\\messageid"), RegResult::Ok);
    RegKey gone;
    EXPECT_EQ(Registry::open(Hive::CurrentUser, "Software\\VOREL\\Lumora\\MessageID\\27\\x", &gone), RegResult::NotFound);
    EXPECT_EQ(Registry::open(Hive::CurrentUser, "Software\\VOREL\\Lumora", &gone), RegResult::Ok);
    // handles of deleted keys say so, and writes through them do not resurrect anything
    EXPECT_EQ(deep.setDword("n", 2), RegResult::KeyDeleted);
    EXPECT_EQ(k26.setString("Name", "x"), RegResult::KeyDeleted);
    EXPECT_EQ(deep.query("n", nullptr, nullptr, nullptr), RegResult::KeyDeleted);
    RegKey sub;
    EXPECT_EQ(top.createSubKey("26", &sub), RegResult::KeyDeleted);
    EXPECT_EQ(Registry::deleteTree(Hive::CurrentUser, "Software\\VOREL\\Lumora\\MessageID"), RegResult::NotFound);
}

// Subkeys and values come back in name order, not in the order they were created: Alpha, beta,
// gamma and A, b. An index past the end answers NoMoreItems.
TEST_F(RegistryTest, EnumerationByIndex) {
    RegKey key;
    ASSERT_EQ(Registry::create(Hive::CurrentUser, "Enum", &key), RegResult::Ok);
    RegKey s;
    for (const char* n : {"beta", "Alpha", "gamma"}) ASSERT_EQ(key.createSubKey(n, &s), RegResult::Ok);
    ASSERT_EQ(key.setDword("b", 2), RegResult::Ok);
    ASSERT_EQ(key.setDword("A", 1), RegResult::Ok);
    std::string name;
    EXPECT_EQ(key.enumSubKey(0, &name), RegResult::Ok);
    EXPECT_EQ(name, "Alpha");
    EXPECT_EQ(key.enumSubKey(2, &name), RegResult::Ok);
    EXPECT_EQ(name, "gamma");
    EXPECT_EQ(key.enumSubKey(3, &name), RegResult::NoMoreItems);
    RegType t;
    std::string data;
    EXPECT_EQ(key.enumValue(1, &name, &t, &data), RegResult::Ok);
    EXPECT_EQ(name, "b");
    EXPECT_EQ(t, RegType::Dword);
    EXPECT_EQ(key.enumValue(2, &name), RegResult::NoMoreItems);
}

// A key made under ClassesRoot lands in the machine hive below SOFTWARE\Classes, where a lowercase
// spelling of its braced name finds it. The user hive holds no such key.
TEST_F(RegistryTest, ClassesRootIsAViewOfMachineClasses) {
    RegKey key;
    ASSERT_EQ(Registry::create(Hive::ClassesRoot, "CLSID\\{5B1E7A20-3C44-4E8B-9D21-6A0F2C7E4B11}\\LocalServer32", &key),
              RegResult::Ok);
    ASSERT_EQ(key.setString("", "/x/Skylet"), RegResult::Ok);
    RegKey viaMachine;
    ASSERT_EQ(Registry::open(Hive::LocalMachine,
                             "SOFTWARE\\Classes\\CLSID\\{5b1e7a20-3c44-4e8b-9d21-6a0f2c7e4b11}\\LocalServer32", &viaMachine),
              RegResult::Ok);
    std::string text;
    EXPECT_EQ(viaMachine.queryString("", &text), RegResult::Ok);
    EXPECT_EQ(text, "/x/Skylet");
    RegKey user;
    EXPECT_EQ(Registry::open(Hive::CurrentUser, "SOFTWARE\\Classes\\CLSID", &user), RegResult::NotFound);
}

// A default-constructed handle and a closed one both answer InvalidHandle.
TEST_F(RegistryTest, ClosedHandleIsRefused) {
    RegKey key;
    EXPECT_EQ(key.setDword("x", 1), RegResult::InvalidHandle);
    ASSERT_EQ(Registry::create(Hive::CurrentUser, "C", &key), RegResult::Ok);
    key.close();
    uint32_t v;
    EXPECT_EQ(key.queryDword("x", &v), RegResult::InvalidHandle);
}

// open and deleteTree open the hive in ExistingOnly mode, so a missing machine hive reads as no
// keys and no file is made.
TEST_F(RegistryTest, MissingHiveReadsAsNoKeys) {
    ASSERT_FALSE(fs::exists(Registry::hiveFile(Hive::LocalMachine)));
    RegKey key;
    EXPECT_EQ(Registry::open(Hive::LocalMachine, "SOFTWARE\\Vorel\\Lumora", &key), RegResult::NotFound);
    EXPECT_EQ(Registry::deleteTree(Hive::LocalMachine, "SOFTWARE"), RegResult::NotFound);
    EXPECT_FALSE(fs::exists(Registry::hiveFile(Hive::LocalMachine)));  // reading never makes a hive
}

// Files in the registry folder whose names start with `prefix`.
std::vector<fs::path> filesStartingWith(const std::string& prefix) {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(Registry::hiveFile(Hive::CurrentUser).parent_path()))
        if (e.path().filename().string().rfind(prefix, 0) == 0) found.push_back(e.path());
    // Sorting puts the hive first, then its "-shm" and "-wal" copies, in the order the
    // damaged-hive test relies on.
    std::sort(found.begin(), found.end());
    return found;
}

// A missing file yields an empty string, as the test for logs that were never made relies on.
std::string contentsOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// Bytes that are no database: what a crash of the disk or a bad copy leaves.
std::string noise(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7919) % 251);
    return bytes;
}

// A valid SQLite file whose table is not one of a hive, so it is a database but not a hive.
void makeForeignDatabase(const fs::path& file) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE other(x)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

// The count query fails unless the table exists. The file is opened read-only, and sqlite3_close
// runs even after a failed open, which may still have set db.
bool holdsTable(const fs::path& file, const char* table) {
    sqlite3* db = nullptr;
    bool found = false;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        const std::string sql = std::string("SELECT count(*) FROM ") + table;
        found = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    sqlite3_close(db);
    return found;
}

// The machine hive holds the installation: a broken one is refused, never replaced.
TEST_F(RegistryTest, ForeignOrBrokenHiveFilesAreRefused) {
    // The machine hive is only refused with BadHive and never moved aside; only the user hive is
    // replaced.
    fs::path file = Registry::hiveFile(Hive::LocalMachine);
    fs::create_directories(file.parent_path());
    {
        std::ofstream f(file);
        f << "this is not a database, just some text that happens to be long enough to look like a header";
    }
    RegKey key;
    EXPECT_EQ(Registry::open(Hive::LocalMachine, "SOFTWARE", &key), RegResult::BadHive);
    EXPECT_EQ(Registry::create(Hive::LocalMachine, "SOFTWARE", &key), RegResult::BadHive);

    // a SQLite file of someone else's making
    fs::remove(file);
    makeForeignDatabase(file);
    EXPECT_EQ(Registry::open(Hive::LocalMachine, "SOFTWARE", &key), RegResult::BadHive);
    EXPECT_TRUE(filesStartingWith("machine.db.damaged").empty());

    // a folder where the hive should be: of either hive, nothing to keep aside
    for (Hive hive : {Hive::LocalMachine, Hive::CurrentUser}) {
        file = Registry::hiveFile(hive);
        fs::remove(file);
        fs::create_directory(file);
        // A directory in the hive's place cannot be opened at all, which answers CantOpenHive
        // rather than BadHive, so even the user hive is left where it is.
        EXPECT_EQ(Registry::open(hive, "Software", &key), RegResult::CantOpenHive);
        EXPECT_EQ(Registry::create(hive, "Software", &key), RegResult::CantOpenHive);
        EXPECT_TRUE(fs::is_directory(file));
    }
    EXPECT_TRUE(filesStartingWith("user.db.damaged").empty());
}

// A damaged user hive is kept aside whole, with its log files, and a fresh hive takes its
// place: the first read finds no keys, the next write is stored, and the note of it is
// taken once.
TEST_F(RegistryTest, ADamagedUserHiveIsKeptAsideAndStartedAnew) {
    const fs::path file = Registry::hiveFile(Hive::CurrentUser);
    const struct {
        const char* what;
        std::function<void()> damage;
        bool logs;
        // The foreign database cannot be compared byte for byte once kept, so only its table is
        // checked at the end.
        bool database;  // kept as a database (SQLite may have set its log mode), else byte for byte
    } cases[] = {
        {"random bytes", [&] { writeFile(file, noise(16384)); }, false, false},
        {"random bytes and old logs", [&] {
             writeFile(file, noise(8192));
             writeFile(file.string() + "-wal", noise(4096));
             writeFile(file.string() + "-shm", noise(32768));
         }, true, false},
        {"a short text", [&] { writeFile(file, "not a database"); }, false, false},
        {"a database of another making", [&] { makeForeignDatabase(file); }, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty folder, so kept files of earlier cases are not counted.
        fs::remove_all(file.parent_path());
        fs::create_directories(file.parent_path());
        c.damage();
        const std::string damaged = contentsOf(file);
        const std::string wal = contentsOf(file.string() + "-wal");

        RegKey key;
        // Opening the damaged hive replaces it; the read then goes to the fresh hive, where
        // nothing exists.
        EXPECT_EQ(Registry::open(Hive::CurrentUser, "Software\\Vorel", &key), RegResult::NotFound);
        const std::vector<fs::path> kept = filesStartingWith("user.db.damaged-");
        // With logs, the damaged hive's "-wal" and "-shm" are kept beside it, so three files carry
        // the prefix.
        ASSERT_EQ(kept.size(), c.logs ? 3u : 1u);
        if (!c.database) {
            EXPECT_EQ(contentsOf(kept[0]), damaged);
        }
        if (c.logs) {
            EXPECT_EQ(kept[1], kept[0].string() + "-shm");
            EXPECT_EQ(contentsOf(kept[2]), wal);
        }

        ASSERT_EQ(Registry::create(Hive::CurrentUser, "Software\\Vorel", &key), RegResult::Ok);
        ASSERT_EQ(key.setDword("Stored", 5), RegResult::Ok);
        RegKey again;
        uint32_t v = 0;
        ASSERT_EQ(Registry::open(Hive::CurrentUser, "Software\\Vorel", &again), RegResult::Ok);
        EXPECT_EQ(again.queryDword("Stored", &v), RegResult::Ok);
        EXPECT_EQ(v, 5u);
        // The fresh hive is made with owner read and write only, as the damaged one's replacement
        // path prescribes.
        EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

        std::string keptAs;
        EXPECT_TRUE(Registry::takeDamagedHiveNote(Hive::CurrentUser, &keptAs));
        // The note holds only the kept file's name, not its folder.
        EXPECT_EQ(keptAs, kept[0].filename().string());
        EXPECT_FALSE(Registry::takeDamagedHiveNote(Hive::CurrentUser));
        EXPECT_EQ(filesStartingWith("user.db.damaged-").size(), kept.size());  // nothing moved twice
        if (c.database) {
            EXPECT_TRUE(holdsTable(kept[0], "other"));  // last: reading it makes its logs
        }
    }
}

// What is not damaged stays where it is: a hive that is new (empty) or only locked.
TEST_F(RegistryTest, ASoundUserHiveIsNeverMovedAside) {
    const fs::path file = Registry::hiveFile(Hive::CurrentUser);
    fs::create_directories(file.parent_path());
    writeFile(file, "");
    RegKey key;
    // An empty file is a hive about to be made: reading finds no keys, and create builds the hive
    // in it.
    EXPECT_EQ(Registry::open(Hive::CurrentUser, "Software", &key), RegResult::NotFound);
    ASSERT_EQ(Registry::create(Hive::CurrentUser, "Software", &key), RegResult::Ok);
    ASSERT_EQ(key.setDword("v", 1), RegResult::Ok);

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    // A second connection holds an exclusive transaction, so the create below waits and answers
    // Busy. A locked hive is not a damaged one, and nothing is moved aside.
    ASSERT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    // A short wait keeps the test quick. It is set back to 5000 ms, the default the header names,
    // so later tests wait as usual.
    Registry::setBusyTimeout(50);
    RegKey made;
    EXPECT_EQ(Registry::create(Hive::CurrentUser, "Software\\Sub", &made), RegResult::Busy);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    Registry::setBusyTimeout(5000);

    EXPECT_TRUE(filesStartingWith("user.db.damaged").empty());
    EXPECT_FALSE(Registry::takeDamagedHiveNote(Hive::CurrentUser));
    uint32_t v = 0;
    ASSERT_EQ(Registry::open(Hive::CurrentUser, "Software", &key), RegResult::Ok);
    EXPECT_EQ(key.queryDword("v", &v), RegResult::Ok);
}

// While another connection holds an exclusive transaction, writes and creates answer Busy after
// the timeout, but reads through a freshly opened key still succeed. After the commit, the same
// write goes through, and the other handle sees it.
TEST_F(RegistryTest, LockedHiveAnswersBusyAndStillReads) {
    RegKey key;
    ASSERT_EQ(Registry::create(Hive::CurrentUser, "Locked", &key), RegResult::Ok);
    ASSERT_EQ(key.setDword("v", 7), RegResult::Ok);

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(Registry::hiveFile(Hive::CurrentUser).c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    Registry::setBusyTimeout(50);
    RegKey other;
    ASSERT_EQ(Registry::open(Hive::CurrentUser, "Locked", &other), RegResult::Ok);
    EXPECT_EQ(other.setDword("v", 8), RegResult::Busy);
    RegKey created;
    EXPECT_EQ(Registry::create(Hive::CurrentUser, "Locked\\Sub", &created), RegResult::Busy);
    uint32_t v = 0;
    EXPECT_EQ(other.queryDword("v", &v), RegResult::Ok);
    EXPECT_EQ(v, 7u);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    Registry::setBusyTimeout(5000);
    EXPECT_EQ(other.setDword("v", 8), RegResult::Ok);
    EXPECT_EQ(key.queryDword("v", &v), RegResult::Ok);
    EXPECT_EQ(v, 8u);
}

// The user's hive (login data, service address, sealed password) is readable by its user only
// from the moment it is made, with its log files, whatever the process's file mode mask; the
// machine hive is for everyone to read.
TEST_F(RegistryTest, TheUserHiveIsMadeForItsUserAlone) {
    // With a mask that leaves files readable by others, the user hive and its -wal and -shm files
    // still come out as 0600. The machine hive keeps others_read. The old mask is restored before
    // the checks.
    const mode_t mask = ::umask(022);
    RegKey user, machine;
    ASSERT_EQ(Registry::create(Hive::CurrentUser, "Software\\Vorel\\VorelUploader", &user), RegResult::Ok);
    ASSERT_EQ(user.setString("BrovaneURL", "https://albums.example/photos/"), RegResult::Ok);
    ASSERT_EQ(Registry::create(Hive::LocalMachine, "SOFTWARE\\Vorel\\Lumora", &machine), RegResult::Ok);
    ASSERT_EQ(machine.setString("Version", "4.3.1"), RegResult::Ok);
    ::umask(mask);
    const fs::path hive = Registry::hiveFile(Hive::CurrentUser);
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const fs::path file = hive.string() + suffix;
        ASSERT_TRUE(fs::exists(file)) << file;
        EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
            << file;
    }
    EXPECT_NE(fs::status(Registry::hiveFile(Hive::LocalMachine)).permissions() & fs::perms::others_read, fs::perms::none);
    std::string text;
    EXPECT_EQ(user.queryString("BrovaneURL", &text), RegResult::Ok);
    EXPECT_EQ(text, "https://albums.example/photos/");
}

// A nested TempRoot is expected to become the current root for its lifetime and to give the outer
// root back when it ends; hiveFile follows whichever is current.
TEST_F(RegistryTest, HivesFollowTheCurrentRoot) {
    RegKey key;
    ASSERT_EQ(Registry::create(Hive::CurrentUser, "Here", &key), RegResult::Ok);
    {
        plat::testing::TempRoot inner;
        RegKey k;
        EXPECT_EQ(Registry::open(Hive::CurrentUser, "Here", &k), RegResult::NotFound);
    }
    EXPECT_EQ(Registry::open(Hive::CurrentUser, "Here", &key), RegResult::Ok);
}

TEST_F(RegistryTest, FailedWritesLeaveNothingHalfDone) {
    RegKey key;
    ASSERT_EQ(Registry::create(Hive::CurrentUser, "Software\\Vorel", &key), RegResult::Ok);
    ASSERT_EQ(key.setString("QueuedDataFile", "/old"), RegResult::Ok);
    RegKey tree;
    ASSERT_EQ(key.createSubKey("Tree\\Leaf", &tree), RegResult::Ok);
    for (plat::RegStep step : {plat::RegStep::BeginWrite, plat::RegStep::Commit}) {
        // For each step in turn, the fault makes that step answer WriteFailed and lets the others
        // pass, for the time the fault object lives.
        plat::ScopedRegistryFault fault([step](plat::RegStep s) { return s == step ? RegResult::WriteFailed : RegResult::Ok; });
        RegKey made;
        // A failed create leaves the handle closed and must not leave any of the parents A or B
        // behind.
        EXPECT_EQ(Registry::create(Hive::CurrentUser, "Software\\Vorel\\A\\B\\C", &made), RegResult::WriteFailed);
        EXPECT_FALSE(made.isOpen());
        EXPECT_EQ(key.setString("QueuedDataFile", "/new"), RegResult::WriteFailed);
        EXPECT_EQ(key.deleteValue("QueuedDataFile"), RegResult::WriteFailed);
        EXPECT_EQ(Registry::deleteTree(Hive::CurrentUser, "Software\\Vorel\\Tree"), RegResult::WriteFailed);
    }
    RegKey probe;
    // After both failing rounds, no parent of the failed create remains, the tree that failed to
    // delete is whole, and the value is still the one written before.
    EXPECT_EQ(Registry::open(Hive::CurrentUser, "Software\\Vorel\\A", &probe), RegResult::NotFound);  // no parent left over
    EXPECT_EQ(Registry::open(Hive::CurrentUser, "Software\\Vorel\\Tree\\Leaf", &probe), RegResult::Ok);
    std::string text;
    EXPECT_EQ(key.queryString("QueuedDataFile", &text), RegResult::Ok);
    EXPECT_EQ(text, "/old");
}

}  // namespace
