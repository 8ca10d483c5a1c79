#pragma once
// The toolkit's own texts (the standard OK, Cancel, Yes and No buttons, the file
// and print dialogs) in the language of the installation, from Qt's translation
// catalogs (Debian: qt6-translations-l10n).
#include <string>

namespace plat::lang {

// Qt's name for an installation language ("JPN" -> "ja", "USA" -> "en", "FRN" ->
// "fr", "GER" -> "de", "SPN" -> "es"); empty for a name it does not know.
std::string ToolkitLocaleOf(const std::string& language);

// Puts the toolkit's catalog for `language` in force in the running application,
// in place of the one put there before; English needs none. False when there
// is no application or no catalog for the language (the toolkit then speaks English).
bool UseToolkitLanguage(const std::string& language);

}  // namespace plat::lang
