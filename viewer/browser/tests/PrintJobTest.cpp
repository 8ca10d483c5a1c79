#include "viewer/browser/PrintJob.h"
#include "viewer/browser/tests/JobTestSupport.h"
#include "viewer/browser/tests/PdfPages.h"
#include "viewer/sources/tests/LibraryFixture.h"

#include "viewer/shell/common/LanguageContext.h"
#include "viewer/shell/common/ViewerMessages.h"

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

TEST(IndexPrintLayout, OneRulePlacesCellsAndCountsPages) {
    struct { int32_t w, h; size_t cells; } cases[] = {
        {20980, 29667, 25},   // A4 portrait
        {29667, 20980, 28},   // A4 landscape: 7 x 4
        {29667, 20000, 21},   // with wider margins: 7 x 3
        {3400, 3400, 0},      // too small for one cell
        {3400, 4600, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(IndexCells(c.w, c.h).size(), c.cells) << c.w << "x" << c.h;
    FileJobAccess access;
    CPrintJob job(access);
    BrowserItemList items;
    for (int i = 0; i < 50; ++i) items.emplace_back("P" + std::to_string(i) + ".JPG", true);
    job.ListFromSelection(items, "/x", kPrintIndex);
    job.SetPageSize(20980, 29667);
    EXPECT_EQ(job.PageCount(), 2);   // exactly two pages of 25
    job.SetPageSize(3000, 3000);
    EXPECT_EQ(job.PageCount(), 0);
}

class PrintJobTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureApplication(); }
    void SetUp() override {
        src_ = lib_.folder("src");
        pages_ = lib_.folder("pages");
        target_.kind = plat::gdi::PrintTarget::Kind::PngPages;
        target_.name = pages_.string();
        target_.dpi = 50;
    }
    int32_t Run(int32_t mode, BrowserItemList& items, RecordingOwner& owner, bool cancel = false) {
        auto doc = plat::gdi::openPrintDocument(target_);
        CPrintProgressState progress;
        if (cancel) progress.Cancel();
        CPrintThread::Params p;
        p.mode = mode;
        p.dialog = owner.handle();
        p.ready = plat::Event::create(plat::Event::Reset::Manual, true);
        p.progress = &progress;
        p.document = doc.get();
        p.folder = src_.string();
        p.items = &items;
        p.access = &access_;
        p.choices = target_;
        CPrintThread job(std::move(p));
        EXPECT_EQ(job.Start(), 1);
        EXPECT_TRUE(owner.waitForDone());
        job.Join();
        return job.Result();
    }
    size_t PageFiles() const {
        return size_t(std::distance(fs::directory_iterator(pages_), fs::directory_iterator()));
    }
    LibraryRoot lib_;
    fs::path src_, pages_;
    plat::gdi::PrintTarget target_;
    FileJobAccess access_;
};

TEST_F(PrintJobTest, IndexPrintDrawsThumbnailsOfEveryKindIncludingMovies) {
    BrowserItemList items;
    for (const char* name : {"A.JPG", "B.MOV", "C.JPG"}) {
        WriteFile(src_ / name, "x");
        items.emplace_back(name, true);
    }
    items.emplace_back("D.JPG", false);
    RecordingOwner owner;
    EXPECT_EQ(Run(kPrintIndex, items, owner), 0);
    ASSERT_EQ(owner.posted.size(), 3u);
    EXPECT_EQ(owner.posted[0].wParam, 1u);   // total
    EXPECT_EQ(owner.posted[1].lParam, 1);
    EXPECT_EQ(owner.doneParam(), 0u);
    EXPECT_EQ(access_.suspended, 0);
    ASSERT_EQ(PageFiles(), 1u);
    QImage page(QString::fromStdString((pages_ / "page-001.png").string()));
    // First cell: 3400 x 1700 black thumbnail, centred down: 34 mm = 66 px at 50 dpi.
    EXPECT_EQ(qGray(page.pixel(30, 33)), 0);
    EXPECT_EQ(qGray(page.pixel(30, 5)), 255);
    EXPECT_EQ(qGray(page.pixel(78 + 30, 33)), 0);     // second cell (40 mm on)
    EXPECT_EQ(qGray(page.pixel(2 * 78 + 30, 33)), 0); // third cell: the movie's thumbnail
}

TEST_F(PrintJobTest, OneAPageSkipsMoviesAndFillsThePage) {
    BrowserItemList movies;
    WriteFile(src_ / "M.MOV", "x");
    movies.emplace_back("M.MOV", true);
    RecordingOwner owner;
    EXPECT_EQ(Run(kPrintOneAPage, movies, owner), -127);
    EXPECT_EQ(PageFiles(), 0u);
    ASSERT_EQ(access_.asked.size(), 1u);

    // A picture smaller than the page is scaled up to fill it (at a printer's
    // 1200 dpi a camera picture would otherwise come out the size of a stamp).
    LibraryRoot::writeJpeg(src_ / "P.JPG", 400, 300);
    BrowserItemList items;
    items.emplace_back("P.JPG", true);
    items.emplace_back("GONE.JPG", true);
    RecordingOwner second;
    EXPECT_EQ(Run(kPrintOneAPage, items, second), -126);   // the missing one, after the other printed
    ASSERT_EQ(PageFiles(), 1u);
    QImage page(QString::fromStdString((pages_ / "page-001.png").string()));
    const int height = page.width() * 300 / 400;
    const int top = (page.height() - height) / 2, middle = page.height() / 2;
    EXPECT_GT(qRed(page.pixel(3, middle)), 200);                  // left edge of the page: the red half
    EXPECT_GT(qBlue(page.pixel(page.width() - 4, middle)), 200);   // right edge: the blue half
    EXPECT_GT(qRed(page.pixel(page.width() / 4, top + 3)), 200);
    EXPECT_EQ(page.pixel(page.width() / 4, top - 4), qRgb(255, 255, 255));
    EXPECT_EQ(page.pixel(page.width() / 4, top + height + 3), qRgb(255, 255, 255));
}

// A picture gone from the card before its page is left out and told as not
// printed, in both modes; it is no "target" that is missing.
TEST_F(PrintJobTest, APictureGoneBeforeItsPageIsToldAsNotPrinted) {
    LibraryRoot::writeJpeg(src_ / "P.JPG", 400, 300);
    ASSERT_TRUE(TheLanguage().Bind("LumoraLang", FindLanguageRow("USA")));
    for (const int32_t mode : {kPrintOneAPage, kPrintIndex}) {
        SCOPED_TRACE(mode);
        BrowserItemList items;
        items.emplace_back("P.JPG", true);
        items.emplace_back("GONE.JPG", true);
        access_.asked.clear();
        RecordingOwner owner;
        EXPECT_EQ(Run(mode, items, owner), Err_Print_Missing);
        ASSERT_EQ(access_.asked.size(), 1u);
        EXPECT_EQ(access_.asked[0], "Some pictures could not be found or read and were not printed.");
    }
    TheLanguage().Unbind();
}

TEST_F(PrintJobTest, CancelledJobLeavesNoOutput) {
    BrowserItemList items;
    WriteFile(src_ / "A.JPG", "x");
    items.emplace_back("A.JPG", true);
    RecordingOwner owner;
    EXPECT_EQ(Run(kPrintIndex, items, owner, true), 0);
    EXPECT_EQ(PageFiles(), 0u);
    EXPECT_EQ(owner.doneParam(), 0u);
}

namespace {

// One image of the PDF, as pdfimages lists it.
struct PdfImage {
    int width = 0, height = 0;
    std::string line;
};

std::vector<PdfImage> PdfImages(const fs::path& pdf) {
    std::istringstream listing(pdfpages::CommandOutput("pdfimages -list '" + pdf.string() + "'"));
    std::vector<PdfImage> images;
    std::string line;
    while (std::getline(listing, line)) {
        int pageNo = 0, num = 0, width = 0, height = 0;
        char type[32];
        if (std::sscanf(line.c_str(), "%d %d %31s %d %d", &pageNo, &num, type, &width, &height) != 5) continue;
        images.push_back({width, height, line});
    }
    return images;
}

}  // namespace

// The print dialog's copies, page range and page order: of four pictures, each a
// colour of its own and one a page, pages 2-3 twice make four PDF pages in the
// order the collation and the page order ask, each showing its picture; the pages keep the pictures' own
// pixels instead of enlarged copies at the printer's resolution.
TEST_F(PrintJobTest, CopiesAndPageRangeGiveThosePagesInTheirOrder) {
    const QColor colours[] = {QColor(220, 0, 0), QColor(0, 180, 0), QColor(0, 0, 220), QColor(230, 230, 0)};
    BrowserItemList items;
    for (int i = 0; i < 4; ++i) {
        QImage picture(320, 240, QImage::Format_RGB32);
        picture.fill(colours[i]);
        const std::string name = "P" + std::to_string(i + 1) + ".JPG";
        ASSERT_TRUE(picture.save(QString::fromStdString((src_ / name).string()), "JPG"));
        items.emplace_back(name, true);
    }
    struct Case {
        const char* what;
        int32_t copies;
        bool collate;
        int32_t from, to;
        bool reverse;
        std::vector<int> pictures;   // the picture on each page, from 1
    };
    const Case cases[] = {
        {"two collated copies of pages 2-3", 2, true, 2, 3, false, {2, 3, 2, 3}},
        {"two uncollated copies of pages 2-3", 2, false, 2, 3, false, {2, 2, 3, 3}},
        {"every page once", 1, true, 0, 0, false, {1, 2, 3, 4}},
        {"a range past the end stops at the last page", 1, true, 3, 9, false, {3, 4}},
        {"every page, the last first", 1, true, 0, 0, true, {4, 3, 2, 1}},
        {"two collated copies of pages 2-3, the last first", 2, true, 2, 3, true, {3, 2, 3, 2}},
        {"two uncollated copies of pages 2-3, the last first", 2, false, 2, 3, true, {3, 3, 2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path pdf = pages_ / "out.pdf";
        fs::remove(pdf);
        target_ = plat::gdi::PrintTarget{};
        target_.kind = plat::gdi::PrintTarget::Kind::PdfFile;
        target_.name = pdf.string();
        target_.dpi = 600;
        target_.setMargins(plat::gdi::kPdfMargin);
        target_.copies = c.copies;
        target_.collate = c.collate;
        target_.fromPage = c.from;
        target_.toPage = c.to;
        target_.reverse = c.reverse;
        RecordingOwner owner;
        EXPECT_EQ(Run(kPrintOneAPage, items, owner), 0);
        ASSERT_TRUE(fs::exists(pdf));
        const std::string info = pdfpages::Info(pdf);
        ASSERT_NE(pdfpages::PageCount(info), -1) << info;
        EXPECT_EQ(pdfpages::PageCount(info), int(c.pictures.size())) << info;
        for (size_t page = 0; page < c.pictures.size(); ++page) {
            const std::string n = std::to_string(page + 1);
            const QImage shown = pdfpages::Page(pdf, int(page + 1), pages_ / "shown");
            ASSERT_FALSE(shown.isNull()) << "page " << n;
            EXPECT_LT(pdfpages::CentreDistance(shown, colours[c.pictures[page] - 1]), 60) << "page " << n;
            // A printable margin stays white at the page's edge.
            EXPECT_EQ(shown.pixelColor(0, shown.height() / 2), QColor(Qt::white)) << "page " << n;
        }
        // Every image in the file is at most a picture's own size: nothing was
        // enlarged to the 600 dpi page.
        const std::vector<PdfImage> images = PdfImages(pdf);
        for (const PdfImage& image : images) {
            EXPECT_LE(image.width, 320) << image.line;
            EXPECT_LE(image.height, 240) << image.line;
        }
        EXPECT_GT(images.size(), 0u);
    }
}

// A picture of many tiles goes onto a PDF page as one image: viewers smooth the
// edges of each image, and a page of tiles showed their joins as light lines
// across a dark picture. Drawn as a viewer does (smoothed), the picture is dark
// everywhere inside its edges.
TEST_F(PrintJobTest, APictureOfManyTilesIsOneImageWithoutLightJoins) {
    const QColor dark(20, 40, 30);
    QImage picture(1001, 700, QImage::Format_RGB32);   // 5 x 4 tiles, the last column and row partial
    picture.fill(dark);
    ASSERT_TRUE(picture.save(QString::fromStdString((src_ / "DARK.JPG").string()), "JPG", 95));
    BrowserItemList items;
    items.emplace_back("DARK.JPG", true);
    const fs::path pdf = pages_ / "dark.pdf";
    target_.kind = plat::gdi::PrintTarget::Kind::PdfFile;
    target_.name = pdf.string();
    target_.dpi = 600;
    target_.setMargins(plat::gdi::kPdfMargin);
    RecordingOwner owner;
    ASSERT_EQ(Run(kPrintOneAPage, items, owner), 0);
    ASSERT_TRUE(fs::exists(pdf));

    const std::vector<PdfImage> images = PdfImages(pdf);
    for (const PdfImage& image : images) {
        EXPECT_EQ(image.width, 1001) << image.line;
        EXPECT_EQ(image.height, 700) << image.line;
    }
    EXPECT_EQ(images.size(), 1u);

    const fs::path png = pages_ / "dark";
    ASSERT_EQ(std::system(("pdftoppm -r 100 -png -singlefile '" + pdf.string() + "' '" + png.string() + "'").c_str()), 0);
    const QImage shown(QString::fromStdString(png.string() + ".png"));
    ASSERT_FALSE(shown.isNull());
    // The picture's extent on the rendered page: the rows and columns through the centre that are dark.
    auto isDark = [&](int x, int y) { return qGray(shown.pixel(x, y)) < 128; };
    const int cx = shown.width() / 2, cy = shown.height() / 2;
    ASSERT_TRUE(isDark(cx, cy));
    int left = cx, right = cx, top = cy, bottom = cy;
    while (left > 0 && isDark(left - 1, cy)) --left;
    while (right + 1 < shown.width() && isDark(right + 1, cy)) ++right;
    while (top > 0 && isDark(cx, top - 1)) --top;
    while (bottom + 1 < shown.height() && isDark(cx, bottom + 1)) ++bottom;
    ASSERT_GT(right - left, 100);
    int light = 0;
    for (int y = top + 2; y <= bottom - 2; ++y)
        for (int x = left + 2; x <= right - 2; ++x)
            if (qGray(shown.pixel(x, y)) > qGray(dark.rgb()) + 24) ++light;
    EXPECT_EQ(light, 0) << "light pixels inside the printed picture";
}
