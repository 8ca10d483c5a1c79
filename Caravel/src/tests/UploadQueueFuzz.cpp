// The upload queue files the program reads at start: the queue the upload server
// hands over, the queue an earlier run kept and the notes of what left it. The
// input up to its first zero byte is the queue text (given as both queue files),
// the rest the notes. What was read is kept again and read back.
#include "Caravel/src/UploadQueue.h"
#include "Caravel/src/UploaderView.h"
#include "platform/testing/TempRoot.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace {

class NoView : public caravel::UploaderView {
public:
    void ShowMessage(const std::string&) override {}
    void SetStatusText(const std::string&) override {}
    void SetFileNameText(const std::string&) override {}
    void AddFileRow(const std::string&) override {}
    void RemoveFileRow(int) override {}
};

void Write(const std::string& path, std::string_view bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static plat::testing::TempRoot root;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t zero = input.find('\0');
    const std::string_view queueText = input.substr(0, zero);
    const std::string_view notes = zero == std::string_view::npos ? std::string_view() : input.substr(zero + 1);

    NoView view;
    const std::string queueFile = (root.path() / "vorel-fuzz.ini").string();
    Write(caravel::UploadQueue::KeptQueueFile(), queueText);
    Write(caravel::UploadQueue::GoneNotesFile(), notes);
    Write(queueFile, queueText);
    caravel::UploadQueue queue(&view, (root.path() / "work").string());
    queue.ReadKeptQueue();
    queue.ReadUploadQueue(queueFile);
    for (const auto& batch : queue.Batches())
        for (const auto& record : batch.records)
            if (record.sourcePath.empty() || record.workPath.empty()) __builtin_trap();
    queue.SaveKeptQueue();
    caravel::UploadQueue again(&view, queue.WorkFolder());
    again.ReadKeptQueue();
    std::error_code ec;
    std::filesystem::remove(caravel::UploadQueue::KeptQueueFile(), ec);
    std::filesystem::remove(caravel::UploadQueue::GoneNotesFile(), ec);
    return 0;
}
