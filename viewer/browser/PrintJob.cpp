/*
 * Builds the list of pictures to print, lays them out, and drives a print document from a worker
 * thread. CPrintThread::Run makes a CPrintJob and fills its list from the selection or one path.
 * It then sets the page size (0.01 mm for the index print, device pixels otherwise), works out the
 * wanted pages, waits for the dialog's ready event and calls PrintPages. PrintPages moves the
 * job's read position with Seek and Position to reach each wanted page, printing index pages
 * through PrintIndexPage or single pictures through LoadNextPicture and PrintOnePicture. Errors
 * are kept in the job by Record, the last non-zero one winning, and are shown once at the end.
 */
#include "viewer/browser/PrintJob.h"

#include "viewer/browser/ImageBuffer.h"
#include "viewer/browser/LangFormat.h"
#include "viewer/browser/PictureDrawing.h"
#include "viewer/shell/common/LangString.h"
#include "viewer/shell/common/ViewerMessages.h"
#include "viewer/sources/JqIfMngResult.h"

#include "platform/msg/Messaging.h"
#include "platform/thread/Waitable.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <new>

namespace fs = std::filesystem;

namespace {

// rotation & 3 keeps any count in 0..3, negatives too: -1 gives 3 and code 6, and 5 gives 1 and
// code 8.
int32_t RotationToOrientation(int32_t rotation) {
    static constexpr int32_t codes[4] = {1, 8, 3, 6};
    return codes[rotation & 3];
}

// The thumbnail fitted into the cell keeping its proportions, centred along
// the shorter side: offset and size in 0.01 mm.
void FitInCell(uint32_t w, uint32_t h, int32_t* dx, int32_t* dy, int32_t* dw, int32_t* dh) {
    // For a 400 by 300 thumbnail, dw is 3400, dh is 3400*300/400 = 2550, dx is 0 and dy is 425.
    // The product is taken in 64 bits, and max(1u, ...) keeps a zero side from dividing by zero.
    if (w >= h) {
        *dw = kIndexCell;
        *dh = int32_t(int64_t(kIndexCell) * h / std::max(1u, w));
    } else {
        *dh = kIndexCell;
        *dw = int32_t(int64_t(kIndexCell) * w / std::max(1u, h));
    }
    *dx = (kIndexCell - *dw) / 2;
    *dy = (kIndexCell - *dh) / 2;
}

void CentredText(plat::gdi::Surface& page, const std::string& text, int32_t cellX, int32_t y) {
    // Text wider than the cell gets a negative offset and spills over both sides equally.
    page.textOut(cellX + (kIndexCell - page.textWidth(text)) / 2, y, text);
}

}  // namespace

std::vector<IndexCell> IndexCells(int32_t pageWidth, int32_t pageHeight) {
    std::vector<IndexCell> cells;
    // Rows go down as negative y. On a page 21000 wide and 29700 tall, columns sit at 0 to 16000
    // (16000 + 3400 fits, 20000 + 3400 does not). Rows have tops 0 to -20800 (20800 + 4600 fits,
    // 26000 + 4600 does not), giving 5 by 5, or 25 cells.
    for (int32_t top = 0; -top + kIndexCaptionRoom <= pageHeight; top -= kIndexStepDown)
        for (int32_t x = 0; x + kIndexCell <= pageWidth; x += kIndexStepAcross) cells.push_back({x, top});
    return cells;
}

int32_t CPrintJob::PageCount() const {
    const int32_t perPage = int32_t(IndexCells(width_, height_).size());
    if (perPage == 0) return 0;
    // At least one page even with an empty list; 26 entries at 25 a page give 2.
    return std::max<int32_t>(1, (int32_t(entries_.size()) + perPage - 1) / perPage);
}

int32_t CPrintJob::ListFromSelection(const BrowserItemList& items, const std::string& folder, int32_t mode) {
    for (const BrowserItem& item : items) {
        if (!item.selected) continue;
        // Movies are left out only in one-a-page mode; the index print lists them.
        if (mode == kPrintOneAPage && IsMovieName(item.fileName)) continue;
        PrintEntry e{folder, item.fileName, {}, item.record ? item.record->rotation : 0};
        // An item whose path cannot be found records Err_Print_Library and is skipped, and the
        // rest are still listed.
        if (access_.GetFullPath(folder, item.fileName, &e.path) != 0) {
            Record(Err_Print_Library);
            continue;
        }
        entries_.push_back(std::move(e));
    }
    // Err_Print_Nothing is recorded only when no earlier error was, so a library error is kept.
    if (entries_.empty() && result_ == 0) Record(Err_Print_Nothing);
    return result_;
}

int32_t CPrintJob::ListFromPath(const std::string& path, int32_t rotation) {
    // A movie is refused whatever the mode, which leaves the list empty.
    if (IsMovieName(path)) {
        Record(Err_Print_Nothing);
        return result_;
    }
    const fs::path p(path);
    entries_.push_back({p.parent_path().string(), p.filename().string(), path, rotation});
    return result_;
}

bool CPrintJob::PrintIndexPage(plat::gdi::Surface* surface, const std::string& face, double points) {
    if (surface) {
        surface->setMapping(plat::gdi::Mapping::HiMetric);
        // The font is set after the mapping, so its height is in 0.01 mm like the rest of the
        // page.
        surface->setFont(face, surface->pointsToUnits(points));   // made in the units it is drawn in
    }
    const std::vector<IndexCell> cells = IndexCells(width_, height_);
    size_t used = 0;
    // With no surface, the loop consumes entries and cells exactly as it would when drawing, so
    // passing over a page leaves the position where printing it would.
    while (next_ < entries_.size() && used < cells.size()) {
        const PrintEntry& e = entries_[next_++];
        std::unique_ptr<PictureRecord> thumb;
        std::error_code ec;
        if (!fs::exists(e.path, ec) ||
            access_.GetThumbAndCaption(e.folder, e.file, thumb, 256, RotationToOrientation(e.rotation)) != 0 ||
            !thumb || thumb->blocks.empty()) {
            // A missing or unreadable picture uses up its entry but no cell, so the next picture
            // takes its place on this page.
            Record(Err_Print_Missing);
            continue;
        }
        const IndexCell& cell = cells[used++];
        if (!surface) continue;
        plat::gdi::Surface& page = *surface;
        int32_t dx, dy, dw, dh;
        FitInCell(thumb->blocks[0].width, thumb->blocks[0].height, &dx, &dy, &dw, &dh);
        const BitmapRecord& tile = thumb->blocks[0];
        // y grows upward in this mapping, so the offset into the cell is subtracted.
        page.stretchDib(cell.x + dx, cell.y - dy, dw, dh, tile.block.data(), tile.block.size());
        CentredText(page, e.file, cell.x, cell.y - kIndexNameLine);
        if (thumb->shotInfo && thumb->shotInfo->dateTime) {
            const JqCalendar& c = *thumb->shotInfo->dateTime;
            char date[64];
            std::snprintf(date, sizeof date, "%04d.%02d.%02d %02d:%02d", c.year, c.month, c.day, c.hour, c.minute);
            CentredText(page, date, cell.x, cell.y - kIndexDateLine);
        }
    }
    if (surface) surface->setMapping(plat::gdi::Mapping::Pixels);
    if (used == 0) Record(Err_Print_Nothing);
    return used > 0;
}

bool CPrintJob::LoadNextPicture(std::unique_ptr<PictureRecord>* picture) {
    while (next_ < entries_.size()) {
        const PrintEntry& e = entries_[next_++];
        std::error_code ec;
        if (!fs::exists(e.path, ec)) {
            Record(Err_Print_Missing);
            continue;
        }
        CImageBuffer buffer;
        const int32_t r = LoadImageBuffer(buffer, e.path, *picture, e.rotation);
        if (r == 0 && *picture) return true;
        // A LoadImageBuffer result of 1 is counted as out of memory; any other failure, or 0 with
        // no picture, is counted as unreadable.
        Record(r == 1 ? Err_Print_NoMemory : Err_Print_Unreadable);
    }
    return false;
}

void CPrintJob::PrintOnePicture(plat::gdi::Surface& page, const PictureRecord& picture) {
    // The picture fills the page: a print dialog at 1200 dpi would otherwise
    // leave a camera picture the size of a stamp.
    const double sx = double(width_) / picture.width, sy = double(height_) / picture.height;
    // The smaller factor fits both sides. For a 4000 by 3000 picture on a 4800 by 6600 page, sx is
    // 1.2, sy is 2.2 and scale is 1.2, so the picture is about 4800 by 3600 with its top at 1500.
    const double scale = std::min(sx, sy);
    const ScaledTiles s = ScaleTiles(picture, scale);
    const int32_t left = (width_ - s.totalWidth) / 2, top = (height_ - s.totalHeight) / 2;
    const std::atomic<bool> always{true};
    // The tile fallback draws the whole scaled picture: its clip is the picture in its own
    // coordinates, and the scroll origin of -left, -top puts the picture's corner at (left, top).
    // The flag never clears, so no tile is skipped.
    if (!DrawPictureWhole(page, picture, scale, left, top))
        DrawPictureTiles(page, picture, always, {0, 0, s.totalWidth, s.totalHeight}, scale, -left, -top);
}

uint32_t PrintErrorMessage(int32_t result, int32_t libraryResult) {
    switch (result) {
    case Err_Print_NoMemory: return 61600;
    case Err_Print_Nothing: return 61644;
    case Err_Print_Missing: return 61639;
    case Err_Print_Unreadable: return 61690;
    case Err_Print_Library: return uint32_t(GetErrorStringID(libraryResult, 1));
    default: return 61602;
    }
}

CPrintThread::CPrintThread(Params params) : p_(std::move(params)) {}

CPrintThread::~CPrintThread() {
    // A worker still polling in WaitForDialog sees the flag within one 200 ms wait, so Join can
    // return.
    Abandon();
    Join();
}

bool CPrintThread::WaitForDialog() {
    while (!abandon_.load()) {
        // Polls in 200 ms steps so that Abandon is noticed; with no ready event it goes on at
        // once.
        if (!p_.ready.valid() || plat::waitFor(p_.ready, 200) == plat::kWaitSignalled) {
            // The event is manual-reset, so it has to be cleared here.
            if (p_.ready.valid()) p_.ready.reset();
            return true;
        }
    }
    return false;
}

void CPrintThread::PrintPages(CPrintJob& job, const std::vector<int32_t>& pages) {
    plat::gdi::PrintDocument& doc = *p_.document;
    const std::string face = LangText(62201);
    // The point size comes from text 62202, or is 9 when that is not positive.
    const double points = LangInt(62202) > 0 ? LangInt(62202) : 9;
    if (!doc.startDoc()) throw Err_Print_Failed;
    // Pages are found in the list by walking it once: where each page starts is
    // kept, so a copy or a later page of the range goes straight there.
    std::vector<size_t> starts{0, 0};   // starts[n]: list position of page n (from 1)
    std::unique_ptr<PictureRecord> picture;
    int32_t loaded = 0;   // the page whose picture is in hand (one a page)
    const auto passOver = [&] {   // the next page, not printed
        if (p_.mode == kPrintIndex) return job.PrintIndexPage(nullptr, face, points);
        // Passing over replaces the loaded picture, so it no longer belongs to any page.
        loaded = 0;
        return job.LoadNextPicture(&picture);
    };
    int32_t done = 0;
    bool cancelled = false;
    for (const int32_t wanted : pages) {
        if (p_.progress->IsCancelled() || abandon_.load()) { cancelled = true; break; }
        while (int32_t(starts.size()) <= wanted) {   // not reached yet: pass over the pages before it
            job.Seek(starts.back());
            if (!job.MorePages() || !passOver()) break;
            starts.push_back(job.Position());
        }
        if (int32_t(starts.size()) <= wanted) break;   // the list ends before this page
        job.Seek(starts[size_t(wanted)]);
        if (!job.MorePages()) break;
        // A copy of the page just printed reuses the loaded picture. Otherwise the next printable
        // picture is loaded before the page starts, so a failed load breaks off before a page is
        // begun.
        if (p_.mode == kPrintOneAPage && loaded != wanted) {   // resolved before the page
            if (!job.LoadNextPicture(&picture)) break;
            loaded = wanted;
        }
        plat::gdi::Surface* surface = doc.startPage();
        // The document is aborted before the throw, which Run catches and records.
        if (!surface) { doc.abortDoc(); throw Err_Print_Failed; }
        const bool drawn = p_.mode == kPrintIndex ? job.PrintIndexPage(surface, face, points) : true;
        if (p_.mode == kPrintOneAPage) job.PrintOnePicture(*surface, *picture);
        if (!doc.endPage()) { doc.abortDoc(); throw Err_Print_Failed; }
        // The empty page has already been ended; this only stops the pages after it.
        if (!drawn) break;   // nothing placed: no endless run of empty pages
        // Stores where the next page starts only the first time this page is printed.
        if (int32_t(starts.size()) == wanted + 1) starts.push_back(job.Position());
        // Sends the number of pages done; Run's earlier post, with 0 as the last argument, sends
        // the total.
        plat::postMessage(p_.dialog, UM_PROGRESS, uintptr_t(++done), 1);
    }
    // A cancel aborts the document instead of ending it, while a list that ran short still ends it
    // normally.
    if (cancelled) {
        doc.abortDoc();
    } else if (!doc.endDoc()) {
        throw Err_Print_Failed;
    }
}

uint32_t CPrintThread::Run() {
    // The browser's readers were stopped by the starter on the user-interface thread.
    JobAccess& access = *p_.access;
    plat::Event libraryInUse = plat::Event::create(plat::Event::Reset::Auto, false, "ACCESS_FILELIB");
    access.SuspendDeviceCheck();
    CPrintJob job(access);
    try {
        if (p_.singlePath.empty()) job.ListFromSelection(*p_.items, p_.folder, p_.mode);
        else job.ListFromPath(p_.singlePath, p_.singleTurns);
        // Stops only when nothing could be listed; a partly listed job goes on, with its error
        // kept for the end.
        if (job.Result() != 0 && job.Entries().empty()) throw Err_Print(job.Result());
        const plat::gdi::PageMetrics m = p_.document->metrics();
        if (p_.mode == kPrintIndex)
            job.SetPageSize(int32_t(int64_t(m.width) * 2540 / m.dpiX), int32_t(int64_t(m.height) * 2540 / m.dpiY));
        else
            job.SetPageSize(m.width, m.height);
        const int32_t count = p_.mode == kPrintIndex ? job.PageCount() : int32_t(job.Entries().size());
        const std::vector<int32_t> pages = plat::gdi::pagesToPrint(p_.choices, count);
        // An abandoned job skips printing altogether.
        if (WaitForDialog()) {
            plat::postMessage(p_.dialog, UM_PROGRESS, uintptr_t(pages.size()), 0);
            // Both checks come after the total is posted and before the document is started.
            if (count == 0) throw Err_Print_Failed;   // not one cell fits the page
            if (pages.empty()) throw Err_Print_Nothing;   // the range starts after the last page
            PrintPages(job, pages);
        }
    } catch (Err_Print e) {
        job.Record(e);
    } catch (...) {
        job.Record(Err_Print_Failed);
    }
    result_ = job.Result();
    // No message is shown for an abandoned job; UM_WORKER_DONE is posted only after the message.
    if (result_ != 0 && !abandon_.load())
        access.Ask(p_.dialog, LangText(PrintErrorMessage(result_, access.LastResult())), {}, plat::MessageButtons::Ok,
                   plat::MessageIcon::Exclamation);
    plat::postMessage(p_.dialog, UM_WORKER_DONE, 0, 0);
    // Reached on every path, because the try catches every exception, so the device check is
    // always resumed and the event closed.
    access.ResumeDeviceCheck();
    libraryInUse.close();
    return 0;
}
