/*
 * Parses a WebDAV multistatus answer with expat into one DavEntry per response element. The start
 * and end handlers drive a small state machine in Reader: the response, propstat and prop flags
 * say where the parser stands, leaf properties of a propstat gather into pending, and when that
 * propstat ends they merge into current only if its status is 2xx. Text is gathered only between
 * the start and end of a known leaf element. Body size, nesting depth and text length are capped.
 */
#include "outside/kqapi/DavXml.h"

#include <expat.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace kq {
namespace {

// Larger bodies are refused outright; this also keeps the size within the int that XML_Parse
// takes.
constexpr size_t kMaxBody = 16u << 20;
// Past this depth elements are ignored and the whole parse is reported as failed.
constexpr int kMaxDepth = 64;
// Cap on the text kept for one element (64 KiB).
constexpr size_t kMaxText = 64u << 10;

// Element names arrive as "namespace<space>local" (XML_ParserCreateNS with ' ').
bool isDav(const char* name, const char* local)
{
    static constexpr char prefix[] = "DAV: ";
    return std::strncmp(name, prefix, sizeof prefix - 1) == 0 &&
           std::strcmp(name + sizeof prefix - 1, local) == 0;
}

bool isAlbumProp(const char* name, const char* local)
{
    const size_t n = std::strlen(kAlbumNamespace);
    return std::strncmp(name, kAlbumNamespace, n) == 0 && name[n] == ' ' &&
           std::strcmp(name + n + 1, local) == 0;
}

struct Reader {
    std::vector<DavEntry>* entries = nullptr;
    // Depth still rises for ignored elements so that onEnd's decrement stays balanced.
    int depth = 0;
    bool tooDeep = false;
    bool inResponse = false;
    bool inPropstat = false;
    bool inProp = false;
    DavEntry current;      // the response being read
    DavEntry pending;      // the properties of the current propstat
    // Text of the current propstat's status element; empty until one is seen, which makes
    // mergePropstat skip that propstat.
    std::string status;
    std::string text;
    bool collecting = false;

    void startText() { text.clear(); collecting = true; }
};

void onStart(void* data, const char* name, const char** /*attributes*/)
{
    auto* r = static_cast<Reader*>(data);
    if (++r->depth > kMaxDepth) {
        r->tooDeep = true;
        return;
    }
    if (isDav(name, "response")) {
        r->inResponse = true;
        r->current = DavEntry{};
    } else if (r->inResponse && isDav(name, "propstat")) {
        r->inPropstat = true;
        r->pending = DavEntry{};
        r->status.clear();
    } else if (r->inPropstat && isDav(name, "prop")) {
        r->inProp = true;
    } else if (r->inProp && isDav(name, "collection")) {
        r->pending.collection = true;
    } else if (isDav(name, "href") || isDav(name, "status") || isDav(name, "displayname") ||
               isDav(name, "getetag") || isDav(name, "quota-available-bytes") ||
               isDav(name, "getcontentlength") || isDav(name, "getlastmodified") ||
               isAlbumProp(name, "description")) {
        // Text collection starts for these anywhere; onEnd decides from the flags whether the text
        // is kept.
        r->startText();
    }
}

std::optional<int64_t> toInt64(const std::string& text)
{
    const char* b = text.data();
    const char* e = b + text.size();
    while (b < e && (*b == ' ' || *b == '\t' || *b == '\r' || *b == '\n')) ++b;
    while (e > b && (e[-1] == ' ' || e[-1] == '\t' || e[-1] == '\r' || e[-1] == '\n')) --e;
    int64_t v = 0;
    auto [p, ec] = std::from_chars(b, e, v);
    // Leading and trailing blanks are trimmed, but anything else left over fails: " 1234\r\n"
    // gives 1234, while "12kb" and an empty string give no value.
    if (ec != std::errc{} || p != e || b == e) return std::nullopt;
    return v;
}

// 'Sun, 06 Nov 1994 08:49:37 GMT', the date form HTTP and WebDAV use, in seconds since 1970.
std::optional<int64_t> httpDateSeconds(const std::string& text)
{
    static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    char weekday[4] = {}, month[4] = {}, zone[4] = {};
    int day = 0, year = 0, hour = 0, minute = 0, second = 0;
    if (std::sscanf(text.c_str(), " %3[A-Za-z], %2d %3[A-Za-z] %4d %2d:%2d:%2d %3s", weekday, &day, month, &year,
                    &hour, &minute, &second, zone) != 8 ||
        std::strcmp(zone, "GMT") != 0)
        return std::nullopt;
    // The month must start at a multiple of three, so a match across two names such as "anF" is
    // refused; "Nov" sits at 30, giving month 10.
    const char* at = std::strstr(kMonths, month);
    // The weekday is read but not checked against the date; 60 seconds is allowed for a leap
    // second.
    if (!at || (at - kMonths) % 3 != 0 || day < 1 || day > 31 || year < 1970 || hour > 23 || minute > 59 ||
        second > 60)
        return std::nullopt;
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = static_cast<int>((at - kMonths) / 3);
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // timegm reads the fields as UTC, matching the GMT zone required above.
    return static_cast<int64_t>(timegm(&t));
}

// "HTTP/1.1 200 OK" -> true for 2xx.
bool statusIsSuccess(const std::string& status)
{
    const auto sp = status.find(' ');
    // "HTTP/1.1 404 Not Found" and an empty status both give false.
    return sp != std::string::npos && sp + 1 < status.size() && status[sp + 1] == '2';
}

void mergePropstat(Reader* r)
{
    // A propstat with a failing status, such as the 404 one listing properties the server lacks,
    // adds nothing.
    if (!statusIsSuccess(r->status)) return;
    DavEntry& c = r->current;
    const DavEntry& p = r->pending;
    // Strings overwrite only when non-empty and numbers whenever present, so a quota of 0 still
    // counts; collection is set once any successful propstat marks it.
    c.collection = c.collection || p.collection;
    if (!p.displayName.empty()) c.displayName = p.displayName;
    if (!p.description.empty()) c.description = p.description;
    if (!p.etag.empty()) c.etag = p.etag;
    if (p.quotaAvailable) c.quotaAvailable = p.quotaAvailable;
    if (p.contentLength) c.contentLength = p.contentLength;
    if (p.lastModified) c.lastModified = p.lastModified;
}

void onEnd(void* data, const char* name)
{
    auto* r = static_cast<Reader*>(data);
    --r->depth;
    // Captured before clearing, because every end tag stops collection but only leaf elements that
    // were collecting may use the text.
    const bool had = r->collecting;
    r->collecting = false;
    if (isDav(name, "response")) {
        // A response's entry is added only when it ends, so a document that fails midway may leave
        // partial entries, which parseMultistatus clears.
        if (r->inResponse) r->entries->push_back(std::move(r->current));
        r->inResponse = false;
    } else if (isDav(name, "propstat")) {
        if (r->inPropstat) mergePropstat(r);
        r->inPropstat = r->inProp = false;
    } else if (isDav(name, "prop")) {
        r->inProp = false;
    } else if (!had) {
        return;
    } else if (isDav(name, "href")) {
        // Only the response's own href is kept, not one inside a propstat.
        if (r->inResponse && !r->inPropstat) r->current.href = r->text;
    } else if (isDav(name, "status")) {
        // A status directly under the response is ignored; only a propstat's status decides
        // whether it merges.
        if (r->inPropstat) r->status = r->text;
    } else if (r->inProp && isDav(name, "displayname")) {
        r->pending.displayName = r->text;
    } else if (r->inProp && isDav(name, "getetag")) {
        r->pending.etag = r->text;
    } else if (r->inProp && isDav(name, "quota-available-bytes")) {
        r->pending.quotaAvailable = toInt64(r->text);
    } else if (r->inProp && isDav(name, "getcontentlength")) {
        r->pending.contentLength = toInt64(r->text);
    } else if (r->inProp && isDav(name, "getlastmodified")) {
        r->pending.lastModified = httpDateSeconds(r->text);
    } else if (r->inProp && isAlbumProp(name, "description")) {
        r->pending.description = r->text;
    }
}

void onText(void* data, const XML_Char* s, int len)
{
    auto* r = static_cast<Reader*>(data);
    if (!r->collecting || len <= 0) return;
    // A chunk that would pass the cap is dropped whole.
    if (r->text.size() + static_cast<size_t>(len) > kMaxText) return;  // keep the head only
    r->text.append(s, static_cast<size_t>(len));
}

}  // namespace

bool parseMultistatus(std::string_view body, std::vector<DavEntry>* entries)
{
    // Cleared first so that every failure leaves the vector empty.
    entries->clear();
    if (body.size() > kMaxBody) return false;
    XML_Parser parser = XML_ParserCreateNS("UTF-8", ' ');
    if (!parser) return false;
    Reader reader;
    reader.entries = entries;
    XML_SetUserData(parser, &reader);
    XML_SetElementHandler(parser, onStart, onEnd);
    XML_SetCharacterDataHandler(parser, onText);
    // The whole body is parsed in one call, marked as the final chunk.
    const bool ok = XML_Parse(parser, body.data(), static_cast<int>(body.size()), XML_TRUE) ==
                    XML_STATUS_OK;
    XML_ParserFree(parser);
    // A depth overflow does not stop expat, so it is checked here and turns an otherwise good
    // parse into a failure.
    if (!ok || reader.tooDeep) {
        entries->clear();
        return false;
    }
    return true;
}

}  // namespace kq
