#pragma once
// The ground every program test over a card stands on: the suite installed
// into a system root of the test's own, an X display of its own with a window
// manager, and a card of real photographs laid out as a camera writes it
// (DCIM/100VOREL/VORL0001.JPG..., the hidden marker Vorel001.dsc), with the
// build's vdrive and vreg to put it in the drive map and set the settings.
// The viewer is set to open its browser first showing the pictures alone, so
// the thumbnail pane has the keys. Every program of the root logs the boxes it
// shows to Boxes(), and a sanitizer build's leak report skips the system
// libraries' caches, as the test programs' own do.
//
// A test derives from it, adds its own settings in its SetUp after calling
// this one (and returning when it skipped or failed), and puts the card in the
// drive when it wants it there. A test whose card holds pictures of its own
// (ones the viewer cannot show, one for each EXIF orientation) asks for no photographs and writes
// them into PictureFolder(); one that steers the browser's first layout (the
// folder tree beside the pane) keeps the view the browser starts with.
#include "platform/testing/ProgramRun.h"
#include "platform/testing/TempRoot.h"
#include "platform/testing/XDisplay.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace plat::testing {

class CardProgramTest : public ::testing::Test {
protected:
    static constexpr int kBound = 60000;   // the bound of every wait for a program
    static constexpr int kFileMenuBound = 120000;   // the thumbnails of a loaded machine come first

    struct CardOptions {
        // At most that many photographs on the card (three at least, or the test
        // is skipped); 0 for none, when the test writes the pictures itself.
        size_t photographs = 3;
        // The browser opens showing the pictures alone; false leaves the view
        // it starts with on a new installation.
        bool picturesAlone = true;
    };

    // At most that many photographs on the card (three at least, or the test is skipped).
    explicit CardProgramTest(size_t photographs = 3)
        : CardProgramTest(CardOptions{.photographs = photographs, .picturesAlone = true}) {}
    explicit CardProgramTest(CardOptions options) : options_(options) {}

    void SetUp() override;
    // The card out of the drive, every program of the root ended, the environment as it was.
    void TearDown() override;

    // One of the build's tools (vdrive, vreg) in this root; true when it succeeded.
    static bool Tool(const std::string& name, std::vector<std::string> args);
    bool InsertCard() const { return Tool("vdrive", {"add", "E:", card_.string(), "removable"}); }
    bool PullCard() const { return Tool("vdrive", {"remove", "E:"}); }

    // The card's picture folder, DCIM/100VOREL.
    std::filesystem::path PictureFolder() const { return card_ / "DCIM" / "100VOREL"; }

    // The viewer started as the device monitor starts it for the card in E:, and
    // the id of its browser window once it is there (empty when it did not come).
    std::unique_ptr<ProgramRun> StartBrowser(const EnvList& env = {});

    // An installed program of the root ("Lumora", "Wakely").
    std::filesystem::path Program(const char* name) const { return root_.path() / "Lumora" / name; }
    // A program's options on the test's display.
    ProgramRun::Options OnDisplay(std::vector<std::string> args, EnvList env = {}) const;

    // The lines "box: <caption>: <text>" of the boxes shown so far, and how many say text.
    std::vector<std::string> Boxes() const { return readLines(boxes_); }
    int BoxesSaying(const std::string& text) const;

    // Keys as a person types them, to the window made active first. (Sent to the
    // focus rather than to the window, so a box that goes on the key press does
    // not leave the key held down.)
    bool Press(const std::string& window, const std::string& keys) const;

    // Every picture in the browser selected, then the File menu's item under its
    // key, again until the window it opens (its title matching) comes: the browser
    // offers its picture commands only once it has read its thumbnails. The
    // window's id; "" when none came within the bound.
    std::string OpenFromFileMenu(const std::string& item, const std::string& titleRegex) const;

    TempRoot root_;
    XDisplay display_;
    std::filesystem::path card_;    // the card's folder (not in the drive until InsertCard)
    std::filesystem::path boxes_;   // $VOREL_MESSAGE_LOG of every program of the root
    std::string browser_;           // the browser's window, once StartBrowser (or the test) found it

private:
    CardOptions options_;
};

}  // namespace plat::testing
