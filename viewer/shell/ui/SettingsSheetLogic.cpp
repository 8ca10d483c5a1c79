/*
 * Holds the sheet's rules apart from its widgets: copying settings into SheetValues and back,
 * building the example file name, filtering the prefix and serial fields, and recognising catalog
 * programs by file name. The page classes call these functions from their Load and Store methods
 * and their edit handlers.
 */
#include "viewer/shell/ui/SettingsSheetLogic.h"

#include "viewer/shell/ui/UiText.h"

#include "platform/fs/CardPath.h"

#include <QString>

#include <algorithm>
#include <cctype>
#include <filesystem>

SheetValues SheetValuesFrom(const CViewSettings& settings)
{
    SheetValues v;
    v.startUp.AutoStart = settings.AutoStart;
    v.startUp.StartType = settings.StartType;
    v.transfer = settings.GetTransferSettings();
    v.database = settings.GetDatabaseSettings();
    v.fileInfo = settings.GetFileInfoSettings();
    v.viewer = settings.GetViewerSettings();
    // imagesFolder comes from the settings' default folder; StoreSheetValues writes nothing back
    // for it.
    v.imagesFolder = settings.DefaultFolder();
    return v;
}

void StoreSheetValues(const SheetValues& values, CViewSettings* settings)
{
    settings->AutoStart = values.startUp.AutoStart;
    settings->StartType = values.startUp.StartType;
    settings->SetTransferSettings(values.transfer);
    settings->SetDatabaseSettings(values.database);
    settings->SetFileInfoSettings(values.fileInfo);
    settings->SetViewerSettings(values.viewer);
}

std::string NameExample(const std::string& prefix, uint32_t prefixSuffix, uint32_t contents,
                        const std::string& serial, const std::tm& sheetTime)
{
    // Builds, in order: the prefix when prefixSuffix is 0, a name part chosen by contents, an
    // underscore only when something came before, the serial, the prefix when prefixSuffix is 1,
    // and ".jpg". For example, prefix ab, prefixSuffix 0, contents 0 and serial 7 give ab_7.jpg.
    // With prefixSuffix 1 the name is still empty before the serial, so the result is 7ab.jpg.
    std::string name;
    if (prefixSuffix == 0)
        name += prefix;
    if (contents == 3) {
        char buffer[32] = {};
        // Contents 3 adds the sheet time as twelve digits, from two-digit year to seconds, which
        // fits the 32-byte buffer.
        std::strftime(buffer, sizeof buffer, "%y%m%d%H%M%S", &sheetTime);
        name += buffer;
    } else if (contents == 1) {
        // Contents 1 and 2 add fixed sample texts; 0 adds no part.
        name += "100ABCDE";
    } else if (contents == 2) {
        name += "ABCD0001";
    }
    if (!name.empty())
        name += "_";
    name += serial;
    if (prefixSuffix == 1)
        name += prefix;
    return name + ".jpg";
}

namespace {

int Utf16Length(const std::string& text)
{
    // Counts length in UTF-16 units, the units in which QLineEdit counts its caret and maximum
    // length.
    return static_cast<int>(QString::fromStdString(text).size());
}

// Keeps typed when every character passes and it fits; else the previous text,
// with the caret moved back over what was typed.
template <typename Pass>
FieldFilter Filter(const std::string& previous, const std::string& typed, int maxLength, Pass pass)
{
    // Bytes are tested one at a time, so every byte of a multi-byte UTF-8 character fails the
    // ASCII tests below. An empty text passes.
    const bool allPass = std::all_of(typed.begin(), typed.end(), [&](char c) { return pass(static_cast<unsigned char>(c)); });
    const int length = Utf16Length(typed);
    if (allPass && length <= maxLength)
        return {typed, false, 0};
    // Example: previous abc and typed abc- give 4 - 3 = 1; a typed text shorter than the previous
    // one gives 0.
    return {previous, true, std::max(length - Utf16Length(previous), 0)};
}

bool IsAsciiAlnum(unsigned char c)
{
    // The 0x80 test keeps non-ASCII bytes away from isalnum, whose answer for them depends on the
    // locale.
    return c < 0x80 && std::isalnum(c);
}

bool IsAsciiDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

}  // namespace

FieldFilter FilterPrefixText(const std::string& previous, const std::string& typed)
{
    return Filter(previous, typed, kPrefixTextMax, IsAsciiAlnum);
}

FieldFilter FilterSerialNumber(const std::string& previous, const std::string& typed)
{
    FieldFilter f = Filter(previous, typed, kSerialNumberMax, IsAsciiDigit);
    if (f.refused)
        return f;
    // Leading zeros are dropped, and an all-zero or empty text becomes "0": 0042 gives 42, and an
    // empty field gives 0.
    std::size_t first = f.text.find_first_not_of('0');
    f.text = first == std::string::npos ? "0" : f.text.substr(first);
    return f;
}

CatalogProgram ClassifyCatalogProgram(const std::string& path)
{
    const std::filesystem::path p(path);
    const std::string name = p.filename().string();
    const std::string stem = p.stem().string();
    // Compares the file name, its stem, and the text plus ".exe" against three language texts,
    // ignoring ASCII case. An empty text is skipped, so it cannot match. The first text yields
    // Main, the other two yield Companion.
    for (int i = 0; i < 3; ++i) {
        const std::string supported = LangText(sheet_text::kCatalogNames[i]);
        if (supported.empty())
            continue;
        if (plat::equalsIgnoreAsciiCase(name, supported) || plat::equalsIgnoreAsciiCase(stem, supported) ||
            plat::equalsIgnoreAsciiCase(name, supported + ".exe"))
            return i == 0 ? CatalogProgram::Main : CatalogProgram::Companion;
    }
    return CatalogProgram::Unsupported;
}

bool IsSupportedCatalogProgram(const std::string& path)
{
    // An empty path is never supported.
    return !path.empty() && ClassifyCatalogProgram(path) != CatalogProgram::Unsupported;
}

bool CatalogControlsEnabled(uint32_t checkRegistry, const std::string& program)
{
    return checkRegistry != 0 && IsSupportedCatalogProgram(program);
}

bool PrefixReadOnly(uint32_t prefixSuffix, uint32_t saveImage)
{
    return prefixSuffix == 2 || saveImage == 0;
}
