/*
 * Runs the test WebDAV server as a node child process, with one pipe as its input and one as its
 * output. The constructor spawns it with a filtered environment and reads the port it prints, so
 * `running()` is false when no port arrived. The child stays up while the write end of its input
 * is open. The destructor closes that end and waits, while `kill()` ends it at once. `httpStatus`
 * sends a single curl request for checks outside the library.
 */
#include "outside/kqapi/tests/DavServer.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

extern char** environ;

namespace kqtest {
namespace {

std::filesystem::path serverDir()
{
    return std::filesystem::path(VOREL_SOURCE_DIR) / "outside/kqapi/tests/server";
}

// node (or Debian's older name nodejs) from PATH.
std::string nodeProgram()
{
    // An unset or empty PATH falls back to the usual system folders. Every folder is tried for
    // "node" before any for "nodejs".
    const char* path = std::getenv("PATH");
    std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    for (const char* name : {"node", "nodejs"}) {
        size_t start = 0;
        // The `<=` lets the last entry, which has no ':' after it, be read. The `end > start`
        // check skips empty entries, so "a::b" tries only a and b.
        while (start <= dirs.size()) {
            const size_t end = std::min(dirs.find(':', start), dirs.size());
            const std::string candidate = dirs.substr(start, end - start) + "/" + name;
            if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
            start = end + 1;
        }
    }
    return {};
}

// Reads "PORT <n>" from the server's output, waiting at most 30 s.
int readPort(int fd)
{
    // Output may arrive in pieces, so it is gathered until a "PORT " line ends in a newline and
    // the number is whole. The short poll keeps the 30 s deadline checked. End of output or a
    // time-out gives 0.
    std::string text;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 200) <= 0) continue;
        char buf[256];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return 0;
        text.append(buf, static_cast<size_t>(n));
        const auto at = text.find("PORT ");
        if (at != std::string::npos && text.find('\n', at) != std::string::npos)
            return std::atoi(text.c_str() + at + 5);
    }
    return 0;
}

}  // namespace

std::string DavServer::unavailableReason()
{
    if (nodeProgram().empty()) return "node is not installed";
    if (!std::filesystem::exists(serverDir() / "node_modules/webdav-server/package.json"))
        return "the npm package webdav-server is not installed: run " +
               (serverDir() / "setup").string();
    return {};
}

DavServer::DavServer(const std::string& user, const std::string& password, long quotaBytes,
                     const DavServerOptions& options)
{
    // With O_CLOEXEC the parent's pipe ends do not leak into the child. The dup2 onto 0 and 1
    // gives the child its own copies, which stay open.
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const std::string node = nodeProgram();
    const std::string script = (serverDir() / "server.js").string();
    const std::string quota = std::to_string(quotaBytes);
    char* argv[] = {const_cast<char*>(node.c_str()), const_cast<char*>(script.c_str()),
                    const_cast<char*>(user.c_str()), const_cast<char*>(password.c_str()),
                    const_cast<char*>(quota.c_str()), nullptr};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // Inherited DAV_ variables are dropped, so only the options set below configure the
        // server.
        if (entry.rfind("DAV_", 0) != 0) env.push_back(entry);
    }
    if (!options.storeDir.empty()) env.push_back("DAV_STORE=" + options.storeDir);
    if (!options.faultsFile.empty()) env.push_back("DAV_FAULTS=" + options.faultsFile);
    if (!options.logFile.empty()) env.push_back("DAV_LOG=" + options.logFile);
    if (!options.authLogFile.empty()) env.push_back("DAV_AUTH_LOG=" + options.authLogFile);
    if (options.port > 0) env.push_back("DAV_PORT=" + std::to_string(options.port));
    // https needs both files. `tls_` switches the scheme that `url()` builds.
    if (!options.tlsKey.empty() && !options.tlsCert.empty()) {
        env.push_back("DAV_TLS_KEY=" + options.tlsKey);
        env.push_back("DAV_TLS_CERT=" + options.tlsCert);
        tls_ = true;
    }
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    // If no node was found, the program path is empty and the spawn fails, leaving `pid_` at -1.
    const int rc = posix_spawn(&pid_, node.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    // The parent closes its copy of the output's write end, so `readPort` sees end of output when
    // the child exits.
    close(out[1]);
    // This is kept even when the spawn failed; the destructor closes it.
    toChild_ = in[1];
    if (rc != 0) {
        pid_ = -1;
        close(out[0]);
        return;
    }
    port_ = readPort(out[0]);
    close(out[0]);
}

void DavServer::kill()
{
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

bool DavServer::alive()
{
    if (pid_ <= 0) return false;
    // Any waitpid result other than the pid, including 0 while the child runs, counts as alive.
    // Once reaped, `pid_` is cleared so it is not waited on again.
    if (waitpid(pid_, nullptr, WNOHANG) != pid_) return true;
    pid_ = -1;
    return false;
}

DavServer::~DavServer()
{
    if (toChild_ >= 0) close(toChild_);  // the server ends when its input closes
    if (pid_ <= 0) return;
    // Waits up to 50 × 100 ms = 5 s for the child to exit after its input closes, then kills it.
    for (int i = 0; i < 50; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
}

std::string DavServer::rootUrl() const { return url("/photos/"); }

std::string DavServer::url(const std::string& path) const
{
    // Always loopback. A server that never reported a port gives ":0".
    return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_) + path;
}

long httpStatus(const std::string& method, const std::string& url, const std::string& user,
                const std::string& password)
{
    CURL* c = curl_easy_init();
    if (!c) return 0;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
    // With HEAD no body is awaited. The write callback discards any body, and NOSIGNAL keeps the
    // time-out from using signals.
    curl_easy_setopt(c, CURLOPT_NOBODY, method == "HEAD" ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_USERNAME, user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, password.c_str());
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 10000L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION,
                     +[](char*, size_t s, size_t n, void*) -> size_t { return s * n; });
    long status = 0;
    if (curl_easy_perform(c) == CURLE_OK) curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(c);
    return status;
}

}  // namespace kqtest
