#include "viewer/browser/picture_viewer/DragOut.h"

#include "platform/msg/Messaging.h"
#include "platform/thread/WorkerThread.h"
#include "viewer/shell/ui/UiText.h"
#include "viewer/shell/common/ViewerMessages.h"
#include "viewer/shell/ui/WaitMsgDlg.h"

#include <QCoreApplication>
#include <QPushButton>

#include <cstdlib>
#include <optional>

namespace {

constexpr uint32_t kTextCopying = 62223;

// Tests slow the copy down with VOREL_DRAG_COPY_PAUSE_MS (a pause before each
// picture), as a slow card reader or camera would.
uint32_t PauseBeforeEachPicture() {
    const char* text = std::getenv("VOREL_DRAG_COPY_PAUSE_MS");
    return text ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : 0;
}

// A click on the wait dialog's cancel button while the pointer still belongs
// to the drag. Escape is ignored, as the dialog itself ignores it.
void ClickCancel(QPushButton* cancel, std::optional<QPoint> click) {
    if (!cancel || !cancel->isVisible() || !click) return;
    if (QRect(cancel->mapToGlobal(QPoint(0, 0)), cancel->size()).contains(*click)) cancel->click();
}

}  // namespace

int32_t RunDragCopyWithWaitDialog(const std::shared_ptr<const DragCopyState>& state, QWidget* parent,
                                  QPushButton** cancel) {
    CWaitMsgDlg wait(0, LangText(kTextCopying), true, parent);
    auto result = std::make_shared<std::atomic<int32_t>>(0);
    const plat::WindowHandle dialog = wait.handle();
    plat::WorkerThread worker([state, result, dialog]() -> uint32_t {
        result->store(DragCopyThreadProc(state->Job()));
        plat::postMessage(dialog, UM_WORKER_DONE, 1, 0);
        return 0;
    });
    if (!worker.create(plat::WorkerThread::Start::Running)) return kDragDeviceCheck;
    if (QPushButton* button = wait.CancelButton())
        QObject::connect(button, &QPushButton::clicked, [event = state->Job().cancel] { event.set(); });
    if (cancel) *cancel = wait.CancelButton();
    wait.DoModal();
    if (cancel) *cancel = nullptr;
    // A cancel ends the dialog at once; the picture in hand is finished first
    // (its copy goes through a temporary name, so no half copy is left). The
    // worker's last step (restarting the device check) runs on this thread, so
    // this thread keeps handling its work meanwhile.
    while (worker.waitUntilEnded(10) != plat::kWaitSignalled) QCoreApplication::processEvents();
    return result->load();
}

plat::DragResult DragPicturesOut(QWidget* source, DragCopyJob job, std::function<void(int32_t)> accessState,
                                 std::function<void(int32_t)> reportFailure) {
    plat::Event notPermit = plat::Event::create(plat::Event::Reset::Auto, false, "NOT_PERMIT_ACCESS");
    if (accessState) accessState(0);
    job.cancel = plat::Event::create(plat::Event::Reset::Auto, false, "CANCEL_FILEDROP_EVENT");
    job.pauseMs = PauseBeforeEachPicture();
    auto state = std::make_shared<DragCopyState>(std::move(job));
    QPushButton* cancel = nullptr;
    const auto copy = [&]() -> bool {
        if (!state->Ran()) {
            state->Finish(RunDragCopyWithWaitDialog(state, source, &cancel));
            if (accessState) accessState(1);
            if (state->Result() != 0 && state->Result() != kDragCancelled && reportFailure)
                reportFailure(state->Result());
        }
        return state->Result() == 0;
    };
    plat::DropPreparation preparation;
    preparation.prepare = copy;
    preparation.interrupt = [&cancel](std::optional<QPoint> click) { ClickCancel(cancel, click); };
    preparation.window = [&cancel]() -> const QWidget* { return cancel ? cancel->window() : nullptr; };
    // A box came up during the copy (the card was pulled): nobody gets the
    // copies now, so the copy stops at the next picture.
    preparation.abandon = [event = state->Job().cancel] { event.set(); };
    const plat::DragResult result = plat::dragFilesOut(source, new CImageDataObject(state), preparation);
    // A drop let go before the hold was in place: the copy is made now, for a
    // target that asks for the files after the drop.
    if (result == plat::DragResult::Dropped) copy();
    state->CloseCancel();
    notPermit.set();
    if (accessState) accessState(1);
    return result;
}
