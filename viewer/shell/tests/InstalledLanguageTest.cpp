// The installed viewer reads its language files from its own installation only:
// with them gone it tells the user to install again, even on the machine that
// built it (whose build tree holds the same files).
#include "platform/testing/ProgramRun.h"
#include "platform/testing/TempRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace plat::testing;

TEST(InstalledLanguage, MissingLanguageFilesAreToldNotBorrowedFromTheBuild)
{
    TempRoot root;
    std::string error;
    ASSERT_TRUE(installSuite(root.path(), &error)) << error;
    const fs::path installDir = root.path() / "Lumora";
    int removed = 0;
    for (const auto& e : fs::directory_iterator(installDir))
        if (e.path().filename().string().rfind("LumoraLang.", 0) == 0 && e.path().extension() == ".vlang") {
            fs::remove(e.path());
            ++removed;
        }
    ASSERT_GT(removed, 0) << "the installation had no language files to take away";

    const fs::path boxes = root.path() / "boxes.log";
    ProgramRun::Options o;
    o.env = {{"VOREL_ROOT", root.path().string()}, {"VOREL_MESSAGE_LOG", boxes.string()}};
    ProgramRun viewer(installDir / "Lumora", o);
    ASSERT_TRUE(viewer.started());
    EXPECT_TRUE(waitForLine(boxes, "is not installed correctly", 60000)) << viewer.output();
    killProgramsInRoot(root.path());
}
