/*
 * Reads and edits INI files as lists of lines that keep their own line ends, so a write changes
 * only the line it touches and leaves comments, garbage and blank lines byte for byte. Each single
 * read or write loads the whole file with readFile (at most kMaxProfileBytes), splits it with
 * splitLines and finds the section and key with locate. A write then edits the line list and
 * replaces the file through writeFileAtomic. ProfileSnapshot parses the file the same way once,
 * into a map of lower-cased names, and ProfileText builds a new file in memory under the same name
 * rules as writeProfileString.
 */
#include "platform/fs/ProfileFile.h"

#include "platform/fs/CardPath.h"
#include "platform/fs/FileOps.h"

#include <cerrno>
#include <limits>
#include <sys/stat.h>
#include <vector>

namespace plat {
namespace fs = std::filesystem;

namespace {

// 16 MiB (16 << 20 = 16,777,216 bytes), the limit passed to readFile for every profile read here.
constexpr uint64_t kMaxProfileBytes = 16u << 20;

// Strips spaces, tabs, CR and LF from both ends; an all-blank view comes back empty.
std::string_view trimBlanks(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// One line of the file, with its line end kept so that untouched lines are
// written back byte for byte.
struct Line {
    std::string text;  // without the line end
    std::string end;   // "\n", "\r\n" or "" (last line without one)
};

// Splits at each LF, and a CR just before that LF goes to the line end rather than the text.
// Example: "a\r\nb" gives {"a", "\r\n"} and {"b", ""}; an empty string gives no lines, so
// joinLines(splitLines(s)) == s.
std::vector<Line> splitLines(const std::string& bytes) {
    std::vector<Line> lines;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t nl = bytes.find('\n', start);
        Line line;
        if (nl == std::string::npos) {
            line.text = bytes.substr(start);
            start = bytes.size();
        } else {
            size_t end = nl;
            // The end > start test keeps the look-back inside this line: for an empty line, end -
            // 1 would be the previous line's LF, or a position before the buffer when start is 0.
            if (end > start && bytes[end - 1] == '\r') --end;
            line.text = bytes.substr(start, end - start);
            line.end = bytes.substr(end, nl + 1 - end);
            start = nl + 1;
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// "[name]" -> name; false for any other line.
bool sectionName(std::string_view line, std::string_view* name) {
    std::string_view t = trimBlanks(line);
    // Anything after the first ']' is ignored, so "[ Main ] ; note" gives "Main"; "[]" counts as a
    // header with an empty name.
    if (t.size() < 2 || t.front() != '[') return false;
    size_t close = t.find(']');
    if (close == std::string_view::npos) return false;
    *name = trimBlanks(t.substr(1, close - 1));
    return true;
}

// "key = value" -> key, value; false for comments and garbage.
bool keyValue(std::string_view line, std::string_view* key, std::string_view* value) {
    std::string_view t = trimBlanks(line);
    // A line starting with ';' is a comment even when it holds an '='.
    if (t.empty() || t.front() == ';') return false;
    // The first '=' splits the line, so a value may hold '=': "a = b=c" gives key "a" and value
    // "b=c".
    size_t eq = t.find('=');
    if (eq == std::string_view::npos) return false;
    *key = trimBlanks(t.substr(0, eq));
    *value = trimBlanks(t.substr(eq + 1));
    // A line such as "=x" has an empty key and is treated as garbage.
    return !key->empty();
}

// Where a section and a key sit in the lines.
struct Place {
    long header = -1;   // line of the section header
    long end = -1;      // first line after the section
    long lastItem = -1; // last non-blank line of the section (or its header)
    long key = -1;      // line of the key
};

// Finds the first header equal to `section` ignoring ASCII case, and in that section the first
// matching key. The scan stops at the next header of any name, so a later section with the same
// name is never searched. When the section is missing, all four fields stay -1.
Place locate(const std::vector<Line>& lines, std::string_view section, std::string_view key) {
    Place place;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view name;
        if (sectionName(lines[i].text, &name)) {
            if (place.header >= 0) {
                place.end = static_cast<long>(i);
                return place;
            }
            // Headers before the match are passed over; lastItem starts at the header so that keys
            // added to an empty section go right after it.
            if (equalsIgnoreAsciiCase(name, section)) place.header = place.lastItem = static_cast<long>(i);
            continue;
        }
        if (place.header < 0) continue;
        // Blank lines do not move lastItem, so a new key is placed before the blank lines that
        // close a section.
        if (!trimBlanks(lines[i].text).empty()) place.lastItem = static_cast<long>(i);
        std::string_view k, v;
        if (place.key < 0 && keyValue(lines[i].text, &k, &v) && equalsIgnoreAsciiCase(k, trimBlanks(key)))
            place.key = static_cast<long>(i);
    }
    if (place.header >= 0) place.end = static_cast<long>(lines.size());
    return place;
}

bool hasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// Refuses names that would not read back as the same header or key: a ']' in a section ends its
// name early, an '=' splits the key, a leading '[' or ';' turns the line into a header or a
// comment, and a line break splits the line.
bool validNames(std::string_view section, std::string_view key) {
    std::string_view s = trimBlanks(section), k = trimBlanks(key);
    // Line breaks are checked on the untrimmed names because trimBlanks strips CR and LF and would
    // hide them at either end.
    if (s.empty() || k.empty() || hasLineBreak(section) || hasLineBreak(key)) return false;
    if (s.find_first_of("[]") != std::string_view::npos) return false;
    if (k.find('=') != std::string_view::npos || k.front() == '[' || k.front() == ';') return false;
    return true;
}

// The line end the file already uses, "\n" for a new file.
std::string lineEndOf(const std::vector<Line>& lines) {
    // The first line that has a line end decides; a file with no lines, or with only one
    // unterminated line, gets "\n".
    for (const Line& l : lines) {
        if (!l.end.empty()) return l.end;
    }
    return "\n";
}

std::string joinLines(const std::vector<Line>& lines) {
    std::string out;
    for (const Line& l : lines) out += l.text + l.end;
    return out;
}

// Reads the file; a missing file is an empty one.
FsResult loadLines(const fs::path& file, std::vector<Line>* lines, bool* existed) {
    std::string bytes;
    FsResult r = readFile(file, &bytes, kMaxProfileBytes);
    *existed = r.ok();
    if (!r && r.code != FsError::NotFound) return r;
    *lines = splitLines(bytes);
    return FsResult::success();
}

bool findValue(const fs::path& file, std::string_view section, std::string_view key, std::string* value) {
    std::string bytes;
    // Any read failure, including a missing file, counts as not found, so the callers return their
    // default.
    if (!readFile(file, &bytes, kMaxProfileBytes)) return false;
    std::vector<Line> lines = splitLines(bytes);
    Place place = locate(lines, trimBlanks(section), key);
    if (place.key < 0) return false;
    std::string_view k, v;
    // locate already matched this line with keyValue, so the parse succeeds here and v is the
    // trimmed value.
    keyValue(lines[static_cast<size_t>(place.key)].text, &k, &v);
    *value = std::string(v);
    return true;
}

}  // namespace

FsResult writeProfileString(const fs::path& file, std::string_view section, std::string_view key,
                            std::optional<std::string_view> value) {
    // Refused names return before the file is read or written.
    if (file.empty() || !validNames(section, key)) return FsResult::fail(FsError::InvalidArgument);
    if (value && hasLineBreak(*value)) return FsResult::fail(FsError::InvalidArgument);

    std::vector<Line> lines;
    bool existed = false;
    if (FsResult r = loadLines(file, &lines, &existed); !r) return r;
    // Taken before editing so that new lines match the file's existing line ends; a CRLF file
    // stays CRLF.
    const std::string eol = lineEndOf(lines);
    Place place = locate(lines, trimBlanks(section), key);
    // A new line is the trimmed key, '=' and the value exactly as given. Readers trim the value,
    // so a value of " x " reads back as "x".
    const std::string item = value ? std::string(trimBlanks(key)) + "=" + std::string(*value) : std::string();

    if (!value) {
        // A null value writes nothing; an existing key goes.
        if (place.key < 0) return FsResult::success();
        lines.erase(lines.begin() + place.key);
    } else if (place.key >= 0) {
        // The key keeps the spelling it has in the file.
        Line& line = lines[static_cast<size_t>(place.key)];
        std::string_view oldKey, oldValue;
        keyValue(line.text, &oldKey, &oldValue);
        // The whole line is rebuilt, so indentation and blanks around '=' are dropped; the line
        // end is kept.
        line.text = std::string(oldKey) + "=" + std::string(*value);
    } else {
        // If the last line has no line end it gets one first, so the new line does not run into
        // it.
        if (!lines.empty() && lines.back().end.empty()) lines.back().end = eol;
        if (place.header < 0) {
            // A missing section is appended at the end of the file together with its key.
            lines.push_back({"[" + std::string(trimBlanks(section)) + "]", eol});
            lines.push_back({item, eol});
        } else {
            // Inserted after lastItem: for the lines "[a]", "x=1", "" the new key lands between
            // "x=1" and the blank line.
            lines.insert(lines.begin() + place.lastItem + 1, Line{item, eol});
        }
    }

    // Keep the mode of an existing file.
    unsigned mode = 0644;
    struct stat st {};
    // Only the permission bits (07777) are carried over; a new file, or one whose stat fails, gets
    // 0644.
    if (existed && stat(file.c_str(), &st) == 0) mode = st.st_mode & 07777;
    return writeFileAtomic(file, joinLines(lines), mode);
}

std::string readProfileString(const fs::path& file, std::string_view section, std::string_view key,
                              std::string_view defaultValue) {
    std::string value;
    if (!findValue(file, section, key, &value)) return std::string(defaultValue);
    return value;
}

// Reads digits up to the first non-digit; a bare sign, or no digits at all, gives 0.
int32_t parseProfileInt(std::string_view text) {
    text = trimBlanks(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        v = v * 10 + (c - '0');
        // Stops once the value passes 2^31, the magnitude of INT32_MIN, so a long string of digits
        // cannot overflow int64, and the clamps below then saturate it. Example: "99999999999"
        // stops at 9999999999 and returns 2147483647, while "-2147483648" stays at 2147483648 and
        // negates to INT32_MIN.
        if (v > static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1) break;
    }
    if (negative) v = -v;
    if (v > std::numeric_limits<int32_t>::max()) v = std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) v = std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

int32_t readProfileInt(const fs::path& file, std::string_view section, std::string_view key, int32_t defaultValue) {
    std::string value;
    if (!findValue(file, section, key, &value)) return defaultValue;
    return parseProfileInt(value);
}

namespace {

std::string lowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Trims and lower-cases both names the same way the constructor stores them. They are joined with
// "\n", which neither a header nor a key read from one line can contain.
std::string snapshotKey(std::string_view section, std::string_view key) {
    return lowerAscii(trimBlanks(section)) + "\n" + lowerAscii(trimBlanks(key));
}

}  // namespace

bool ProfileText::section(std::string_view name) {
    // validNames is given the key "k", which passes every key rule, so the result depends on
    // `name` alone.
    if (!validNames(name, "k")) return false;
    // Stored as given, without trimming. add checks each key against it and refuses every key
    // until a section has been set.
    section_ = std::string(name);
    text_ += "[" + section_ + "]\n";
    return true;
}

bool ProfileText::add(std::string_view key, std::string_view value) {
    if (section_.empty() || !validNames(section_, key) || hasLineBreak(value)) return false;
    // The key and value are appended as given, without trimming.
    text_.append(key).append("=").append(value).append("\n");
    return true;
}

ProfileSnapshot::ProfileSnapshot(const fs::path& file) {
    std::string bytes;
    // A missing or unreadable file leaves the map empty, so every lookup returns its default.
    if (!readFile(file, &bytes, kMaxProfileBytes)) return;
    // Only the first section of a name counts, as for the single reads.
    std::unordered_map<std::string, bool> seenSections;
    bool current = false;
    std::string section;
    for (const Line& line : splitLines(bytes)) {
        std::string_view name;
        if (sectionName(line.text, &name)) {
            section = lowerAscii(name);
            // emplace reports true only the first time a name is seen, so the keys of a repeated
            // section are skipped, as in locate.
            current = seenSections.emplace(section, true).second;
            continue;
        }
        // values_.emplace keeps the first value when a key repeats within a section, matching
        // locate's first match.
        std::string_view k, v;
        if (current && keyValue(line.text, &k, &v))
            values_.emplace(section + "\n" + lowerAscii(k), std::string(v));
    }
}

const std::string* ProfileSnapshot::find(std::string_view section, std::string_view key) const {
    const auto it = values_.find(snapshotKey(section, key));
    // The pointer stays valid as long as the snapshot does, because values_ is not changed after
    // construction.
    return it == values_.end() ? nullptr : &it->second;
}

std::string ProfileSnapshot::readString(std::string_view section, std::string_view key,
                                        std::string_view defaultValue) const {
    const std::string* v = find(section, key);
    return v ? *v : std::string(defaultValue);
}

int32_t ProfileSnapshot::readInt(std::string_view section, std::string_view key, int32_t defaultValue) const {
    const std::string* v = find(section, key);
    return v ? parseProfileInt(*v) : defaultValue;
}

}  // namespace plat
