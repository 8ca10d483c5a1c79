// Several real processes on one hive: writes of each are seen by the others at
// once, nothing is lost, and the command-line tool reads what the library wrote.
#include "platform/registry/Registry.h"
#include "platform/testing/TempRoot.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

using plat::Hive;
using plat::RegKey;
using plat::RegResult;
using plat::Registry;

namespace {

// Each writer makes this many writes. The checks after the run expect exactly this many value
// names in each key, and kWrites - 1 as each child's last counter.
constexpr int kWrites = 60;

// Child: writes its own values and reads the shared counter key after each write.
int writeFromChild(int child) {
    // Each pass opens both keys anew through Registry::create, and so opens the hive file anew,
    // instead of keeping a handle from an earlier pass. A nonzero return (10 to 13) tells the
    // parent which step failed.
    for (int i = 0; i < kWrites; ++i) {
        RegKey key;
        std::string path = "Software\\Vorel\\Child" + std::to_string(child);
        if (Registry::create(Hive::CurrentUser, path, &key) != RegResult::Ok) return 10;
        if (key.setDword("v" + std::to_string(i), static_cast<uint32_t>(i)) != RegResult::Ok) return 11;
        RegKey shared;
        if (Registry::create(Hive::CurrentUser, "Software\\Vorel\\Shared", &shared) != RegResult::Ok) return 12;
        // Every child writes into the one Shared key under its own value name, so the children's
        // transactions on that key overlap. A lost write would leave an older index or no value at
        // all.
        if (shared.setString("last" + std::to_string(child), std::to_string(i)) != RegResult::Ok) return 13;
    }
    return 0;
}

// Returns what the command printed. If popen fails, the result is empty and *status keeps the
// value the caller set, which is why callers preset it to -1. pclose gives a wait status, and it
// is 0 only when the command exited with 0.
std::string run(const std::string& cmd, int* status) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    std::array<char, 256> buf{};
    while (fgets(buf.data(), buf.size(), p)) out += buf.data();
    *status = pclose(p);
    return out;
}

// Runs the tool against the temporary root, with stderr merged so that error messages can be
// matched. The executable and root paths are single-quoted for the shell, but args go to the shell
// as written, so callers quote backslash paths themselves.
std::string vreg(const plat::testing::TempRoot& root, const std::string& args, int* status) {
    std::string exe = (plat::testing::buildDir() / "platform/registry/vreg").string();
    return run("'" + exe + "' --root '" + root.path().string() + "' " + args + " 2>&1", status);
}

// Three forked children and the parent write at the same time into sibling keys below one parent.
// Each Registry::create call may be the one that adds the shared parent keys.
TEST(RegistryProcesses, ConcurrentWritersLoseNothing) {
    plat::testing::TempRoot root;
    constexpr int kChildren = 3;
    pid_t pids[kChildren];
    for (int c = 0; c < kChildren; ++c) {
        pids[c] = fork();
        ASSERT_GE(pids[c], 0);
        // _exit skips the destructors the child inherited, TempRoot among them, and the test
        // framework's exit handling, so a child cannot remove the shared root or report results of
        // its own.
        if (pids[c] == 0) _exit(writeFromChild(c));
    }
    // The parent writes too, in the same keys' parent, while the children run.
    for (int i = 0; i < kWrites; ++i) {
        RegKey key;
        ASSERT_EQ(Registry::create(Hive::CurrentUser, "Software\\Vorel\\Parent", &key), RegResult::Ok);
        ASSERT_EQ(key.setDword("v" + std::to_string(i), static_cast<uint32_t>(i)), RegResult::Ok);
    }
    // Every child is waited for before anything is read, so the checks below see all committed
    // writes.
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    for (const std::string name : {"Child0", "Child1", "Child2", "Parent"}) {
        RegKey key;
        ASSERT_EQ(Registry::open(Hive::CurrentUser, "Software\\Vorel\\" + name, &key), RegResult::Ok) << name;
        std::vector<std::string> names;
        ASSERT_EQ(key.valueNames(&names), RegResult::Ok);
        // The names v0 to v59 are all distinct, so exactly kWrites names means no write was lost
        // and none was doubled.
        EXPECT_EQ(names.size(), static_cast<std::size_t>(kWrites)) << name;
    }
    RegKey shared;
    ASSERT_EQ(Registry::open(Hive::CurrentUser, "Software\\Vorel\\Shared", &shared), RegResult::Ok);
    for (int c = 0; c < kChildren; ++c) {
        std::string text;
        EXPECT_EQ(shared.queryString("last" + std::to_string(c), &text), RegResult::Ok);
        EXPECT_EQ(text, std::to_string(kWrites - 1));
    }
}

// Each set commits before it returns, so a separate process started right after it reads the new
// value. The tool is given a path in other case, and the library's key was made with a trailing
// separator, so the lookup is shown to ignore both.
TEST(RegistryProcesses, AWriteIsSeenByTheNextProcessAtOnce) {
    plat::testing::TempRoot root;
    RegKey key;
    ASSERT_EQ(Registry::create(Hive::CurrentUser, "Software\\Vorel\\VorelUploader\\", &key), RegResult::Ok);
    for (int i = 0; i < 5; ++i) {
        std::string file = "/tmp/vorel" + std::to_string(i);
        ASSERT_EQ(key.setString("QueuedDataFile", file), RegResult::Ok);
        int status = -1;
        std::string out = vreg(root, "get 'HKCU\\software\\vorel\\vorelUploader' QueuedDataFile", &status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_EQ(out, file + "\n");
    }
}

// The tool writes three types into the machine hive, the library reads them, the dump shows their
// stored bytes, and deletions made by the tool are seen through a handle the library opened
// earlier.
TEST(RegistryProcesses, ToolSetsGetsDeletesAndDumps) {
    plat::testing::TempRoot root;
    int status = -1;
    std::string out = vreg(root, "set 'HKLM\\SOFTWARE\\Vorel\\Lumora' Version sz 4.3.1", &status);
    ASSERT_EQ(status, 0) << out;
    out = vreg(root, "set 'HKLM\\SOFTWARE\\Vorel\\Lumora' Flag dword 0x10", &status);
    ASSERT_EQ(status, 0) << out;
    out = vreg(root, "set 'HKLM\\SOFTWARE\\Vorel\\Lumora' Blob binary 00ff", &status);
    ASSERT_EQ(status, 0) << out;

    RegKey key;
    ASSERT_EQ(Registry::open(Hive::LocalMachine, "SOFTWARE\\Vorel\\Lumora", &key), RegResult::Ok);
    char buf[16];
    EXPECT_EQ(key.queryString("Version", buf, sizeof buf), RegResult::Ok);
    EXPECT_STREQ(buf, "4.3.1");
    uint32_t v = 0;
    EXPECT_EQ(key.queryDword("flag", &v), RegResult::Ok);
    EXPECT_EQ(v, 16u);

    out = vreg(root, "dump HKLM", &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(out.find("[HKLM\\SOFTWARE\\Vorel\\Lumora]"), std::string::npos) << out;
    // The dump shows a string's stored terminating zero as the text \x00, so a value set by the
    // tool keeps its terminator like one set with setString.
    EXPECT_NE(out.find("\"Version\" = sz \"4.3.1\\x00\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"Blob\" = binary 00ff"), std::string::npos) << out;

    out = vreg(root, "delete 'HKLM\\SOFTWARE\\Vorel\\Lumora' Flag", &status);
    EXPECT_EQ(status, 0) << out;
    // The handle was opened before the tool ran; it answers NotFound because nothing is cached
    // between calls.
    EXPECT_EQ(key.queryDword("flag", &v), RegResult::NotFound);
    out = vreg(root, "delete 'HKLM\\SOFTWARE\\Vorel'", &status);
    EXPECT_EQ(status, 0) << out;
    // Deleting the parent tree from another process turns the open child handle into one that
    // answers KeyDeleted rather than NotFound.
    EXPECT_EQ(key.queryString("Version", buf, sizeof buf), RegResult::KeyDeleted);

    // errors are reported, not crashed on
    out = vreg(root, "get 'HKLM\\SOFTWARE\\\\Vorel'", &status);
    // A doubled separator makes an empty key name, which the tool reports as a bad path with a
    // nonzero exit.
    EXPECT_NE(status, 0);
    EXPECT_NE(out.find("bad registry path"), std::string::npos) << out;
    out = vreg(root, "get 'HKXX\\SOFTWARE'", &status);
    EXPECT_NE(status, 0);
    out = vreg(root, "set 'HKCU\\A' v dword notanumber", &status);
    EXPECT_NE(status, 0);
}

// Programs that start at once on a damaged user hive: one keeps it aside, every one of them then
// writes into the one fresh hive (none into the file that was moved), and the user is told once.
TEST(RegistryProcesses, ProgramsStartingAtOnceOnADamagedHiveMoveItOnce) {
    plat::testing::TempRoot root;
    const std::filesystem::path file = Registry::hiveFile(Hive::CurrentUser);
    std::filesystem::create_directories(file.parent_path());
    {
        std::ofstream damaged(file, std::ios::binary);
        // These bytes form no database, so the first open answers BadHive and the user hive
        // replacement runs in every child.
        for (int i = 0; i < 16384; ++i) damaged.put(static_cast<char>((i * 7919) % 251));
    }
    // A start gate: each child blocks in read until every write end is closed, then all of them
    // get end of file at once. Each child closes its own copy of the write end first, or its read
    // would never return.
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    constexpr int kChildren = 4;
    pid_t pids[kChildren];
    for (int c = 0; c < kChildren; ++c) {
        pids[c] = fork();
        ASSERT_GE(pids[c], 0);
        if (pids[c] == 0) {
            close(go[1]);
            char byte;
            (void)!read(go[0], &byte, 1);  // all start together when the parent closes the pipe
            RegKey key;
            if (Registry::create(Hive::CurrentUser, "Software\\Vorel\\Child" + std::to_string(c), &key) != RegResult::Ok)
                _exit(10);
            _exit(key.setDword("Started", 1) == RegResult::Ok ? 0 : 11);
        }
    }
    // The parent never reads, and closing its write end releases all children together.
    close(go[0]);
    close(go[1]);
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    int kept = 0;
    for (const auto& e : std::filesystem::directory_iterator(file.parent_path()))
        if (e.path().filename().string().rfind("user.db.damaged-", 0) == 0) ++kept;
    EXPECT_EQ(kept, 1);
    for (int c = 0; c < kChildren; ++c) {
        RegKey key;
        uint32_t v = 0;
        // Had any child written into the file that was moved aside, its key would be missing from
        // the fresh hive here.
        ASSERT_EQ(Registry::open(Hive::CurrentUser, "Software\\Vorel\\Child" + std::to_string(c), &key), RegResult::Ok) << c;
        EXPECT_EQ(key.queryDword("Started", &v), RegResult::Ok);
    }
    // The note is deleted when taken, so only the first take succeeds.
    EXPECT_TRUE(Registry::takeDamagedHiveNote(Hive::CurrentUser));
    EXPECT_FALSE(Registry::takeDamagedHiveNote(Hive::CurrentUser));
}

}  // namespace
