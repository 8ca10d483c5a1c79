/*
 * Accepts the document step only when the version code equals kAutoPlayVersionCode and the path
 * has exactly three characters.
 */
#include "viewer/shell/ui/LumoraDoc.h"

#include "viewer/shell/common/WinVersion.h"

bool CLumoraDoc::OnOpenDocument(const std::string& path, int versionCode) const
{
    return versionCode == kAutoPlayVersionCode && path.size() == 3;
}

bool CLumoraDoc::OnOpenDocument(const std::string& path) const
{
    return OnOpenDocument(path, CWinVersion().GetWindowsVersionCode());
}
