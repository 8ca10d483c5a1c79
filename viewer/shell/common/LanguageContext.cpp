/*
 * Holds the bound language library and a per-id text cache, with every access serialised by one
 * mutex. Bind by index finds and loads the language file, binds it and switches the toolkit's
 * language. LoadText serves texts from the cache, or else from the library cut to
 * kMaxLangTextBytes and then cached. TheLanguage is the one instance the program uses.
 */
#include "viewer/shell/common/LanguageContext.h"

#include "viewer/shell/common/LangString.h"
#include "viewer/shell/common/Rsrc.h"

#include "platform/fs/CardPath.h"
#include "platform/lang/ToolkitLanguage.h"

int FindLanguageRow(const std::string& name)
{
    // Matches names ignoring ASCII case; -1 when no row matches.
    for (int i = 0; i < kLanguageCount; ++i)
        if (plat::equalsIgnoreAsciiCase(name, kLanguageTable[i].name))
            return i;
    return -1;
}

LanguageContext::LanguageContext() = default;
LanguageContext::~LanguageContext() = default;

bool LanguageContext::Bind(const std::string& program, int languageIndex)
{
    if (languageIndex < 0 || languageIndex >= kLanguageCount)
        return false;
    const LanguageRow& row = kLanguageTable[languageIndex];
    const std::string path = plat::lang::FindLanguageFile(program, row.name);
    auto library = path.empty() ? nullptr : plat::lang::LanguageLibrary::load(path);
    if (!library)
        return false;
    // The inner Bind locks the same mutex, so the lock here is taken only after it returns. The
    // requested index then replaces the one the inner Bind derived from the language id.
    Bind(std::move(library), row.LangId());
    // The toolkit's own buttons and dialogs speak the same language as ours.
    plat::lang::UseToolkitLanguage(row.name);
    std::lock_guard lock(mutex_);
    languageIndex_ = languageIndex;
    return true;
}

void LanguageContext::Bind(std::unique_ptr<plat::lang::LanguageLibrary> library, uint16_t langId)
{
    std::lock_guard lock(mutex_);
    library_ = std::move(library);
    langId_ = langId;
    languageIndex_ = -1;
    // The last row with a matching id wins; -1 when none matches.
    for (int i = 0; i < kLanguageCount; ++i)
        if (kLanguageTable[i].LangId() == langId)
            languageIndex_ = i;
    // Clearing the cache stops texts of the previous library from being served.
    cache_.clear();
}

void LanguageContext::Unbind()
{
    std::lock_guard lock(mutex_);
    // langId_ and languageIndex_ are kept; LoadText simply returns nothing until a new Bind.
    library_.reset();
    cache_.clear();
}

bool LanguageContext::IsBound() const
{
    std::lock_guard lock(mutex_);
    return library_ != nullptr;
}

uint16_t LanguageContext::LangId() const
{
    std::lock_guard lock(mutex_);
    return langId_;
}

int LanguageContext::LanguageIndex() const
{
    std::lock_guard lock(mutex_);
    return languageIndex_;
}

std::optional<std::string> LanguageContext::LoadText(uint32_t id)
{
    std::lock_guard lock(mutex_);
    // Ids above 0xFFFF are refused because the cache key is 16 bits; 0x10001 would otherwise
    // collide with 1.
    if (!library_ || id > 0xFFFF)
        return std::nullopt;
    const auto key = static_cast<uint16_t>(id);
    if (const auto hit = cache_.find(key); hit != cache_.end())
        return hit->second->GetText();
    std::optional<std::string> text = library_->text(langId_, id);
    if (!text)
        return std::nullopt;
    // The cached copy is already cut, so a cache hit returns the same text as the first load. A
    // missing text is not cached and is asked for again each time.
    std::string kept = CutUtf8(*text, kMaxLangTextBytes);
    cache_.emplace(key, std::make_unique<CRsrc>(kept));
    return kept;
}

std::optional<plat::lang::Menu> LanguageContext::LoadMenu(uint32_t id) const
{
    std::lock_guard lock(mutex_);
    if (!library_)
        return std::nullopt;
    const plat::lang::Menu* menu = library_->menu(langId_, id);
    if (!menu)
        return std::nullopt;
    // A copy is returned, so it stays valid after Unbind or Bind replaces the library.
    return *menu;
}

std::size_t LanguageContext::CachedCount() const
{
    std::lock_guard lock(mutex_);
    return cache_.size();
}

LanguageContext& TheLanguage()
{
    static LanguageContext context;
    return context;
}
