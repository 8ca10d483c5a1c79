/*
 * Answers the model's reads from the pictures map and the listed vector, each under the shared
 * mutex, since reader workers call in from their own threads. An unknown name gives -99, and each
 * picture's statusResult and thumbResult script its failures. The onList and onThumb hooks run
 * before the lock is taken, so a test's hook can hold a worker without stalling other calls.
 */
#include "viewer/browser/view/tests/FakeSource.h"

int32_t FakeSource::GetFileStatus(const std::string&, const std::string& name, PictureRecord& record) {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = pictures.find(name);
    if (it == pictures.end()) return -99;
    if (it->second.statusResult != 0) return it->second.statusResult;
    record.size = it->second.size;
    record.protect = it->second.protect;
    record.hidden = it->second.hidden;
    return 0;
}

// Takes no lock itself: GetFileStatus locks the non-recursive mutex, so locking here as well would
// deadlock.
int32_t FakeSource::SetFileInfo(const std::string& folder, const std::string& name, PictureRecord& record,
                                int32_t index) {
    if (const int32_t r = GetFileStatus(folder, name, record); r != 0) return r;
    record.movie = IsMovieName(name) ? 1 : 0;
    record.transferMarked = 0;
    record.index = index;
    return 0;
}

bool FakeSource::IsTransferMarked(const std::string&, const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = pictures.find(name);
    return it != pictures.end() && it->second.marked;
}

int32_t FakeSource::GetFileList(const std::string&, std::vector<std::string>& names, const plat::Event* cancel) {
    if (onList)
        if (const int32_t r = onList(cancel); r != 0) return r;
    std::lock_guard<std::mutex> lock(mutex);
    names = listed;
    return listResult;
}

int32_t FakeSource::IsFile(const std::string&, const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = pictures.find(name);
    return it != pictures.end() && it->second.exists ? 1 : 0;
}

int32_t FakeSource::GetThumbAndCaption(const std::string&, const std::string& name,
                                       std::unique_ptr<PictureRecord>& record, int32_t width, int32_t height,
                                       int32_t, const plat::Event* cancel, bool buildFromPicture) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Recorded before the hook runs, so a request that the hook cancels or fails is still
        // counted.
        buildFlags.push_back(buildFromPicture);
    }
    if (onThumb)
        if (const int32_t r = onThumb(name, cancel); r != 0) return r;
    std::lock_guard<std::mutex> lock(mutex);
    // Logged before the lookup, so reads of unknown names are counted too.
    reads.push_back(name);
    auto it = pictures.find(name);
    if (it == pictures.end()) return -99;
    if (it->second.thumbResult != 0) return it->second.thumbResult;
    // Reuses a record the caller already holds and creates one only when it is null.
    if (!record) record = std::make_unique<PictureRecord>();
    record->width = static_cast<uint32_t>(width);
    record->height = static_cast<uint32_t>(height);
    // One block marks the record as holding a thumbnail; a failed read returns before this and
    // leaves the blocks untouched.
    record->blocks.resize(1);
    return 0;
}
