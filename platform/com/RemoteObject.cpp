#include "platform/com/RemoteObject.h"

#include "platform/com/ComClasses.h"
#include "platform/com/ComProtocol.h"
#include "platform/com/UnixSocket.h"
#include "platform/proc/Process.h"

#include <cerrno>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace plat {

using Clock = std::chrono::steady_clock;

// One connection to a server, shared by the objects received on it; one call at
// a time.
class ComConnection {
public:
    ComConnection(SocketFd fd, int callTimeoutMs, CallBreaker::Link link)
        : fd_(std::move(fd)), link_(std::move(link)), callTimeoutMs_(callTimeoutMs) {}

    HResult call(uint32_t objectId, uint32_t method, const std::string& args, std::string* results) {
        std::lock_guard lock(mutex_);
        if (broken_ || link_.cut()) return hr::ServerUnavailable;
        WireWriter request;
        request.u32(objectId).u32(method).raw(args);
        std::string reply;
        CallBreaker::Wait wait(link_.breaker());
        SocketIo io = writeFrame(fd_.get(), request.data(), callTimeoutMs_);
        if (io == SocketIo::Ok) io = readFrame(fd_.get(), &reply, callTimeoutMs_);
        if (io != SocketIo::Ok) {
            broken_ = true;  // the stream cannot be trusted any more
            if (io != SocketIo::TimedOut) return hr::ServerUnavailable;
            wait.timedOut();
            return hr::CallTimedOut;
        }
        wait.answered();
        WireReader in(reply);
        int32_t r = hr::Fail;
        if (!in.i32(&r)) {
            broken_ = true;
            return hr::ServerUnavailable;
        }
        if (results) *results = reply.substr(4);
        return r;
    }

private:
    std::mutex mutex_;
    SocketFd fd_;
    CallBreaker::Link link_;   // released before the socket closes
    int callTimeoutMs_;
    bool broken_ = false;
};

namespace {

enum class Greeting { Accepted, Refused, Closed, TimedOut };

int msUntil(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// The server's answer to a new connection: the result of making its object.
Greeting readGreeting(SocketFd& fd, Clock::time_point deadline, HResult* result) {
    std::string frame;
    if (const SocketIo io = readFrame(fd.get(), &frame, msUntil(deadline)); io != SocketIo::Ok)
        return io == SocketIo::TimedOut ? Greeting::TimedOut : Greeting::Closed;
    WireReader in(frame);
    uint32_t id = 0;
    if (!in.i32(result)) return Greeting::Closed;
    if (failed(*result)) return Greeting::Refused;
    return in.u32(&id) && id == comwire::kRootObject ? Greeting::Accepted : Greeting::Closed;
}

// Polls for the server's socket until it answers, the deadline passes, or the
// started program ended without ever listening.
SocketFd waitForServer(const std::filesystem::path& socket, pid_t server, Clock::time_point deadline,
                       const std::function<bool()>& giveUp) {
    std::optional<Clock::time_point> goneSince;
    while (Clock::now() < deadline && !giveUp()) {
        SocketFd fd = connectUnixSocket(socket, deadline, giveUp);
        if (fd.valid()) return fd;
        if (!isProcessAlive(server)) {
            // It may have left because another server of the class serves; give
            // that one a moment to answer.
            if (!goneSince) goneSince = Clock::now();
            else if (Clock::now() - *goneSince > std::chrono::seconds(2)) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {};
}

}  // namespace

RemoteObject::RemoteObject(std::shared_ptr<ComConnection> connection, uint32_t id)
    : connection_(std::move(connection)), id_(id) {}

RemoteObject::~RemoteObject() {
    // The root object goes with the connection; further objects are released.
    if (connection_ && id_ != comwire::kRootObject) connection_->call(id_, comwire::kRelease, {}, nullptr);
}

HResult RemoteObject::create(std::string_view classId, std::shared_ptr<RemoteObject>* out, const ActivationOptions& options) {
    return activate(classId, true, out, options);
}

HResult RemoteObject::connectRunning(std::string_view classId, std::shared_ptr<RemoteObject>* out,
                                     const ActivationOptions& options) {
    return activate(classId, false, out, options);
}

HResult RemoteObject::activate(std::string_view classId, bool start, std::shared_ptr<RemoteObject>* out,
                               const ActivationOptions& options) {
    out->reset();
    std::string id;
    if (!normaliseClassId(classId, &id)) return hr::InvalidArg;
    const std::filesystem::path socket = classSocketPath(id);
    if (socket.empty()) return hr::AccessDenied;

    // One deadline for all of it: the connection (a server whose queue is full
    // takes none), a start, the greeting, and the second try.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(options.startTimeoutMs);
    const std::function<bool()> givenUp = [&options] { return options.breaker && options.breaker->pulled(); };
    // A server that is just ending closes our connection before greeting: try once more.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (givenUp()) return hr::ServerUnavailable;
        CallBreaker::Wait wait(options.breaker);
        SocketFd fd = connectUnixSocket(socket, deadline, givenUp);
        if (!fd.valid()) {
            if (errno == EAGAIN && !givenUp()) {
                // Someone serves the class but takes no connection: not answering.
                wait.timedOut();
                return hr::CallTimedOut;
            }
            if (!start || givenUp()) return hr::ServerUnavailable;
            std::filesystem::path program;
            HResult r = findLocalServer(id, &program);
            if (failed(r)) return r;
            pid_t pid = 0;
            if (startDetached(program.string(), {"-Embedding"}, &pid) != ProcResult::Ok) return hr::ServerExecFailure;
            fd = waitForServer(socket, pid, deadline, givenUp);
            if (!fd.valid()) return givenUp() ? hr::ServerUnavailable : hr::ServerExecFailure;
        }
        if (!peerIsSameUser(fd.get())) return hr::AccessDenied;
        CallBreaker::Link link(options.breaker, fd.get());
        if (link.cut()) return hr::ServerUnavailable;
        HResult r = hr::Fail;
        switch (readGreeting(fd, deadline, &r)) {
        case Greeting::Accepted: {
            wait.answered();
            auto connection = std::make_shared<ComConnection>(std::move(fd), options.callTimeoutMs, std::move(link));
            *out = std::make_shared<RemoteObject>(std::move(connection), comwire::kRootObject);
            return hr::Ok;
        }
        case Greeting::Refused: wait.answered(); return r;
        case Greeting::TimedOut:
            if (givenUp()) return hr::ServerUnavailable;
            wait.timedOut();
            return hr::CallTimedOut;
        case Greeting::Closed: break;
        }
    }
    return hr::ServerUnavailable;
}

HResult RemoteObject::call(uint32_t method, const WireWriter& args, WireReader* results) {
    std::string reply;
    HResult r = connection_->call(id_, method, args.data(), &reply);
    if (results) {
        *results = WireReader(std::move(reply));
        std::weak_ptr<ComConnection> weak = connection_;
        results->setResolver([weak](uint32_t objectId) -> std::shared_ptr<RemoteObject> {
            auto c = weak.lock();
            return c ? std::make_shared<RemoteObject>(c, objectId) : nullptr;
        });
    }
    return r;
}

HResult RemoteObject::lockServer(bool lock) {
    WireWriter args;
    args.boolean(lock);
    return connection_->call(comwire::kClassObject, comwire::kLockServer, args.data(), nullptr);
}

}  // namespace plat
