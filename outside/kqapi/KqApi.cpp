// The exported Kq* calls: argument checks, the session table, and the mapping of
// WebDAV answers to the library's result codes.
#include "outside/kqapi/KqApi.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "outside/kqapi/DavSession.h"
#include "outside/kqapi/DavXml.h"
#include "outside/kqapi/UrlText.h"

namespace kq {
namespace {

constexpr int32_t kUnlimitedSpace = INT32_MAX / 1000;  // the caller multiplies by 1000
constexpr int kMaxNameTries = 100;

std::atomic<long> gConnectMs{15000};
std::atomic<long> gStallMs{60000};

// Sessions live here; the context holds only a number, so a stale or garbled
// context can never make the library follow a pointer.
struct Table {
    std::mutex lock;
    uint64_t next = 1;
    std::map<uint64_t, std::shared_ptr<DavSession>> sessions;
};

Table& table()
{
    static Table t;
    return t;
}

void initCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

uint64_t handleOf(const KqContext* c)
{
    uint64_t id;
    std::memcpy(&id, c->session, sizeof id);
    return id;
}

void setHandle(KqContext* c, uint64_t id) { std::memcpy(c->session, &id, sizeof id); }

std::shared_ptr<DavSession> sessionOf(const KqContext* c)
{
    Table& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    const auto it = t.sessions.find(handleOf(c));
    return it == t.sessions.end() ? nullptr : it->second;
}

void dropSession(KqContext* c)
{
    Table& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    t.sessions.erase(handleOf(c));
    setHandle(c, 0);
}

std::string boundedText(const char* field, size_t size)
{
    return std::string(field, strnlen(field, size));
}

void copyBounded(char* field, size_t size, const std::string& text)
{
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

struct Album {
    std::string path;  // decoded, with trailing '/'
    std::string name;
    std::string description;
};

int32_t listAlbums(DavSession& s, std::vector<Album>* albums)
{
    const DavResult r = s.propfind(s.rootUrl(), 1);
    if (const int32_t code = resultFromTransfer(r); code != KQ_OK) return code;
    if (r.status != 207) return KQ_ERR_UNKNOWN;
    std::vector<DavEntry> entries;
    if (!parseMultistatus(r.body, &entries)) return KQ_ERR_UNKNOWN;
    const std::string root = withTrailingSlash(s.rootPath());
    albums->clear();
    for (const DavEntry& e : entries) {
        if (!e.collection) continue;
        const std::string path = withTrailingSlash(hrefPath(e.href));
        if (path == root || path.compare(0, root.size(), root) != 0) continue;
        Album a;
        a.path = path;
        a.name = e.displayName.empty() ? lastSegment(path) : e.displayName;
        a.description = e.description;
        albums->push_back(std::move(a));
    }
    return KQ_OK;
}

int32_t checkRoot(DavSession& s)
{
    const DavResult r = s.propfind(s.rootUrl(), 0);
    if (r.transfer == CURLE_OK && (r.status == 404 || r.status == 405)) return KQ_ERR_NO_SERVER;
    if (const int32_t code = resultFromTransfer(r); code != KQ_OK) return code;
    std::vector<DavEntry> entries;
    if (r.status != 207 || !parseMultistatus(r.body, &entries) || entries.empty() ||
        !entries.front().collection)
        return KQ_ERR_NO_SERVER;
    return KQ_OK;
}

bool isPlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

std::string descriptionPatch(const std::string& description)
{
    std::string escaped;
    for (char c : description) {
        switch (c) {
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '&': escaped += "&amp;"; break;
        default: escaped += c;
        }
    }
    return std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                       "<D:propertyupdate xmlns:D=\"DAV:\" xmlns:A=\"") +
           kAlbumNamespace + "\"><D:set><D:prop><A:description>" + escaped +
           "</A:description></D:prop></D:set></D:propertyupdate>";
}

// Only a regular file is read: a FIFO or a device named as a picture would hold the
// caller at the open or the first read for ever.
std::FILE* openRegularFile(const char* path)
{
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        close(fd);
        return nullptr;
    }
    std::FILE* f = fdopen(fd, "rb");
    if (!f) close(fd);
    return f;
}

// The name a picture has on the service while it is on its way there.
std::string partName(const std::string& name) { return "." + name + ".part"; }

// A refusal of the request's own content, as opposed to the account (401, 403), a proxy
// (407), a time-out (408) or a server asking to slow down (429).
bool isRefusal(long status)
{
    return status >= 400 && status < 500 && status != 401 && status != 403 && status != 407 &&
           status != 408 && status != 429;
}

void fillPhoto(KqPhoto* photo, const std::string& href, const std::string& fileName,
               const std::string& etag, int64_t bytes)
{
    std::memset(photo, 0, sizeof *photo);
    copyBounded(photo->href, sizeof photo->href, href);
    copyBounded(photo->fileName, sizeof photo->fileName, fileName);
    copyBounded(photo->etag, sizeof photo->etag, etag);
    const auto size = static_cast<uint64_t>(bytes);
    for (int i = 0; i < 8; ++i) photo->size[i] = static_cast<unsigned char>(size >> (8 * i));
}

bool isPartName(const std::string& name)
{
    static constexpr char kSuffix[] = ".part";
    const size_t suffix = sizeof kSuffix - 1;
    return name.size() > suffix + 1 && name.front() == '.' &&
           name.compare(name.size() - suffix, suffix, kSuffix) == 0;
}

// Pictures on their way (".name.part") that never arrived: a transfer cut by a kill, or a
// picture the user took out of the list before it was sent again. A day untouched is far
// beyond any transfer still going on, from this or another computer. Best effort: a listing
// or a removal that fails leaves them for the next connect.
void removeStaleParts(DavSession& s)
{
    const DavResult r = s.propfind(s.rootUrl(), 1);
    std::vector<DavEntry> entries;
    if (resultFromTransfer(r) != KQ_OK || r.status != 207 || !parseMultistatus(r.body, &entries)) return;
    const int64_t dayAgo = static_cast<int64_t>(std::time(nullptr)) - 24 * 60 * 60;
    const std::string root = withTrailingSlash(s.rootPath());
    for (const DavEntry& e : entries) {
        const std::string path = hrefPath(e.href);
        if (e.collection || !e.lastModified || *e.lastModified >= dayAgo ||
            path.compare(0, root.size(), root) != 0 || path.find('/', root.size()) != std::string::npos ||
            !isPartName(path.substr(root.size())))
            continue;
        s.remove(s.urlForPath(path), true);
    }
}

std::string baseName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace
}  // namespace kq

using namespace kq;

extern "C" {

int32_t KqConnect(KqContext* context, const char* serverAddress, int32_t /*reserved*/)
{
    if (!context || !serverAddress || !*serverAddress) return KQ_ERR_INVALID_ARGUMENT;
    initCurlOnce();
    dropSession(context);  // a second connect replaces the first
    auto session = std::make_shared<DavSession>(
        boundedText(serverAddress, 4096), boundedText(context->loginName, 256),
        boundedText(context->password, 256), Timeouts{gConnectMs.load(), gStallMs.load()});
    if (!session->valid()) return KQ_ERR_NO_SERVER;
    int32_t code;
    {
        std::lock_guard<std::mutex> g(session->lock());
        code = checkRoot(*session);
    }
    if (code != KQ_OK) return code;
    {
        std::lock_guard<std::mutex> g(session->lock());
        removeStaleParts(*session);
    }
    Table& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    const uint64_t id = t.next++;
    t.sessions[id] = std::move(session);
    setHandle(context, id);
    return KQ_OK;
}

int32_t KqDisconnect(KqContext* context)
{
    if (!context) return KQ_ERR_INVALID_ARGUMENT;
    if (!sessionOf(context)) return KQ_ERR_NO_SESSION;
    dropSession(context);
    return KQ_OK;
}

int32_t KqGetAlbumCount(KqContext* context)
{
    if (!context) return KQ_ERR_INVALID_ARGUMENT;
    auto s = sessionOf(context);
    if (!s) return KQ_ERR_NO_SESSION;
    std::lock_guard<std::mutex> g(s->lock());
    std::vector<Album> albums;
    if (const int32_t code = listAlbums(*s, &albums); code != KQ_OK) return code;
    return static_cast<int32_t>(std::min<size_t>(albums.size(), INT32_MAX));
}

int32_t KqGetAlbumList(KqContext* context, KqAlbum* albums, int32_t count)
{
    if (!context || count < 0 || (count > 0 && !albums)) return KQ_ERR_INVALID_ARGUMENT;
    auto s = sessionOf(context);
    if (!s) return KQ_ERR_NO_SESSION;
    std::lock_guard<std::mutex> g(s->lock());
    std::vector<Album> found;
    if (const int32_t code = listAlbums(*s, &found); code != KQ_OK) return code;
    const size_t n = std::min(found.size(), static_cast<size_t>(count));
    for (size_t i = 0; i < n; ++i) {
        KqAlbum& a = albums[i];
        copyBounded(a.key, sizeof a.key, albumKeyFor(found[i].path));
        copyBounded(a.name, sizeof a.name, found[i].name);
        copyBounded(a.description, sizeof a.description, found[i].description);
    }
    return static_cast<int32_t>(n);
}

int32_t KqGetSpaceLeft(KqContext* context)
{
    if (!context) return KQ_ERR_INVALID_ARGUMENT;
    auto s = sessionOf(context);
    if (!s) return KQ_ERR_NO_SESSION;
    std::lock_guard<std::mutex> g(s->lock());
    const DavResult r = s->propfind(s->rootUrl(), 0);
    if (const int32_t code = resultFromTransfer(r); code != KQ_OK) return code;
    std::vector<DavEntry> entries;
    if (r.status != 207 || !parseMultistatus(r.body, &entries) || entries.empty())
        return KQ_ERR_UNKNOWN;
    const auto& quota = entries.front().quotaAvailable;
    if (!quota) return kUnlimitedSpace;  // a server without quotas
    if (*quota <= 0) return 0;
    return static_cast<int32_t>(std::min<int64_t>(*quota / 1000, kUnlimitedSpace));
}

int32_t KqAlbumNew(KqContext* context, const KqAlbum* album)
{
    if (!context || !album) return KQ_ERR_INVALID_ARGUMENT;
    auto s = sessionOf(context);
    if (!s) return KQ_ERR_NO_SESSION;
    const std::string name = boundedText(album->name, sizeof album->name);
    if (!isPlainName(name)) return KQ_ERR_INVALID_ARGUMENT;
    std::lock_guard<std::mutex> g(s->lock());
    const std::string url = s->urlForPath(withTrailingSlash(s->rootPath()) + name + "/");
    const DavResult r = s->mkcol(url);
    if (r.transfer == CURLE_OK && r.status == 405) return KQ_ERR_INVALID_ARGUMENT;  // exists
    if (const int32_t code = resultFromTransfer(r); code != KQ_OK) return code;
    const std::string description =
        boundedText(album->description, sizeof album->description);
    if (!description.empty()) s->proppatch(url, descriptionPatch(description));  // best effort
    return KQ_OK;
}

int32_t KqPhotoUpload(KqContext* context, KqPhoto* photo, const char* path,
                      KqCancelProc cancel, KqProgressProc progress)
{
    if (!context || !photo || !path || !*path) return KQ_ERR_INVALID_ARGUMENT;
    auto s = sessionOf(context);
    if (!s) return KQ_ERR_NO_SESSION;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(openRegularFile(path), std::fclose);
    struct stat st {};
    if (!file || fstat(fileno(file.get()), &st) != 0) return KQ_ERR_FILE;
    const std::string name = baseName(path);
    if (!isPlainName(name)) return KQ_ERR_INVALID_ARGUMENT;
    std::lock_guard<std::mutex> g(s->lock());
    const std::string folder = withTrailingSlash(s->rootPath());
    const std::string partPath = folder + partName(name);
    if (partPath.size() >= sizeof photo->href) return KQ_ERR_INVALID_ARGUMENT;
    for (int n = 1; n <= kMaxNameTries; ++n) {
        const std::string stored = n == 1 ? name : numberedName(name, n);
        const std::string storedPath = folder + stored;
        if (storedPath.size() >= sizeof photo->href || stored.size() >= sizeof photo->fileName)
            return KQ_ERR_INVALID_ARGUMENT;
        // What the service already holds under the name: this very picture (an earlier try
        // whose answer was lost, or a run ended before it took note) is not stored twice.
        const std::string url = s->urlForPath(storedPath);
        const DavResult held = s->propfind(url, 0);
        if (const int32_t code = resultFromTransfer(held); code == KQ_OK) {
            std::vector<DavEntry> entries;
            if (parseMultistatus(held.body, &entries) && !entries.empty() &&
                !entries.front().collection && entries.front().contentLength == st.st_size &&
                s->sameAsFile(url, file.get(), st.st_size)) {
                fillPhoto(photo, storedPath, stored, entries.front().etag, st.st_size);
                return KQ_OK;
            }
            continue;
        } else if (code == KQ_ERR_CANCELLED || code == KQ_ERR_NO_CONNECTION) {
            return code;
        }
        // The picture goes up under a name of its own first and is given its name once
        // whole: a cut or cancelled transfer never leaves part of it under that name.
        std::rewind(file.get());
        const std::string partUrl = s->urlForPath(partPath);
        const DavResult r = s->put(partUrl, file.get(), st.st_size, cancel, progress, true);
        if (const int32_t code = resultFromTransfer(r); code != KQ_OK) {
            // What the server kept of the picture goes at once: it would lie there unseen when
            // the picture is not sent again (taken out of the list, refused). A server out of
            // reach gets one short try; the next connect removes what is left a day later.
            s->remove(partUrl, false);
            if (r.transfer == CURLE_OK && isRefusal(r.status)) return KQ_ERR_REFUSED;
            return code;
        }
        // Named without replacing: a picture stored under the name meanwhile keeps it.
        for (; n <= kMaxNameTries; ++n) {
            const std::string target = n == 1 ? name : numberedName(name, n);
            const std::string targetPath = folder + target;
            if (targetPath.size() >= sizeof photo->href || target.size() >= sizeof photo->fileName)
                return KQ_ERR_INVALID_ARGUMENT;
            const DavResult moved = s->move(partUrl, s->urlForPath(targetPath));
            if (moved.transfer == CURLE_OK && moved.status == 412) continue;
            if (moved.transfer == CURLE_OK && moved.status != 404 && isRefusal(moved.status)) {
                s->remove(partUrl, false);  // the name is refused, not the connection
                return KQ_ERR_REFUSED;
            }
            if (const int32_t code = resultFromTransfer(moved); code != KQ_OK) return code;
            fillPhoto(photo, targetPath, target, r.etag, st.st_size);
            return KQ_OK;
        }
        s->remove(partUrl, false);  // no name left for it
        return KQ_ERR_UNKNOWN;
    }
    return KQ_ERR_UNKNOWN;
}

int32_t KqAlbumAddPhoto(KqContext* context, const KqAlbum* album, const KqPhoto* photo)
{
    if (!context || !album || !photo) return KQ_ERR_INVALID_ARGUMENT;
    auto s = sessionOf(context);
    if (!s) return KQ_ERR_NO_SESSION;
    const std::string key = boundedText(album->key, sizeof album->key);
    const std::string href = boundedText(photo->href, sizeof photo->href);
    const std::string name = boundedText(photo->fileName, sizeof photo->fileName);
    if (key.empty() || href.empty() || href.size() == sizeof photo->href || !isPlainName(name))
        return KQ_ERR_INVALID_ARGUMENT;
    uint64_t size = 0;
    for (int i = 7; i >= 0; --i) size = size << 8 | photo->size[i];
    std::lock_guard<std::mutex> g(s->lock());
    std::vector<Album> albums;
    if (const int32_t code = listAlbums(*s, &albums); code != KQ_OK) return code;
    const Album* target = nullptr;
    for (const Album& a : albums)
        if (albumKeyFor(a.path) == key) target = &a;
    if (!target) return KQ_ERR_INVALID_ARGUMENT;
    const std::string from = s->urlForPath(href);
    for (int n = 1; n <= kMaxNameTries; ++n) {
        const std::string stored = n == 1 ? name : numberedName(name, n);
        const std::string to = s->urlForPath(target->path + stored);
        const DavResult held = s->propfind(to, 0);
        if (const int32_t code = resultFromTransfer(held); code == KQ_OK) {
            // The album may hold this picture already: an earlier step whose answer was
            // lost, or a picture stored again after a run ended before it took note.
            std::vector<DavEntry> entries;
            if (!parseMultistatus(held.body, &entries) || entries.empty() ||
                entries.front().contentLength != static_cast<int64_t>(size))
                continue;
            // Compared by their hashes, each taken as the body streams in: pictures of any
            // size, never held whole.
            std::string sourceHash, thereHash;
            const DavResult source = s->digest(from, &sourceHash);
            if (const int32_t got = resultFromTransfer(source);
                got == KQ_ERR_CANCELLED || got == KQ_ERR_NO_CONNECTION)
                return got;
            if (source.transfer == CURLE_OK && source.status == 404) return KQ_OK;  // moved then
            const DavResult there = s->digest(to, &thereHash);
            if (const int32_t got = resultFromTransfer(there);
                got == KQ_ERR_CANCELLED || got == KQ_ERR_NO_CONNECTION)
                return got;
            if (sourceHash.empty() || sourceHash != thereHash) continue;
            return resultFromTransfer(s->remove(from, true));
        } else if (code == KQ_ERR_CANCELLED || code == KQ_ERR_NO_CONNECTION) {
            return code;
        }
        const DavResult r = s->move(from, to);
        if (r.transfer == CURLE_OK && r.status == 412) continue;
        if (r.transfer == CURLE_OK && r.status == 404) return KQ_ERR_INVALID_ARGUMENT;
        return resultFromTransfer(r);
    }
    return KQ_ERR_UNKNOWN;
}

void KqSetCancelProc(KqCancelProc cancel) { setCancelForEveryRequest(cancel); }

void KqSetTimeouts(int32_t connectMs, int32_t stallMs)
{
    if (connectMs > 0) gConnectMs = connectMs;
    if (stallMs > 0) gStallMs = stallMs;
}

}  // extern "C"
