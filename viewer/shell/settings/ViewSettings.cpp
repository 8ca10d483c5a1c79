/*
 * Keeps the viewer's settings in registry keys under the current user, grouped by key, and moves
 * them between those keys and the members of CViewSettings. LoadSettings reads the install
 * information, fills every member with a default, and reads each group over the defaults. Validate
 * then replaces any value outside its allowed range, so a missing or bad value ends up as a fixed
 * replacement. SaveSettings writes five groups back. Window placement, image size, the selection,
 * the destination checks, the serial number and the repository folder also have their own Write
 * methods, each of which updates the member before writing it.
 */
#include "viewer/shell/settings/ViewSettings.h"

#include "viewer/shell/common/RegistryNames.h"

#include "platform/registry/Registry.h"

#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <cstdlib>

namespace {

using plat::Hive;
using plat::RegKey;
using plat::RegResult;
using plat::RegType;

constexpr const char* kTransferKey = "Software\\VOREL\\Lumora\\Settings\\Transfer";
constexpr const char* kDatabaseKey = "Software\\VOREL\\Lumora\\Settings\\Database";
constexpr const char* kFileInfoKey = "Software\\VOREL\\Lumora\\Settings\\FileInfo";
constexpr const char* kViewerKey = "Software\\VOREL\\Lumora\\Settings\\Viewer";
constexpr const char* kRepFolderKey = "Software\\VOREL\\Lumora\\Settings\\RepFolder";
constexpr const char* kPrevViewInfoKey = "Software\\VOREL\\Lumora\\PrevViewInfo";
constexpr const char* kImagesFolder = "Images";  // 62053

// Longest text values, in characters (UTF-16 units, as the settings sheet's
// fields count them). They are read into buffers that hold that many in UTF-8,
// where one unit takes at most three bytes, so whatever the sheet takes is read
// back whole in every language.
constexpr std::size_t kMaxPath = 259;
// Worked sizes: a prefix is read into 8 × 3 + 1 = 25 bytes, and a path into 259 × 3 + 1 = 778
// bytes.
constexpr std::size_t kMaxKeyword = 31;
constexpr std::size_t kMaxPrefix = 8;
constexpr std::size_t kMaxSerial = 6;

// The text's length in UTF-16 units: a character beyond the basic plane counts two.
std::size_t Utf16Units(const std::string& text)
{
    std::size_t units = 0;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        // Continuation bytes (10xxxxxx) are skipped, so each character is counted at its lead
        // byte. A lead byte of 0xF0 or higher starts a four-byte sequence, which needs a surrogate
        // pair. For example, "a" + "é" + a four-byte emoji counts 1 + 1 + 2 = 4.
        if ((b & 0xC0) != 0x80)
            units += b >= 0xF0 ? 2 : 1;
    }
    return units;
}

// A key opened for reading; every read on a key that is missing fails, so the
// group keeps its defaults.
class ReadKey {
public:
    // When the key cannot be opened, ok_ stays false and every later read returns without touching
    // its target.
    explicit ReadKey(const char* path) { ok_ = plat::Registry::open(Hive::CurrentUser, path, &key_) == RegResult::Ok; }
    bool ok() const { return ok_; }

    // Leaves *value as it was when the value is missing or not a DWORD.
    void Dword(const char* name, uint32_t* value) const
    {
        uint32_t v = 0;
        // The value is read into a local first, so a failed query never writes a partial result
        // into *value.
        if (ok_ && key_.queryDword(name, &v) == RegResult::Ok)
            *value = v;
    }
    // Leaves *text as it was when missing or too long for `bytes`.
    // A text of at most maxUnits characters; a longer one is a failed read.
    bool String(const char* name, std::size_t maxUnits, std::string* text) const
    {
        if (!ok_)
            return false;
        // Three bytes per unit, plus one for the terminator. A text the registry cannot fit into
        // this buffer fails the query and keeps the old value.
        const auto bytes = static_cast<uint32_t>(maxUnits * 3 + 1);
        std::string buf(bytes, '\0');
        if (key_.queryString(name, buf.data(), bytes) != RegResult::Ok)
            return false;
        // The unit check catches a text that fits the bytes but has too many characters. For
        // example, a 9-letter ASCII prefix fits in 25 bytes but is over kMaxPrefix 8, so the read
        // fails. The length is measured up to the first NUL.
        if (Utf16Units(buf.c_str()) > maxUnits)
            return false;
        *text = buf.c_str();
        return true;
    }

private:
    RegKey key_;
    bool ok_ = false;
};

// A key created for writing; every write reports into ok().
class WriteKey {
public:
    // The key is created if it does not exist. When that fails, ok_ is false and every write is
    // skipped.
    explicit WriteKey(const char* path) { ok_ = plat::Registry::create(Hive::CurrentUser, path, &key_) == RegResult::Ok; }
    bool ok() const { return ok_; }
    void Dword(const char* name, uint32_t value)
    {
        // The first failed write leaves ok_ false and skips the writes after it, so ok() reports
        // whether the key and every write succeeded.
        if (ok_)
            ok_ = key_.setDword(name, value) == RegResult::Ok;
    }
    // Strings are REG_MULTI_SZ with their length + 1 bytes.
    void String(const char* name, const std::string& text)
    {
        if (ok_)
            ok_ = key_.setString(name, text, RegType::MultiString) == RegResult::Ok;
    }

private:
    RegKey key_;
    bool ok_ = false;
};

// Any value above 1 is replaced, so 2 becomes the replacement while 0 and 1 stay.
void Bool(uint32_t* v, uint32_t replacement)
{
    if (*v > 1)
        *v = replacement;
}

// For example, Contents 4 with a maximum of 3 becomes the replacement 2.
void Range(uint32_t* v, uint32_t max, uint32_t replacement)
{
    if (*v > max)
        *v = replacement;
}

// The length is counted in UTF-16 units, the same measure the reads use, rather than in bytes.
void Limit(std::string* s, std::size_t max, const std::string& replacement)
{
    if (Utf16Units(*s) > max)
        *s = replacement;
}

std::string Numbered(const char* base, int n)
{
    return base + std::to_string(n);
}

bool Exists(const std::string& path)
{
    struct stat st {};
    // An empty path gives false without calling stat.
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

std::string WithSeparator(const std::string& folder)
{
    // Either separator counts, so "dir\\" is returned unchanged. An empty folder becomes "/".
    if (!folder.empty() && (folder.back() == '/' || folder.back() == '\\'))
        return folder;
    return folder + "/";
}

}  // namespace

// The limit of 8 and the checks apply to bytes, so any non-ASCII byte fails. An empty prefix is
// valid.
bool IsValidPrefixText(const std::string& text)
{
    if (text.size() > 8)
        return false;
    for (unsigned char c : text)
        if (!std::isalnum(c) || c > 0x7F)
            return false;
    return true;
}

std::string ValidSerialNumber(const std::string& text)
{
    // Any non-digit, an empty text or more than six characters gives "0". Six digits keep strtol
    // well within long.
    if (text.empty() || text.size() > 6)
        return "0";
    for (unsigned char c : text)
        if (!std::isdigit(c))
            return "0";
    const long n = std::strtol(text.c_str(), nullptr, 10);
    // The text is returned as given, leading zeros included: "000042" stays "000042", while
    // "000000" parses to 0 and becomes "0".
    return n >= 1 && n <= 999999 ? text : "0";
}

bool IsThumbSize(uint32_t size)
{
    return size == 64 || size == 96 || size == 128 || size == 192 || size == 256;
}

bool CViewSettings::ReadInstallInfo()
{
    return ::ReadInstallInfo(&install_);
}

// Nothing is changed when the install information cannot be read. Defaults come after the install
// information because DefaultFolder is built from install_. They must also come before the reads,
// since a missing value is simply left as it is. Validate runs last, over both read and default
// values.
bool CViewSettings::LoadSettings()
{
    if (!ReadInstallInfo())
        return false;
    SetDefaults();
    RegKey probe;
    // Only a BadHive result marks the user settings unreadable. A key that is merely missing
    // leaves the flag false.
    userSettingsUnreadable_ = plat::Registry::open(Hive::CurrentUser, kLumoraUserKey, &probe) == RegResult::BadHive;
    ReadStartUpGroup();
    ReadTransferGroup();
    ReadFileInfoGroup();
    ReadDatabaseGroup();
    ReadViewerGroup();
    ReadImageSize();
    ReadPrevViewInfo();
    ReadRepFolder();
    ReadSelectTransfer();
    ReadDestChecks();
    Validate();
    return true;
}

bool CViewSettings::TakeSettingsLostNotice()
{
    // The platform's note is fetched on every call, because it is taken before the two flags are
    // combined.
    const bool replaced = plat::Registry::takeDamagedHiveNote(Hive::CurrentUser);
    return userSettingsUnreadable_ || replaced;
}

std::string CViewSettings::DefaultFolder() const
{
    // For example, an install folder "/opt/app/" gives "/opt/app/Images". When that does not
    // exist, the result is "/opt/app", and an empty install folder gives "/".
    const std::string images = WithSeparator(install_.installDir) + kImagesFolder;
    if (Exists(images))
        return images;
    const std::size_t slash = images.find_last_of('/');
    if (slash == std::string::npos)
        return images;
    return slash == 0 ? std::string("/") : images.substr(0, slash);
}

std::string CViewSettings::DatabaseFolderDefault() const
{
    // The path is not checked for existence, unlike in DefaultFolder.
    return WithSeparator(install_.installDir) + kImagesFolder;
}

void CViewSettings::SetDefaults()
{
    // The default folder is computed once and shared by the two transfer paths and RepFolder.
    const std::string folder = DefaultFolder();
    AutoStart = 0;
    StartType = 0;
    transfer_ = TransferSettings{};
    transfer_.TransferFile = folder;
    transfer_.PrvTransferFile = folder;
    database_ = DatabaseSettings{};
    database_.FolderReg = DatabaseFolderDefault();
    fileInfo_ = FileInfoSettings{};
    viewer_ = ViewerSettings{};
    ImageSize = 0;
    X = Y = Height = Width = 0;
    Zoom = 0;
    ViewInfo = 0;
    // 96 is one of the sizes that IsThumbSize accepts, and it is also the fallback that Validate
    // uses.
    ThumbSize = 96;
    RepFolder = folder;
    SelectTransfer = 0;
    KeepSelect = 0;
    CheckWeb = 0;
    CheckLocal = 1;
}

void CViewSettings::ReadStartUpGroup()
{
    ReadKey key(kStartUpKey);
    key.Dword(kAutoStartValue, &AutoStart);
    key.Dword(kStartTypeValue, &StartType);
}

void CViewSettings::ReadTransferGroup()
{
    ReadKey key(kTransferKey);
    key.Dword("Thumbnail", &transfer_.Thumbnail);
    key.Dword("SaveImage", &transfer_.SaveImage);
    key.Dword("PrefixSuffix", &transfer_.PrefixSuffix);
    key.Dword("Contents", &transfer_.Contents);
    key.Dword("CreateFile", &transfer_.CreateFile);
    key.String("PrefixTEXT", kMaxPrefix, &transfer_.PrefixTEXT);
    key.String("TransferFile", kMaxPath, &transfer_.TransferFile);
    key.String("PrvTransferFile", kMaxPath, &transfer_.PrvTransferFile);
    key.String("SerialNumber", kMaxSerial, &transfer_.SerialNumber);
}

void CViewSettings::ReadFileInfoGroup()
{
    ReadKey key(kFileInfoKey);
    key.Dword("CaptionCopy", &fileInfo_.CaptionCopy);
    for (int i = 0; i < 10; ++i)
        key.Dword(Numbered("Check", i + 1).c_str(), &fileInfo_.Check[static_cast<std::size_t>(i)]);
    for (int i = 0; i < 10; ++i) {
        std::string& keyword = fileInfo_.Keyword[static_cast<std::size_t>(i)];
        // A failed read leaves the (empty) buffer, not the default.
        if (!key.String(Numbered("Keyword", i + 1).c_str(), kMaxKeyword, &keyword))
            keyword.clear();
    }
}

void CViewSettings::ReadDatabaseGroup()
{
    ReadKey key(kDatabaseKey);
    key.Dword("CheckRegistry", &database_.CheckRegistry);
    key.String("DataBaseSoft", kMaxPath, &database_.DataBaseSoft);
    key.String("Catalogfile", kMaxPath, &database_.Catalogfile);
    key.String("FolderReg", kMaxPath, &database_.FolderReg);
}

void CViewSettings::ReadViewerGroup()
{
    ReadKey key(kViewerKey);
    key.Dword("CreateThumbnail", &viewer_.CreateThumbnail);
    key.Dword("ViewerSoft", &viewer_.ViewerSoft);
    key.String("DinamicSoft", kMaxPath, &viewer_.DinamicSoft);
    key.String("StaticSoft", kMaxPath, &viewer_.StaticSoft);
}

void CViewSettings::ReadImageSize()
{
    // The key is a temporary that closes after the one read.
    ReadKey(kTransferKey).Dword("ImageSize", &ImageSize);
}

void CViewSettings::ReadPrevViewInfo()
{
    ReadKey key(kPrevViewInfoKey);
    key.Dword("X", &X);
    key.Dword("Y", &Y);
    key.Dword("Height", &Height);
    key.Dword("Width", &Width);
    key.Dword("Zoom", &Zoom);
    key.Dword("ViewInfo", &ViewInfo);
    key.Dword("ThumbSize", &ThumbSize);
}

void CViewSettings::ReadRepFolder()
{
    ReadKey(kRepFolderKey).String("FolderReg", kMaxPath, &RepFolder);
}

void CViewSettings::ReadSelectTransfer()
{
    ReadKey key(kTransferKey);
    key.Dword("SelectTransfer", &SelectTransfer);
    key.Dword("KeepSelect", &KeepSelect);
}

void CViewSettings::ReadDestChecks()
{
    ReadKey key(kTransferKey);
    key.Dword("CheckLocal", &CheckLocal);
    key.Dword("CheckWeb", &CheckWeb);
}

// The replacements are fixed per field and may differ from the defaults. For example, a Thumbnail
// above 1 becomes 1, a Contents above 3 becomes 2, and a CheckLocal above 1 becomes 0, though it
// defaults to 1. An over-long FolderReg falls back to the database default instead of an empty
// text.
void CViewSettings::Validate()
{
    Bool(&AutoStart, 0);
    Bool(&StartType, 0);
    Bool(&transfer_.Thumbnail, 1);
    Bool(&transfer_.SaveImage, 1);
    Range(&transfer_.PrefixSuffix, 2, 0);
    Range(&transfer_.Contents, 3, 2);
    Bool(&transfer_.CreateFile, 0);
    if (!IsValidPrefixText(transfer_.PrefixTEXT))
        transfer_.PrefixTEXT.clear();
    Limit(&transfer_.TransferFile, kMaxPath, "");
    Limit(&transfer_.PrvTransferFile, kMaxPath, "");
    transfer_.SerialNumber = ValidSerialNumber(transfer_.SerialNumber);
    Bool(&database_.CheckRegistry, 0);
    Limit(&database_.DataBaseSoft, kMaxPath, "");
    Limit(&database_.Catalogfile, kMaxPath, "");
    Limit(&database_.FolderReg, kMaxPath, DatabaseFolderDefault());
    Bool(&fileInfo_.CaptionCopy, 1);
    for (uint32_t& check : fileInfo_.Check)
        Bool(&check, 0);
    for (std::string& keyword : fileInfo_.Keyword)
        Limit(&keyword, kMaxKeyword, "");
    Bool(&viewer_.CreateThumbnail, 0);
    Bool(&viewer_.ViewerSoft, 0);
    Limit(&viewer_.DinamicSoft, kMaxPath, "");
    Limit(&viewer_.StaticSoft, kMaxPath, "");
    Range(&ImageSize, 3, 0);
    Bool(&Zoom, 0);
    Range(&ViewInfo, 3, 0);
    if (!IsThumbSize(ThumbSize))
        ThumbSize = 96;
    Limit(&RepFolder, kMaxPath, "");
    Range(&SelectTransfer, 4, 0);
    Bool(&KeepSelect, 0);
    Bool(&CheckWeb, 0);
    Bool(&CheckLocal, 0);
}

bool CViewSettings::SaveSettings()
{
    // Every group is written before the results are combined, so one failed group does not stop
    // the others from being saved.
    const bool startUp = SaveStartUpGroup();
    const bool transfer = SaveTransferGroup();
    const bool database = SaveDatabaseGroup();
    const bool fileInfo = SaveFileInfoGroup();
    const bool viewer = SaveViewerGroup();
    return startUp && transfer && database && fileInfo && viewer;
}

bool CViewSettings::SaveStartUpGroup() const
{
    WriteKey key(kStartUpKey);
    key.Dword(kAutoStartValue, AutoStart);
    key.Dword(kStartTypeValue, StartType);
    return key.ok();
}

bool CViewSettings::SaveTransferGroup() const
{
    WriteKey key(kTransferKey);
    key.Dword("Thumbnail", transfer_.Thumbnail);
    key.Dword("SaveImage", transfer_.SaveImage);
    key.Dword("PrefixSuffix", transfer_.PrefixSuffix);
    key.Dword("Contents", transfer_.Contents);
    key.Dword("CreateFile", transfer_.CreateFile);
    key.String("PrefixTEXT", transfer_.PrefixTEXT);
    key.String("TransferFile", transfer_.TransferFile);
    key.String("PrvTransferFile", transfer_.PrvTransferFile);
    key.String("SerialNumber", transfer_.SerialNumber);
    return key.ok();
}

bool CViewSettings::SaveDatabaseGroup() const
{
    WriteKey key(kDatabaseKey);
    key.Dword("CheckRegistry", database_.CheckRegistry);
    key.String("DataBaseSoft", database_.DataBaseSoft);
    key.String("Catalogfile", database_.Catalogfile);
    key.String("FolderReg", database_.FolderReg);
    return key.ok();
}

bool CViewSettings::SaveFileInfoGroup() const
{
    WriteKey key(kFileInfoKey);
    key.Dword("CaptionCopy", fileInfo_.CaptionCopy);
    for (int i = 0; i < 10; ++i)
        key.Dword(Numbered("Check", i + 1).c_str(), fileInfo_.Check[static_cast<std::size_t>(i)]);
    for (int i = 0; i < 10; ++i)
        key.String(Numbered("Keyword", i + 1).c_str(), fileInfo_.Keyword[static_cast<std::size_t>(i)]);
    return key.ok();
}

bool CViewSettings::SaveViewerGroup() const
{
    WriteKey key(kViewerKey);
    key.Dword("CreateThumbnail", viewer_.CreateThumbnail);
    key.Dword("ViewerSoft", viewer_.ViewerSoft);
    key.String("DinamicSoft", viewer_.DinamicSoft);
    key.String("StaticSoft", viewer_.StaticSoft);
    return key.ok();
}

bool CViewSettings::ReadStartUp(StartUpRecord* record)
{
    *record = StartUpRecord{};
    ReadKey key(kStartUpKey);
    if (!key.ok())
        return false;
    key.Dword(kAutoStartValue, &record->AutoStart);
    key.Dword(kStartTypeValue, &record->StartType);
    if (record->StartType > 1)
        record->StartType = 0;
    // Only the out-of-range AutoStart also resets the member. StartType is fixed in the record
    // alone.
    if (record->AutoStart > 1) {
        record->AutoStart = 0;
        AutoStart = 0;
    }
    return true;
}

bool CViewSettings::WriteImageSize(uint32_t n)
{
    // Here and in the other Write methods, the member takes the new value unchecked, even when the
    // registry write then fails.
    ImageSize = n;
    WriteKey key(kTransferKey);
    key.Dword("ImageSize", n);
    return key.ok();
}

bool CViewSettings::WritePrevViewInfo(uint32_t x, uint32_t y, uint32_t height, uint32_t width, uint32_t zoom,
                                      uint32_t viewInfo, uint32_t thumbSize)
{
    X = x;
    Y = y;
    Height = height;
    Width = width;
    Zoom = zoom;
    ViewInfo = viewInfo;
    ThumbSize = thumbSize;
    WriteKey key(kPrevViewInfoKey);
    key.Dword("X", x);
    key.Dword("Y", y);
    key.Dword("Height", height);
    key.Dword("Width", width);
    key.Dword("Zoom", zoom);
    key.Dword("ViewInfo", viewInfo);
    key.Dword("ThumbSize", thumbSize);
    return key.ok();
}

bool CViewSettings::WriteRepFolder(const std::string& path)
{
    RepFolder = path;
    WriteKey key(kRepFolderKey);
    key.String("FolderReg", path);
    return key.ok();
}

bool CViewSettings::WriteSelectTransfer(uint32_t select, uint32_t keep)
{
    SelectTransfer = select;
    KeepSelect = keep;
    WriteKey key(kTransferKey);
    key.Dword("SelectTransfer", select);
    key.Dword("KeepSelect", keep);
    return key.ok();
}

bool CViewSettings::WriteTransferDestChecks(uint32_t web, uint32_t local)
{
    CheckWeb = web;
    CheckLocal = local;
    WriteKey key(kTransferKey);
    key.Dword("CheckWeb", web);
    key.Dword("CheckLocal", local);
    return key.ok();
}

bool CViewSettings::WriteSerialNumber(const std::string& text)
{
    transfer_.SerialNumber = text;
    WriteKey key(kTransferKey);
    key.String("SerialNumber", text);
    return key.ok();
}

bool CViewSettings::ReadMessageID(int index, MessageIdRecord* record) const
{
    return ::ReadMessageID(index, record);
}

bool CViewSettings::WriteMessageID(int index, const MessageIdRecord& record) const
{
    return ::WriteMessageID(index, record);
}

bool CViewSettings::LoadLastTarget(MessageIdRecord* record) const
{
    // The record is cleared first. A name or capability that fails to read stays cleared, yet the
    // result is still true once the key opens.
    record->Clear();
    ReadKey key(kLastTargetKey);
    if (!key.ok())
        return false;
    std::string name, capability;
    if (key.String(kNameValue, kMaxPath, &name))
        record->SetName(name);
    if (key.String(kCapabilityValue, kMaxPath, &capability))
        record->SetCapability(capability);
    return true;
}

bool CViewSettings::SaveLastTarget(const MessageIdRecord& record) const
{
    WriteKey key(kLastTargetKey);
    // Each field is taken up to its first NUL, or up to the whole array when it holds none.
    key.String(kNameValue, std::string(record.Name, ::strnlen(record.Name, sizeof record.Name)));
    key.String(kCapabilityValue, std::string(record.Capability, ::strnlen(record.Capability, sizeof record.Capability)));
    return key.ok();
}
