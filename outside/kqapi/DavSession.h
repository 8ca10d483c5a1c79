#pragma once
// One logged-on connection to the album root collection: a libcurl handle with the
// account's basic authentication, and the WebDAV requests the album calls need.
// Every request is bounded by the connect and stall time-outs.
#include <curl/curl.h>

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "outside/kqapi/KqApi.h"

namespace kq {

struct DavResult {
    CURLcode transfer = CURLE_OK;
    long status = 0;
    std::string body;
    std::string etag;  // the ETag header of the answer, when any
};

// What one request reads from, reports to and listens to.
struct Transfer {
    std::FILE* file = nullptr;
    KqCancelProc cancel = nullptr;
    KqProgressProc progress = nullptr;
    bool honourCancel = true;  // false: clean-up that must run also after a cancel
};

// A body compared with a local file as it arrives.
struct Comparison {
    std::FILE* file;
    bool same = true;
    int64_t bytes = 0;
};

// Where a body goes as it arrives, instead of into the answer.
struct BodyReader {
    curl_write_callback take;
    void* data;
};

struct Timeouts {
    long connectMs = 15000;
    long stallMs = 60000;
};

class DavSession {
public:
    DavSession(std::string rootUrl, std::string user, std::string password, Timeouts timeouts);
    ~DavSession();
    DavSession(const DavSession&) = delete;
    DavSession& operator=(const DavSession&) = delete;

    bool valid() const { return curl_ != nullptr; }
    const std::string& rootUrl() const { return rootUrl_; }
    std::string rootPath() const;
    std::string urlForPath(const std::string& decodedPath) const;  // percent-encodes segments

    DavResult propfind(const std::string& url, int depth);
    DavResult mkcol(const std::string& url);
    DavResult proppatch(const std::string& url, const std::string& body);
    DavResult move(const std::string& from, const std::string& to);
    DavResult remove(const std::string& url, bool honourCancel);
    // GET of a resource of any size, its body hashed as it arrives: sha256 holds the raw
    // SHA-256 of a whole 200 answer, and is empty otherwise.
    DavResult digest(const std::string& url, std::string* sha256);
    // Whether the resource holds exactly the bytes of the open file of that size.
    bool sameAsFile(const std::string& url, std::FILE* file, int64_t size);
    // PUT of an open file; without mayReplace an existing resource is left as it is (412).
    DavResult put(const std::string& url, std::FILE* file, int64_t size, KqCancelProc cancel,
                  KqProgressProc progress, bool mayReplace);

    std::mutex& lock() { return lock_; }

private:
    void prepare(const char* method, const std::string& url);
    DavResult perform(curl_slist* headers, bool boundTotal, Transfer* transfer = nullptr,
                      const BodyReader* reader = nullptr);

    CURL* curl_ = nullptr;
    std::string rootUrl_;
    std::string origin_;
    std::string user_;
    std::string password_;
    Timeouts timeouts_;
    std::mutex lock_;
};

// The caller's cancel, asked by every request of every session while it waits (connect,
// listing, space query, album step), not only by an upload's own callback.
void setCancelForEveryRequest(KqCancelProc cancel);

// Maps a finished request to the library's result codes (2xx -> 0).
int32_t resultFromTransfer(const DavResult& r);

}  // namespace kq
