/*
 * Tests the file chooser functions in two modes. With answers queued in ChooserScript, each call
 * takes the next answer and records its request without showing anything. With the script empty, a
 * real QFileDialog comes up, and the tests drive it from a timer that runs inside the dialog's own
 * event loop. The program chooser is checked both for which files it counts as programs and for
 * what its dialog lists, and fileFilterFromPairs for the Qt filter strings it builds from label
 * and pattern pairs.
 */
#include "platform/shell/ChooserScript.h"
#include "platform/shell/FileChooser.h"
#include "platform/shell/tests/ShellTestApp.h"
#include "platform/testing/TempRoot.h"

#include "platform/testing/ProgramRun.h"

#include <QAbstractProxyModel>
#include <QApplication>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QFileDialog>
#include <QTimer>

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace plat {
namespace {
namespace fs = std::filesystem;

class FileChooserTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The QApplication must exist before any dialog or timer. Clearing the script in both
        // SetUp and TearDown keeps queued answers and recorded requests of one test out of the
        // next.
        shelltest::application();
        ChooserScript::clear();
    }
    void TearDown() override { ChooserScript::clear(); }

    // Acts on the chooser's dialog once it is up.
    static void whenDialogShows(std::function<void(QFileDialog*)> act) {
        // A choose call blocks in the dialog until it closes, so the action can only run from a
        // timer fired by the dialog's own loop. The timer re-arms itself every 10 ms until a
        // QFileDialog is the active modal window, with no bound on the retries.
        QTimer::singleShot(10, [act] {
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                act(dialog);
                return;
            }
            whenDialogShows(act);
        });
    }
};

TEST_F(FileChooserTest, ScriptedAnswersComeInOrderAndRecordTheRequest) {
    // Answers are taken first in, first out, and the nullopt stands for a cancelled chooser. Its
    // request is still recorded, so three calls give three requests.
    ChooserScript::push(std::string("/media/u/CARD/DCIM"));
    ChooserScript::push(std::nullopt);
    ChooserScript::push(std::string("/opt/Quillbase/Quillbase.exe"));

    EXPECT_EQ(chooseFolder(nullptr, "Destination", "/home/u/Pictures"), "/media/u/CARD/DCIM");
    EXPECT_EQ(chooseFolder(nullptr, "Destination", "/home/u/Pictures"), std::nullopt);
    EXPECT_EQ(chooseOpenFile(nullptr, "Catalog program", "/opt", "exe file (.exe) (*.exe)"),
              "/opt/Quillbase/Quillbase.exe");

    const std::vector<ChooserRequest> requests = ChooserScript::requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].kind, ChooserRequest::Kind::Folder);
    EXPECT_EQ(requests[0].title, "Destination");
    EXPECT_EQ(requests[0].initialPath, "/home/u/Pictures");
    EXPECT_EQ(requests[2].kind, ChooserRequest::Kind::OpenFile);
    EXPECT_EQ(requests[2].filter, "exe file (.exe) (*.exe)");
}

TEST_F(FileChooserTest, ScriptedAnswerReachesAWorkerThread) {
    ChooserScript::push(std::string("/tmp/out"));
    std::optional<std::string> answer;
    // The answer is queued on the test thread and taken on the worker. The join comes before
    // `answer` is read, so the worker's write is complete.
    std::thread worker([&] { answer = chooseFolder(nullptr, "Save to", "/tmp"); });
    worker.join();
    EXPECT_EQ(answer, "/tmp/out");
}

TEST_F(FileChooserTest, RealDialogsAnswerAndCancel) {
    plat::testing::TempRoot tempRoot;
    const fs::path program = tempRoot.path() / "Quillbase.exe";
    std::ofstream(program) << "x";

    whenDialogShows([program](QFileDialog* dialog) {
        dialog->selectFile(QString::fromStdString(program.string()));
        static_cast<QDialog*>(dialog)->accept();  // QFileDialog::accept checks the choice
    });
    EXPECT_EQ(chooseOpenFile(nullptr, "Catalog program", tempRoot.path().string(), "exe file (.exe) (*.exe)"),
              program.string());

    whenDialogShows([](QFileDialog* dialog) { dialog->reject(); });
    EXPECT_EQ(chooseFolder(nullptr, "Destination", tempRoot.path().string()), std::nullopt);
    // Real dialogs leave no trace in the recorded requests; only scripted calls record one.
    EXPECT_TRUE(ChooserScript::requests().empty());
}

// Linux programs carry no name ending: the program chooser lists what the user
// may run and hides every other file, whatever its name.
TEST_F(FileChooserTest, ProgramChooserListsExecutableFilesOnly) {
    plat::testing::TempRoot tempRoot;
    const fs::path folder = tempRoot.path() / "Quillbase";
    fs::create_directories(folder / "share");
    const fs::path program = folder / "quillbase";
    // All three files get the same script text, and only the first gets an execute bit, so the bit
    // decides, not the name or the contents. "share" is a folder and "missing" does not exist, and
    // neither counts as a program.
    for (const char* name : {"quillbase", "notes.txt", "setup.exe"}) std::ofstream(folder / name) << "#!/bin/sh\n";
    fs::permissions(program, fs::perms::owner_exec, fs::perm_options::add);

    struct Case {
        fs::path path;
        bool program;
    };
    const Case cases[] = {{program, true}, {folder / "notes.txt", false}, {folder / "setup.exe", false},
                          {folder / "share", false}, {folder / "missing", false}};
    for (const Case& c : cases) EXPECT_EQ(isProgramFile(c.path.string()), c.program) << c.path;

    QStringList listed;
    whenDialogShows([&](QFileDialog* dialog) {
        QAbstractProxyModel* proxy = dialog->proxyModel();
        auto* files = proxy ? qobject_cast<QFileSystemModel*>(proxy->sourceModel()) : nullptr;
        if (files) {
            // The folder is read in the background, and the model learns of
            // each row after it shows: wait (bounded) until the folder itself
            // stands in the filtered model with the program and the sub-folder
            // in it, looking it up afresh each time.
            const QString path = QString::fromStdString(folder.string());
            QModelIndex root;
            // The model fills asynchronously: processEvents lets it work, and the proxy index is
            // mapped afresh each round because an index taken earlier may no longer point at the
            // folder. The second argument is the bound on the wait.
            plat::testing::waitUntil(
                [&] {
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
                    root = proxy->mapFromSource(files->index(path));
                    return root.isValid() && files->filePath(proxy->mapToSource(root)) == path &&
                           proxy->rowCount(root) >= 2;
                },
                30000);
            // If the wait ran out, root may be invalid and nothing is listed, so the comparison
            // below fails instead of hanging.
            for (int row = 0; root.isValid() && row < proxy->rowCount(root); ++row)
                listed << proxy->index(row, 0, root).data().toString();
        }
        // What a user does in the dialog: types the program's name and accepts.
        if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit")) name->setText("quillbase");
        static_cast<QDialog*>(dialog)->accept();
        if (dialog->isVisible()) dialog->reject();  // never leave the test waiting on the dialog
    });
    EXPECT_EQ(chooseProgram(nullptr, "Catalog program", folder.string()), program.string());
    listed.sort();
    // The sub-folder stays listed so the user can go into it, while notes.txt and setup.exe are
    // hidden although they are ordinary, readable files.
    EXPECT_EQ(listed, (QStringList{"quillbase", "share"}));

    // With an answer queued, chooseProgram shows nothing and records one request of kind Program.
    ChooserScript::push(std::string("/opt/quillbase/quillbase"));
    EXPECT_EQ(chooseProgram(nullptr, "Catalog program", "/opt"), "/opt/quillbase/quillbase");
    ASSERT_EQ(ChooserScript::requests().size(), 1u);
    EXPECT_EQ(ChooserScript::requests()[0].kind, ChooserRequest::Kind::Program);
}

TEST(FileFilterTest, PairsBecomeQtFilters) {
    struct Case {
        const char* pairs;
        const char* qt;
    };
    // As the cases expect, each pair is a label and its patterns. A ';' between patterns becomes a
    // space, pairs are joined with ";;", and "||" ends the list. Text without '|' passes through
    // unchanged, and an empty string stays empty.
    const Case cases[] = {
        {"exe file (.exe)|*.exe||", "exe file (.exe) (*.exe)"},
        {"ccf file (.ccf)|*.ccf||", "ccf file (.ccf) (*.ccf)"},
        {"Pictures|*.jpg;*.tif|All files|*.*||", "Pictures (*.jpg *.tif);;All files (*.*)"},
        {"Pictures (*.jpg)", "Pictures (*.jpg)"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(fileFilterFromPairs(c.pairs), c.qt) << c.pairs;
}

}  // namespace
}  // namespace plat
