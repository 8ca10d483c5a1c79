#pragma once
// The registry: two hives (LocalMachine, CurrentUser), each a SQLite database
// under the system root's registry folder, and ClassesRoot as a view of
// LocalMachine\SOFTWARE\Classes. Key and value names are case-insensitive and
// keep the case they were created with.
//
// A user hive found damaged by any program (not a database, corrupt, or of another making) is
// kept aside whole, with its log files, as "user.db.damaged-<date>", and a fresh hive takes its
// place at once, so that settings can be stored again. The machine hive is left as it is: it
// holds the installation, which no fresh hive could give back.
#include "platform/registry/RegKey.h"
#include "platform/registry/RegTypes.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace plat {

class Registry {
public:
    // Opens an existing key; a missing key (or hive) gives NotFound.
    static RegResult open(Hive hive, std::string_view path, RegKey* out);
    // Opens a key, creating it and every missing parent. The user's hive is made readable by
    // its user only.
    static RegResult create(Hive hive, std::string_view path, RegKey* out);
    // Deletes a key with all its subkeys and values.
    static RegResult deleteTree(Hive hive, std::string_view path);

    // Whether the hive was started anew in place of a damaged one since the last call: true,
    // with the kept file's name, for the first caller only, so that the user is told once.
    static bool takeDamagedHiveNote(Hive hive, std::string* keptAs = nullptr);

    // The hive file in the current system root.
    static std::filesystem::path hiveFile(Hive hive);
    // "HKLM", "HKCU", "HKCR" (and the long forms) to a hive; false when unknown.
    static bool parseHiveName(std::string_view name, Hive* hive);
    static const char* hiveName(Hive hive);

    // How long a call waits for a lock held by another process (default 5 s).
    static void setBusyTimeout(int milliseconds);
};

}  // namespace plat
