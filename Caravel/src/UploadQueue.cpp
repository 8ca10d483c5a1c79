#include "Caravel/src/UploadQueue.h"

#include "Caravel/src/UploadFiles.h"
#include "platform/fs/FileOps.h"
#include "platform/fs/ProfileFile.h"
#include "platform/sysroot/QueueFiles.h"
#include "platform/sysroot/SystemRoot.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace caravel {

UploadQueue::UploadQueue(UploaderView* view, std::string workFolder)
    : m_view(view), m_workFolder(std::move(workFolder))
{
}

std::string UploadQueue::DefaultWorkFolder()
{
    return plat::SystemRoot::current().tempPath() + "VorelImages";
}

std::string UploadQueue::KeptQueueFile()
{
    return plat::SystemRoot::current().tempPath() + plat::kKeptQueueName;
}

std::string UploadQueue::GoneNotesFile() { return KeptQueueFile() + ".gone"; }

namespace {

// Only a regular file is read as a queue: a FIFO or a device at its path would hold the
// program at the open for ever.
bool IsRegularFile(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The kept queue's numbers noted as gone in generation `generation`.
std::set<int> GoneInGeneration(const std::string& notes, const std::string& generation)
{
    std::set<int> gone;
    if (generation.empty() || !IsRegularFile(notes))
        return gone;
    std::ifstream in(notes);
    std::string g;
    int n = 0;
    while (in >> g >> n)
        if (g == generation)
            gone.insert(n);
    return gone;
}

// A queued picture that is no longer there was removed since, or was sent and deleted by a run
// that could not take note of it (its queue file could not be rewritten): no error either way.
bool StillQueueable(const std::string& path)
{
    struct stat st {};
    return !path.empty() && !GetFileNamePart(path).empty() && ::stat(path.c_str(), &st) == 0;
}

std::string NewGeneration()
{
    std::random_device random;
    char text[17];
    std::snprintf(text, sizeof text, "%08x%08x", random(), random());
    return text;
}

}  // namespace

void UploadQueue::ReadKeptQueue()
{
    const std::string kept = KeptQueueFile();
    if (!IsRegularFile(kept))
        return;
    const plat::ProfileSnapshot queue(kept);
    m_keptGeneration = queue.readString("General", "Generation", "");
    const std::set<int> gone = GoneInGeneration(GoneNotesFile(), m_keptGeneration);
    UploadBatch batch;
    if (!m_batches.empty()) {
        batch = std::move(m_batches.front());
        m_batches.pop_front();
    }
    const auto count = static_cast<int16_t>(queue.readInt("General", "TotalItems", 0));
    for (int n = 1; n <= count; ++n) {
        if (gone.count(n))
            continue;
        const std::string path = queue.readString("FileParameters", "Source" + std::to_string(n), "");
        const auto owner = static_cast<int16_t>(queue.readInt("FileParameters", "Owner" + std::to_string(n), 1));
        if (StillQueueable(path))
            AddQueuedFile(path, owner, &batch);
    }
    m_batches.push_front(std::move(batch));
    UpdateWaitingCount();
}

bool UploadQueue::SaveKeptQueue()
{
    // After the exit's clean-up the queue is empty because its records were dropped, not
    // because they were sent: written now, it would delete the kept queue and the handed-over
    // file that still hold them.
    if (m_closed)
        return false;
    const std::string generation = NewGeneration();
    plat::ProfileText text;
    text.section("FileParameters");
    int n = 0;
    for (auto& b : m_batches)
        for (auto& r : b.records) {
            r.keptIndex = 0;
            if (r.sourcePath.find_first_of("\r\n") != std::string::npos || n == INT16_MAX)
                continue;
            r.keptIndex = ++n;
            text.add("Source" + std::to_string(n), r.sourcePath);
            text.add("Owner" + std::to_string(n), std::to_string(r.owner));
        }
    text.section("General");
    // the blank after the count is the queue format's own; readers parse the leading number
    text.add("TotalItems", std::to_string(n) + " ");
    text.add("Generation", generation);
    const std::string kept = KeptQueueFile();
    bool written = true;
    if (n == 0)
        RemoveFile(kept);
    else
        written = static_cast<bool>(plat::writeFileAtomic(kept, text.text(), 0600));
    if (!written) {
        for (auto& b : m_batches)
            for (auto& r : b.records)
                r.keptIndex = 0;
        return false;
    }
    // the notes name records of the queue replaced just now
    m_keptGeneration = n == 0 ? std::string() : generation;
    RemoveFile(GoneNotesFile());
    // the handed-over queue is now kept in full: its file has served
    if (!m_handedOver.empty()) {
        RemoveFile(m_handedOver);
        m_handedOver.clear();
    }
    return true;
}

void UploadQueue::NoteRecordGone(const UploadFileRecord& record) const
{
    if (record.keptIndex <= 0 || m_keptGeneration.empty())
        return;
    const int fd = ::open(GoneNotesFile().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
                          0600);
    if (fd < 0)
        return;
    const std::string line = m_keptGeneration + " " + std::to_string(record.keptIndex) + "\n";
    struct stat st {};
    // written whole in one call, so a line is never half there
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()))
        ::fdatasync(fd);
    ::close(fd);
}

void UploadQueue::ReadUploadQueue(const std::string& queueFile)
{
    UploadBatch batch;
    if (!m_batches.empty()) {
        // one batch: what an earlier run kept goes first, then the new pictures
        batch = std::move(m_batches.front());
        m_batches.pop_front();
    }
    if (!IsRegularFile(queueFile)) {
        // missing, or a FIFO or device put in its place: nothing is read, nothing removed
        m_batches.push_front(std::move(batch));
        UpdateWaitingCount();
        return;
    }
    // read once: a queue of thousands of items is not parsed again per item
    const plat::ProfileSnapshot queue(queueFile);
    const auto count = static_cast<int16_t>(queue.readInt("General", "TotalItems", 0));
    for (int n = 1; n <= count; ++n) {
        const std::string path = queue.readString("FileParameters", "Source" + std::to_string(n), "");
        const auto owner = static_cast<int16_t>(queue.readInt("FileParameters", "Owner" + std::to_string(n), 1));
        // read again after a run cut short while this file could not be let go, it still
        // names the pictures that run sent and deleted
        if (StillQueueable(path))
            AddQueuedFile(path, owner, &batch);
    }
    m_batches.push_front(std::move(batch));
    // The handed-over file goes only once the kept queue holds its pictures: a program ended
    // in between, or a temporary folder too full for the kept queue, loses no picture. Until
    // then the next start reads the file again.
    m_handedOver = queueFile;
    SaveKeptQueue();
    UpdateWaitingCount();
}

bool UploadQueue::WorkPathTaken(const std::string& path, const UploadBatch* pending) const
{
    auto inBatch = [&path](const UploadBatch& b) {
        for (const auto& r : b.records)
            if (r.workPath == path)
                return true;
        return false;
    };
    if (pending && inBatch(*pending))
        return true;
    for (const auto& b : m_batches)
        if (inBatch(b))
            return true;
    return false;
}

std::string UploadQueue::MakeWorkPath(const std::string& name, const UploadBatch* pending) const
{
    // Pictures of the same name from different folders must not share a copy;
    // the copy keeps the picture's name, which the album shows, in a numbered
    // folder of its own.
    const std::string jpeg = MakeJpegName(name);
    std::string path = m_workFolder + "/" + jpeg;
    for (int k = 2; WorkPathTaken(path, pending); ++k)
        path = m_workFolder + "/" + std::to_string(k) + "/" + jpeg;
    return path;
}

bool UploadQueue::MakeFolderFor(const std::string& workPath) const
{
    const size_t slash = workPath.find_last_of('/');
    if (slash == std::string::npos || workPath.compare(0, slash, m_workFolder) == 0)
        return true;
    return ::mkdir(workPath.substr(0, slash).c_str(), 0700) == 0 || errno == EEXIST;
}

void UploadQueue::RemoveWorkCopy(const std::string& workPath) const
{
    RemoveFile(workPath);
    const size_t slash = workPath.find_last_of('/');
    if (slash != std::string::npos && slash > m_workFolder.size() &&
        workPath.compare(0, m_workFolder.size() + 1, m_workFolder + "/") == 0)
        ::rmdir(workPath.substr(0, slash).c_str());  // a numbered folder, once empty
}

bool UploadQueue::AddQueuedFile(const std::string& path, int16_t owner, UploadBatch* batch)
{
    UploadFileRecord record;
    record.sourcePath = path;
    record.owner = owner;
    const std::string name = GetFileNamePart(path);
    if (name.empty())
        return false;
    if (IsRawFile(name)) {
        // refused below
    } else if (IsJpegFile(name)) {
        record.workPath = path;
    } else if (IsTiffFile(name)) {
        record.workPath = MakeWorkPath(name, batch);
    }
    if (record.workPath.empty()) {
        if (m_view)
            m_view->ShowMessage("Error with file : " + name);
        return false;
    }
    batch->records.push_back(std::move(record));
    if (m_view)
        m_view->AddFileRow(name);
    return true;
}

bool UploadQueue::CreateWorkDir() const
{
    return ::mkdir(m_workFolder.c_str(), 0700) == 0;
}

std::string UploadQueue::WaitingCountText() const
{
    const size_t n = m_batches.empty() ? 0 : m_batches.front().records.size();
    return std::to_string(n) + " file(s) waiting to upload";
}

void UploadQueue::UpdateWaitingCount() const
{
    if (m_view)
        m_view->SetStatusText(WaitingCountText());
}

void UploadQueue::CleanUpAtExit()
{
    for (const auto& b : m_batches)
        for (const auto& r : b.records)
            if (r.workFileMade && r.workPath != r.sourcePath)
                RemoveWorkCopy(r.workPath);
    SaveKeptQueue();
    m_batches.clear();
    m_closed = true;
}

void UploadQueue::ClearProcessedMarks()
{
    for (auto& b : m_batches)
        for (auto& r : b.records)
            r.processed = false;
}

}  // namespace caravel
