/*
 * Runs the WebDAV requests of one session over a single libcurl easy handle. Each request method
 * first calls prepare, which resets the handle and sets the URL, method, authentication, time-outs
 * and certificate bundle; it then adds its own body or headers and calls perform, which wires the
 * callbacks, runs the transfer and frees the header list. A body either collects into the
 * DavResult, up to a cap, or streams into a BodyReader that compares it with a file or hashes it.
 * A process-wide cancel callback set through setCancelForEveryRequest is asked from the progress
 * callback of every request that honours cancels.
 */
#include "outside/kqapi/DavSession.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "outside/kqapi/UrlText.h"

#include <openssl/evp.h>

namespace kq {
namespace {

// Cap on a body collected into DavResult::body (16 MiB); larger answers are cut off by onBody.
constexpr size_t kMaxAnswer = 16u << 20;
// Whole-request limit for a DELETE that ignores cancels, so it cannot outlast a silent server by
// much.
constexpr long kCleanUpMs = 800;

// Header data for every request, and write data when no BodyReader is given; both pointers lead
// into the DavResult that perform returns.
struct Sink {
    std::string* body;
    std::string* etag;
};

// Returning fewer bytes than offered makes libcurl end the transfer with a write error, which
// resultFromTransfer maps to KQ_ERR_UNKNOWN.
size_t onBody(char* data, size_t size, size_t count, void* user)
{
    auto* sink = static_cast<Sink*>(user);
    const size_t n = size * count;
    if (sink->body->size() + n > kMaxAnswer) return 0;  // oversized answer: stop the transfer
    sink->body->append(data, n);
    return n;
}

// Called once per header line. The name matches case-insensitively and only when something follows
// it, so a bare "etag:" is ignored. For "ETag: \"abc\"\r\n" the stored value is "\"abc\"": leading
// spaces and tabs and trailing spaces, tabs, CR and LF are cut. A later ETag line overwrites an
// earlier one, and an all-blank value stores an empty string.
size_t onHeader(char* data, size_t size, size_t count, void* user)
{
    auto* sink = static_cast<Sink*>(user);
    const size_t n = size * count;
    static constexpr char name[] = "etag:";
    if (n > sizeof name - 1 && strncasecmp(data, name, sizeof name - 1) == 0) {
        std::string value(data + sizeof name - 1, n - (sizeof name - 1));
        const auto b = value.find_first_not_of(" \t");
        const auto e = value.find_last_not_of(" \t\r\n");
        *sink->etag = b == std::string::npos ? std::string() : value.substr(b, e - b + 1);
    }
    return n;
}

// Atomic so that setCancelForEveryRequest may swap the callback while other threads' transfers
// poll it.
std::atomic<KqCancelProc> gCancel{nullptr};

// At end of file fread returns 0 with no error, which tells libcurl the body is complete; only a
// real read error aborts.
size_t onRead(char* buffer, size_t size, size_t count, void* user)
{
    auto* up = static_cast<Transfer*>(user);
    const size_t got = std::fread(buffer, 1, size * count, up->file);
    if (got == 0 && std::ferror(up->file)) return CURL_READFUNC_ABORT;
    return got;
}

// libcurl sends a request again on a fresh connection when a kept-alive one turns out
// dead; the body is then read again from its start.
int onSeek(void* user, curl_off_t offset, int origin)
{
    // Only absolute seeks are served; any other origin, or a failed fseeko, makes libcurl give up
    // the resend.
    auto* up = static_cast<Transfer*>(user);
    if (origin != SEEK_SET || fseeko(up->file, static_cast<off_t>(offset), SEEK_SET) != 0)
        return CURL_SEEKFUNC_CANTSEEK;
    return CURL_SEEKFUNC_OK;
}

// Called about once a second also while a server stays silent, so a cancel is heard
// at every request, not only while bytes move.
int onTransferInfo(void* user, curl_off_t, curl_off_t, curl_off_t ultotal, curl_off_t ulnow)
{
    auto* up = static_cast<Transfer*>(user);
    // The process-wide cancel is asked before the transfer's own; either one answering non-zero
    // ends the request.
    if (up->honourCancel) {
        if (const KqCancelProc all = gCancel.load(); all && all(nullptr) != 0) return 1;
        if (up->cancel && up->cancel(nullptr) != 0) return 1;  // non-zero aborts the transfer
    }
    // Progress reports upload counts only, so it is useful for PUT; other requests pass no
    // progress callback.
    if (up->progress) up->progress(nullptr, ulnow, ultotal);
    return 0;
}

// Compares a body as it arrives with the local file; a difference ends the transfer.
size_t onCompare(char* data, size_t size, size_t count, void* user)
{
    // Each chunk is matched against the same number of bytes read next from the file. A file that
    // ends early or any differing byte clears same and returns 0, ending the transfer; bytes
    // counts only matched data, so sameAsFile can also tell a remote body shorter than the file.
    auto* c = static_cast<Comparison*>(user);
    const size_t n = size * count;
    std::vector<char> local(n);
    if (c->same && std::fread(local.data(), 1, n, c->file) == n &&
        std::memcmp(local.data(), data, n) == 0) {
        c->bytes += static_cast<int64_t>(n);
        return n;
    }
    c->same = false;
    return 0;
}

// Hashes a body as it arrives: a resource of any size is compared without being held.
size_t onDigest(char* data, size_t size, size_t count, void* user)
{
    const size_t n = size * count;
    // A failed update returns 0 and so ends the transfer with a write error.
    return EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(user), data, n) == 1 ? n : 0;
}

constexpr char kPropfindBody[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    "<D:propfind xmlns:D=\"DAV:\" xmlns:A=\"http://vorel.invalid/ns/album\"><D:prop>"
    "<D:resourcetype/><D:displayname/><D:getetag/><D:getcontentlength/><D:getlastmodified/>"
    "<D:quota-available-bytes/>"
    "<A:description/></D:prop></D:propfind>";

}  // namespace

// origin_ is computed from rootUrl_ after it is moved in, which relies on rootUrl_ being declared
// before origin_. The trailing slash is added afterwards, so origin_ sees the URL as given.
DavSession::DavSession(std::string rootUrl, std::string user, std::string password,
                       Timeouts timeouts)
    : rootUrl_(std::move(rootUrl)),
      origin_(originOf(rootUrl_)),
      user_(std::move(user)),
      password_(std::move(password)),
      timeouts_(timeouts)
{
    if (rootUrl_.empty() || rootUrl_.back() != '/') rootUrl_ += '/';
    // With no origin the handle stays null and valid() reports false; the request methods use the
    // handle without checking, so they are only for a valid session.
    if (!origin_.empty()) curl_ = curl_easy_init();
}

DavSession::~DavSession()
{
    if (curl_) curl_easy_cleanup(curl_);
}

std::string DavSession::rootPath() const { return hrefPath(rootUrl_); }

std::string DavSession::urlForPath(const std::string& decodedPath) const
{
    // Splits the path at '/' and encodes each segment alone, so slashes stay literal. "/a/b c"
    // gives origin + "/" + encoded "a" + "/" + encoded "b c"; a trailing slash is kept, and an
    // empty path yields the origin alone.
    std::string url = origin_;
    size_t i = 0;
    while (i < decodedPath.size()) {
        const size_t slash = decodedPath.find('/', i);
        const size_t end = slash == std::string::npos ? decodedPath.size() : slash;
        url += percentEncodeSegment(std::string_view(decodedPath).substr(i, end - i));
        if (slash == std::string::npos) break;
        url += '/';
        i = slash + 1;
    }
    return url;
}

void DavSession::prepare(const char* method, const std::string& url)
{
    // The reset drops every option of the previous request, including its pointers to a freed
    // header list and to stack objects of an earlier perform, so each request must call prepare
    // before setting its own options.
    curl_easy_reset(curl_);
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, method);
    curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals for its time-outs, which matters when several threads run
    // sessions.
    curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl_, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_easy_setopt(curl_, CURLOPT_USERNAME, user_.c_str());
    curl_easy_setopt(curl_, CURLOPT_PASSWORD, password_.c_str());
    curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT_MS, timeouts_.connectMs);
    // A transfer that moves less than one byte a second for the stall time ends.
    curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // LOW_SPEED_TIME is in whole seconds: 60000 ms gives 60, and anything under 1000 ms is raised
    // to 1 rather than 0, which would turn the check off.
    curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_TIME, std::max(1L, timeouts_.stallMs / 1000));
    // A private certificate authority named the way other programs take it.
    for (const char* name : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"}) {
        const char* bundle = std::getenv(name);
        // CURL_CA_BUNDLE wins over SSL_CERT_FILE; an empty value is passed over as if unset.
        if (bundle && *bundle) {
            curl_easy_setopt(curl_, CURLOPT_CAINFO, bundle);
            break;
        }
    }
}

DavResult DavSession::perform(curl_slist* headers, bool boundTotal, Transfer* transfer,
                              const BodyReader* reader)
{
    // sink lives on this stack frame, so the callbacks that use it are only valid during
    // curl_easy_perform below.
    DavResult r;
    Sink sink{&r.body, &r.etag};
    if (reader) {
        curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, reader->take);
        curl_easy_setopt(curl_, CURLOPT_WRITEDATA, reader->data);
    } else {
        curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &sink);
    }
    curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl_, CURLOPT_HEADERDATA, &sink);
    // perform takes ownership of the list and frees it after the transfer, including a null list.
    if (headers) curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers);
    // Requests without a payload of their own are bounded as a whole as well.
    if (boundTotal)
        curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS, timeouts_.connectMs + timeouts_.stallMs);
    Transfer plain;
    // Without a Transfer the progress callback still runs, so the process-wide cancel is heard by
    // every request.
    if (!transfer) transfer = &plain;
    curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, onTransferInfo);
    curl_easy_setopt(curl_, CURLOPT_XFERINFODATA, transfer);
    r.transfer = curl_easy_perform(curl_);
    // Status stays 0 when no answer arrived; resultFromTransfer then judges by the transfer code
    // first.
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &r.status);
    curl_slist_free_all(headers);
    return r;
}

DavResult DavSession::propfind(const std::string& url, int depth)
{
    prepare("PROPFIND", url);
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, kPropfindBody);
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE, static_cast<long>(sizeof kPropfindBody - 1));
    // Any depth other than 0 asks for the collection and its direct members.
    curl_slist* h = curl_slist_append(nullptr, depth == 0 ? "Depth: 0" : "Depth: 1");
    h = curl_slist_append(h, "Content-Type: application/xml; charset=utf-8");
    return perform(h, true);
}

DavResult DavSession::mkcol(const std::string& url)
{
    prepare("MKCOL", url);
    return perform(nullptr, true);
}

DavResult DavSession::proppatch(const std::string& url, const std::string& body)
{
    prepare("PROPPATCH", url);
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_slist* h = curl_slist_append(nullptr, "Content-Type: application/xml; charset=utf-8");
    return perform(h, true);
}

DavResult DavSession::move(const std::string& from, const std::string& to)
{
    prepare("MOVE", from);
    const std::string destination = "Destination: " + to;
    curl_slist* h = curl_slist_append(nullptr, destination.c_str());
    // With Overwrite F the server refuses the move when the destination already exists.
    h = curl_slist_append(h, "Overwrite: F");
    return perform(h, true);
}

DavResult DavSession::remove(const std::string& url, bool honourCancel)
{
    prepare("DELETE", url);
    Transfer t;
    t.honourCancel = honourCancel;
    // With boundTotal set, perform replaces this path's time-out with the connect plus stall sum.
    if (honourCancel) return perform(nullptr, true, &t);
    // A clean-up after a cancel is not cancelled itself, so it gets little time (the cancel
    // itself is heard within a second): a server gone silent never keeps the user waiting.
    curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS, kCleanUpMs);
    // boundTotal is false here so the short limit set just above is not replaced.
    return perform(nullptr, false, &t);
}

bool DavSession::sameAsFile(const std::string& url, std::FILE* file, int64_t size)
{
    prepare("GET", url);
    curl_easy_setopt(curl_, CURLOPT_HTTPGET, 1L);
    // The comparison always starts at the first byte of the file, whatever was read from it
    // before.
    std::rewind(file);
    Comparison c{file};
    const BodyReader reader{onCompare, &c};
    const DavResult r = perform(nullptr, true, nullptr, &reader);
    // All four must hold: a complete transfer, a 200 answer, every chunk matching, and exactly
    // size bytes received.
    return r.transfer == CURLE_OK && r.status == 200 && c.same && c.bytes == size;
}

DavResult DavSession::digest(const std::string& url, std::string* sha256)
{
    sha256->clear();
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    DavResult r;
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
        // A digest set-up failure is reported as out of memory, which resultFromTransfer turns
        // into KQ_ERR_MEMORY.
        r.transfer = CURLE_OUT_OF_MEMORY;
        return r;
    }
    prepare("GET", url);
    curl_easy_setopt(curl_, CURLOPT_HTTPGET, 1L);
    const BodyReader reader{onDigest, ctx.get()};
    r = perform(nullptr, true, nullptr, &reader);
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Only a whole 200 answer yields a digest; on any failure sha256 stays empty, as cleared at
    // the start.
    if (r.transfer == CURLE_OK && r.status == 200 && EVP_DigestFinal_ex(ctx.get(), value, &length) == 1)
        sha256->assign(reinterpret_cast<const char*>(value), length);
    return r;
}

DavResult DavSession::put(const std::string& url, std::FILE* file, int64_t size,
                          KqCancelProc cancel, KqProgressProc progress, bool mayReplace)
{
    prepare("PUT", url);
    Transfer up;
    up.file = file;
    up.cancel = cancel;
    up.progress = progress;
    // An upload has no whole-request limit (boundTotal is false below); only the connect and stall
    // time-outs bound it.
    curl_easy_setopt(curl_, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl_, CURLOPT_READFUNCTION, onRead);
    curl_easy_setopt(curl_, CURLOPT_READDATA, &up);
    curl_easy_setopt(curl_, CURLOPT_SEEKFUNCTION, onSeek);
    curl_easy_setopt(curl_, CURLOPT_SEEKDATA, &up);
    curl_easy_setopt(curl_, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
    // "If-None-Match: *" makes the server refuse the PUT when the resource already exists.
    curl_slist* h = mayReplace ? nullptr : curl_slist_append(nullptr, "If-None-Match: *");
    h = curl_slist_append(h, "Content-Type: application/octet-stream");
    // An empty Expect header stops libcurl from sending "Expect: 100-continue" and waiting for the
    // server's go-ahead before the body.
    h = curl_slist_append(h, "Expect:");
    return perform(h, false, &up);
}

void setCancelForEveryRequest(KqCancelProc cancel) { gCancel = cancel; }

int32_t resultFromTransfer(const DavResult& r)
{
    // A failed transfer decides the result before the HTTP status is looked at.
    switch (r.transfer) {
    case CURLE_OK: break;
    case CURLE_ABORTED_BY_CALLBACK: return KQ_ERR_CANCELLED;
    case CURLE_READ_ERROR: return KQ_ERR_FILE;
    case CURLE_OUT_OF_MEMORY: return KQ_ERR_MEMORY;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_COULDNT_RESOLVE_HOST: return KQ_ERR_NO_SERVER;
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_SEND_FAIL_REWIND:  // the connection went while the body was on its way
    case CURLE_RECV_ERROR:
    case CURLE_SSL_CONNECT_ERROR: return KQ_ERR_NO_CONNECTION;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR: return KQ_ERR_CERTIFICATE;
    default: return KQ_ERR_UNKNOWN;
    }
    // Any other status, such as 404 or 412, or 0 when no answer came, gives KQ_ERR_UNKNOWN.
    if (r.status >= 200 && r.status < 300) return KQ_OK;
    if (r.status == 401 || r.status == 403) return KQ_ERR_ACCOUNT;
    if (r.status == 507) return KQ_ERR_QUOTA;
    return KQ_ERR_UNKNOWN;
}

}  // namespace kq
