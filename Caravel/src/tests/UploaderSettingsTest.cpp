// Uploader settings: what is stored, what is never written, and the remembered password through
// the user's key container, including values that must not open.
#include "Caravel/src/UploaderSettings.h"

#include "platform/registry/Registry.h"
#include "platform/testing/TempRoot.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

using caravel::UploaderSettings;

namespace {

// Fixture shared by every test: root is a fresh temporary folder that holds the key containers,
// and the helpers below reach both the containers and the uploader's registry key.
class Settings : public testing::Test {
protected:
    plat::testing::TempRoot root;

    // Builds a key container at root/keys/name; each distinct name is a distinct key, which the
    // tests use for a different user's key.
    plat::KeyContainer Container(const char* name) const { return plat::KeyContainer(root.path() / "keys" / name); }

    plat::RegKey Key() const
    {
        plat::RegKey key;
        // EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning
        // void; if the create fails, a default RegKey is returned and the later queries fail the
        // test.
        EXPECT_EQ(plat::Registry::create(plat::Hive::CurrentUser, caravel::kUploaderKey, &key), plat::RegResult::Ok);
        return key;
    }
};

}  // namespace

TEST_F(Settings, RememberedPasswordComesBackOnlyUnderTheSameKey)
{
    UploaderSettings saved(Container("mine.key"));
    ASSERT_TRUE(saved.InitKeyContainer());
    saved.userName = "Alice";
    saved.password = "s3cret pass";
    saved.passwordFlag = true;
    saved.autoUploadFlag = true;
    saved.imageSize = caravel::kImageSize1024;
    // SaveSettings is called after InitKeyContainer, so the remembered password is sealed with
    // mine.key.
    saved.SaveSettings();

    plat::RegType type{};
    std::string raw;
    // The sealed password is stored as raw bytes of type None, and the plain text must not appear
    // anywhere in them.
    ASSERT_EQ(Key().queryBytes("Password", &raw, &type), plat::RegResult::Ok);
    EXPECT_EQ(type, plat::RegType::None);
    EXPECT_EQ(raw.find("s3cret"), std::string::npos);
    // the hive holding the name and the sealed password is the user's alone, and so is the key
    struct stat st {};
    ASSERT_EQ(::stat(plat::Registry::hiveFile(plat::Hive::CurrentUser).c_str(), &st), 0);
    // Masking with 077 keeps only the group and other permission bits, so zero means only the
    // owner has any access.
    EXPECT_EQ(st.st_mode & 077, 0u);
    ASSERT_EQ(::stat((root.path() / "keys" / "mine.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);

    // A fresh object with the same container opens the sealed value and gets every saved field
    // back.
    UploaderSettings mine(Container("mine.key"));
    ASSERT_TRUE(mine.InitKeyContainer());
    ASSERT_TRUE(mine.LoadSettings());
    EXPECT_EQ(mine.userName, "Alice");
    EXPECT_EQ(mine.password, "s3cret pass");
    EXPECT_TRUE(mine.passwordFlag);
    EXPECT_TRUE(mine.autoUploadFlag);
    EXPECT_EQ(mine.imageSize, caravel::kImageSize1024);

    // another user's key cannot open the value: the field stays empty
    UploaderSettings other(Container("other.key"));
    // other.key is a new container, so its key differs from the one that sealed the value;
    // LoadSettings still succeeds and only the password is left empty.
    ASSERT_TRUE(other.InitKeyContainer());
    ASSERT_TRUE(other.LoadSettings());
    EXPECT_EQ(other.password, "");
}

// Each case is a reason not to keep the password: the flag is off, the password is empty, or the
// key container was never initialised. In all three, Password is a single NUL byte of type String
// and PasswordFlag is 0.
TEST_F(Settings, ForgottenPasswordIsStoredEmpty)
{
    const struct {
        bool flag;
        std::string password;
        bool keyReady;
    } cases[] = {{false, "pw", true}, {true, "", true}, {true, "pw", false}};
    for (const auto& c : cases) {
        UploaderSettings s(Container("k.key"));
        if (c.keyReady) {
            ASSERT_TRUE(s.InitKeyContainer());
        }
        s.password = c.password;
        s.passwordFlag = c.flag;
        s.SaveSettings();
        std::string value;
        plat::RegType type{};
        // Preset to 7 so that a query that leaves flag untouched cannot pass as 0.
        uint32_t flag = 7;
        ASSERT_EQ(Key().queryBytes("Password", &value, &type), plat::RegResult::Ok);
        EXPECT_EQ(type, plat::RegType::String);
        EXPECT_EQ(value, std::string(1, '\0'));
        ASSERT_EQ(Key().queryDword("PasswordFlag", &flag), plat::RegResult::Ok);
        EXPECT_EQ(flag, 0u);
    }
}

// A password to remember that cannot be sealed (the user's key gone since the start, a password
// past what the value holds): the save stores no password, and none from before either, so the
// next start asks for it instead of logging on with an old one. The rest is saved.
TEST_F(Settings, APasswordThatCannotBeSealedIsAskedForAtTheNextStart)
{
    const struct {
        const char* what;
        std::string password;
        bool keyGone;
    } cases[] = {
        {"the key is gone", "new pass", true},
        {"too long to seal", std::string(UploaderSettings::kMaxPasswordLength + 1, 'p'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the key left by the previous case so that earlier creates a fresh key and seals
        // "old pass" with it.
        std::filesystem::remove(root.path() / "keys" / "k.key");
        UploaderSettings earlier(Container("k.key"));
        ASSERT_TRUE(earlier.InitKeyContainer());
        earlier.password = "old pass";
        earlier.passwordFlag = true;
        earlier.SaveSettings();

        UploaderSettings s(Container("k.key"));
        ASSERT_TRUE(s.InitKeyContainer());
        ASSERT_TRUE(s.LoadSettings());
        // Confirms that the old password opens before the save that cannot seal, so the check
        // below shows that the save erased it.
        ASSERT_EQ(s.password, "old pass");
        // The key file goes after InitKeyContainer has already succeeded, so the object still
        // believes its key is ready when SaveSettings runs.
        if (c.keyGone)
            std::filesystem::remove(root.path() / "keys" / "k.key");
        s.userName = "bob";
        s.password = c.password;
        s.SaveSettings();

        std::string raw;
        plat::RegType type{};
        ASSERT_EQ(Key().queryBytes("Password", &raw, &type), plat::RegResult::Ok);
        EXPECT_EQ(type, plat::RegType::None);
        // Unlike a forgotten password, which is a NUL of type String, the erased value here is a
        // single NUL of type None.
        EXPECT_EQ(raw, std::string(1, '\0'));
        UploaderSettings next(Container("k.key"));
        // Its result is not asserted: in the key-gone case the container may start over with a new
        // key, and loading must still succeed.
        next.InitKeyContainer();
        ASSERT_TRUE(next.LoadSettings());
        EXPECT_EQ(next.password, "");
        EXPECT_FALSE(next.passwordFlag);
        EXPECT_EQ(next.userName, "bob");
    }
}

// A missing value resets the password to empty and the flag to false. The empty value leaves the
// field as it was and clears the flag. The two values that do not open leave both the field and
// the stored flag of 1.
TEST_F(Settings, StoredPasswordThatDoesNotOpen)
{
    const struct {
        const char* what;
        std::string value;
        bool present;
        std::string password;
        bool flag;
    } cases[] = {
        {"missing", "", false, "", false},
        {"empty", std::string(1, '\0'), true, "kept", false},
        {"length past the value", std::string("\xff\xff\x00\x00VPW1", 8), true, "kept", true},
        {"garbage", std::string(120, 'x'), true, "kept", true},
    };
    for (const auto& c : cases) {
        plat::RegKey key = Key();
        // Deleting first keeps each case from seeing the value written by the one before it.
        key.deleteValue("Password");
        if (c.present)
            key.set("Password", plat::RegType::None, c.value.data(), static_cast<uint32_t>(c.value.size()));
        // Every case stores the flag as 1, so the expected flag shows whether LoadSettings cleared
        // it.
        key.setDword("PasswordFlag", 1);
        UploaderSettings s(Container("k.key"));
        ASSERT_TRUE(s.InitKeyContainer());
        // Preset so the expected value shows whether LoadSettings overwrote the field or left it
        // alone.
        s.password = "kept";
        ASSERT_TRUE(s.LoadSettings());
        EXPECT_EQ(s.password, c.password) << c.what;
        EXPECT_EQ(s.passwordFlag, c.flag) << c.what;
    }
}

// EncryptPassword refuses an empty password and anything longer than kMaxPasswordLength. A
// password of exactly that length seals into at most 260 bytes and opens back unchanged.
TEST_F(Settings, PasswordLengthIsBoundedByTheValue)
{
    UploaderSettings s(Container("k.key"));
    ASSERT_TRUE(s.InitKeyContainer());
    std::vector<uint8_t> value;
    EXPECT_FALSE(s.EncryptPassword("", &value));
    ASSERT_TRUE(s.EncryptPassword(std::string(UploaderSettings::kMaxPasswordLength, 'p'), &value));
    EXPECT_LE(value.size(), 260u);
    std::string back;
    ASSERT_TRUE(s.DecryptPassword(value, &back));
    EXPECT_EQ(back, std::string(UploaderSettings::kMaxPasswordLength, 'p'));
    // Flipping the low bit of the last byte must make the value refuse to open.
    value[value.size() - 1] ^= 1;
    EXPECT_FALSE(s.DecryptPassword(value, &back));
    EXPECT_FALSE(s.EncryptPassword(std::string(UploaderSettings::kMaxPasswordLength + 1, 'p'), &value));
}

TEST_F(Settings, ReadOnlyValuesAndDefaults)
{
    UploaderSettings none(Container("k.key"));
    EXPECT_FALSE(none.LoadSettings());  // no key yet: defaults stay

    plat::RegKey key = Key();
    key.setString("BrovaneURL", "http://127.0.0.1:1/dav/");
    key.setString("QueuedDataFile", "/tmp/vorelX");
    UploaderSettings s(Container("k.key"));
    ASSERT_TRUE(s.LoadSettings());
    // No ImageSize value was written, so imageSize keeps the default kImageSizeOriginal.
    EXPECT_EQ(s.imageSize, caravel::kImageSizeOriginal);
    EXPECT_EQ(s.serviceAddress, "http://127.0.0.1:1/dav/");
    EXPECT_EQ(s.queuedDataFile, "/tmp/vorelX");

    s.serviceAddress = "changed";
    s.queuedDataFile = "changed";
    // The in-memory addresses are changed before saving to show that SaveSettings never writes
    // them back.
    s.SaveSettings();
    std::vector<std::string> names;
    ASSERT_EQ(Key().valueNames(&names), plat::RegResult::Ok);
    for (const auto& n : names)
        EXPECT_TRUE(n != "PasswordURL" && n != "MemberURL") << n;
    std::string text;
    EXPECT_EQ(Key().queryString("BrovaneURL", &text), plat::RegResult::Ok);
    EXPECT_EQ(text, "http://127.0.0.1:1/dav/");
    EXPECT_EQ(Key().queryString("QueuedDataFile", &text), plat::RegResult::Ok);
    EXPECT_EQ(text, "/tmp/vorelX");

    // ClearQueuedDataFile is static and deletes the value outright, so the next query reports
    // NotFound rather than an empty string.
    UploaderSettings::ClearQueuedDataFile();
    EXPECT_EQ(Key().queryString("QueuedDataFile", &text), plat::RegResult::NotFound);
}
