// The album calls against a real WebDAV server on 127.0.0.1.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <atomic>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "outside/kqapi/KqApi.h"
#include "outside/kqapi/tests/DavServer.h"
#include "platform/testing/ProgramRun.h"
#include "platform/testing/SilentServer.h"

namespace {

using kqtest::DavServer;

constexpr char kUser[] = "alice";
constexpr char kPassword[] = "secret";

bool inCi()
{
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

void fill(char* field, size_t size, const std::string& text)
{
    std::memset(field, 0, size);
    std::strncpy(field, text.c_str(), size - 1);
}

// The files the tests upload, in a folder of this process's own that goes with it.
std::filesystem::path scratchFolder()
{
    static const struct Folder {
        std::filesystem::path path =
            std::filesystem::temp_directory_path() / ("kqapi-" + std::to_string(getpid()));
        ~Folder()
        {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    } folder;
    return folder.path;
}

std::filesystem::path writeFile(const std::string& name, size_t bytes)
{
    const auto dir = scratchFolder();
    std::filesystem::create_directories(dir);
    const auto path = dir / name;
    std::ofstream out(path, std::ios::binary);
    for (size_t i = 0; i < bytes; ++i) out.put(static_cast<char>(i * 7));
    return path;
}

class AlbumService : public ::testing::Test {
protected:
    virtual long quota() const { return 200000; }

    void SetUp() override
    {
        const std::string reason = DavServer::unavailableReason();
        if (!reason.empty()) {
            if (inCi()) FAIL() << reason;
            GTEST_SKIP() << reason;
        }
        server_ = std::make_unique<DavServer>(kUser, kPassword, quota());
        ASSERT_TRUE(server_->running()) << "the WebDAV test server did not start";
        KqSetTimeouts(15000, 60000);
        std::memset(&ctx_, 0, sizeof ctx_);
        fill(ctx_.serverAddress, sizeof ctx_.serverAddress, server_->rootUrl());
        fill(ctx_.loginName, sizeof ctx_.loginName, kUser);
        fill(ctx_.password, sizeof ctx_.password, kPassword);
    }

    void TearDown() override { KqDisconnect(&ctx_); }

    void connect() { ASSERT_EQ(KqConnect(&ctx_, server_->rootUrl().c_str(), 0), KQ_OK); }

    KqAlbum newAlbum(const std::string& name, const std::string& description = "")
    {
        KqAlbum a{};
        fill(a.name, sizeof a.name, name);
        fill(a.description, sizeof a.description, description);
        return a;
    }

    std::vector<KqAlbum> albums()
    {
        const int32_t n = KqGetAlbumCount(&ctx_);
        EXPECT_GE(n, 0);
        std::vector<KqAlbum> list(static_cast<size_t>(std::max(n, 0)));
        if (n > 0) {
            EXPECT_EQ(KqGetAlbumList(&ctx_, list.data(), n), n);
        }
        return list;
    }

    long status(const std::string& path)
    {
        return kqtest::httpStatus("HEAD", server_->url(path), kUser, kPassword);
    }

    std::unique_ptr<DavServer> server_;
    KqContext ctx_{};
};

TEST_F(AlbumService, ConnectResultsByAddressAndAccount)
{
    struct Case {
        const char* what;
        std::string address;
        const char* login;
        const char* password;
        int32_t expected;
    };
    const std::vector<Case> cases = {
        {"good account", server_->rootUrl(), kUser, kPassword, KQ_OK},
        {"address without trailing slash", server_->url("/photos"), kUser, kPassword, KQ_OK},
        {"wrong password", server_->rootUrl(), kUser, "wrong", KQ_ERR_ACCOUNT},
        {"no credentials", server_->rootUrl(), "", "", KQ_ERR_ACCOUNT},
        {"upper-case login is another account", server_->rootUrl(), "Alice", kPassword,
         KQ_ERR_ACCOUNT},
        {"no album root there", server_->url("/nothing/"), kUser, kPassword, KQ_ERR_NO_SERVER},
        {"not a web address", "ftp://127.0.0.1/", kUser, kPassword, KQ_ERR_NO_SERVER},
        {"empty address", "", kUser, kPassword, KQ_ERR_INVALID_ARGUMENT},
    };
    for (const Case& c : cases) {
        KqContext ctx{};
        fill(ctx.loginName, sizeof ctx.loginName, c.login);
        fill(ctx.password, sizeof ctx.password, c.password);
        EXPECT_EQ(KqConnect(&ctx, c.address.c_str(), 0), c.expected) << c.what;
        if (c.expected != KQ_OK) {
            EXPECT_EQ(KqGetAlbumCount(&ctx), KQ_ERR_NO_SESSION) << c.what;
        }
        KqDisconnect(&ctx);
    }
}

TEST_F(AlbumService, EveryCallNeedsASession)
{
    KqAlbum album = newAlbum("x");
    KqPhoto photo{};
    const auto file = writeFile("a.jpg", 10);
    EXPECT_EQ(KqGetAlbumCount(&ctx_), KQ_ERR_NO_SESSION);
    EXPECT_EQ(KqGetAlbumList(&ctx_, &album, 1), KQ_ERR_NO_SESSION);
    EXPECT_EQ(KqGetSpaceLeft(&ctx_), KQ_ERR_NO_SESSION);
    EXPECT_EQ(KqAlbumNew(&ctx_, &album), KQ_ERR_NO_SESSION);
    EXPECT_EQ(KqPhotoUpload(&ctx_, &photo, file.c_str(), nullptr, nullptr), KQ_ERR_NO_SESSION);
    EXPECT_EQ(KqAlbumAddPhoto(&ctx_, &album, &photo), KQ_ERR_NO_SESSION);
    EXPECT_EQ(KqDisconnect(&ctx_), KQ_ERR_NO_SESSION);

    // A garbled handle is no session either, never a pointer.
    std::memset(ctx_.session, 0xA5, sizeof ctx_.session);
    EXPECT_EQ(KqGetSpaceLeft(&ctx_), KQ_ERR_NO_SESSION);
    std::memset(ctx_.session, 0, sizeof ctx_.session);

    connect();
    EXPECT_EQ(KqDisconnect(&ctx_), KQ_OK);
    EXPECT_EQ(KqGetAlbumCount(&ctx_), KQ_ERR_NO_SESSION);
}

TEST_F(AlbumService, ReconnectReplacesTheSession)
{
    connect();
    connect();
    EXPECT_EQ(KqGetAlbumCount(&ctx_), 0);
    fill(ctx_.password, sizeof ctx_.password, "wrong");
    EXPECT_EQ(KqConnect(&ctx_, server_->rootUrl().c_str(), 0), KQ_ERR_ACCOUNT);
    EXPECT_EQ(KqGetAlbumCount(&ctx_), KQ_ERR_NO_SESSION);
}

TEST_F(AlbumService, NewAlbumsAreListedWithDistinctKeys)
{
    connect();
    EXPECT_EQ(KqGetAlbumCount(&ctx_), 0);
    for (const char* name : {"Summer Trip", "Caf\xc3\xa9 & friends", "2026"}) {
        KqAlbum a = newAlbum(name, "pictures of " + std::string(name));
        EXPECT_EQ(KqAlbumNew(&ctx_, &a), KQ_OK) << name;
    }
    const std::vector<KqAlbum> list = albums();
    ASSERT_EQ(list.size(), 3u);
    std::set<std::string> names, keys;
    for (const KqAlbum& a : list) {
        names.insert(a.name);
        keys.insert(a.key);
        EXPECT_EQ(std::strlen(a.key), 15u);
    }
    EXPECT_EQ(names, (std::set<std::string>{"Summer Trip", "Caf\xc3\xa9 & friends", "2026"}));
    EXPECT_EQ(keys.size(), 3u);

    // A shorter array gets only as many records as it holds.
    KqAlbum one[1];
    EXPECT_EQ(KqGetAlbumList(&ctx_, one, 1), 1);
    EXPECT_EQ(KqGetAlbumList(&ctx_, one, 0), 0);
    EXPECT_EQ(KqGetAlbumList(&ctx_, nullptr, 2), KQ_ERR_INVALID_ARGUMENT);
}

TEST_F(AlbumService, NewAlbumRefusesBadOrTakenNames)
{
    connect();
    KqAlbum a = newAlbum("Trip");
    ASSERT_EQ(KqAlbumNew(&ctx_, &a), KQ_OK);
    for (const char* name : {"Trip", "", "a/b", "..", "."}) {
        KqAlbum b = newAlbum(name);
        EXPECT_EQ(KqAlbumNew(&ctx_, &b), KQ_ERR_INVALID_ARGUMENT) << '"' << name << '"';
    }
    // A name filling its whole field without a terminating zero is read bounded.
    KqAlbum full{};
    std::memset(full.name, 'n', sizeof full.name);
    std::memset(full.description, 'd', sizeof full.description);
    EXPECT_EQ(KqAlbumNew(&ctx_, &full), KQ_OK);
    for (const KqAlbum& listed : albums()) {
        EXPECT_LT(strnlen(listed.name, sizeof listed.name), sizeof listed.name);
        EXPECT_LT(strnlen(listed.description, sizeof listed.description),
                  sizeof listed.description);
    }
}

struct Progress {
    static inline int64_t lastDone = -1;
    static inline int64_t lastTotal = -1;
    static inline int calls = 0;
    static void reset() { lastDone = lastTotal = -1; calls = 0; }
    static void record(void*, int64_t done, int64_t total)
    {
        ++calls;
        lastDone = done;
        lastTotal = total;
    }
};

int neverCancel(void*) { return 0; }
int alwaysCancel(void*) { return 1; }

TEST_F(AlbumService, UploadStoresThePictureAndReportsProgress)
{
    connect();
    const auto file = writeFile("beach.jpg", 30000);
    Progress::reset();
    KqPhoto photo{};
    ASSERT_EQ(KqPhotoUpload(&ctx_, &photo, file.c_str(), neverCancel, Progress::record), KQ_OK);
    EXPECT_STREQ(photo.href, "/photos/beach.jpg");
    EXPECT_STREQ(photo.fileName, "beach.jpg");
    uint64_t size = 0;
    for (int i = 7; i >= 0; --i) size = size << 8 | photo.size[i];
    EXPECT_EQ(size, 30000u);
    EXPECT_GT(Progress::calls, 0);
    EXPECT_EQ(Progress::lastDone, 30000);
    EXPECT_EQ(Progress::lastTotal, 30000);
    EXPECT_EQ(status("/photos/beach.jpg"), 200);

    // The same picture again is not stored twice; another picture of the same name never
    // replaces the first, in size or only in content.
    KqPhoto again{};
    ASSERT_EQ(KqPhotoUpload(&ctx_, &again, file.c_str(), nullptr, nullptr), KQ_OK);
    EXPECT_STREQ(again.fileName, "beach.jpg");
    EXPECT_EQ(status("/photos/beach%20(2).jpg"), 404);
    const auto otherDir = file.parent_path() / "other";
    std::filesystem::create_directories(otherDir);
    for (const auto& [bytes, stored] : {std::pair<size_t, const char*>{20000, "beach (2).jpg"},
                                        {30000, "beach (3).jpg"}}) {
        const auto other = otherDir / "beach.jpg";
        {
            std::ofstream out(other, std::ios::binary);
            for (size_t i = 0; i < bytes; ++i) out.put(static_cast<char>(i * 11));
        }
        KqPhoto second{};
        ASSERT_EQ(KqPhotoUpload(&ctx_, &second, other.c_str(), nullptr, nullptr), KQ_OK);
        EXPECT_STREQ(second.fileName, stored);
    }
    EXPECT_EQ(status("/photos/.beach.jpg.part"), 404);  // nothing left on its way
}

TEST_F(AlbumService, UploadFailures)
{
    connect();
    KqPhoto photo{};
    EXPECT_EQ(KqPhotoUpload(&ctx_, &photo, "/nonexistent/x.jpg", nullptr, nullptr), KQ_ERR_FILE);
    EXPECT_EQ(KqPhotoUpload(&ctx_, &photo, std::filesystem::temp_directory_path().c_str(),
                            nullptr, nullptr),
              KQ_ERR_FILE);
    EXPECT_EQ(KqPhotoUpload(&ctx_, &photo, nullptr, nullptr, nullptr), KQ_ERR_INVALID_ARGUMENT);

    const auto file = writeFile("cancelled.jpg", 50000);
    EXPECT_EQ(KqPhotoUpload(&ctx_, &photo, file.c_str(), alwaysCancel, nullptr), KQ_ERR_CANCELLED);
    EXPECT_EQ(status("/photos/cancelled.jpg"), 404);
    EXPECT_EQ(status("/photos/.cancelled.jpg.part"), 404);

    // Only regular files are read: a FIFO named as a picture never holds the caller.
    const auto fifo = file.parent_path() / "fifo.jpg";
    std::filesystem::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(KqPhotoUpload(&ctx_, &photo, fifo.c_str(), nullptr, nullptr), KQ_ERR_FILE);
    EXPECT_EQ(KqPhotoUpload(&ctx_, &photo, "/dev/zero", nullptr, nullptr), KQ_ERR_FILE);
}

TEST_F(AlbumService, AddPhotoMovesItIntoTheAlbum)
{
    connect();
    KqAlbum made = newAlbum("Trip");
    ASSERT_EQ(KqAlbumNew(&ctx_, &made), KQ_OK);
    const std::vector<KqAlbum> list = albums();
    ASSERT_EQ(list.size(), 1u);

    // The same picture twice is in the album once; another of the same name beside it.
    for (size_t bytes : {1000, 1000, 1200}) {
        const auto file = writeFile("dune.jpg", bytes);
        KqPhoto photo{};
        ASSERT_EQ(KqPhotoUpload(&ctx_, &photo, file.c_str(), nullptr, nullptr), KQ_OK);
        KqAlbum byKey{};
        std::memcpy(byKey.key, list[0].key, sizeof byKey.key);  // only the key, as callers do
        EXPECT_EQ(KqAlbumAddPhoto(&ctx_, &byKey, &photo), KQ_OK);
    }
    EXPECT_EQ(status("/photos/Trip/dune.jpg"), 200);
    EXPECT_EQ(status("/photos/Trip/dune%20(2).jpg"), 200);
    EXPECT_EQ(status("/photos/Trip/dune%20(3).jpg"), 404);
    EXPECT_EQ(status("/photos/dune.jpg"), 404);
    const auto file = writeFile("dune.jpg", 1000);

    KqPhoto photo{};
    ASSERT_EQ(KqPhotoUpload(&ctx_, &photo, file.c_str(), nullptr, nullptr), KQ_OK);
    KqAlbum unknown{};
    fill(unknown.key, sizeof unknown.key, "000000000000000");
    EXPECT_EQ(KqAlbumAddPhoto(&ctx_, &unknown, &photo), KQ_ERR_INVALID_ARGUMENT);
    KqAlbum empty{};
    EXPECT_EQ(KqAlbumAddPhoto(&ctx_, &empty, &photo), KQ_ERR_INVALID_ARGUMENT);
}

TEST_F(AlbumService, SpaceLeftFollowsTheQuota)
{
    connect();
    const int32_t before = KqGetSpaceLeft(&ctx_);
    EXPECT_GT(before, 150);
    EXPECT_LE(before, 200);
    const auto file = writeFile("big.jpg", 60000);
    KqPhoto photo{};
    ASSERT_EQ(KqPhotoUpload(&ctx_, &photo, file.c_str(), nullptr, nullptr), KQ_OK);
    const int32_t after = KqGetSpaceLeft(&ctx_);
    EXPECT_LE(after, before - 60);
    EXPECT_GE(after, 0);
}

class SmallQuota : public AlbumService {
protected:
    long quota() const override { return 5000; }
};

TEST_F(SmallQuota, UploadBeyondTheQuotaFails)
{
    connect();
    const auto file = writeFile("huge.jpg", 20000);
    KqPhoto photo{};
    EXPECT_EQ(KqPhotoUpload(&ctx_, &photo, file.c_str(), nullptr, nullptr), KQ_ERR_QUOTA);
}

// A server that takes the connection and never answers: the call ends by itself.
TEST(AlbumServiceTimeouts, SilentServerGivesNoConnection)
{
    plat::testing::SilentServer server;
    ASSERT_TRUE(server.listening());
    const std::string url = server.url();

    KqSetTimeouts(1000, 1000);
    KqContext ctx{};
    EXPECT_EQ(KqConnect(&ctx, url.c_str(), 0), KQ_ERR_NO_CONNECTION);
    server.close();
    // Nobody listens any more.
    EXPECT_EQ(KqConnect(&ctx, url.c_str(), 0), KQ_ERR_NO_CONNECTION);
    KqSetTimeouts(15000, 60000);
}

// A server that lists the album root and knows no picture, but drops every connection that
// brings one, after part of the picture has arrived.
class CuttingServer {
public:
    CuttingServer()
    {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(fd_, 8);
        socklen_t len = sizeof addr;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~CuttingServer()
    {
        shutdown(fd_, SHUT_RDWR);  // ends the waiting accept
        thread_.join();
        close(fd_);
    }
    std::string rootUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/photos/"; }
    int puts() const { return puts_.load(); }

private:
    void serve()
    {
        for (;;) {
            const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) return;
            while (answer(c)) {
            }
            close(c);
        }
    }

    // One request; false when the connection is to go.
    bool answer(int c)
    {
        std::string head;
        char ch;
        while (head.find("\r\n\r\n") == std::string::npos) {
            if (recv(c, &ch, 1, 0) != 1) return false;
            head += ch;
        }
        size_t length = 0;
        if (const size_t at = head.find("Content-Length: "); at != std::string::npos)
            length = std::strtoul(head.c_str() + at + 16, nullptr, 10);
        if (head.rfind("PUT ", 0) == 0) {
            ++puts_;
            std::vector<char> some(std::min<size_t>(length, 1000));
            recv(c, some.data(), some.size(), MSG_WAITALL);
            return false;
        }
        std::vector<char> body(length);
        if (length > 0 && recv(c, body.data(), length, MSG_WAITALL) != static_cast<ssize_t>(length)) return false;
        std::string reply;
        if (head.rfind("PROPFIND /photos/ ", 0) == 0) {
            const std::string xml =
                "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:multistatus xmlns:D=\"DAV:\"><D:response>"
                "<D:href>/photos/</D:href><D:propstat><D:status>HTTP/1.1 200 OK</D:status><D:prop>"
                "<D:resourcetype><D:collection/></D:resourcetype></D:prop></D:propstat></D:response>"
                "</D:multistatus>";
            reply = "HTTP/1.1 207 Multi-Status\r\nContent-Type: application/xml\r\nContent-Length: " +
                    std::to_string(xml.size()) + "\r\n\r\n" + xml;
        } else {
            reply = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
        }
        return send(c, reply.data(), reply.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(reply.size());
    }

    int fd_ = -1;
    int port_ = 0;
    std::atomic<int> puts_{0};
    std::thread thread_;
};

// The picture goes over the connection the name check before it left open; when the server
// drops it, the picture is sent again from its start on a new one, and a connection that is
// lost again reads as no connection.
TEST(AlbumServiceTimeouts, ConnectionCutDuringAnUploadGivesNoConnection)
{
    CuttingServer server;
    KqSetTimeouts(5000, 5000);
    KqContext ctx{};
    fill(ctx.loginName, sizeof ctx.loginName, kUser);
    fill(ctx.password, sizeof ctx.password, kPassword);
    ASSERT_EQ(KqConnect(&ctx, server.rootUrl().c_str(), 0), KQ_OK);
    const auto file = writeFile("cut.jpg", 200000);
    KqPhoto photo{};
    EXPECT_EQ(KqPhotoUpload(&ctx, &photo, file.c_str(), nullptr, nullptr), KQ_ERR_NO_CONNECTION);
    EXPECT_GE(server.puts(), 1);
    KqDisconnect(&ctx);
    KqSetTimeouts(15000, 60000);
}

namespace faults {

namespace fs = std::filesystem;

std::string readAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int countLines(const fs::path& log, const std::string& text)
{
    std::ifstream in(log);
    int n = 0;
    for (std::string line; std::getline(in, line);)
        if (line == text) ++n;
    return n;
}

// The real server keeping its files on disk, with faults written into a file it reads at
// every request, and a log of the requests it got.
class FaultyService : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string reason = DavServer::unavailableReason();
        if (!reason.empty()) {
            if (inCi()) FAIL() << reason;
            GTEST_SKIP() << reason;
        }
        dir_ = fs::temp_directory_path() / ("kqfaults-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "local");
        options_.storeDir = (dir_ / "store").string();
        options_.faultsFile = (dir_ / "faults").string();
        options_.logFile = (dir_ / "log").string();
        start();
        KqSetTimeouts(5000, 5000);
        std::memset(&ctx_, 0, sizeof ctx_);
        fill(ctx_.loginName, sizeof ctx_.loginName, kUser);
        fill(ctx_.password, sizeof ctx_.password, kPassword);
        ASSERT_EQ(KqConnect(&ctx_, server_->rootUrl().c_str(), 0), KQ_OK);
    }

    void TearDown() override
    {
        KqSetCancelProc(nullptr);
        KqDisconnect(&ctx_);
        KqSetTimeouts(15000, 60000);
        server_.reset();
        fs::remove_all(dir_);
    }

    void start()
    {
        server_ = std::make_unique<DavServer>(kUser, kPassword, 50000000, options_);
        ASSERT_TRUE(server_->running());
        options_.port = server_->port();  // a restarted server keeps the address
    }

    void fault(const std::string& lines) { std::ofstream(options_.faultsFile) << lines; }

    fs::path picture(const std::string& name, size_t bytes, int seed = 1)
    {
        const fs::path p = dir_ / "local" / name;
        std::ofstream out(p, std::ios::binary);
        for (size_t i = 0; i < bytes; ++i) out.put(static_cast<char>((i * 31 + static_cast<size_t>(seed) * 7) ^ (i >> 8)));
        return p;
    }

    int32_t upload(const fs::path& p, KqPhoto* photo = nullptr)
    {
        KqPhoto local{};
        return KqPhotoUpload(&ctx_, photo ? photo : &local, p.c_str(), nullptr, nullptr);
    }

    // Every file the server holds, by its path under the album root.
    std::map<std::string, std::string> stored() const
    {
        std::map<std::string, std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(options_.storeDir))
            if (e.is_regular_file())
                files[fs::relative(e.path(), options_.storeDir).string()] = readAll(e.path());
        return files;
    }

    KqAlbum makeAlbum(const std::string& name)
    {
        KqAlbum a{};
        fill(a.name, sizeof a.name, name);
        EXPECT_EQ(KqAlbumNew(&ctx_, &a), KQ_OK);
        KqAlbum list[4]{};
        const int32_t n = KqGetAlbumList(&ctx_, list, 4);
        for (int32_t i = 0; i < n; ++i)
            if (name == list[i].name) return list[i];
        ADD_FAILURE() << "album " << name << " not listed";
        return a;
    }

    fs::path dir_;
    kqtest::DavServerOptions options_;
    std::unique_ptr<DavServer> server_;
    KqContext ctx_{};
};

// A transfer that goes wrong in any of the ways a network or a server does leaves no part of
// the picture under its name, and the retry stores it once, whole, under its own name.
TEST_F(FaultyService, ARetryAfterAFaultStoresEachPictureOnceAndWhole)
{
    struct Case {
        const char* what;
        const char* faults;   // while the first try runs
        bool serverDies;      // the fault ends the server: it is started again for the retry
    };
    const std::vector<Case> cases = {
        {"picture stored, its answer lost", "lose PUT", false},
        {"picture named, the answer lost", "lose MOVE", false},
        {"naming refused by the server", "status MOVE 500", false},
        {"server killed in the middle of the picture", "die PUT 20000", true},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "p" + std::to_string(++k) + ".jpg";
        const fs::path p = picture(name, 60000, k);
        fault(c.faults);
        EXPECT_NE(upload(p), KQ_OK);
        if (c.serverDies) {
            ASSERT_TRUE(plat::testing::waitUntil([&] { return !server_->alive(); }, 30000));
            fault("");
            start();
        }
        fault("");
        KqPhoto photo{};
        ASSERT_EQ(upload(p, &photo), KQ_OK);
        EXPECT_EQ(std::string(photo.fileName), name);
    }
    // Each picture once, byte for byte, and nothing else: no part, no numbered copy.
    std::map<std::string, std::string> expected;
    for (int i = 1; i <= k; ++i) {
        const std::string name = "p" + std::to_string(i) + ".jpg";
        expected[name] = readAll(dir_ / "local" / name);
    }
    const auto held = stored();
    EXPECT_EQ(held.size(), expected.size());
    for (const auto& [name, bytes] : expected) {
        ASSERT_TRUE(held.count(name)) << name;
        EXPECT_TRUE(held.at(name) == bytes) << name << " differs from the local picture";
    }
}

// A picture the server refuses for itself gets its own code, which names no connection or
// account trouble; a full account gets the quota's.
TEST_F(FaultyService, RefusalsOfOnePictureAndAFullAccountHaveTheirOwnCodes)
{
    fault("status PUT 400 @blocker\nstatus PUT 507 @full\nstatus MOVE 400 @odd");
    EXPECT_EQ(upload(picture("a_blocker.jpg", 1000)), KQ_ERR_REFUSED);
    EXPECT_EQ(upload(picture("odd_name.jpg", 1000)), KQ_ERR_REFUSED);  // its name refused
    EXPECT_EQ(upload(picture("b_ok.jpg", 1000)), KQ_OK);
    EXPECT_EQ(upload(picture("c_full.jpg", 1000)), KQ_ERR_QUOTA);
    fault("status PUT 401");
    EXPECT_EQ(upload(picture("d.jpg", 1000)), KQ_ERR_ACCOUNT);
    EXPECT_EQ(stored().size(), 1u);
}

// The album step: a step whose answer was lost, or one that failed and is done again after
// the picture was handed over anew (a restart of the program), ends with the picture once in
// the album and no copy left outside it, and the picture is sent only once.
TEST_F(FaultyService, AnAlbumStepDoneAgainLeavesOneCopyInTheAlbum)
{
    const KqAlbum trip = makeAlbum("Trip");
    const fs::path lost = picture("lost.jpg", 30000, 3);
    KqPhoto photo{};
    ASSERT_EQ(upload(lost, &photo), KQ_OK);
    fault("lose MOVE @/photos/lost.jpg");  // the album step, not the naming
    EXPECT_NE(KqAlbumAddPhoto(&ctx_, &trip, &photo), KQ_OK);
    fault("");
    EXPECT_EQ(KqAlbumAddPhoto(&ctx_, &trip, &photo), KQ_OK);

    const fs::path failed = picture("failed.jpg", 30000, 4);
    ASSERT_EQ(upload(failed, &photo), KQ_OK);
    fault("status MOVE 500 @/photos/failed.jpg");
    EXPECT_NE(KqAlbumAddPhoto(&ctx_, &trip, &photo), KQ_OK);
    fault("");
    KqPhoto again{};  // a new run knows only the file
    ASSERT_EQ(upload(failed, &again), KQ_OK);
    EXPECT_EQ(KqAlbumAddPhoto(&ctx_, &trip, &again), KQ_OK);

    // the album already holding the picture, a copy sent again beside it: the copy goes
    ASSERT_EQ(upload(lost, &again), KQ_OK);
    EXPECT_EQ(KqAlbumAddPhoto(&ctx_, &trip, &again), KQ_OK);

    const auto held = stored();
    EXPECT_EQ(held.size(), 2u);
    ASSERT_TRUE(held.count("Trip/lost.jpg"));
    ASSERT_TRUE(held.count("Trip/failed.jpg"));
    EXPECT_TRUE(held.at("Trip/lost.jpg") == readAll(lost));
    EXPECT_TRUE(held.at("Trip/failed.jpg") == readAll(failed));
    EXPECT_EQ(countLines(options_.logFile, "PUT /photos/.failed.jpg.part"), 1);
}

// A picture whose album step was cut and which is then handed over anew (a restart of the
// program) ends once in the album whatever its size, also beyond what an answer is read into.
TEST_F(FaultyService, APictureAlreadyInTheAlbumIsNotStoredTwiceWhateverItsSize)
{
    const KqAlbum trip = makeAlbum("Trip");
    const std::pair<const char*, size_t> sizes[] = {{"small.jpg", 30000}, {"huge.jpg", (17u << 20) + 5}};
    for (const auto& [name, bytes] : sizes) {
        SCOPED_TRACE(name);
        const fs::path p = picture(name, bytes, static_cast<int>(bytes % 7));
        KqPhoto photo{};
        ASSERT_EQ(upload(p, &photo), KQ_OK);
        fault(std::string("lose MOVE @/photos/") + name);  // the album step's answer is lost
        EXPECT_NE(KqAlbumAddPhoto(&ctx_, &trip, &photo), KQ_OK);
        fault("");
        KqPhoto again{};  // a new run knows only the file
        ASSERT_EQ(upload(p, &again), KQ_OK);
        EXPECT_EQ(KqAlbumAddPhoto(&ctx_, &trip, &again), KQ_OK);
    }
    const auto held = stored();
    EXPECT_EQ(held.size(), std::size(sizes));
    for (const auto& [name, bytes] : sizes) {
        const std::string inAlbum = std::string("Trip/") + name;
        ASSERT_TRUE(held.count(inAlbum)) << inAlbum;
        EXPECT_TRUE(held.at(inAlbum) == readAll(dir_ / "local" / name)) << inAlbum;
    }
}

// A transfer whose answer never came leaves no part of the picture on the service, also when
// the picture is not sent again. Parts a transfer cut off for good left behind (a kill) go at
// a connect once a day old; nothing else does: a fresh part may be on its way from elsewhere.
TEST_F(FaultyService, NoPartOfAPictureStaysOnTheService)
{
    fault("lose PUT");  // the part is stored, then the connection is cut
    EXPECT_EQ(upload(picture("cut.jpg", 60000)), KQ_ERR_NO_CONNECTION);
    fault("");
    EXPECT_TRUE(stored().empty()) << stored().begin()->first;

    const fs::path store = options_.storeDir;
    fs::create_directories(store / "Trip");
    const auto twoDaysAgo = fs::file_time_type::clock::now() - std::chrono::hours(48);
    const char* left[] = {".old.jpg.part", ".new.jpg.part", ".notes.txt", "named.jpg.part", "Trip/.x.jpg.part"};
    for (const char* name : left) {
        std::ofstream(store / name) << "part of a picture";
        if (std::string(name) != ".new.jpg.part") fs::last_write_time(store / name, twoDaysAgo);
    }
    KqDisconnect(&ctx_);
    ASSERT_EQ(KqConnect(&ctx_, server_->rootUrl().c_str(), 0), KQ_OK);
    std::set<std::string> names;
    for (const auto& [name, bytes] : stored()) names.insert(name);
    EXPECT_EQ(names, (std::set<std::string>{".new.jpg.part", ".notes.txt", "named.jpg.part", "Trip/.x.jpg.part"}));
}

// A server whose certificate no authority the system trusts has signed: the connection is
// refused with the certificate's own code, and trusting its certificate the way other programs
// are told to (CURL_CA_BUNDLE) lets it in.
TEST(AlbumServiceTls, ACertificateThatDoesNotVerifyHasItsOwnCode)
{
    const std::string reason = DavServer::unavailableReason();
    if (!reason.empty()) GTEST_SKIP() << reason;
    const fs::path dir = fs::temp_directory_path() / ("kqtls-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string key = (dir / "key.pem").string(), cert = (dir / "cert.pem").string();
    const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                             "-addext subjectAltName=IP:127.0.0.1 -keyout '" + key + "' -out '" + cert +
                             "' >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) {
        fs::remove_all(dir);
        GTEST_SKIP() << "no openssl program to make a certificate";
    }
    kqtest::DavServerOptions options;
    options.tlsKey = key;
    options.tlsCert = cert;
    DavServer server(kUser, kPassword, 200000, options);
    ASSERT_TRUE(server.running());
    KqSetTimeouts(5000, 5000);
    KqContext ctx{};
    fill(ctx.loginName, sizeof ctx.loginName, kUser);
    fill(ctx.password, sizeof ctx.password, kPassword);
    EXPECT_EQ(KqConnect(&ctx, server.rootUrl().c_str(), 0), KQ_ERR_CERTIFICATE);
    setenv("CURL_CA_BUNDLE", cert.c_str(), 1);
    EXPECT_EQ(KqConnect(&ctx, server.rootUrl().c_str(), 0), KQ_OK);
    unsetenv("CURL_CA_BUNDLE");
    KqDisconnect(&ctx);
    KqSetTimeouts(15000, 60000);
    fs::remove_all(dir);
}

std::atomic<int> gCancel{0};
int cancelFlag(void*) { return gCancel.load(); }

// While the server stays silent, a cancel ends every call within a few seconds, whatever the
// time-outs; the server is not closed to let the call end.
TEST_F(FaultyService, CancelEndsEveryCallWhileTheServerIsSilent)
{
    const KqAlbum trip = makeAlbum("Trip");
    KqPhoto photo{};
    ASSERT_EQ(upload(picture("x.jpg", 1000), &photo), KQ_OK);
    KqSetTimeouts(60000, 60000);
    ASSERT_EQ(KqConnect(&ctx_, server_->rootUrl().c_str(), 0), KQ_OK);  // the session takes them
    KqSetCancelProc(cancelFlag);
    const fs::path p = picture("y.jpg", 1000);
    struct Call {
        const char* what;
        const char* faults;
        std::function<int32_t()> call;
        const char* waitsIn = "";  // the request the call is to be waiting in when cancelled
    };
    const std::vector<Call> calls = {
        {"connect", "hang *", [&] {
             KqContext other = ctx_;
             std::memset(other.session, 0, sizeof other.session);
             return KqConnect(&other, server_->rootUrl().c_str(), 0);
         }},
        {"space query", "hang *", [&] { return KqGetSpaceLeft(&ctx_); }},
        {"album list", "hang *", [&] { return KqGetAlbumCount(&ctx_); }},
        {"album step", "hang *", [&] { return KqAlbumAddPhoto(&ctx_, &trip, &photo); }},
        {"name check", "hang *", [&] { return upload(p); }},
        // the picture's transfer, and the removal of its part that follows the cancel
        {"transfer", "hang PUT\nhang DELETE", [&] { return upload(p); }, "PUT "},
    };
    for (const Call& c : calls) {
        SCOPED_TRACE(c.what);
        fault(c.faults);
        gCancel = 0;
        const size_t before = plat::testing::readLines(options_.logFile).size();
        std::atomic<bool> done{false};
        std::atomic<int32_t> result{0};
        std::thread t([&] {
            result = c.call();
            done = true;
        });
        // the request has reached the server and waits for its answer
        const bool waiting = plat::testing::waitUntil(
            [&] {
                const auto lines = plat::testing::readLines(options_.logFile);
                for (size_t i = before; i < lines.size(); ++i)
                    if (lines[i].find(c.waitsIn) != std::string::npos) return true;
                return false;
            },
            10000);
        EXPECT_TRUE(waiting);
        gCancel = 1;
        const bool ended = plat::testing::waitUntil([&] { return done.load(); }, 10000);
        if (!ended) server_->kill();  // only to end the thread of a failing test
        t.join();
        EXPECT_TRUE(ended) << "the call outlasted the cancel";
        EXPECT_EQ(result.load(), KQ_ERR_CANCELLED);
    }
    gCancel = 0;
}

}  // namespace faults

}  // namespace
