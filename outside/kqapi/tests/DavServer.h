#pragma once
// Starts the loopback WebDAV server of tests/server (node + webdav-server) on a free
// port for one test, and stops it afterwards.
#include <sys/types.h>

#include <string>

namespace kqtest {

// What a test may ask of the server beyond an account and a quota (see server/server.js).
struct DavServerOptions {
    std::string storeDir;    // keep the album root in this folder, so it outlives a kill
    std::string faultsFile;  // faults read at every request
    std::string logFile;     // one line per request: "<METHOD> <decoded path>"
    std::string authLogFile; // one line per request with a login, as answered: "<user> <status>"
    int port = 0;            // 0: a free one
    std::string tlsKey;      // with tlsCert: https with this key and certificate (PEM files)
    std::string tlsCert;
};

class DavServer {
public:
    // Empty when the server can be started; otherwise the reason.
    static std::string unavailableReason();

    DavServer(const std::string& user, const std::string& password, long quotaBytes,
              const DavServerOptions& options = {});
    ~DavServer();
    DavServer(const DavServer&) = delete;
    DavServer& operator=(const DavServer&) = delete;

    bool running() const { return port_ > 0; }
    int port() const { return port_; }
    std::string rootUrl() const;  // the album root collection, "/photos/"
    std::string url(const std::string& path) const;
    // Ends the server at once, as a crash would (SIGKILL), and reaps it.
    void kill();
    // Whether the server process still runs (one that died of a fault has not).
    bool alive();

private:
    pid_t pid_ = -1;
    int toChild_ = -1;
    int port_ = 0;
    bool tls_ = false;
};

// HTTP status of a plain request with the given credentials (0 when no answer).
long httpStatus(const std::string& method, const std::string& url, const std::string& user,
                const std::string& password);

}  // namespace kqtest
