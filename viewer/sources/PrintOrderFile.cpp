/*
 * Reads a card's print order file and collects the picture paths listed in this vendor's marking
 * region. Load builds the file's drive path, checks that it is a non-empty regular file and reads
 * it, then Parse splits the text into lines and a recursive-descent Parser walks them: one header
 * section, then job sections, with vendor regions nested inside either. The Parser writes the item
 * count and the converted card paths straight into the object's fields. Parse then drops
 * case-insensitive duplicates and checks that the count and the list agree. Each Load or Parse
 * first clears the previous result, and GetAt reads it.
 */
#include "viewer/sources/PrintOrderFile.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string_view>

#include "platform/fs/CardPath.h"
#include "platform/fs/DriveMap.h"
#include "platform/fs/FileOps.h"
#include "viewer/sources/SourceStrings.h"

namespace {

// A longer line is cut into chunks of this size, and each chunk is classified as a line of its
// own.
constexpr size_t kMaxLine = 512;
// 4 MiB, the read limit passed to readFile.
constexpr uint64_t kMaxFileBytes = 4u << 20;

// Tokens: the row of the keyword table, or a section header.
enum Token : int {
    // The first 21 values equal the row indices of kRows, so classify can cast a matched row
    // straight to its token.
    GenRev = 0, GenCrt, GenDtm, UsrNam, UsrAdr, UsrTel, PrtPid, PrtTyp, PrtQty, PrtPsl,
    ImgFmt, ImgSrc, CfgDsc, CfgTrm, CfgRot, RgnBegin, RgnEnd, VnmOther, VnmOurs, ItmPid, ItmQty,
    Hdr = 100, Job = 101,
    Blank = -1,     // blank or comment
    Unknown = -2,   // a pair in no row
    Bad = -3,       // a failed value check, or a malformed header
    RevIgnored = -4 // GEN REV with another version
};

struct Row {
    const char* group;
    const char* key;
};

// The VUQ RGN and VUQ VNM pairs each appear twice. The lookup stops at the first match, so only
// rows RgnBegin and VnmOther ever match, and classify picks RgnEnd or VnmOurs from the value.
constexpr Row kRows[] = {
    {"GEN", "REV"}, {"GEN", "CRT"}, {"GEN", "DTM"}, {"USR", "NAM"}, {"USR", "ADR"}, {"USR", "TEL"},
    {"PRT", "PID"}, {"PRT", "TYP"}, {"PRT", "QTY"}, {"PRT", "PSL"}, {"IMG", "FMT"}, {"IMG", "SRC"},
    {"CFG", "DSC"}, {"CFG", "TRM"}, {"CFG", "ROT"}, {"VUQ", "RGN"}, {"VUQ", "RGN"}, {"VUQ", "VNM"},
    {"VUQ", "VNM"}, {"ITM", "PID"}, {"ITM", "QTY"},
};

bool isBlankChar(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view skipBlanks(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && isBlankChar(s[i])) ++i;
    return s.substr(i);
}

// The first up to three characters read as a number 1-999.
bool idNumber(std::string_view value, int* out) {
    int n = 0, digits = 0;
    // Only the first three characters are read: "12A" gives 12, "1234" gives 123, and "0" or "A1"
    // fail.
    for (size_t i = 0; i < value.size() && i < 3 && std::isdigit(static_cast<unsigned char>(value[i])); ++i) {
        n = n * 10 + (value[i] - '0');
        ++digits;
    }
    if (digits == 0 || n < 1 || n > 999)
        return false;
    *out = n;
    return true;
}

bool isOurVendor(std::string_view value) {
    using namespace source_strings;
    std::string_view v = value;
    // Each part may follow optional blanks and must prefix the rest, ignoring ASCII case. Whatever
    // follows the last part is not checked.
    for (std::string_view part : {std::string_view(kVendorName), std::string_view(kVendorTag),
                                  std::string_view(kVendorProduct)}) {
        v = skipBlanks(v);
        if (!plat::startsWithIgnoreAsciiCase(v, part))
            return false;
        v.remove_prefix(part.size());
    }
    return true;
}

struct Line {
    Token token = Blank;
    std::string_view value;
};

Token sectionHeader(std::string_view text) {
    // The text starts with '['. What follows may be blanks, the word, blanks, ']', then only
    // blanks or a ';' comment. "[ hdr ]" passes, while "[HDRX]" and "[HDR] x" are Bad.
    std::string_view s = skipBlanks(text.substr(1));
    Token t;
    if (plat::startsWithIgnoreAsciiCase(s, "HDR")) t = Hdr;
    else if (plat::startsWithIgnoreAsciiCase(s, "JOB")) t = Job;
    else return Bad;
    s = skipBlanks(s.substr(3));
    if (s.empty() || s[0] != ']')
        return Bad;
    s = skipBlanks(s.substr(1));
    return s.empty() || s[0] == ';' ? t : Bad;
}

Line classify(std::string_view raw) {
    Line line;
    const std::string_view text = skipBlanks(raw);
    if (text.empty() || text[0] == ';')
        return line;
    if (text[0] == '[') {
        line.token = sectionHeader(text);
        return line;
    }
    // group, spaces, key
    if (text.size() < 3) {
        line.token = Unknown;
        return line;
    }
    const std::string_view group = text.substr(0, 3);
    std::string_view rest = text.substr(3);
    size_t spaces = 0;
    while (spaces < rest.size() && (rest[spaces] == ' ' || rest[spaces] == '\t')) ++spaces;
    rest.remove_prefix(spaces);
    // The group and the key must be separated by at least one space or tab, and the key needs
    // three characters.
    if (spaces == 0 || rest.size() < 3) {
        line.token = Unknown;
        return line;
    }
    const std::string_view key = rest.substr(0, 3);
    rest = skipBlanks(rest.substr(3));
    // The '=' is optional for every key. Only GEN CRT demands it.
    const bool hasEquals = !rest.empty() && rest[0] == '=';
    if (hasEquals) rest = skipBlanks(rest.substr(1));
    while (!rest.empty() && isBlankChar(rest.back())) rest.remove_suffix(1);
    line.value = rest;
    int row = -1;
    for (int i = 0; i < static_cast<int>(std::size(kRows)); ++i)
        if (plat::equalsIgnoreAsciiCase(group, kRows[i].group) && plat::equalsIgnoreAsciiCase(key, kRows[i].key)) {
            row = i;
            break;
        }
    int n = 0;
    switch (row) {
    case -1: line.token = Unknown; break;
    // Any other revision is consumed as RevIgnored and does not count, so a header holding only
    // such a line fails the rev == 1 check.
    case GenRev: line.token = plat::startsWithIgnoreAsciiCase(rest, "01.00") ? GenRev : RevIgnored; break;
    case GenCrt: line.token = hasEquals && !rest.empty() ? GenCrt : Bad; break;
    case PrtPid: line.token = idNumber(rest, &n) ? PrtPid : Bad; break;
    case PrtTyp: line.token = plat::startsWithIgnoreAsciiCase(rest, "STD") || plat::startsWithIgnoreAsciiCase(rest, "IDX") ? PrtTyp : Bad; break;
    case RgnBegin:
        line.token = plat::startsWithIgnoreAsciiCase(rest, "BGN") ? RgnBegin : plat::startsWithIgnoreAsciiCase(rest, "END") ? RgnEnd : Bad;
        break;
    case VnmOther: line.token = isOurVendor(rest) ? VnmOurs : VnmOther; break;
    case ItmPid: line.token = idNumber(rest, &n) ? ItmPid : Bad; break;
    default: line.token = static_cast<Token>(row); break;
    }
    return line;
}

// Splits the text into lines of at most kMaxLine characters.
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        const size_t stop = end == std::string_view::npos ? text.size() : end;
        size_t take = std::min(stop - pos, kMaxLine);
        lines.push_back(text.substr(pos, take));
        pos += take;
        // The line feed is skipped only once the whole line has been taken. A cut chunk leaves pos
        // inside the line, so the loop continues with the next chunk.
        if (pos == stop && end != std::string_view::npos) ++pos;  // past the line feed
    }
    return lines;
}

class Parser {
public:
    // The parser keeps references and writes the count and paths into the caller's fields. All
    // four referents must outlive it.
    Parser(const std::vector<std::string_view>& lines, const std::string& prefix, std::vector<std::string>& paths,
           int32_t& count)
        : lines_(lines), prefix_(prefix), paths_(paths), count_(count) {}

    // next skips blank lines, so a Blank token here means only blank lines remained.
    bool run() {
        Line line = next();
        if (line.token != Hdr || !header())
            return false;
        while (!atEnd()) {
            line = next();
            if (line.token == Blank) continue;
            if (line.token != Job || !job())
                return false;
        }
        return true;
    }

private:
    bool atEnd() const { return pos_ >= lines_.size(); }
    Line next() {
        while (pos_ < lines_.size()) {
            Line l = classify(lines_[pos_++]);
            if (l.token != Blank) return l;
        }
        return Line{};
    }
    // Looks at the next non-blank line without taking it.
    Token peek() {
        size_t p = pos_;
        while (p < lines_.size()) {
            const Line l = classify(lines_[p++]);
            if (l.token != Blank) return l.token;
        }
        return Blank;
    }

    bool header() {
        int rev = 0, crt = 0;
        // Unknown pairs and stray tokens are consumed silently. The loop stops at the next section
        // header or at a Bad line, which then fails the header.
        while (!atEnd() && peek() != Hdr && peek() != Job && peek() != Bad) {
            const Line l = next();
            if (l.token == GenRev && ++rev > 1) return false;
            if (l.token == GenCrt && ++crt > 1) return false;
            if (l.token == RgnEnd) return false;
            if (l.token == RgnBegin && !vendorRegion()) return false;
        }
        if (peek() == Bad || peek() == Hdr) return false;
        // Exactly one GEN REV of version 01.00 and one GEN CRT with a value are required.
        return rev == 1 && crt == 1;
    }

    bool job() {
        // Once a marking list has been filled to its count, any content line in a later job fails
        // the parse.
        const bool complete = count_ != 0 && count_ == static_cast<int32_t>(paths_.size());
        int pid = 0, typ = 0;
        while (!atEnd() && peek() != Hdr && peek() != Job) {
            const Line l = next();
            // Reached only when the remaining lines are all blank.
            if (l.token == Blank) break;
            if (complete || l.token == Bad) return false;
            if (l.token == PrtPid && ++pid > 1) return false;
            if (l.token == PrtTyp && ++typ > 1) return false;
            if (l.token == RgnEnd) return false;
            if (l.token == RgnBegin && !vendorRegion()) return false;
        }
        if (peek() == Hdr) return false;
        return pid == 1 && typ == 1;
    }

    // Lines of another vendor's region, including Bad ones, are skipped. Only the nesting level
    // and this vendor's VNM line matter, and reaching the end of the lines before the level drops
    // to zero fails.
    bool vendorRegion() {
        int level = 1;
        while (level > 0) {
            if (atEnd()) return false;
            const Line l = next();
            if (l.token == RgnBegin) ++level;
            else if (l.token == RgnEnd) --level;
            else if (l.token == VnmOurs) {
                if (!marking()) return false;
                // marking has already consumed the RGN END that closes this region.
                --level;
            }
        }
        return true;
    }

    bool marking() {
        if (markingSeen_) return false;  // one list of marks per file
        markingSeen_ = true;
        int job = 0, pid = 0, qty = 0;
        while (true) {
            if (atEnd()) return false;
            const Line l = next();
            switch (l.token) {
            // The list needs exactly one [JOB], one ITM PID and one ITM QTY. Whether the number of
            // paths matches QTY is left to Parse.
            case RgnEnd: return job == 1 && pid == 1 && qty == 1;
            case Job: if (++job > 1) return false; break;
            case ItmPid: if (++pid > 1) return false; break;
            case ItmQty: {
                int n = 0;
                if (++qty > 1 || !idNumber(l.value, &n)) return false;
                count_ = n;
                paths_.reserve(static_cast<size_t>(n));
                break;
            }
            case ImgSrc: {
                std::string path;
                // count_ starts at zero, so an IMG SRC before ITM QTY fails, and so does any path
                // beyond the quantity.
                if (!quotedPath(l.value, &path) || static_cast<int32_t>(paths_.size()) >= count_) return false;
                paths_.push_back(std::move(path));
                break;
            }
            default: return false;
            }
        }
    }

    // The camera writes a path relative to the card's MISC folder ("../DCIM/...");
    // it becomes a card path. Anything else than that form or a path already on
    // this card, and any ".." inside, is refused.
    bool quotedPath(std::string_view value, std::string* out) const {
        if (value.empty() || value[0] != '"') return false;
        size_t end = 1;
        while (end < value.size() && !(value[end] == '"' && value[end - 1] != '\\')) ++end;
        if (end >= value.size()) return false;  // no closing quote: an empty path
        std::string_view path = value.substr(1, end - 1);
        if (path.empty()) return false;
        std::string result;
        // With drive 'E', "../DCIM/100ABCDE/IMG_0001.JPG" becomes "E:/DCIM/100ABCDE/IMG_0001.JPG".
        // A path that already starts with "e:/" is kept as written.
        if (plat::startsWithIgnoreAsciiCase(path, prefix_)) result = std::string(path);
        else if (path.substr(0, 3) == "../") result = prefix_ + std::string(path.substr(3));
        else return false;
        if (result.size() <= prefix_.size()) return false;
        std::string_view rest = std::string_view(result).substr(prefix_.size());
        size_t p = 0;
        // Each '/'-separated component of the path after the prefix is checked, including empty
        // ones. The loop ends once p passes the end.
        while (p <= rest.size()) {
            size_t q = rest.find('/', p);
            if (q == std::string_view::npos) q = rest.size();
            const std::string_view part = rest.substr(p, q - p);
            if (part == ".." || part.find('\\') != std::string_view::npos || part.find('\0') != std::string_view::npos)
                return false;
            p = q + 1;
        }
        *out = std::move(result);
        return true;
    }

    const std::vector<std::string_view>& lines_;
    const std::string& prefix_;
    std::vector<std::string>& paths_;
    int32_t& count_;
    size_t pos_ = 0;
    bool markingSeen_ = false;
};

}  // namespace

int32_t CPrintOrderFile::Parse(const std::string& text, char letter) {
    paths_.clear();
    count_ = 0;
    // The prefix is the upper-cased drive letter followed by ":/". quotedPath compares and builds
    // card paths with it.
    prefix_ = std::string{static_cast<char>(std::toupper(static_cast<unsigned char>(letter))), ':', '/'};
    const std::vector<std::string_view> lines = splitLines(text);
    Parser parser(lines, prefix_, paths_, count_);
    if (!parser.run())
        return kSyntaxError;
    // later copies of a path are dropped, each lowering the count
    for (size_t i = 0; i < paths_.size(); ++i)
        for (size_t j = paths_.size(); j-- > i + 1;)
            if (plat::equalsIgnoreAsciiCase(paths_[i], paths_[j])) {
                paths_.erase(paths_.begin() + static_cast<std::ptrdiff_t>(j));
                --count_;
            }
    // A file with no marking region of this vendor leaves count_ at zero, so it fails here even
    // when its syntax is correct.
    if (count_ == 0 || count_ != static_cast<int32_t>(paths_.size()))
        return kCountMismatch;
    return kOk;
}

int32_t CPrintOrderFile::Load(const std::string& drive) {
    paths_.clear();
    count_ = 0;
    if (drive.empty())
        return kMissing;
    char letter = 0;
    if (!plat::parseDriveLetter(drive.substr(0, 1), &letter))
        return kMissing;
    // filePath_ keeps the letter as parseDriveLetter returned it. Only the card prefix is
    // upper-cased, inside Parse.
    filePath_ = std::string{letter, ':'} + source_strings::kPrintOrderPath;
    std::filesystem::path file;
    if (!plat::resolveDrivePath(filePath_, &file))
        return kMissing;
    plat::FileStatus st;
    // A directory or an empty file counts as a missing order, not as an error.
    if (!plat::fileStatus(file, &st) || st.isDirectory || st.size == 0)
        return kMissing;
    std::string text;
    if (!plat::readFile(file, &text, kMaxFileBytes))
        return kCannotOpen;
    return Parse(text, letter);
}

std::string CPrintOrderFile::GetAt(int32_t index) const {
    // Both bounds are checked, so a failed parse that left stale paths in paths_ yields an empty
    // string.
    if (index < 0 || index >= count_ || static_cast<size_t>(index) >= paths_.size())
        return {};
    return paths_[static_cast<size_t>(index)];
}
