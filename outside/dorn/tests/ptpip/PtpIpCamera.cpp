/*
 * Serves a folder as a PTP camera over the PTP/IP transport on loopback, for tests. Start binds a
 * listening socket and runs a Server on its own thread. Serve polls the listener, every connection
 * and a wake pipe, and buffers bytes per connection; Answer cuts them into length-prefixed
 * packets, and OnPacket and OnOperation answer them with datasets built by Out. The object list is
 * rebuilt from DCIM on every pass and before each session operation, keeping each path's handle
 * and sending ObjectAdded and ObjectRemoved events on event connections. Tests set faults and read
 * counters through atomics that the camera object owns and the server holds by reference; the
 * destructor writes to the wake pipe to stop the thread and joins it.
 */
#include "outside/dorn/tests/ptpip/PtpIpCamera.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <jpeglib.h>

#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "outside/dorn/SimCamPictures.h"

namespace fs = std::filesystem;

namespace {

// ---- the IP transport's packet types (CIPA DC-005) ---------------------------
enum : uint32_t {
    kInitCommandRequest = 1,
    kInitCommandAck = 2,
    kInitEventRequest = 3,
    kInitEventAck = 4,
    kInitFail = 5,
    kOperationRequest = 6,
    kOperationResponse = 7,
    kEvent = 8,
    kStartData = 9,
    kData = 10,
    kCancel = 11,
    kEndData = 12,
    kProbeRequest = 13,
    kProbeResponse = 14,
};
// Compared with the first field of an OperationRequest's payload; any other value is handled as a
// request that brings no data from the initiator.
constexpr uint32_t kDataOutPhase = 2;  // the initiator sends a data phase with its request

// ---- PTP (ISO 15740) --------------------------------------------------------
enum : uint16_t {
    kGetDeviceInfo = 0x1001,
    kOpenSession = 0x1002,
    kCloseSession = 0x1003,
    kGetStorageIDs = 0x1004,
    kGetStorageInfo = 0x1005,
    kGetNumObjects = 0x1006,
    kGetObjectHandles = 0x1007,
    kGetObjectInfo = 0x1008,
    kGetObject = 0x1009,
    kGetThumb = 0x100A,
    kDeleteObject = 0x100B,
    kSetObjectProtection = 0x1012,
    kGetPartialObject = 0x101B,
};
enum : uint16_t {
    kOK = 0x2001,
    kGeneralError = 0x2002,
    kSessionNotOpen = 0x2003,
    kOperationNotSupported = 0x2005,
    kInvalidStorageID = 0x2008,
    kInvalidObjectHandle = 0x2009,
    kObjectWriteProtected = 0x200D,
    kNoThumbnailPresent = 0x2010,
    kPartialDeletion = 0x2012,
    kDeviceBusy = 0x2019,
    kInvalidParameter = 0x201D,
    kSessionAlreadyOpen = 0x201E,
};
enum : uint16_t { kObjectAdded = 0x4002, kObjectRemoved = 0x4003 };
enum : uint16_t { kFormatUndefined = 0x3000, kFormatAssociation = 0x3001, kFormatExifJpeg = 0x3801 };
constexpr uint32_t kStorage = 0x00010001;
// Largest payload of one Data or EndData packet; a longer data phase is sent in pieces of this
// size plus a final remainder.
constexpr size_t kChunk = 64 * 1024;

// Little-endian dataset writing.
class Out {
public:
    Out& u8(uint8_t v)
    {
        b.push_back(v);
        return *this;
    }
    // Wider values are split into halves with the low half first, so u32(0x12345678) appends 78 56
    // 34 12.
    Out& u16(uint16_t v) { return u8(static_cast<uint8_t>(v)).u8(static_cast<uint8_t>(v >> 8)); }
    Out& u32(uint32_t v) { return u16(static_cast<uint16_t>(v)).u16(static_cast<uint16_t>(v >> 16)); }
    Out& u64(uint64_t v) { return u32(static_cast<uint32_t>(v)).u32(static_cast<uint32_t>(v >> 32)); }
    // A PTP string: a count of 16-bit characters with the terminating zero, then them.
    Out& str(const std::string& s)
    {
        // An empty string is the single count byte 0, with no terminating character.
        if (s.empty()) return u8(0);
        // At most 254 characters are kept so that the count, which includes the terminating zero,
        // still fits in one byte: a 300-character name is written as count 255 followed by 254
        // characters.
        const size_t n = std::min<size_t>(s.size(), 254);
        u8(static_cast<uint8_t>(n + 1));
        // Each byte is widened to one 16-bit character on its own; bytes of multi-byte text are
        // not combined.
        for (size_t i = 0; i < n; ++i) u16(static_cast<unsigned char>(s[i]));
        return u16(0);
    }
    // The transport's own strings: 16-bit characters ending in a zero, no count.
    Out& wide(const std::string& s)
    {
        for (unsigned char c : s) u16(c);
        return u16(0);
    }
    // An array: a 32-bit element count, then the elements.
    Out& u16s(const std::vector<uint16_t>& v)
    {
        u32(static_cast<uint32_t>(v.size()));
        for (uint16_t x : v) u16(x);
        return *this;
    }
    Out& u32s(const std::vector<uint32_t>& v)
    {
        u32(static_cast<uint32_t>(v.size()));
        for (uint32_t x : v) u32(x);
        return *this;
    }
    Out& bytes(const uint8_t* p, size_t n)
    {
        b.insert(b.end(), p, p + n);
        return *this;
    }
    // The encoded bytes so far; every writer appends here, and callers take the whole vector as a
    // payload.
    std::vector<uint8_t> b;
};

// Descriptors 0 to 2 are never the camera's: libgphoto2's PTP/IP port closes
// descriptor 0 on its own (when it disconnects, or a read fails), which in
// the test's process could be a socket of this camera.
int AboveStandard(int fd)
{
    // A failed call's negative result passes through unchanged, as does any descriptor already
    // above 2.
    if (fd < 0 || fd > 2) return fd;
    // F_DUPFD_CLOEXEC takes the lowest free descriptor at 3 or above; the original is closed
    // either way, so on failure -1 comes back and nothing stays open.
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return moved;
}

// The top byte is widened first so that shifting it by 24 stays in unsigned arithmetic.
uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Prepends the transport header: a 32-bit length that counts its own 8 header bytes, then the
// packet type. An empty payload gives a length of 8.
std::vector<uint8_t> Packet(uint32_t type, const std::vector<uint8_t>& payload)
{
    Out o;
    o.u32(static_cast<uint32_t>(payload.size() + 8)).u32(type);
    o.b.insert(o.b.end(), payload.begin(), payload.end());
    return o.b;
}

// Loops because send may take only part of the buffer. MSG_NOSIGNAL turns a closed peer into a
// failed return instead of SIGPIPE. An error or zero-byte send gives false, possibly after part of
// the data went out.
bool SendAll(int fd, const std::vector<uint8_t>& data)
{
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Local time as YYYYMMDDThhmmss, the date text PTP datasets carry.
std::string PtpDate(time_t t)
{
    struct tm tm{};
    localtime_r(&t, &tm);
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

// A file that cannot be opened yields an empty vector.
std::vector<uint8_t> ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// ---- pictures -----------------------------------------------------------------

struct JpegFailure {
    // Must stay the first member: OnJpegError casts the library's error pointer back to the whole
    // struct.
    jpeg_error_mgr base;
    jmp_buf jump;
};

// Replaces libjpeg's default error exit, which ends the process, with a jump back to the matching
// setjmp in FactsOf.
void OnJpegError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegFailure*>(info->err)->jump, 1);
}

// What the camera tells of a picture: its size in pixels and a small JPEG of it
// (an eighth-size decode, encoded again). Nothing for a file that is no JPEG.
struct PictureFacts {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t thumbWidth = 0;
    uint32_t thumbHeight = 0;
    std::vector<uint8_t> thumb;
};

// Reads the header for the full size, decodes at one-eighth scale, and encodes that again at
// quality 80; a 4000x3000 picture gives a 500x375 thumbnail.
PictureFacts FactsOf(const std::vector<uint8_t>& bytes)
{
    PictureFacts facts;
    // Fewer than 4 bytes cannot hold a JPEG; the facts stay all zero, which callers read as no
    // picture.
    if (bytes.size() < 4) return facts;
    jpeg_decompress_struct in{};
    JpegFailure failure{};
    in.err = jpeg_std_error(&failure.base);
    failure.base.error_exit = &OnJpegError;
    jpeg_compress_struct out{};
    JpegFailure outFailure{};
    unsigned char* encoded = nullptr;
    unsigned long encodedSize = 0;
    std::vector<uint8_t> pixels;
    // A decode error jumps here and every fact is dropped, so a damaged or non-JPEG file reports
    // width 0.
    if (setjmp(failure.jump)) {
        jpeg_destroy_decompress(&in);
        return PictureFacts{};
    }
    jpeg_create_decompress(&in);
    jpeg_mem_src(&in, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&in, TRUE);
    facts.width = in.image_width;
    facts.height = in.image_height;
    in.scale_num = 1;
    in.scale_denom = 8;
    in.out_color_space = JCS_RGB;
    jpeg_start_decompress(&in);
    const uint32_t w = in.output_width, h = in.output_height;
    pixels.resize(static_cast<size_t>(w) * h * 3);
    // Row by row into one packed RGB buffer of 3 bytes per pixel.
    while (in.output_scanline < h) {
        JSAMPROW row = pixels.data() + static_cast<size_t>(in.output_scanline) * w * 3;
        jpeg_read_scanlines(&in, &row, 1);
    }
    jpeg_finish_decompress(&in);
    jpeg_destroy_decompress(&in);

    // The encoder gets its own jump target, because the decoder's target belongs to state that is
    // already destroyed.
    out.err = jpeg_std_error(&outFailure.base);
    outFailure.base.error_exit = &OnJpegError;
    // An encode error keeps the full-size width and height but leaves no thumbnail, so the picture
    // is still reported as a JPEG.
    if (setjmp(outFailure.jump)) {
        jpeg_destroy_compress(&out);
        std::free(encoded);
        facts.thumb.clear();
        return facts;
    }
    jpeg_create_compress(&out);
    // jpeg_mem_dest allocates encoded and grows it as needed; both the success path and the error
    // path release it with free.
    jpeg_mem_dest(&out, &encoded, &encodedSize);
    out.image_width = w;
    out.image_height = h;
    out.input_components = 3;
    out.in_color_space = JCS_RGB;
    jpeg_set_defaults(&out);
    jpeg_set_quality(&out, 80, TRUE);
    jpeg_start_compress(&out, TRUE);
    while (out.next_scanline < h) {
        JSAMPROW row = pixels.data() + static_cast<size_t>(out.next_scanline) * w * 3;
        jpeg_write_scanlines(&out, &row, 1);
    }
    jpeg_finish_compress(&out);
    jpeg_destroy_compress(&out);
    facts.thumb.assign(encoded, encoded + encodedSize);
    std::free(encoded);
    facts.thumbWidth = w;
    facts.thumbHeight = h;
    return facts;
}

// One listed entry: the DCIM folder, a folder directly inside it, or a file inside such a folder.
struct Object {
    // A path keeps the same handle across rescans.
    uint32_t handle = 0;
    uint32_t parent = 0;  // 0: at the top of the storage
    bool folder = false;
    fs::path path;
};

// One camera's state, kept by the serving thread alone.
class Server {
public:
    // Every reference is to an atomic owned by PtpIpCamera. That object's destructor joins the
    // serving thread before its members go, so the references stay valid for this object's whole
    // life.
    Server(fs::path root, std::atomic<bool>& held, std::atomic<uint64_t>& stallAfter, std::atomic<int>& sessions,
           std::atomic<int>& downloads, std::atomic<bool>& stalled, std::atomic<uint32_t>& answerAfter,
           std::atomic<int>& objectInfos, std::atomic<bool>& refuseDeletes, int wakeFd)
        : root_(std::move(root)),
          held_(held),
          stallAfter_(stallAfter),
          sessions_(sessions),
          downloads_(downloads),
          stalled_(stalled),
          answerAfter_(answerAfter),
          objectInfos_(objectInfos),
          refuseDeletes_(refuseDeletes),
          wakeFd_(wakeFd)
    {
        // The first scan reports nothing: pictures already present are found by listing, not
        // through events.
        Scan(false);
    }
    ~Server()
    {
        // Closed connections already carry -1 and were erased, so only sockets still open when
        // Serve returned are closed here.
        for (auto& c : connections_)
            if (c->fd >= 0) ::close(c->fd);
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    void Serve(int listenFd, int wakeFd);

private:
    struct Connection;
    // Answers the whole packets a connection has received.
    void Answer(Connection& c);

    struct Connection {
        int fd = -1;
        bool isEvent = false;
        bool isCommand = false;
        bool dead = false;  // stopped answering: everything it gets is ignored
        std::vector<uint8_t> in;
        // when the last of `in` came: a slow camera's answer is timed from the asking
        std::chrono::steady_clock::time_point arrived;
        // a request waiting for its data phase
        bool awaitingData = false;
        // Set together with pendingTid while awaitingData is true; only the transaction id is used
        // when the refusal goes out.
        uint16_t pendingCode = 0;
        uint32_t pendingTid = 0;
    };

    void Scan(bool report);
    void Report(uint16_t code, uint32_t handle);
    void OnPacket(Connection& c, uint32_t type, const uint8_t* p, size_t n);
    void OnOperation(Connection& c, uint16_t code, uint32_t tid, const std::vector<uint32_t>& params);
    void Respond(Connection& c, uint16_t code, uint32_t tid, const std::vector<uint32_t>& params = {});
    // Sends a data phase; false when the camera stopped answering part-way.
    bool SendData(Connection& c, uint32_t tid, const std::vector<uint8_t>& data, bool pictureData);
    const Object* Find(uint32_t handle) const;
    const PictureFacts& Facts(const Object& o);
    std::vector<uint8_t> DeviceInfo() const;
    std::vector<uint8_t> StorageInfo() const;
    std::vector<uint8_t> ObjectInfo(const Object& o);

    fs::path root_;
    std::atomic<bool>& held_;
    std::atomic<uint64_t>& stallAfter_;
    std::atomic<int>& sessions_;
    std::atomic<int>& downloads_;
    std::atomic<bool>& stalled_;
    std::atomic<uint32_t>& answerAfter_;
    std::atomic<int>& objectInfos_;
    std::atomic<bool>& refuseDeletes_;
    int wakeFd_;
    // Keyed by path so that rescans can match entries to their old handles; handles are listed in
    // this path order.
    std::map<fs::path, Object> objects_;  // by path
    // Only ever increases, so a removed picture's handle is never given to a new one.
    uint32_t nextHandle_ = 1;
    // One session for the whole camera, shared by all connections.
    bool sessionOpen_ = false;
    // Counts picture bytes across every download, so a stall limit can fall inside a later
    // picture.
    uint64_t pictureBytesSent_ = 0;
    std::vector<std::unique_ptr<Connection>> connections_;
    // Decoded facts for each file, with the write time they were computed at.
    std::map<fs::path, std::pair<fs::file_time_type, PictureFacts>> facts_;
};

// Only DCIM, the folders directly in it, and the regular files directly in those folders are
// listed; deeper folders and files lying directly in DCIM are not.
void Server::Scan(bool report)
{
    std::map<fs::path, Object> now;
    std::error_code ec;
    // Reuses the handle of a path seen before and otherwise takes the next one; because folders
    // and files are sorted first, new files get handles in path order.
    const auto keep = [&](const fs::path& path, uint32_t parent, bool folder) -> uint32_t {
        Object o;
        auto known = objects_.find(path);
        o.handle = known != objects_.end() ? known->second.handle : nextHandle_++;
        o.parent = parent;
        o.folder = folder;
        o.path = path;
        now[path] = o;
        return o.handle;
    };
    const fs::path dcim = root_ / "DCIM";
    if (fs::is_directory(dcim, ec)) {
        // DCIM is the only object whose parent is 0.
        const uint32_t top = keep(dcim, 0, true);
        std::vector<fs::path> folders;
        // Stepped with increment(ec): a range-for steps with the throwing ++, and a
        // test may remove a file while the camera lists its folder.
        for (fs::directory_iterator it(dcim, ec), end; !ec && it != end; it.increment(ec))
            if (std::error_code kind; it->is_directory(kind)) folders.push_back(it->path());
        std::sort(folders.begin(), folders.end());
        for (const fs::path& folder : folders) {
            const uint32_t parent = keep(folder, top, true);
            std::vector<fs::path> files;
            for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
                if (std::error_code kind; it->is_regular_file(kind)) files.push_back(it->path());
            std::sort(files.begin(), files.end());
            for (const fs::path& file : files) keep(file, parent, false);
        }
    }
    // Compares the old list with the new one; removals go out before additions, one event for each
    // object.
    if (report) {
        for (const auto& [path, o] : objects_)
            if (!now.count(path)) Report(kObjectRemoved, o.handle);
        for (const auto& [path, o] : now)
            if (!objects_.count(path)) Report(kObjectAdded, o.handle);
    }
    objects_ = std::move(now);
}

// Event payload: the code, transaction id 0, then the handle as the only parameter. A failed send
// here does not mark the connection dead.
void Server::Report(uint16_t code, uint32_t handle)
{
    for (auto& c : connections_)
        if (c->isEvent && !c->dead) {
            Out o;
            o.u16(code).u32(0).u32(handle);
            SendAll(c->fd, Packet(kEvent, o.b));
        }
}

// A linear search, since objects_ is keyed by path. The pointer stays valid until objects_ is
// replaced or that entry is erased.
const Object* Server::Find(uint32_t handle) const
{
    for (const auto& [path, o] : objects_)
        if (o.handle == handle) return &o;
    return nullptr;
}

// Recomputes only when the file's write time differs from the cached one, so a picture rewritten
// in place gets a fresh thumbnail. The reference points into facts_.
const PictureFacts& Server::Facts(const Object& o)
{
    std::error_code ec;
    const auto stamp = fs::last_write_time(o.path, ec);
    auto it = facts_.find(o.path);
    if (it == facts_.end() || it->second.first != stamp)
        it = facts_.insert_or_assign(o.path, std::make_pair(stamp, FactsOf(ReadAll(o.path)))).first;
    return it->second.second;
}

std::vector<uint8_t> Server::DeviceInfo() const
{
    Out o;
    // Standard version 100, then empty vendor-extension fields and functional mode 0.
    o.u16(100).u32(0).u16(0).str("").u16(0);
    // The same operations that OnOperation handles; any other code gets OperationNotSupported.
    o.u16s({kGetDeviceInfo, kOpenSession, kCloseSession, kGetStorageIDs, kGetStorageInfo, kGetNumObjects,
            kGetObjectHandles, kGetObjectInfo, kGetObject, kGetThumb, kDeleteObject, kSetObjectProtection,
            kGetPartialObject});
    o.u16s({kObjectAdded, kObjectRemoved});
    // No device properties and no capture formats.
    o.u16s({});
    o.u16s({});
    o.u16s({kFormatAssociation, kFormatExifJpeg});
    o.str("Vorel test").str("PTP test camera").str("1.0").str("0001");
    return o.b;
}

std::vector<uint8_t> Server::StorageInfo() const
{
    Out o;
    // removable memory, DCF file system, read-write
    o.u16(0x0004).u16(0x0003).u16(0x0000).u64(uint64_t{1} << 32).u64(uint64_t{1} << 31).u32(0xFFFFFFFFu);
    o.str("Card").str("CARD");
    return o.b;
}

std::vector<uint8_t> Server::ObjectInfo(const Object& o)
{
    Out out;
    std::error_code ec;
    const uint64_t size = o.folder ? 0 : fs::file_size(o.path, ec);
    // A file is read-only when its owner-write bit is clear, the bit SetObjectProtection changes.
    const bool readOnly = !o.folder && (fs::status(o.path, ec).permissions() & fs::perms::owner_write) == fs::perms::none;
    struct stat st{};
    ::stat(o.path.c_str(), &st);
    PictureFacts none;
    const PictureFacts& facts = o.folder ? none : Facts(o);
    // A file counts as a JPEG only when decoding gave it a width.
    const bool jpeg = facts.width != 0;
    out.u32(kStorage);
    out.u16(o.folder ? kFormatAssociation : jpeg ? kFormatExifJpeg : kFormatUndefined);
    out.u16(readOnly ? 0x0001 : 0x0000);
    // The field is 32 bits, so larger sizes are reported as 0xFFFFFFFF.
    out.u32(size > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(size));
    out.u16(facts.thumb.empty() ? kFormatUndefined : kFormatExifJpeg);
    out.u32(static_cast<uint32_t>(facts.thumb.size())).u32(facts.thumbWidth).u32(facts.thumbHeight);
    // Bit depth is 24 for a decoded JPEG and 0 otherwise.
    out.u32(facts.width).u32(facts.height).u32(jpeg ? 24 : 0);
    // Parent handle, association type 1 for folders, then association description and sequence
    // number 0.
    out.u32(o.parent).u16(o.folder ? 0x0001 : 0x0000).u32(0).u32(0);
    out.str(o.path.filename().string());
    // The capture date starts as the modification time and is replaced by the six values from
    // ExifDateOf when it succeeds on the header ReadHeader gives.
    std::string taken = PtpDate(st.st_mtime);
    if (!o.folder) {
        uint16_t d[6];
        if (ExifDateOf(ReadHeader(o.path.string()), d)) {
            char text[32];
            std::snprintf(text, sizeof text, "%04u%02u%02uT%02u%02u%02u", d[0], d[1], d[2], d[3], d[4], d[5]);
            taken = text;
        }
    }
    // Capture date, modification date, then empty keywords.
    out.str(taken).str(PtpDate(st.st_mtime)).str("");
    return out.b;
}

// Nothing is sent on a dead connection, and a failed send makes it dead, so later answers on it
// are dropped too.
void Server::Respond(Connection& c, uint16_t code, uint32_t tid, const std::vector<uint32_t>& params)
{
    if (c.dead) return;
    Out o;
    o.u16(code).u32(tid);
    for (uint32_t p : params) o.u32(p);
    if (!SendAll(c.fd, Packet(kOperationResponse, o.b))) c.dead = true;
}

// A StartData packet with the total length, then Data packets of up to kChunk bytes, the last one
// sent as EndData.
bool Server::SendData(Connection& c, uint32_t tid, const std::vector<uint8_t>& data, bool pictureData)
{
    if (c.dead) return false;
    Out start;
    start.u32(tid).u64(data.size());
    if (!SendAll(c.fd, Packet(kStartData, start.b))) return false;
    size_t offset = 0;
    // A do-while, so an empty data phase still sends one EndData with no bytes.
    do {
        const size_t n = std::min(kChunk, data.size() - offset);
        const uint64_t limit = stallAfter_.load();
        // Only downloads count toward the limit. With a limit of 100000 and nothing sent yet, a
        // 150000-byte picture sends its first 65536 bytes whole, then 34464 bytes of the next
        // chunk, and stops.
        if (pictureData && limit != 0 && pictureBytesSent_ + n > limit) {
            // The camera stops answering: what it had sent stays sent, nothing more comes.
            const size_t part = static_cast<size_t>(limit > pictureBytesSent_ ? limit - pictureBytesSent_ : 0);
            Out d;
            d.u32(tid).bytes(data.data() + offset, part);
            SendAll(c.fd, Packet(kData, d.b));
            // Marked dead before returning, so no response goes on this connection again; stalled_
            // tells the test the fault happened.
            c.dead = true;
            stalled_ = true;
            return false;
        }
        const bool last = offset + n == data.size();
        Out d;
        d.u32(tid).bytes(data.data() + offset, n);
        if (!SendAll(c.fd, Packet(last ? kEndData : kData, d.b))) {
            c.dead = true;
            return false;
        }
        offset += n;
        if (pictureData) pictureBytesSent_ += n;
    } while (offset < data.size());
    return true;
}

// Missing parameters read as 0. When SendData returns false no response follows, since the
// connection is dead.
void Server::OnOperation(Connection& c, uint16_t code, uint32_t tid, const std::vector<uint32_t>& params)
{
    const auto param = [&](size_t i) { return i < params.size() ? params[i] : 0u; };
    if (code == kGetDeviceInfo) {
        if (SendData(c, tid, DeviceInfo(), false)) Respond(c, kOK, tid);
        return;
    }
    if (code == kOpenSession) {
        // The held fault only refuses new sessions; a session already open keeps working.
        if (held_) return Respond(c, kDeviceBusy, tid);
        // The response carries the session id the initiator asked for.
        if (sessionOpen_) return Respond(c, kSessionAlreadyOpen, tid, {param(0)});
        sessionOpen_ = true;
        // Counts sessions opened; closing a session does not lower it.
        ++sessions_;
        return Respond(c, kOK, tid);
    }
    if (!sessionOpen_) return Respond(c, kSessionNotOpen, tid);
    // Every session operation rescans first, so handles and events match the folder before the
    // answer is built.
    Scan(true);
    switch (code) {
    case kCloseSession:
        sessionOpen_ = false;
        return Respond(c, kOK, tid);
    case kGetStorageIDs: {
        Out o;
        o.u32s({kStorage});
        if (SendData(c, tid, o.b, false)) Respond(c, kOK, tid);
        return;
    }
    case kGetStorageInfo: {
        if (param(0) != kStorage) return Respond(c, kInvalidStorageID, tid);
        if (SendData(c, tid, StorageInfo(), false)) Respond(c, kOK, tid);
        return;
    }
    case kGetNumObjects:
    case kGetObjectHandles: {
        const uint32_t storage = param(0), format = param(1), parent = param(2);
        if (storage != 0xFFFFFFFFu && storage != kStorage) return Respond(c, kInvalidStorageID, tid);
        std::vector<uint32_t> handles;
        for (const auto& [path, o] : objects_) {
            // Parent 0xFFFFFFFF asks for objects at the top of the storage, 0 for every object,
            // and any other value for that folder's children. With DCIM as handle 1 and one folder
            // as handle 2 holding two files, parent 2 gives the two files, 0xFFFFFFFF gives only
            // 1, and 0 gives all four.
            if (parent == 0xFFFFFFFFu && o.parent != 0) continue;
            if (parent != 0 && parent != 0xFFFFFFFFu && o.parent != parent) continue;
            // Every non-folder passes a format filter of ExifJpeg, whatever its content.
            if (format != 0 && format != (o.folder ? kFormatAssociation : kFormatExifJpeg)) continue;
            handles.push_back(o.handle);
        }
        if (code == kGetNumObjects) return Respond(c, kOK, tid, {static_cast<uint32_t>(handles.size())});
        Out o;
        o.u32s(handles);
        if (SendData(c, tid, o.b, false)) Respond(c, kOK, tid);
        return;
    }
    case kGetObjectInfo: {
        const Object* o = Find(param(0));
        if (!o) return Respond(c, kInvalidObjectHandle, tid);
        if (SendData(c, tid, ObjectInfo(*o), false)) Respond(c, kOK, tid);
        // Counted even when the dataset could not be sent.
        ++objectInfos_;
        return;
    }
    case kGetObject:
    case kGetPartialObject: {
        const Object* o = Find(param(0));
        if (!o || o->folder) return Respond(c, kInvalidObjectHandle, tid);
        std::vector<uint8_t> bytes = ReadAll(o->path);
        if (code == kGetPartialObject) {
            // Offset and count are clamped to the file: for a 1000-byte file, offset 900 and count
            // 500 give 100 bytes, and the response's parameter is 100.
            const uint64_t offset = std::min<uint64_t>(param(1), bytes.size());
            const uint64_t count = std::min<uint64_t>(param(2), bytes.size() - offset);
            bytes = std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                                         bytes.begin() + static_cast<std::ptrdiff_t>(offset + count));
        }
        // Counted before sending, so a stalled download counts too.
        ++downloads_;
        const uint32_t sent = static_cast<uint32_t>(bytes.size());
        // true marks picture data, the only kind the stall limit applies to.
        if (SendData(c, tid, bytes, true))
            Respond(c, kOK, tid, code == kGetPartialObject ? std::vector<uint32_t>{sent} : std::vector<uint32_t>{});
        return;
    }
    case kGetThumb: {
        const Object* o = Find(param(0));
        if (!o || o->folder) return Respond(c, kInvalidObjectHandle, tid);
        const PictureFacts& facts = Facts(*o);
        if (facts.thumb.empty()) return Respond(c, kNoThumbnailPresent, tid);
        if (SendData(c, tid, facts.thumb, false)) Respond(c, kOK, tid);
        return;
    }
    case kDeleteObject: {
        const Object* o = Find(param(0));
        // 0xFFFFFFFF, meaning every object, is not supported; any other unknown handle is invalid.
        if (!o) return Respond(c, param(0) == 0xFFFFFFFFu ? kOperationNotSupported : kInvalidObjectHandle, tid);
        std::error_code ec;
        if (o->folder) {
            // A folder is removed only when it is empty.
            if (!fs::is_empty(o->path, ec)) return Respond(c, kPartialDeletion, tid);
        } else if ((fs::status(o->path, ec).permissions() & fs::perms::owner_write) == fs::perms::none) {
            return Respond(c, kObjectWriteProtected, tid);
        }
        // The refusal fault is checked before removal, so the file stays on disk.
        if (refuseDeletes_ || !fs::remove(o->path, ec)) return Respond(c, kGeneralError, tid);
        // Erasing here keeps the next Scan from seeing the object as gone and reporting it.
        objects_.erase(o->path);  // the camera's own act: no event for it
        return Respond(c, kOK, tid);
    }
    case kSetObjectProtection: {
        const Object* o = Find(param(0));
        if (!o || o->folder) return Respond(c, kInvalidObjectHandle, tid);
        // 1 makes the file read-only by removing the write bits for owner, group and others; 0
        // adds them back.
        if (param(1) > 1) return Respond(c, kInvalidParameter, tid);
        std::error_code ec;
        fs::permissions(o->path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        param(1) ? fs::perm_options::remove : fs::perm_options::add, ec);
        return Respond(c, ec ? kGeneralError : kOK, tid);
    }
    default: return Respond(c, kOperationNotSupported, tid);
    }
}

// p and n are the packet's payload, after its 8-byte header.
void Server::OnPacket(Connection& c, uint32_t type, const uint8_t* p, size_t n)
{
    if (c.dead) return;
    switch (type) {
    case kInitCommandRequest: {
        c.isCommand = true;
        Out o;
        // Connection number, a fixed 16-byte GUID, the camera's name, then a protocol version.
        o.u32(1);
        for (int i = 0; i < 16; ++i) o.u8(static_cast<uint8_t>(0xA0 + i));
        o.wide("Vorel test camera").u32(0x00010000);
        if (!SendAll(c.fd, Packet(kInitCommandAck, o.b))) c.dead = true;
        return;
    }
    case kInitEventRequest:
        c.isEvent = true;
        if (!SendAll(c.fd, Packet(kInitEventAck, {}))) c.dead = true;
        return;
    // A probe is answered at once; a failed send is ignored.
    case kProbeRequest: SendAll(c.fd, Packet(kProbeResponse, {})); return;
    case kOperationRequest: {
        // Too short to hold phase, code and transaction id, so it is dropped without an answer.
        if (n < 10) return;
        const uint32_t phase = U32(p);
        const uint16_t code = U16(p + 4);
        const uint32_t tid = U32(p + 6);
        std::vector<uint32_t> params;
        // Up to 5 parameters follow at offset 10; a 14-byte payload carries one.
        for (size_t at = 10; at + 4 <= n && params.size() < 5; at += 4) params.push_back(U32(p + at));
        if (phase == kDataOutPhase) {
            // Nothing this camera does takes data from the initiator: the data
            // phase is read and the operation refused.
            c.awaitingData = true;
            c.pendingCode = code;
            c.pendingTid = tid;
            return;
        }
        OnOperation(c, code, tid, params);
        return;
    }
    case kEndData:
        // Only the EndData that closes an awaited data phase gets an answer, and the refusal uses
        // the request's transaction id.
        if (c.awaitingData) {
            c.awaitingData = false;
            Respond(c, kOperationNotSupported, c.pendingTid);
        }
        return;
    default: return;  // start of data, data, cancel: nothing to do
    }
}

// Packets are cut from the buffer by their length field and handled in order; a partial packet
// stays buffered until the next receive.
void Server::Answer(Connection& c)
{
    while (c.in.size() >= 8) {
        const uint32_t length = U32(c.in.data());
        // A length below the header size could never advance the buffer, so everything buffered is
        // dropped.
        if (length < 8) {
            c.in.clear();
            break;
        }
        if (c.in.size() < length) break;
        const std::vector<uint8_t> packet(c.in.begin(), c.in.begin() + length);
        c.in.erase(c.in.begin(), c.in.begin() + length);
        // Only operation requests are delayed, and arrived is the time of the connection's last
        // receive. With a 500 ms delay and bytes that came 120 ms ago, the wait is 380 ms.
        if (const uint32_t after = answerAfter_; after != 0 && U32(packet.data() + 4) == kOperationRequest) {
            // Slow, but stoppable by the camera's end. The time this camera took to
            // get to the request (a loaded machine) counts: the answer still comes
            // well inside the library's patience for it.
            const auto waited = std::chrono::steady_clock::now() - c.arrived;
            const auto left = std::chrono::milliseconds(after) - waited;
            pollfd wake{wakeFd_, POLLIN, 0};
            if (left > std::chrono::milliseconds(0) &&
                ::poll(&wake, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count())) > 0)
                return;
        }
        OnPacket(c, U32(packet.data() + 4), packet.data() + 8, packet.size() - 8);
    }
}

// Each pass follows a poll wakeup or the 100 ms timeout: accept, receive, answer, drop closed
// connections, then rescan. Folder changes are therefore reported within about a tenth of a second
// even with no traffic.
void Server::Serve(int listenFd, int wakeFd)
{
    for (;;) {
        std::vector<pollfd> fds;
        fds.push_back({wakeFd, POLLIN, 0});
        fds.push_back({listenFd, POLLIN, 0});
        for (auto& c : connections_) fds.push_back({c->fd, POLLIN, 0});
        ::poll(fds.data(), fds.size(), 100);
        // Any event on the wake pipe stops serving; the Server's destructor then closes the
        // remaining sockets.
        if (fds[0].revents) return;
        if (fds[1].revents & POLLIN) {
            // Accepted sockets are moved above descriptor 2, like the listener.
            const int fd = AboveStandard(::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC));
            if (fd >= 0) {
                const int one = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                auto c = std::make_unique<Connection>();
                c->fd = fd;
                connections_.push_back(std::move(c));
            }
        }
        // fds[i] matches connections_[i - 2]: both were in the same order before this pass's
        // accept, and a newly accepted connection is not in fds yet.
        for (size_t i = 2; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            Connection& c = *connections_[i - 2];
            uint8_t buffer[65536];
            const ssize_t got = ::recv(c.fd, buffer, sizeof buffer, 0);
            // End of stream or an error: the socket is closed and marked -1, and the connection is
            // erased below after its session is ended.
            if (got <= 0) {
                ::close(c.fd);
                c.fd = -1;
                continue;
            }
            c.in.insert(c.in.end(), buffer, buffer + got);
            c.arrived = std::chrono::steady_clock::now();
        }
        for (auto& c : connections_)
            if (c->fd >= 0) Answer(*c);
        // A closed command connection ends its session.
        for (auto& c : connections_)
            if (c->fd < 0 && c->isCommand) sessionOpen_ = false;
        // Erased only after the session check above, which needs the closed command connections.
        connections_.erase(std::remove_if(connections_.begin(), connections_.end(),
                                          [](const std::unique_ptr<Connection>& c) { return c->fd < 0; }),
                           connections_.end());
        // Pictures that appeared or went in the folder are the camera's own news.
        Scan(true);
    }
}

}  // namespace

PtpIpCamera::PtpIpCamera(fs::path root) : root_(std::move(root)) {}

// One byte on the wake pipe stops Serve. Joining before closing keeps the descriptors open while
// the thread still uses them.
PtpIpCamera::~PtpIpCamera()
{
    if (thread_.joinable()) {
        const char stop = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake_[1], &stop, 1);
        thread_.join();
    }
    // Descriptors still at -1 after a failed Start, or with no Start at all, are skipped.
    for (int fd : {listen_, wake_[0], wake_[1]})
        if (fd >= 0) ::close(fd);
}

bool PtpIpCamera::Start()
{
    listen_ = AboveStandard(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // On failure the caller gets false; whatever was opened so far is closed by the destructor.
    if (listen_ < 0 || ::pipe2(wake_, O_CLOEXEC) != 0) return false;
    wake_[0] = AboveStandard(wake_[0]);
    wake_[1] = AboveStandard(wake_[1]);
    const int one = 1;
    ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Loopback only, on port 0: the system picks a free port, which getsockname reads back below.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listen_, 8) != 0)
        return false;
    socklen_t length = sizeof address;
    if (::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return false;
    port_ = ntohs(address.sin_port);
    // The Server is built on the thread, so its state is touched there alone; tests reach it only
    // through the atomics.
    thread_ = std::thread([this] {
        Server server(root_, held_, stallAfter_, sessions_, downloads_, stalled_, answerAfter_, objectInfos_,
                      refuseDeletes_, wake_[0]);
        server.Serve(listen_, wake_[0]);
    });
    return true;
}

std::string PtpIpCamera::PortPath() const
{
    // Both connections go to the one port (the library's path names the event
    // connection's port after the command connection's).
    return "ptpip:127.0.0.1:" + std::to_string(port_) + ":" + std::to_string(port_);
}
