#pragma once
// Dragging pictures out to other programs: the selected pictures are copied
// into the browser's work folder once per drag, when they are dropped on a
// target that takes them, and offered as files. The copy runs on a worker
// thread while the user-interface thread shows the wait dialog.
#include "platform/shell/FileDragData.h"
#include "platform/thread/Event.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class JobAccess;

struct DragItem {
    std::string file;
    bool selected = false;
    bool hidden = false;
};

struct DragCopyJob {
    JobAccess* access = nullptr;
    std::vector<DragItem> items;
    std::string folder;      // the browser's current folder
    std::string workFolder;  // temp/temp/<folder>, made before the drag
    plat::Event cancel;      // "CANCEL_FILEDROP_EVENT", tested before each picture
    uint32_t pauseMs = 0;    // a pause before each picture (tests: a slow source)
};

inline constexpr int32_t kDragCancelled = -96;
inline constexpr int32_t kDragDeviceCheck = -114;

// Copies the selected pictures that still exist into the work folder. A copy
// already there is kept only while it still matches its source (size and
// time), so a picture of another card with the same name is never handed out.
// Copies end read-only, and hidden as their picture is. 0, -96 or the failure.
int32_t DragCopyThreadProc(const DragCopyJob& job);

// Full paths of the selected pictures' copies, in item order.
std::vector<std::filesystem::path> DraggedPaths(const DragCopyJob& job);

// The drop source is the toolkit's drag (platform/shell/FileDrag): it offers a
// copy only, cancels on Escape, and drops where the target takes the copy; the
// browser's readers are stopped for the whole drag (DragPicturesOut).

// The copy of one drag, shared by the drag's data object, the copy's worker
// and the drag itself: the toolkit deletes the data object when the target is
// done with it, which need not wait for the copy. User-interface thread only.
class DragCopyState {
public:
    explicit DragCopyState(DragCopyJob job) : job_(std::move(job)) {}
    const DragCopyJob& Job() const { return job_; }
    bool Ran() const { return ran_; }
    int32_t Result() const { return result_; }
    // The copy ended: 0, -96 (cancelled) or the failure.
    void Finish(int32_t result);
    // The drag is over: its cancel event is let go.
    void CloseCancel() { job_.cancel.close(); }
    // What a target is told. Before the copy, where it will put the pictures (a
    // file manager reads the list while they are carried and takes it at the
    // drop, which waits for the copy); after it, the copies made; after a
    // cancel or a failure, nothing.
    std::vector<std::filesystem::path> Offered() const;

private:
    DragCopyJob job_;
    bool ran_ = false;
    int32_t result_ = 0;
};

// The data object of one drag: the files of its copy (DragCopyState::Offered).
class CImageDataObject : public plat::FileDragData {
public:
    explicit CImageDataObject(std::shared_ptr<const DragCopyState> state);
};
