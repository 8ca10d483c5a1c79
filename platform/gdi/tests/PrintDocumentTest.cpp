#include "platform/gdi/PrintDocument.h"

#include <QImage>
#include <QPageSize>
#include <QPrinter>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace plat::gdi;
namespace fs = std::filesystem;

namespace {
class PrintDocumentTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("gdi-print-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    size_t fileCount() const { return size_t(std::distance(fs::directory_iterator(dir_), fs::directory_iterator())); }
    PrintTarget pngTarget() const {
        PrintTarget t;
        t.kind = PrintTarget::Kind::PngPages;
        t.name = dir_.string();
        t.dpi = 50;
        return t;
    }
    fs::path dir_;
};

void drawPages(PrintDocument& doc, int pages) {
    for (int i = 0; i < pages; ++i) {
        Surface* s = doc.startPage();
        ASSERT_NE(s, nullptr);
        s->fill(0, 0, 10, 10, 0, 0, 0);
        ASSERT_TRUE(doc.endPage());
    }
}

// Whether the file is a PDF a reader can open whole: its header, the page count
// its page tree gives, and the end-of-file marker that comes last.
::testing::AssertionResult IsWholePdf(const fs::path& file, int pages) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.rfind("%PDF-", 0) != 0) return ::testing::AssertionFailure() << "no PDF header";
    if (bytes.find("%%EOF", bytes.size() > 16 ? bytes.size() - 16 : 0) == std::string::npos)
        return ::testing::AssertionFailure() << "no end-of-file marker: cut off at " << bytes.size() << " bytes";
    const size_t tree = bytes.find("/Type /Pages");
    const size_t count = tree == std::string::npos ? tree : bytes.find("/Count ", tree);
    if (count == std::string::npos || std::atoi(bytes.c_str() + count + 7) != pages)
        return ::testing::AssertionFailure() << "the page tree does not count " << pages << " pages";
    return ::testing::AssertionSuccess();
}

// Pages of noise, a different picture on each: no writer can squeeze them, so
// like pages take like room. The count of pages that ended well; it stops at
// the first that did not.
int drawNoisePages(PrintDocument& doc, int pages) {
    uint32_t seed = 1;
    for (int i = 0; i < pages; ++i) {
        Surface* s = doc.startPage();
        if (!s) return i;
        QImage noise(240, 240, QImage::Format_RGB32);
        for (int y = 0; y < noise.height(); ++y)
            for (int x = 0; x < noise.width(); ++x) {
                seed = seed * 1664525u + 1013904223u;
                noise.setPixel(x, y, seed >> 8);
            }
        s->drawImage(10, 10, noise);
        if (!doc.endPage()) return i;
    }
    return pages;
}

// A tmpfs of `bytes` at a folder while it lives (only root can mount one).
class SmallDisk {
public:
    SmallDisk(fs::path at, int64_t bytes) : at_(std::move(at)) {
        mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", 0, ("size=" + std::to_string(bytes)).c_str()) == 0;
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }

private:
    fs::path at_;
    bool mounted_ = false;
};

// Writes to regular files fail past `bytes` while it lives, as on a disk that
// fills: the file-size limit gives the same failed write without privileges.
class DiskFillsAt {
public:
    explicit DiskFillsAt(rlim_t bytes) {
        oldSignal_ = ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &old_);
        const rlimit small{bytes, old_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &small);
    }
    ~DiskFillsAt() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        ::signal(SIGXFSZ, oldSignal_);
    }

private:
    rlimit old_{};
    sighandler_t oldSignal_;
};
}  // namespace

TEST_F(PrintDocumentTest, TestPrinterWritesOnePngAPageWhenComplete) {
    auto doc = openPrintDocument(pngTarget());
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->metrics().width, 2100 * 50 / 254);
    ASSERT_TRUE(doc->startDoc());
    drawPages(*doc, 2);
    ASSERT_TRUE(doc->endDoc());
    EXPECT_TRUE(fs::exists(dir_ / "page-001.png"));
    EXPECT_TRUE(fs::exists(dir_ / "page-002.png"));
    EXPECT_EQ(fileCount(), 2u);
    QImage page(QString::fromStdString((dir_ / "page-001.png").string()));
    EXPECT_EQ(page.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(page.pixel(20, 20), qRgb(255, 255, 255));
}

TEST_F(PrintDocumentTest, AbortedOrAbandonedDocumentsLeaveNoOutput) {
    for (bool explicitAbort : {true, false}) {
        auto doc = openPrintDocument(pngTarget());
        ASSERT_TRUE(doc->startDoc());
        drawPages(*doc, 2);
        if (explicitAbort) doc->abortDoc();
        doc.reset();
        EXPECT_EQ(fileCount(), 0u);
    }
    PrintTarget pdf;
    pdf.name = (dir_ / "out.pdf").string();
    auto doc = openPrintDocument(pdf);
    ASSERT_TRUE(doc->startDoc());
    drawPages(*doc, 1);
    doc->abortDoc();
    EXPECT_EQ(fileCount(), 0u);
}

TEST_F(PrintDocumentTest, PdfAppearsWhenTheDocumentEnds) {
    PrintTarget pdf;
    pdf.name = (dir_ / "out.pdf").string();
    pdf.dpi = 100;
    auto doc = openPrintDocument(pdf);
    ASSERT_TRUE(doc->startDoc());
    EXPECT_NEAR(doc->metrics().width, 2100 * 100 / 254, 2);
    drawPages(*doc, 2);
    EXPECT_FALSE(fs::exists(pdf.name));
    ASSERT_TRUE(doc->endDoc());
    ASSERT_TRUE(fs::exists(pdf.name));
    EXPECT_TRUE(IsWholePdf(pdf.name, 2));
    EXPECT_EQ(fileCount(), 1u);
}

// A disk that fills part-way: the first page fits, a later one does not. Qt's
// PDF writer goes on as if every write went whole, so only a count of what the
// disk took can tell the cut-off document from a finished one. Both ways a
// write is cut short: a small file system that fills, and the file-size limit
// (the same failed write without privileges).
TEST_F(PrintDocumentTest, APdfTheDiskCannotHoldFailsAndLeavesNothing) {
    PrintTarget pdf;
    pdf.dpi = 100;
    pdf.name = (dir_ / "whole.pdf").string();
    int64_t whole = 0;
    {
        auto doc = openPrintDocument(pdf);
        ASSERT_TRUE(doc->startDoc());
        ASSERT_EQ(drawNoisePages(*doc, 3), 3);
        ASSERT_TRUE(doc->endDoc());
        whole = int64_t(fs::file_size(pdf.name));
        fs::remove(pdf.name);
    }
    enum class Way { SmallDisk, FileSizeLimit };
    struct Case {
        const char* what;
        Way way;
        int64_t room;
        bool firstPageFits;
    };
    const Case cases[] = {
        // room for the first of three like pages, and half the next
        {"a small disk that fills part-way", Way::SmallDisk, whole / 2, true},
        {"a file-size limit reached part-way", Way::FileSizeLimit, whole / 2, true},
        {"a file-size limit reached at once", Way::FileSizeLimit, 600, false},
    };
    int tried = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = dir_ / ("case" + std::to_string(tried++));
        fs::create_directories(folder);
        std::unique_ptr<SmallDisk> disk;
        if (c.way == Way::SmallDisk) {
            disk = std::make_unique<SmallDisk>(folder, c.room);
            if (!disk->mounted()) {
                std::fprintf(stderr, "no tmpfs could be mounted (not root?): %s not tried\n", c.what);
                continue;
            }
        }
        pdf.name = (folder / "out.pdf").string();
        auto doc = openPrintDocument(pdf);
        ASSERT_TRUE(doc->startDoc());
        int pages = 0;
        bool ended = true;
        {
            std::unique_ptr<DiskFillsAt> limit;
            if (c.way == Way::FileSizeLimit) limit = std::make_unique<DiskFillsAt>(rlim_t(c.room));
            pages = drawNoisePages(*doc, 3);
            ended = pages == 3 && doc->endDoc();
            if (!ended && pages < 3) doc->abortDoc();
        }
        if (c.firstPageFits) {
            EXPECT_GE(pages, 1) << "the first page did not fit: the disk was full from the start";
        }
        EXPECT_FALSE(ended) << "a cut-off PDF was reported as printed";
        EXPECT_FALSE(fs::exists(pdf.name)) << "a cut-off PDF under the final name";
        EXPECT_TRUE(fs::is_empty(folder)) << "something was left in the folder";
    }
}

// The page steps the PDF and the printer documents share keep their order: no
// page before the document starts, one page at a time, no end while a page is
// open. (The printer's side needs a printing system, which a test machine may lack.)
TEST_F(PrintDocumentTest, PageStepsKeepTheirOrder) {
    PrintTarget pdf;
    pdf.name = (dir_ / "out.pdf").string();
    pdf.dpi = 100;
    auto doc = openPrintDocument(pdf);
    EXPECT_EQ(doc->startPage(), nullptr) << "a page before the document started";
    ASSERT_TRUE(doc->startDoc());
    EXPECT_FALSE(doc->endPage()) << "a page ended that was never started";
    for (int page = 0; page < 2; ++page) {
        Surface* s = doc->startPage();
        ASSERT_NE(s, nullptr) << page;
        EXPECT_EQ(s->metrics().width, doc->metrics().width);
        EXPECT_EQ(doc->startPage(), nullptr) << "a second page while one is open";
        EXPECT_FALSE(doc->endDoc()) << "the document ended with a page open";
        ASSERT_TRUE(doc->endPage());
    }
    ASSERT_TRUE(doc->endDoc());
    EXPECT_TRUE(IsWholePdf(pdf.name, 2));
}

// What the print dialog's printer carries to the job: its page order, and the
// margins chosen in its properties (for a PDF never narrower than a printer can
// print), which place the printed area on the page.
TEST_F(PrintDocumentTest, TheDialogsPageOrderAndMarginsReachTheDocument) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString((dir_ / "chosen.pdf").string()));
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrder(QPrinter::LastPageFirst);
    printer.setCopyCount(2);
    ASSERT_TRUE(printer.setPageMargins(QMarginsF(2, 20, 15, 3), QPageLayout::Millimeter));
    PrintTarget chosen = choicesOf(printer);
    EXPECT_EQ(chosen.kind, PrintTarget::Kind::PdfFile);
    EXPECT_TRUE(chosen.reverse);
    EXPECT_EQ(chosen.marginLeft, kPdfMargin);
    EXPECT_EQ(chosen.marginTop, 2000);
    EXPECT_EQ(chosen.marginRight, 1500);
    EXPECT_EQ(chosen.marginBottom, kPdfMargin);
    EXPECT_EQ(pagesToPrint(chosen, 3), (std::vector<int32_t>{3, 2, 1, 3, 2, 1}));

    chosen.dpi = 254;   // ten pixels a millimetre
    auto doc = openPrintDocument(chosen);
    ASSERT_TRUE(doc);
    const PageMetrics m = doc->metrics();
    EXPECT_NEAR(m.offsetX, 64, 1);
    EXPECT_NEAR(m.offsetY, 200, 1);
    EXPECT_NEAR(m.width, 2100 - 64 - 150, 4);   // to a few tenths of a millimetre: the paper is in points
    EXPECT_NEAR(m.height, 2970 - 200 - 64, 4);

    printer.setPageOrder(QPrinter::FirstPageFirst);
    ASSERT_TRUE(printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
    chosen = choicesOf(printer);
    EXPECT_FALSE(chosen.reverse);
    for (const int32_t margin : {chosen.marginLeft, chosen.marginTop, chosen.marginRight, chosen.marginBottom})
        EXPECT_EQ(margin, kPdfMargin);
}

TEST_F(PrintDocumentTest, PaperDefaultsCanBeSetForTests) {
    PaperDefaults letter{true, 2159, 2794, 500, 400};
    setDefaultPaperOverride(&letter);
    EXPECT_EQ(defaultPaper().paperWidth, 2159);
    setDefaultPaperOverride(nullptr);
    PrintTarget chosen;
    setPrintDialogScript([](PrintTarget* t) { t->kind = PrintTarget::Kind::PngPages; return true; });
    EXPECT_TRUE(runPrintDialog(nullptr, &chosen));
    EXPECT_EQ(chosen.kind, PrintTarget::Kind::PngPages);
    setPrintDialogScript({});
}
