// A drop target as another program is one, for the browser's program tests: a
// window that takes dropped files and writes what it got to a log, one line at a
// time. It reads the dragged data while the files are carried over it too, as
// some file managers do, and notes what it got then.
//
//   browser_drop_target <log file>
//
// Lines: "menubar <height>" (where a main window's contents start below its
// menu bar, for the test's clicks into the browser), "hover <n>" (files offered
// while the button is down), "file <path>\t<size or -1>" for each dropped file
// that exists (or not) when the drop arrives, then "dropped <n>".
#include <QApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <string>

namespace {

std::FILE* g_log = nullptr;

void Log(const std::string& line) {
    std::fprintf(g_log, "%s\n", line.c_str());
    std::fflush(g_log);
}

class DropArea : public QLabel {
public:
    DropArea() : QLabel(QStringLiteral("Drop pictures here")) {
        setAcceptDrops(true);
        setAlignment(Qt::AlignCenter);
    }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override {
        event->acceptProposedAction();
        hovered_ = false;
    }
    void dragMoveEvent(QDragMoveEvent* event) override {
        event->acceptProposedAction();
        if (!hovered_) {
            hovered_ = true;
            Log("hover " + std::to_string(event->mimeData()->urls().size()));
        }
    }
    void dropEvent(QDropEvent* event) override {
        const QList<QUrl> urls = event->mimeData()->urls();
        for (const QUrl& url : urls) {
            const QFileInfo info(url.toLocalFile());
            Log("file " + url.toLocalFile().toStdString() + "\t" +
                std::to_string(info.isFile() ? info.size() : -1));
        }
        Log("dropped " + std::to_string(urls.size()));
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }

private:
    bool hovered_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    g_log = std::fopen(argv[1], "a");
    if (!g_log) return 2;
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Drop target"));
    window.menuBar()->addMenu(QStringLiteral("&File"));
    window.setCentralWidget(new DropArea);
    window.resize(400, 400);
    window.show();
    QTimer::singleShot(0, &window, [&window] {
        Log("menubar " + std::to_string(window.centralWidget()->geometry().top()));
    });
    const int r = app.exec();
    std::fclose(g_log);
    return r;
}
