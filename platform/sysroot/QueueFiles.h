#pragma once
// Names of the upload queue files in the user's temp folder. The upload server
// writes queue files, the upload program reads them and keeps its own, and the
// server's pruning reads every one of them before it removes a picture; the
// three agree on the names through this header.

#include <algorithm>
#include <cctype>
#include <string_view>

namespace plat {

// Every queue file's name begins so; the server's queue files are this prefix
// and six characters of its own choosing.
inline constexpr const char* kQueueFilePrefix = "vorel";

// Whether a file name is one the server gives its queue files (the prefix and six letters or
// digits), so that a path from a setting is read or removed only when it is such a file.
inline bool isServerQueueName(std::string_view name) {
    constexpr std::string_view prefix = kQueueFilePrefix;
    return name.size() == prefix.size() + 6 && name.substr(0, prefix.size()) == prefix &&
           std::all_of(name.begin() + prefix.size(), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// The upload program's queue of pictures not yet confirmed by the album service.
inline constexpr const char* kKeptQueueName = "vorel-kept.ini";

}  // namespace plat
