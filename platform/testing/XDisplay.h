#pragma once
// An X display of a test's own: Xvfb on a free display number with the openbox
// window manager, so that the suite's real windows get focus, stack and take keys
// as on a desktop, and a test answers their boxes with xdotool as a person would.
// Everything is torn down with the object.
#include <string>
#include <sys/types.h>
#include <vector>

namespace plat::testing {

class XDisplay {
public:
    XDisplay();
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    // False when the display could not be started; error() says why (for GTEST_SKIP).
    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }
    const std::string& name() const { return name_; }   // ":57"

    // xdotool on this display. Window ids are xdotool's decimal ids.
    std::string xdotool(const std::vector<std::string>& args, bool* succeeded = nullptr) const;
    // Visible windows whose title matches the regular expression. A search cut
    // short by a window closing under it is made again, so an empty list means none.
    std::vector<std::string> findWindows(const std::string& titleRegex) const;
    // Visible windows of one process. Message boxes carry their caption only in the
    // newer name property, which a title search does not see: find them this way.
    std::vector<std::string> windowsOfProcess(pid_t pid) const;
    // The first such window to appear within the bound; "" when none did.
    std::string waitForWindow(const std::string& titleRegex, int boundMs = 30000) const;
    bool waitForNoWindow(const std::string& titleRegex, int boundMs = 30000) const;
    std::string windowTitle(const std::string& id) const;
    // The window this one belongs to (WM_TRANSIENT_FOR, which the window manager
    // keeps it over), as a decimal id; "" when it names none. Followed by the raw
    // property in *property when asked, for a test's message.
    std::string ownerOf(const std::string& id, std::string* property = nullptr) const;
    // The window is activated first and the keys go to its focus, as a person's would.
    bool key(const std::string& id, const std::string& keys) const;
    bool type(const std::string& id, const std::string& text) const;
    // A click at window-relative coordinates.
    bool click(const std::string& id, int x, int y) const;

private:
    static constexpr int kSearchAttempts = 50;
    // The visible windows meeting xdotool's search criteria; false when every
    // attempt was cut short by a window going under it (*ids is then the last,
    // incomplete answer).
    bool search(const std::vector<std::string>& criteria, std::vector<std::string>* ids) const;
    bool start();
    void stop();

    bool ok_ = false;
    std::string error_;
    std::string name_;
    pid_t server_ = 0;
    pid_t manager_ = 0;
};

}  // namespace plat::testing
