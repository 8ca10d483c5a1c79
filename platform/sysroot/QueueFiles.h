#pragma once
// Names of the upload queue files in the user's temp folder. The upload server
// writes queue files, the upload program reads them and keeps its own, and the
// server's pruning reads every one of them before it removes a picture; the
// three agree on the names through this header.

namespace plat {

// Every queue file's name begins so; the server's queue files are this prefix
// and six characters of its own choosing.
inline constexpr const char* kQueueFilePrefix = "vorel";

// The upload program's queue of pictures not yet confirmed by the album service.
inline constexpr const char* kKeptQueueName = "vorel-kept.ini";

}  // namespace plat
