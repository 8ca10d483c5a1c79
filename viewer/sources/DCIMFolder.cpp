/*
 * Inspects a memory card's folder layout through card paths. It checks whether the picture root or
 * an older folder exists as a real directory, which subfolders carry DCF-style names, and how many
 * files in a folder carry DCF picture names. SetRoot must come first, because every path is joined
 * onto root_; SetFolderPath fixes the folder that AddOlderFolder and ListDCFFolders examine.
 * CheckRootFolder writes one of two flags, and the name checks upper-case an accepted name in
 * place. Listings read names and entry kinds only, and skip anything that is not a plain folder or
 * file.
 */
#include "viewer/sources/DCIMFolder.h"

#include <cctype>
#include <filesystem>

#include "platform/fs/CardPath.h"
#include "platform/fs/DriveMap.h"
#include "platform/fs/FileOps.h"
#include "viewer/sources/CardPaths.h"

namespace {

bool isNameChar(char c) {
    // The cast to unsigned char keeps bytes above 0x7F from reaching isalnum as negative values.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

void upper(std::string& s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

bool folderAt(const std::string& cardPath, const plat::AttributeBackend& backend) {
    std::filesystem::path p;
    plat::FileStatus st;
    // Any failure to resolve the path or read its status counts as absent, and a link to a
    // directory does not count.
    return ResolveCardPath(cardPath, &p) && plat::fileStatus(p, &st, backend) && st.isDirectory && !st.isLink;
}

}  // namespace

CDCIMFolder::CDCIMFolder() : backend_(&plat::AttributeBackend::system()) {}

void CDCIMFolder::SetRoot(const std::string& root) {
    root_ = root;
    while (root_.size() > 2 && (root_.back() == '\\' || root_.back() == '/')) root_.pop_back();
}

void CDCIMFolder::SetFolderPath(const std::string& name) {
    folderPath_ = JoinCardPath(root_, name);
}

void CDCIMFolder::CheckRootFolder(bool older) {
    // With no root set, nothing is checked and the flag keeps its earlier value.
    if (root_.empty())
        return;
    // && binds tighter than ?:, so the flag is 1 only when the folder is a real directory and the
    // hidden marker file is present. With older set, kOlderFolder is checked and olderFlag_ is
    // written.
    const int32_t present = folderAt(JoinCardPath(root_, older ? kOlderFolder : kPictureRoot), backend()) &&
                            HasHiddenMarker() ? 1 : 0;
    (older ? olderFlag_ : dcimFlag_) = present;
}

void CDCIMFolder::AddOlderFolder(std::vector<std::string>& list) const {
    // This tests folderPath_, so SetFolderPath must already point at the older folder. Only the
    // folder's name is appended, not its path.
    if (folderAt(folderPath_, backend()))
        list.push_back(kOlderFolder);
}

bool CDCIMFolder::ListDCFFolders(std::vector<std::string>& list) const {
    std::filesystem::path folder;
    std::vector<plat::DirName> entries;
    // An unresolvable path or an unreadable listing gives false, the same answer as a folder with
    // no DCF names.
    if (!ResolveCardPath(folderPath_, &folder) || !plat::listFolderNames(folder, &entries))
        return false;
    bool any = false;
    for (const plat::DirName& e : entries) {
        if (e.kind != plat::EntryKind::Folder)  // links are never followed
            continue;
        std::string name = e.name;
        if (IsDCFFolderName(name)) {
            list.push_back(name);  // upper-cased; card names are looked up without regard to case
            any = true;
        }
    }
    // Matches are appended after whatever the list already held; the result says whether at least
    // one name matched.
    return any;
}

// Accepts eight characters: three leading digits whose number lies in 100 to 999, then digits,
// letters or underscores. On success, name is replaced by its upper-case form.
bool CDCIMFolder::IsDCFFolderName(std::string& name) {
    if (name.size() != 8)
        return false;
    for (int i = 0; i < 3; ++i)
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
    // the number is read over all leading digits: "1000ABCD" is 1000
    long number = 0;
    // The 100000 bound stops the number growing before long can overflow. "12345678" stops at
    // 123456 and is rejected, while "100abcde" reads 100 and passes.
    for (size_t i = 0; i < name.size() && std::isdigit(static_cast<unsigned char>(name[i])) && number < 100000; ++i)
        number = number * 10 + (name[i] - '0');
    if (number < 100 || number > 999)
        return false;
    std::string up = name;
    upper(up);
    // The check runs on the upper-cased copy, so lower-case letters pass, while characters such as
    // '-' or '.' reject the name.
    for (size_t i = 3; i < 8; ++i)
        if (!(std::isdigit(static_cast<unsigned char>(up[i])) || (up[i] >= 'A' && up[i] <= 'Z') || up[i] == '_'))
            return false;
    name = up;
    return true;
}

bool CDCIMFolder::HasPictureExtension(const std::string& name) {
    for (const char* known : {".JPG", ".TIF", ".RWQ", ".MOV"})
        if (plat::endsWithIgnoreAsciiCase(name, known)) return true;
    return false;
}

// Accepts twelve characters: four name characters below 0x80, four digits numbering at least 1,
// and a known picture extension. "IMG_0001.JPG" passes, "IMG_0000.JPG" fails, and an accepted name
// is upper-cased in place.
bool CDCIMFolder::IsDCFFileName(std::string& name) {
    if (name.size() != 12)
        return false;
    for (int i = 0; i < 4; ++i)
        if (!isNameChar(name[i]) || static_cast<unsigned char>(name[i]) >= 0x80) return false;
    for (int i = 4; i < 8; ++i)
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
    // stoi cannot throw here, because all four characters were just checked as digits.
    if (std::stoi(name.substr(4, 4)) < 1)
        return false;
    if (!HasPictureExtension(name))
        return false;
    upper(name);
    return true;
}

int32_t CDCIMFolder::HasHiddenMarker() const {
    std::filesystem::path p;
    plat::FileStatus st;
    // Returns 0 when the marker at the card's root cannot be resolved or read. It returns 1 only
    // for a non-directory whose attributes report hidden or unknown.
    if (!ResolveCardPath(JoinCardPath(root_, kMarkerFile), &p) || !plat::fileStatus(p, &st, backend()))
        return 0;
    return !st.isDirectory && st.attributes.hiddenOrUnknown() ? 1 : 0;
}

int32_t CDCIMFolder::countPictures(const std::string& pictureRoot, const std::string& subfolder,
                                   bool firstOnly) const {
    std::string cardPath = JoinCardPath(root_, pictureRoot);
    if (!subfolder.empty())
        cardPath = JoinCardPath(cardPath, subfolder);
    // Names and kinds only: the main frame's watch counts a folder at every
    // tick, and opening each picture for its attributes would cost one open per
    // picture on the card each time.
    std::filesystem::path folder;
    std::vector<plat::DirName> entries;
    // An unresolved path or an unreadable listing counts as zero pictures.
    if (!ResolveCardPath(cardPath, &folder) || !plat::listFolderNames(folder, &entries))
        return 0;
    int32_t count = 0;
    for (const plat::DirName& e : entries) {
        if (e.kind != plat::EntryKind::File)  // pipes, devices and links are never pictures
            continue;
        // The name is copied because IsDCFFileName upper-cases its argument.
        std::string name = e.name;
        if (IsDCFFileName(name)) {
            ++count;
            // With firstOnly the scan ends at the first match, so IsDCFFile never walks the whole
            // folder once it finds one.
            if (firstOnly) break;
        }
    }
    return count;
}

int32_t CDCIMFolder::GetDCFFileCount(const std::string& pictureRoot, const std::string& subfolder) const {
    return countPictures(pictureRoot, subfolder, false);
}

bool CDCIMFolder::IsDCFFile(const std::string& pictureRoot, const std::string& subfolder) const {
    return countPictures(pictureRoot, subfolder, true) > 0;
}

bool CDCIMFolder::IsInputCFCard() const {
    std::filesystem::path p;
    // The root with a trailing backslash names the card's top folder; an empty root means no card.
    return !root_.empty() && ResolveCardPath(root_ + "\\", &p) && plat::folderExists(p);
}

bool CDCIMFolder::IsPowerOn() const {
    // A root starting with '/' is a mounted path, and it counts as powered when that folder
    // exists.
    if (!root_.empty() && root_[0] == '/')
        return plat::folderExists(root_);
    char letter = 0;
    if (root_.empty() || !plat::parseDriveLetter(root_.substr(0, 1), &letter))
        return false;
    const plat::DriveType type = plat::DriveMap().driveType(letter);
    // Otherwise the first character must parse as a drive letter, and only removable or fixed
    // drives count as on.
    return type == plat::DriveType::Removable || type == plat::DriveType::Fixed;
}
