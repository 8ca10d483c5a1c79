#include "platform/shell/FileDrag.h"
#include "platform/shell/tests/ShellTestApp.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace plat {
namespace {
namespace fs = std::filesystem;

TEST(FileDragTest, DataCarriesFileUrlsOfAbsolutePaths) {
    FileDragData data({"/media/u/CARD/DCIM/100ABCDE/IMG 0001.JPG", "relative.jpg", "/tmp/x/../y.jpg"});
    EXPECT_TRUE(data.hasUrls());
    EXPECT_EQ(data.formats(), QStringList{QStringLiteral("text/uri-list")});
    const QList<QUrl> urls = data.urls();
    ASSERT_EQ(urls.size(), 2);
    EXPECT_EQ(urls[0].toLocalFile(), QStringLiteral("/media/u/CARD/DCIM/100ABCDE/IMG 0001.JPG"));
    EXPECT_EQ(urls[1].toLocalFile(), QStringLiteral("/tmp/y.jpg"));
    EXPECT_EQ(data.data(QStringLiteral("text/uri-list")),
              QByteArray("file:///media/u/CARD/DCIM/100ABCDE/IMG%200001.JPG\r\nfile:///tmp/y.jpg\r\n"));
}

// A target may read while the files are carried over it and again after the
// drop: each request is answered at once with what the provider knows then.
TEST(FileDragTest, EachRequestIsAnsweredWithTheProvidersListOfThatMoment) {
    std::vector<fs::path> now{"/tmp/work/IMG_0001.JPG", "/tmp/work/IMG_0002.JPG"};
    FileDragData data([&now] { return now; });
    EXPECT_TRUE(data.hasUrls());
    EXPECT_EQ(data.urls().size(), 2);
    now.pop_back();
    EXPECT_EQ(data.urls().size(), 1);
    now.clear();
    EXPECT_TRUE(data.urls().isEmpty());
    EXPECT_TRUE(data.data(QStringLiteral("text/uri-list")).isEmpty());
}

// A scripted drop prepares the files before the target reads them; a refused
// preparation ends the drag as cancelled, and a drag given up prepares nothing.
TEST(FileDragTest, ScriptedDragsPrepareOnlyForADrop) {
    shelltest::application();
    QWidget source;
    const auto provider = [] { return std::vector<fs::path>{"/tmp/work/IMG_0001.JPG"}; };
    struct Case {
        DragResult scripted;
        bool prepared;
        DragResult expected;
        int preparations;
    };
    const Case cases[] = {
        {DragResult::Cancelled, true, DragResult::Cancelled, 0},
        {DragResult::Dropped, true, DragResult::Dropped, 1},
        {DragResult::Dropped, false, DragResult::Cancelled, 1},
    };
    for (const Case& c : cases) {
        int preparations = 0;
        DropPreparation preparation;
        preparation.prepare = [&] { ++preparations; return c.prepared; };
        scriptNextDrag(c.scripted);
        EXPECT_EQ(dragFilesOut(&source, new FileDragData(provider), preparation), c.expected);
        EXPECT_EQ(preparations, c.preparations);
    }

    scriptNextDrag(DragResult::Dropped);
    EXPECT_EQ(dragFilesOut(&source, new FileDragData([] { return std::vector<fs::path>{}; })), DragResult::NoFiles);
    EXPECT_EQ(dragFilesOut(&source, std::vector<fs::path>{"relative.jpg"}), DragResult::NoFiles);
    EXPECT_EQ(dragFilesOut(nullptr, new FileDragData(provider)), DragResult::NoFiles);
}

}  // namespace
}  // namespace plat
