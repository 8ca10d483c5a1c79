/*
 * Loads a compiled language file whole into memory, decodes it into per-language tables, and
 * answers text and menu lookups by language id and entry id. The file for a program and language
 * is located by trying a fixed list of folders in order and taking the first one that holds a
 * regular file of that name.
 */
#include "platform/lang/LanguageLibrary.h"

#include "platform/lang/LangDataFile.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#ifndef VOREL_BUILD_LANG_DIR
// With this empty default, the build's language folder is never added to the search.
#define VOREL_BUILD_LANG_DIR ""
#endif

namespace plat::lang {

// The whole file is read into memory before decoding. The reason goes to error only when error is
// not null, and a decode failure's reason is prefixed with the path.
std::unique_ptr<LanguageLibrary> LanguageLibrary::load(const std::string& path, std::string* error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error)
            *error = "cannot open " + path;
        return nullptr;
    }
    std::ostringstream data;
    data << in.rdbuf();
    LanguageTables tables;
    std::string why;
    if (!DecodeLangData(data.str(), &tables, &why)) {
        if (error)
            *error = path + ": " + why;
        return nullptr;
    }
    return std::make_unique<LanguageLibrary>(std::move(tables));
}

std::optional<std::string> LanguageLibrary::text(LangId lang, uint32_t id) const
{
    const auto table = tables_.find(lang);
    if (table == tables_.end())
        return std::nullopt;
    const auto it = table->second.strings.find(id);
    // An entry that is present but empty is reported as missing, the same as an absent id.
    if (it == table->second.strings.end() || it->second.empty())
        return std::nullopt;
    return it->second;
}

const Menu* LanguageLibrary::menu(LangId lang, uint32_t id) const
{
    const auto table = tables_.find(lang);
    if (table == tables_.end())
        return nullptr;
    const auto it = table->second.menus.find(id);
    // The pointer points into tables_ and stays valid while this library lives.
    return it == table->second.menus.end() ? nullptr : &it->second;
}

std::string LanguageFileName(const std::string& program, const std::string& language)
{
    return program + "." + language + ".vlang";
}

std::vector<std::string> LanguageSearchFolders(const std::string& programFolder)
{
    std::vector<std::string> folders;
    if (!programFolder.empty())
        folders.push_back(programFolder);
    if (const char* env = std::getenv("VOREL_LANG_DIR"); env && *env)
        folders.emplace_back(env);
    // The build's own files serve only programs run from the build tree: an
    // installed program whose files are missing must say it is not installed
    // correctly, not borrow texts from whatever build sits on the machine.
    const std::string tree = VOREL_BUILD_TREE;
    // The program folder must start with the tree followed by '/'. This way "/b/tree-old/x" does
    // not pass as being inside "/b/tree".
    if (*VOREL_BUILD_LANG_DIR && !tree.empty() && programFolder.size() > tree.size() &&
        programFolder.compare(0, tree.size(), tree) == 0 && programFolder[tree.size()] == '/')
        folders.emplace_back(VOREL_BUILD_LANG_DIR);
    return folders;
}

std::vector<std::string> LanguageSearchFolders()
{
    std::error_code ec;
    // When the program's own path cannot be read, the search starts with no program folder.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return LanguageSearchFolders(ec ? std::string() : exe.parent_path().string());
}

std::string FindLanguageFile(const std::string& program, const std::string& language)
{
    const std::string name = LanguageFileName(program, language);
    // Returns the first folder that has a regular file of that name, in search order. The result
    // is empty when no folder has one.
    for (const std::string& folder : LanguageSearchFolders()) {
        const std::filesystem::path p = std::filesystem::path(folder) / name;
        std::error_code ec;
        if (std::filesystem::is_regular_file(p, ec))
            return p.string();
    }
    return {};
}

}  // namespace plat::lang
