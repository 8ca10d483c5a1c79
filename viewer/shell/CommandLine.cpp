/*
 * Turns the program's arguments into a start mode and, for the forms that name a device, a device
 * index and its record. ClassifyCommandLine trims the text and tries the forms in order: empty,
 * the bare monitor switch, the AutoPlay prefix (only on the AutoPlay version code), then the
 * monitor switch followed by a device. Anything else is mode -1. RawCommandLine builds that text
 * from argv. ParseShellCommand reads the same arguments separately for its two flags and the first
 * plain argument.
 */
#include "viewer/shell/CommandLine.h"

#include "viewer/shell/common/ViewerMessages.h"
#include "viewer/shell/common/WinVersion.h"

#include "platform/fs/CardPath.h"

#include <cctype>

namespace {

constexpr const char* kFromWakely = kFromWakelySwitch;  // 62014
constexpr const char* kFromAutoPlay = "-FromAutoPlay";  // 62075
constexpr const char* kDornModsFolder = "/Vorel/DornMods";  // 62001

std::string Trim(const std::string& s)
{
    // Only blank, tab, CR and LF count as space. Text made only of these trims to an empty string.
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

// "E:" from a letter and its colon; false unless the letter is A-Z (any case).
bool DriveTarget(char letter, CommandLineTarget* t)
{
    // Goes through unsigned char because toupper is undefined for negative char values. For
    // example, 'e' gives index 4 and the name "E:". The record is cleared first, so no field from
    // an earlier use survives.
    const char up = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    if (up < 'A' || up > 'Z')
        return false;
    t->index = up - 'A';
    t->record.Clear();
    t->record.SetName(std::string{up, ':'});
    return true;
}

CommandLineTarget Fail()
{
    return CommandLineTarget{};
}

// Mode 2: the drive is the character before the first colon after the prefix.
CommandLineTarget AutoPlayTarget(const std::string& raw)
{
    const std::size_t prefix = std::char_traits<char>::length(kFromAutoPlay);
    const std::size_t colon = raw.find(':', prefix);
    // The colon needs a character before it that lies past the prefix. For "-FromAutoPlay E:\" the
    // colon is at 15 and raw[14] is 'E', giving index 4.
    if (colon == std::string::npos || colon == prefix)
        return Fail();
    CommandLineTarget t;
    if (!DriveTarget(raw[colon - 1], &t))
        return Fail();
    t.mode = 2;
    return t;
}

// Mode 3: after "-FromWakely", everything through the first '-' is dropped; two
// characters left are a drive, else "module -capability".
CommandLineTarget WakelyTarget(const std::string& raw, const std::string& commonFilesDir)
{
    // The prefix was matched ignoring case, so it is cut off by length rather than by text.
    const std::string after = raw.substr(std::char_traits<char>::length(kFromWakely));
    const std::size_t dash = after.find('-');
    if (dash == std::string::npos)
        return Fail();
    const std::string rest = after.substr(dash + 1);
    CommandLineTarget t;
    // For "-FromWakely -E:", after is " -E:" and rest is "E:", which gives index 4 and mode 3.
    if (rest.size() == 2) {
        if (rest[1] != ':' || !DriveTarget(rest[0], &t))
            return Fail();
        t.mode = 3;
        return t;
    }
    // For "-FromWakely -cam -scan", rest is "cam -scan" and modulePart is "cam ". The module is
    // "cam", and the capability is "scan". The module needs a blank before the second dash, and
    // the capability keeps every character after that dash.
    const std::size_t next = rest.find('-');
    if (next == std::string::npos)
        return Fail();
    const std::string modulePart = rest.substr(0, next);
    const std::size_t blank = modulePart.find(' ');
    if (blank == std::string::npos || blank == 0)
        return Fail();
    const std::string module = modulePart.substr(0, blank);
    // The module is loaded and run from the module folder: a name that could
    // reach a library elsewhere is refused, never joined to the folder.
    if (module.find('/') != std::string::npos || module == "." || module == "..")
        return Fail();
    const std::string capability = rest.substr(next + 1);
    if (capability.empty())
        return Fail();
    // SetName and SetCapability return false when the text does not fit its field, and that makes
    // the whole line -1.
    t.index = kFirstCameraIndex;
    if (!t.record.SetName(commonFilesDir + kDornModsFolder + "/" + module) || !t.record.SetCapability(capability))
        return Fail();
    t.mode = 3;
    return t;
}

}  // namespace

CommandLineTarget ClassifyCommandLine(const std::string& rawText, int osVersionCode, const std::string& commonFilesDir)
{
    const std::string raw = Trim(rawText);
    CommandLineTarget t;
    if (raw.empty()) {
        t.mode = 0;
        return t;
    }
    // The exact switch is tested first, because the prefix test below would also accept it.
    if (plat::equalsIgnoreAsciiCase(raw, kFromWakely)) {
        t.mode = 1;
        return t;
    }
    // On other version codes the AutoPlay form does not start with the monitor switch, so it ends
    // as -1.
    if (plat::startsWithIgnoreAsciiCase(raw, kFromAutoPlay) && osVersionCode == kAutoPlayVersionCode)
        return AutoPlayTarget(raw);
    if (plat::startsWithIgnoreAsciiCase(raw, kFromWakely))
        return WakelyTarget(raw, commonFilesDir);
    return Fail();
}

std::string RawCommandLine(const std::vector<std::string>& args)
{
    // Empty arguments add nothing by themselves. Once text exists, each later argument still adds
    // a blank, so {"a", "", "b"} gives "a  b".
    std::string raw;
    for (const std::string& a : args) {
        if (!raw.empty())
            raw += ' ';
        raw += a;
    }
    return Trim(raw);
}

ShellCommand ParseShellCommand(const std::vector<std::string>& args)
{
    ShellCommand c;
    for (const std::string& a : args) {
        // A lone "-" or "/" fails the size test and can become fileToOpen. Unknown flags are
        // dropped, and only the first other non-empty argument is kept.
        if (!a.empty() && (a[0] == '-' || a[0] == '/') && a.size() > 1) {
            const std::string flag = a.substr(1);
            if (plat::equalsIgnoreAsciiCase(flag, "Embedding"))
                c.embedding = true;
            else if (plat::equalsIgnoreAsciiCase(flag, "Automation"))
                c.automation = true;
        } else if (c.fileToOpen.empty() && !a.empty()) {
            c.fileToOpen = a;
        }
    }
    return c;
}
