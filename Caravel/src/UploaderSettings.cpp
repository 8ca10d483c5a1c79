/*
 * Reads and writes the uploader's settings in the current user's registry hive, sealing the
 * password with the user's key container. InitKeyContainer sets m_keyReady, and both LoadSettings
 * and SaveSettings touch the password only when it is set. LoadSettings leaves a field as it was
 * when its value is missing. SaveSettings writes the fields back and then narrows the modes of the
 * hive's files, while ClearQueuedDataFile deletes the queue path value alone.
 */
#include "Caravel/src/UploaderSettings.h"

#include "platform/registry/Registry.h"

#include <sys/stat.h>
#include <unistd.h>

namespace caravel {

namespace {

// Only a successful query overwrites *out, so a missing value keeps the caller's default.
void ReadString(const plat::RegKey& key, const char* name, std::string* out)
{
    std::string text;
    if (key.queryString(name, &text) == plat::RegResult::Ok)
        *out = text;
}

// Any nonzero DWORD reads as true; a missing value leaves *out unchanged.
void ReadFlag(const plat::RegKey& key, const char* name, bool* out)
{
    uint32_t v = 0;
    if (key.queryDword(name, &v) == plat::RegResult::Ok)
        *out = v != 0;
}

// The user's hive holds the login name, the service address and the sealed password: it is
// for the user alone. The registry makes it so; a hive an earlier version made readable by
// others is mended here (its log files follow the hive's mode when they are made).
void KeepUserHivePrivate()
{
    const std::string hive = plat::Registry::hiveFile(plat::Hive::CurrentUser).string();
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        const std::string file = hive + suffix;
        struct stat st {};
        // lstat with S_ISREG skips symlinks and absent companion files, and only files owned by
        // the effective user are changed; the mask keeps the owner bits alone, so 0644 becomes
        // 0600.
        if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            (st.st_mode & 077) != 0)
            ::chmod(file.c_str(), st.st_mode & 0700);
    }
}

}  // namespace

UploaderSettings::UploaderSettings() : m_container(plat::KeyContainer::forCurrentUser()) {}

UploaderSettings::UploaderSettings(plat::KeyContainer container) : m_container(std::move(container)) {}

bool UploaderSettings::InitKeyContainer()
{
    // The result is kept because loading and saving the password both depend on it.
    m_keyReady = m_container.ensure();
    return m_keyReady;
}

bool UploaderSettings::EncryptPassword(const std::string& text, std::vector<uint8_t>* value) const
{
    // An empty or overlong password is refused before sealing, and SaveSettings then stores its
    // one-zero-byte marker.
    if (text.empty() || text.size() > kMaxPasswordLength)
        return false;
    return m_container.encrypt(text, value);
}

bool UploaderSettings::DecryptPassword(std::span<const uint8_t> value, std::string* text) const
{
    return m_container.decrypt(value, text);
}

bool UploaderSettings::LoadSettings()
{
    plat::RegKey key;
    if (plat::Registry::open(plat::Hive::CurrentUser, kUploaderKey, &key) != plat::RegResult::Ok)
        return false;
    ReadString(key, "BrovaneURL", &serviceAddress);
    ReadString(key, "QueuedDataFile", &queuedDataFile);
    ReadString(key, "UserName", &userName);
    ReadFlag(key, "PasswordFlag", &passwordFlag);
    ReadFlag(key, "AutoUploadFlag", &autoUploadFlag);

    // Without a ready key the stored password is not read at all and the flag stays as read.
    if (m_keyReady && passwordFlag) {
        std::string stored;
        if (key.queryBytes("Password", &stored) != plat::RegResult::Ok) {
            password.clear();
            passwordFlag = false;
        } else if (stored.empty() || stored[0] == '\0') {
            passwordFlag = false;
        } else {
            // a value that does not open leaves the password and the flag as they were
            std::string text;
            const auto* bytes = reinterpret_cast<const uint8_t*>(stored.data());
            if (DecryptPassword(std::span<const uint8_t>(bytes, stored.size()), &text))
                password = text;
        }
    }

    // A missing ImageSize falls back to the original size.
    uint32_t size = kImageSizeOriginal;
    if (key.queryDword("ImageSize", &size) != plat::RegResult::Ok)
        size = kImageSizeOriginal;
    imageSize = size;
    return true;
}

void UploaderSettings::SaveSettings() const
{
    plat::RegKey key;
    if (plat::Registry::create(plat::Hive::CurrentUser, std::string(kUploaderKey) + "\\", &key) !=
        plat::RegResult::Ok)
        return;
    key.setString("UserName", userName);
    // A password is stored only when the flag is set, the key is ready and the text is not empty;
    // otherwise an empty string and a zero flag are stored.
    if (passwordFlag && m_keyReady && !password.empty()) {
        std::vector<uint8_t> value;
        if (EncryptPassword(password, &value)) {
            key.set("Password", plat::RegType::None, value.data(), static_cast<uint32_t>(value.size()));
        } else {
            const uint8_t zero = 0;  // typed again at the next start
            key.set("Password", plat::RegType::None, &zero, 1);
        }
        key.setDword("PasswordFlag", 1);
    } else {
        key.setString("Password", "");
        key.setDword("PasswordFlag", 0);
    }
    key.setDword("AutoUploadFlag", autoUploadFlag ? 1 : 0);
    key.setDword("ImageSize", imageSize);
    // This runs after the writes, so companion files that the writes create are narrowed too.
    KeepUserHivePrivate();
}

void UploaderSettings::ClearQueuedDataFile()
{
    plat::RegKey key;
    // The key is opened, not created, so when it is missing there is nothing to delete.
    if (plat::Registry::open(plat::Hive::CurrentUser, kUploaderKey, &key) == plat::RegResult::Ok)
        key.deleteValue("QueuedDataFile");
}

}  // namespace caravel
