#include "platform/gdi/PrintDocument.h"

#include <QImage>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstdlib>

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

TEST_F(PrintDocumentTest, APdfTheDiskCannotHoldFailsAndLeavesNothing) {
    PrintTarget pdf;
    pdf.name = (dir_ / "out.pdf").string();
    pdf.dpi = 100;
    auto doc = openPrintDocument(pdf);
    ASSERT_TRUE(doc->startDoc());
    bool ended = true;
    {
        DiskFillsAt full(600);
        for (int i = 0; i < 3; ++i) {
            if (Surface* s = doc->startPage()) {
                for (int y = 0; y < 400; y += 4) s->fill(0, y, 800, 2, uint8_t(y), 0, 0);
                doc->endPage();
            }
        }
        ended = doc->endDoc();
    }
    EXPECT_FALSE(ended) << "a cut-off PDF was reported as printed";
    EXPECT_EQ(fileCount(), 0u) << "something was left in the folder";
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
