#include "platform/gdi/PrintDocument.h"
#include "platform/gdi/CountedFile.h"
#include "platform/fs/Leftovers.h"

#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

namespace plat::gdi {
namespace {

namespace fs = std::filesystem;

std::mutex gScriptLock;
PrintDialogScript gScript;
std::optional<PaperDefaults> gPaper;

// The suite's own temporary name beside the document: what a killed print
// leaves there, the next print into that folder clears.
std::string partName(const std::string& path) {
    plat::removeOwnLeftoversOnce(fs::path(path).parent_path());
    return plat::ownTemporaryPath(path).string();
}

QMarginsF marginsOf(const PrintTarget& t) {
    return QMarginsF(t.marginLeft / 100.0, t.marginTop / 100.0, t.marginRight / 100.0, t.marginBottom / 100.0);
}

int32_t tenthMmToPixels(int32_t tenth, int32_t dpi) { return int32_t(int64_t(tenth) * dpi / 254); }
int32_t hiMetricToPixels(int32_t v, int32_t dpi) { return int32_t(int64_t(v) * dpi / 2540); }

// One PNG a page into a folder; pages become visible at endDoc.
class PngPagesDocument final : public PrintDocument {
public:
    explicit PngPagesDocument(const PrintTarget& t) : target_(t) {
        const int32_t w = t.landscape ? t.paperLength : t.paperWidth;
        const int32_t h = t.landscape ? t.paperWidth : t.paperLength;
        m_.dpiX = m_.dpiY = t.dpi;
        m_.offsetX = hiMetricToPixels(t.marginLeft, t.dpi);
        m_.offsetY = hiMetricToPixels(t.marginTop, t.dpi);
        m_.width = tenthMmToPixels(w, t.dpi) - m_.offsetX - hiMetricToPixels(t.marginRight, t.dpi);
        m_.height = tenthMmToPixels(h, t.dpi) - m_.offsetY - hiMetricToPixels(t.marginBottom, t.dpi);
    }
    ~PngPagesDocument() override { if (open_) abortDoc(); }
    PageMetrics metrics() const override { return m_; }
    bool startDoc() override {
        std::error_code ec;
        if (open_ || m_.width <= 0 || m_.height <= 0 || !fs::is_directory(target_.name, ec)) return false;
        open_ = true;
        return true;
    }
    Surface* startPage() override {
        if (!open_ || page_) return nullptr;
        page_ = std::make_unique<ImageSurface>(m_.width, m_.height, m_.dpiX);
        return page_.get();
    }
    bool endPage() override {
        if (!page_) return false;
        const std::string part = partName((fs::path(target_.name) / pngPageName(int(written_.size()) + 1)).string());
        const bool ok = page_->image().save(QString::fromStdString(part), "PNG");
        page_.reset();
        if (!ok) return false;
        written_.push_back(part);
        return true;
    }
    bool endDoc() override {
        if (!open_ || page_) return false;
        open_ = false;
        bool ok = true;
        for (size_t i = 0; i < written_.size(); ++i) {
            std::error_code ec;
            fs::rename(written_[i], fs::path(target_.name) / pngPageName(int(i) + 1), ec);
            ok = ok && !ec;
        }
        written_.clear();
        return ok;
    }
    void abortDoc() override {
        page_.reset();
        for (const auto& f : written_) { std::error_code ec; fs::remove(f, ec); }
        written_.clear();
        open_ = false;
    }

private:
    PrintTarget target_;
    PageMetrics m_;
    bool open_ = false;
    std::unique_ptr<ImageSurface> page_;
    std::vector<std::string> written_;
};

// The page steps of a document painted on one of Qt's paged devices (the PDF
// writer or a printer), which differ only in that device: the metrics of its
// printable rectangle, the painter begun with the first page and a new page of
// the device for each next one, and the count of pages ended.
class DevicePages {
public:
    explicit DevicePages(QPagedPaintDevice& device) : device_(device) {}
    DevicePages(const DevicePages&) = delete;
    DevicePages& operator=(const DevicePages&) = delete;

    // Once the device's paper is set: its printable rectangle at the resolution.
    void measure(int32_t resolution) {
        const QRect page = device_.pageLayout().paintRectPixels(resolution);
        m_.width = page.width();
        m_.height = page.height();
        m_.dpiX = m_.dpiY = resolution;
        m_.offsetX = page.left();
        m_.offsetY = page.top();
    }
    const PageMetrics& metrics() const { return m_; }
    int pages() const { return pages_; }
    bool drawing() const { return surface_ != nullptr; }
    QPainter& painter() { return painter_; }

    Surface* startPage() {
        if (surface_) return nullptr;
        if (pages_ == 0) {
            if (!painter_.begin(&device_)) return nullptr;
        } else if (!device_.newPage()) {
            return nullptr;
        }
        surface_ = std::make_unique<Surface>(&painter_, m_);
        return surface_.get();
    }
    bool endPage() {
        if (!surface_) return false;
        surface_.reset();
        ++pages_;
        return true;
    }
    void dropPage() { surface_.reset(); }

private:
    QPagedPaintDevice& device_;
    QPainter painter_;
    PageMetrics m_;
    int pages_ = 0;
    std::unique_ptr<Surface> surface_;
};

// A PDF file, written through a file of our own: Qt's PDF writer does not tell
// a failed write (a disk that fills part-way leaves a cut-off file it calls
// finished), so the file counts what the disk took and fails for good at the
// first write it refused; that decides whether the document is renamed to its
// final name or removed.
class PdfFileDocument final : public PrintDocument {
public:
    explicit PdfFileDocument(const PrintTarget& t)
        : target_(t), file_(partName(t.name)), writer_(&file_), paged_(writer_) {
        writer_.setResolution(t.dpi);
        writer_.setPageLayout(QPageLayout(QPageSize(QSizeF(t.paperWidth / 10.0, t.paperLength / 10.0), QPageSize::Millimeter),
                                          t.landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                                          marginsOf(t), QPageLayout::Millimeter));
        paged_.measure(writer_.resolution());
    }
    ~PdfFileDocument() override { if (open_) abortDoc(); }
    PageMetrics metrics() const override { return paged_.metrics(); }
    bool startDoc() override {
        if (open_ || paged_.metrics().width <= 0 || paged_.metrics().height <= 0) return false;
        open_ = true;
        return true;
    }
    Surface* startPage() override {
        if (!open_ || paged_.drawing() || file_.failed()) return nullptr;
        if (paged_.pages() == 0 && !file_.open(QIODevice::WriteOnly)) return nullptr;
        return paged_.startPage();
    }
    // A page is written when the next one starts or the document ends, so a
    // full disk shows at the page after it, or at the end.
    bool endPage() override { return paged_.endPage() && !file_.failed(); }
    bool endDoc() override {
        if (!open_ || paged_.drawing()) return false;
        open_ = false;
        if (paged_.pages() == 0) return true;   // nothing to print
        const bool ended = paged_.painter().end();
        const bool whole = file_.finish() && ended;
        std::error_code ec;
        if (whole) fs::rename(partName(target_.name), target_.name, ec);
        if (!whole || ec) {
            fs::remove(partName(target_.name), ec);
            return false;
        }
        return true;
    }
    void abortDoc() override {
        paged_.dropPage();
        if (paged_.painter().isActive()) paged_.painter().end();
        file_.close();
        open_ = false;
        std::error_code ec;
        fs::remove(partName(target_.name), ec);
    }

private:
    PrintTarget target_;
    CountedFile file_;
    QPdfWriter writer_;
    DevicePages paged_;
    bool open_ = false;
};

// A printer of the printing system.
class PrinterDocument final : public PrintDocument {
public:
    explicit PrinterDocument(const PrintTarget& t) : printer_(QPrinter::HighResolution), paged_(printer_) {
        if (!t.name.empty()) printer_.setPrinterName(QString::fromStdString(t.name));
        // The paper and orientation the user chose in the dialog; the copies are
        // drawn by the job, so the printer makes one of each page.
        printer_.setPageSize(QPageSize(QSizeF(t.paperWidth / 10.0, t.paperLength / 10.0), QPageSize::Millimeter));
        printer_.setPageOrientation(t.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
        if (t.marginLeft > 0 || t.marginTop > 0 || t.marginRight > 0 || t.marginBottom > 0)
            printer_.setPageMargins(marginsOf(t), QPageLayout::Millimeter);   // never below what the printer needs
        printer_.setCopyCount(1);
        paged_.measure(printer_.resolution());
    }
    ~PrinterDocument() override { if (open_) abortDoc(); }
    PageMetrics metrics() const override { return paged_.metrics(); }
    bool startDoc() override {
        if (open_ || !printer_.isValid()) return false;
        open_ = true;
        return true;
    }
    Surface* startPage() override { return open_ ? paged_.startPage() : nullptr; }
    bool endPage() override { return paged_.endPage(); }
    bool endDoc() override {
        if (!open_ || paged_.drawing()) return false;
        open_ = false;
        if (paged_.pages() == 0) return true;   // nothing to print
        return paged_.painter().end();
    }
    void abortDoc() override {
        paged_.dropPage();
        if (paged_.painter().isActive()) {
            printer_.abort();
            paged_.painter().end();
        }
        open_ = false;
    }

private:
    QPrinter printer_;
    DevicePages paged_;
    bool open_ = false;
};

}  // namespace

std::string pngPageName(int page) {
    char name[32];
    std::snprintf(name, sizeof name, "page-%03d.png", page);
    return name;
}

std::vector<int32_t> pagesToPrint(const PrintTarget& target, int32_t pageCount) {
    const int32_t first = target.fromPage > 0 ? target.fromPage : 1;
    const int32_t last = target.fromPage > 0 ? std::min(std::max(target.toPage, first), pageCount) : pageCount;
    const int32_t copies = std::max(1, target.copies);
    std::vector<int32_t> pages;
    if (first > last) return pages;
    if (target.collate) {
        for (int32_t c = 0; c < copies; ++c)
            for (int32_t p = first; p <= last; ++p) pages.push_back(p);
    } else {
        for (int32_t p = first; p <= last; ++p)
            for (int32_t c = 0; c < copies; ++c) pages.push_back(p);
    }
    if (target.reverse) std::reverse(pages.begin(), pages.end());
    return pages;
}

std::unique_ptr<PrintDocument> openPrintDocument(const PrintTarget& target) {
    if (target.dpi <= 0 || target.paperWidth <= 0 || target.paperLength <= 0) return nullptr;
    if (target.kind == PrintTarget::Kind::PngPages) return std::make_unique<PngPagesDocument>(target);
    if (target.kind == PrintTarget::Kind::PdfFile)
        return target.name.empty() ? nullptr : std::make_unique<PdfFileDocument>(target);
    return std::make_unique<PrinterDocument>(target);
}

void setPrintDialogScript(PrintDialogScript script) {
    std::lock_guard lock(gScriptLock);
    gScript = std::move(script);
}

bool runPrintDialog(QWidget* parent, PrintTarget* target) {
    {
        std::lock_guard lock(gScriptLock);
        if (gScript) return gScript(target);
    }
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, parent);
    if (dialog.exec() != QDialog::Accepted) return false;
    *target = choicesOf(printer);
    return true;
}

PrintTarget choicesOf(const QPrinter& printer) {
    PrintTarget target;
    const QPageLayout layout = printer.pageLayout();
    const QSizeF mm = layout.pageSize().size(QPageSize::Millimeter);
    target.paperWidth = int32_t(mm.width() * 10);
    target.paperLength = int32_t(mm.height() * 10);
    target.landscape = layout.orientation() == QPageLayout::Landscape;
    target.dpi = printer.resolution();
    target.copies = std::max(1, printer.copyCount());
    target.collate = printer.collateCopies();
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        target.fromPage = printer.fromPage();
        target.toPage = std::max(printer.fromPage(), printer.toPage());
    }
    target.reverse = printer.pageOrder() == QPrinter::LastPageFirst;
    const QMarginsF margins = layout.margins(QPageLayout::Millimeter);
    const auto hundredths = [](qreal mm) { return int32_t(std::lround(mm * 100)); };
    target.marginLeft = hundredths(margins.left());
    target.marginTop = hundredths(margins.top());
    target.marginRight = hundredths(margins.right());
    target.marginBottom = hundredths(margins.bottom());
    if (printer.outputFormat() == QPrinter::PdfFormat) {
        target.kind = PrintTarget::Kind::PdfFile;
        target.name = printer.outputFileName().toStdString();
        // The PDF is printed later on some printer, which cannot print to the
        // paper's edge: narrower margins than that are widened.
        for (int32_t* m : {&target.marginLeft, &target.marginTop, &target.marginRight, &target.marginBottom})
            *m = std::max(*m, kPdfMargin);
    } else {
        target.kind = PrintTarget::Kind::Printer;
        target.name = printer.printerName().toStdString();
    }
    return target;
}

void setDefaultPaperOverride(const PaperDefaults* paper) {
    std::lock_guard lock(gScriptLock);
    if (paper) gPaper = *paper; else gPaper.reset();
}

PaperDefaults defaultPaper() {
    {
        std::lock_guard lock(gScriptLock);
        if (gPaper) return *gPaper;
    }
    PaperDefaults d;
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull()) return d;
    const QPageSize size = info.defaultPageSize();
    if (!size.isValid()) return d;
    const QSizeF mm = size.size(QPageSize::Millimeter);
    if (mm.width() <= 0 || mm.height() <= 0) return d;
    d.known = true;
    d.paperWidth = int32_t(mm.width() * 10);
    d.paperLength = int32_t(mm.height() * 10);
    QPrinter printer(info, QPrinter::HighResolution);
    const QMarginsF margins = printer.pageLayout().margins(QPageLayout::Millimeter);
    d.offsetX = int32_t(margins.left() * 100);
    d.offsetY = int32_t(margins.top() * 100);
    if (printer.pageLayout().orientation() == QPageLayout::Landscape) std::swap(d.paperWidth, d.paperLength);
    return d;
}

}  // namespace plat::gdi
