#pragma once
// A camera of the tests' own on 127.0.0.1, spoken to over PTP/IP: a folder that
// holds DCIM/<folder>/<pictures> is served as one camera with one storage, so
// that libgphoto2's own PTP driver (the one every USB camera goes through) can
// be driven without hardware. Written from the Picture Transfer Protocol
// (ISO 15740) and its IP transport (CIPA DC-005).
//
// What it answers: the device, storage and object datasets, object handles,
// whole and partial object reads, thumbnails, delete and protection; it reports
// pictures that appear or go in the folder as ObjectAdded / ObjectRemoved
// events. Protection is the file's write permission, as on the simulated camera.
//
// Faults for tests: another session holding the camera, a camera that stops
// answering part-way through sending a picture, a slow camera, and one that
// refuses deletes.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

class PtpIpCamera {
public:
    explicit PtpIpCamera(std::filesystem::path root);
    ~PtpIpCamera();
    PtpIpCamera(const PtpIpCamera&) = delete;
    PtpIpCamera& operator=(const PtpIpCamera&) = delete;

    // Listens on 127.0.0.1 at a port of the system's choosing; false when it cannot.
    bool Start();
    uint16_t Port() const { return port_; }
    // "ptpip:127.0.0.1:<port>:<port>", the port path libgphoto2 is given.
    std::string PortPath() const;

    // Another program's session holds the camera: a new session is refused as busy.
    void SetHeldByAnotherSession(bool held) { held_ = held; }
    // After this many bytes of picture data the camera sends nothing more and
    // answers nothing more on that connection (0: never).
    void StallAfterBytes(uint64_t bytes) { stallAfter_ = bytes; }
    // A slow camera (a large card): every operation is answered this long after
    // it was asked (0: at once).
    void AnswerAfter(uint32_t ms) { answerAfter_ = ms; }
    // A camera that refuses to delete pictures (a locked card): DeleteObject
    // is answered with a general error and the picture stays.
    void RefuseDeletes(bool refuse) { refuseDeletes_ = refuse; }

    // What the camera has done, for the tests' checks.
    int Sessions() const { return sessions_; }
    int Downloads() const { return downloads_; }
    int ObjectInfos() const { return objectInfos_; }  // object datasets answered
    bool Stalled() const { return stalled_; }

private:
    void Run();

    std::filesystem::path root_;
    int listen_ = -1;
    int wake_[2] = {-1, -1};
    uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<bool> held_{false};
    std::atomic<uint64_t> stallAfter_{0};
    std::atomic<int> sessions_{0};
    std::atomic<int> downloads_{0};
    std::atomic<bool> stalled_{false};
    std::atomic<uint32_t> answerAfter_{0};
    std::atomic<int> objectInfos_{0};
    std::atomic<bool> refuseDeletes_{false};
};
