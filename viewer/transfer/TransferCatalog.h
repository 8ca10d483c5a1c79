#pragma once
// The catalog application's client as the transfer worker uses it (the
// catalog link behind it, or a test's own).
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class TransferCatalog {
public:
    virtual ~TransferCatalog() = default;
    virtual int32_t OpenDatabase(const std::string& application, const std::string& target) = 0;
    // Whether the opened catalog is served and can be found in its program, so
    // that a catalog no picture could reach is told before anything is copied.
    virtual int32_t ReachCatalog() { return 0; }
    virtual int32_t CatalogAsset(const std::string& picturePath) = 0;
    // Several pictures at once, all or none; by default one after another.
    virtual int32_t CatalogAssets(const std::vector<std::string>& picturePaths) {
        for (const std::string& p : picturePaths)
            if (const int32_t r = CatalogAsset(p); r != 0) return r;
        return 0;
    }
    // Said before a picture's copy is named: a run that ends before it adds
    // the picture (killed, say) still has it catalogued once it stands there.
    virtual void ExpectAsset(const std::string& picturePath) { (void)picturePath; }
    // Several at once; by default one after another.
    virtual void ExpectAssets(const std::vector<std::string>& picturePaths) {
        for (const std::string& p : picturePaths) ExpectAsset(p);
    }
    // The pictures said so far will not be added: the catalog forgets them.
    virtual void ForgetExpected() {}
    // Any thread: the calls under way end at once and no more are made (a
    // catalog program that does not answer is given up).
    virtual void Abandon() {}
    // Any thread: while a call waits for the catalog program, since when the
    // program has said nothing; nothing when no call waits.
    virtual std::optional<std::chrono::steady_clock::time_point> SilentSince() const { return std::nullopt; }
    // Whether the program was given up (abandoned, or it left a call unanswered
    // for the whole bound).
    virtual bool GivenUp() const { return false; }
    // After that: the program is asked once more, briefly, to take the
    // pictures (it may answer again). 0 once it holds them all.
    virtual int32_t CatalogAssetsAfresh(const std::vector<std::string>& picturePaths) {
        return CatalogAssets(picturePaths);
    }
    virtual int32_t CloseDatabase() = 0;
    virtual uint32_t ResultToMessageId(int32_t code) = 0;
};
