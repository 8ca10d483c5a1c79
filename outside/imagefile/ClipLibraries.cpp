/*
 * Opens FFmpeg's shared libraries by the sonames their headers' major versions give, then fills
 * each function pointer of the one ClipLibraries object by name. get loads that object once; any
 * failed open or lookup is printed to standard error, and get then returns null for the rest of
 * the process.
 */
#include "outside/imagefile/ClipLibraries.h"

#include <dlfcn.h>

#include <cstdio>

#define JQFL_STRING(x) #x
// The two-level stringizing expands the version macro before quoting it, so JQFL_SONAME("avcodec",
// N) becomes "libavcodec.so.N".
#define JQFL_SONAME(base, major) "lib" base ".so." JQFL_STRING(major)

namespace jqfl {

namespace {

// The sonames of the versions the headers declare: what linking would have named.
enum Library { Util, Codec, Format, Scale, kLibraries };
constexpr const char* kSonames[kLibraries] = {
    JQFL_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR),
    JQFL_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR),
    JQFL_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR),
    JQFL_SONAME("swscale", LIBSWSCALE_VERSION_MAJOR),
};

void reportMissing(const char* what) {
    std::fprintf(stderr, "JqFileLib: clips cannot be read: %s\n", what ? what : "unknown error");
}

template <typename Function>
bool resolve(void* library, const char* name, Function& out) {
    out = reinterpret_cast<Function>(dlsym(library, name));
    if (!out) reportMissing(dlerror());
    return out != nullptr;
}

}  // namespace

const ClipLibraries* ClipLibraries::get() {
    static ClipLibraries libraries;
    // A static local is initialised once, so a failed load is never retried.
    static const bool loaded = libraries.load();
    return loaded ? &libraries : nullptr;
}

bool ClipLibraries::load() {
    void* handles[kLibraries] = {};
    for (int i = 0; i < kLibraries; ++i) {
        // kept open for the life of the process
        handles[i] = dlopen(kSonames[i], RTLD_NOW | RTLD_LOCAL);
        if (!handles[i]) {
            reportMissing(dlerror());
            return false;
        }
    }
#define JQFL_CLIP_RESOLVE(library, name) \
    if (!resolve(handles[library], #name, name)) return false;
    // One resolve per listed function, stopping at the first that is missing.
    JQFL_CLIP_FUNCTIONS(JQFL_CLIP_RESOLVE)
#undef JQFL_CLIP_RESOLVE
    av_log_set_level(AV_LOG_QUIET);
    return true;
}

}  // namespace jqfl
