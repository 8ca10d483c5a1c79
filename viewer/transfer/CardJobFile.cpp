/*
 * Implements the card handshake: the constructor resolves the order and reply paths on the drive,
 * and each later operation fails when its path is empty. IsTransferRequested checks once for an
 * unserved "transfer" order. WaitForTransferOk polls the order file until the camera confirms,
 * withdraws, writes another word, or the bound passes. Every read goes through ReadStatus, which
 * cuts the file to one record, and Holds compares that record with a padded word plus CR LF.
 * Failures are answered through WriteReply and a top-most message box.
 */
#include "viewer/transfer/CardJobFile.h"

#include "platform/fs/CardPath.h"
#include "platform/fs/DriveMap.h"
#include "platform/fs/FileOps.h"
#include "platform/msg/MessageBox.h"
#include "platform/thread/Timing.h"
#include "viewer/shell/common/LangString.h"

#include <cstring>
#include <filesystem>

namespace {

constexpr uint32_t kMsgFailed = 61602;
constexpr uint32_t kMsgWithdrawn = 61676;

std::string cardFile(int32_t deviceIndex, const char* relative) {
    // Indexes 0 to 25 map to the letters 'A' to 'Z', so 2 gives 'C'; any other index, an unmapped
    // drive or a path that does not resolve yields an empty path.
    if (deviceIndex < 0 || deviceIndex >= 26) return {};
    std::filesystem::path root;
    if (!plat::DriveMap().rootOf(static_cast<char>('A' + deviceIndex), &root)) return {};
    std::filesystem::path resolved;
    if (!plat::resolveCardPath(root, relative, &resolved)) return {};
    return resolved.string();
}

}  // namespace

CCardJobFile::CCardJobFile(int32_t deviceIndex)
    : orderPath_(cardFile(deviceIndex, "MISC/order.kvd")), replyPath_(cardFile(deviceIndex, "MISC/reply.kvd")) {}

bool CCardJobFile::Holds(const std::string& record, const char* word) {
    // The match must be exact, CR LF included, so a record cut short or followed by extra bytes
    // matches no word.
    return record == std::string(word) + "\r\n";
}

bool CCardJobFile::JobFileExists(const std::string& path) {
    // A folder of that name does not count as a job file.
    return !path.empty() && plat::fileExists(path) && !plat::folderExists(path);
}

bool CCardJobFile::DeleteJobFile(const std::string& path) {
    return !path.empty() && plat::removeFile(path).ok();
}

bool CCardJobFile::ReadStatus(Which which, std::string* text, size_t count) const {
    const std::string& path = which == kOrder ? orderPath_ : replyPath_;
    if (path.empty() || !text) return false;
    std::string bytes;
    // At most 64 KiB is read, then cut to `count` (17 by default), and the text ends at the first
    // zero byte, so a file of zero bytes reads as empty.
    if (!plat::readFileFresh(path, &bytes, 1u << 16).ok()) return false;
    if (bytes.size() > count) bytes.resize(count);
    const auto zero = bytes.find('\0');
    *text = zero == std::string::npos ? bytes : bytes.substr(0, zero);
    return true;
}

bool CCardJobFile::WriteReply(const std::string& word) {
    // The word must be exactly 15 bytes, so that every reply is one 17-byte record.
    if (replyPath_.empty() || word.size() != kRecordBytes - 2) return false;
    return plat::writeFileThrough(replyPath_, word + "\r\n").ok();
}

bool CCardJobFile::IsTransferRequested() {
    if (!JobFileExists(orderPath_)) return false;
    std::string order;
    if (!ReadStatus(kOrder, &order)) return false;
    if (Holds(order, kTransfer)) {
        // With no reply file, or a reply still "waiting", nobody serves the order yet; any other
        // reply means it is taken.
        if (!JobFileExists(replyPath_)) return true;
        std::string reply;
        return ReadStatus(kReply, &reply) && Holds(reply, kWaiting);
    }
    // An order that is neither "transfer" nor "transfer ok" leaves any reply stale, so the reply
    // is removed.
    if (!Holds(order, kTransferOk) && JobFileExists(replyPath_)) DeleteJobFile(replyPath_);
    return false;
}

bool CCardJobFile::WaitForTransferOk(plat::WindowHandle parent) {
    if (!JobFileExists(orderPath_)) return false;
    std::string order;
    uint32_t waited = 0;
    bool timedOut = false;
    while (true) {
        if (!JobFileExists(orderPath_)) return false;
        if (!ReadStatus(kOrder, &order)) return false;
        if (Holds(order, kTransferOk)) return true;
        // Another whole record is the camera's answer. One shorter than a
        // record is still being written (the camera empties the file, then
        // writes): it is read again at the next step.
        if (!Holds(order, kTransfer) && order.size() >= kRecordBytes) break;
        // `waited` counts poll steps, not real time: with 1000 and 60000 the loop pauses 60 times
        // before it gives up.
        if (waited >= limitMs_) {
            timedOut = true;
            break;
        }
        if (pause_) {
            if (!pause_(pollMs_)) {
                WriteReply(kCanceled);
                return false;
            }
        } else {
            plat::sleepMs(pollMs_);
        }
        waited += pollMs_;
    }
    // Checking `timedOut` keeps a timeout from being taken for a withdrawal.
    if (!timedOut && Holds(order, kWithdrawn)) {
        if (JobFileExists(replyPath_)) DeleteJobFile(replyPath_);
        ShowTopmostMessage(parent, kMsgWithdrawn, static_cast<int>(plat::MessageIcon::Stop));
    } else {
        // The camera learns it first: it must not wait for the user's OK.
        WriteReply(kError);
        ShowTopmostMessage(parent, kMsgFailed, static_cast<int>(plat::MessageIcon::Stop));
    }
    return false;
}

int CCardJobFile::ShowTopmostMessage(plat::WindowHandle window, uint32_t messageId, int icon) {
    plat::MessageBoxRequest request;
    request.owner = window;
    request.text = CLangString(messageId).Text();
    request.icon = static_cast<plat::MessageIcon>(icon);
    request.topmost = true;
    return plat::showMessageBox(request);
}
