#pragma once
// One library session on one picture, opened and closed as the viewer's wrapper
// does it; the tests add the calls they drive on top.
#include <cstdint>
#include <string>

#include "outside/imagefile/JqFileLib.h"

namespace jqfltest {

class LibrarySession {
public:
    LibrarySession() {
        JqflInitBlock init{};
        init.size = sizeof init;
        init.memoryWord = 0x2000000;
        initResult_ = Jqfl_Entry(JQFL_INITIALIZE, &init);
    }
    ~LibrarySession() {
        if (id_) close();
        Jqfl_Entry(JQFL_TERMINATE, nullptr);
    }
    LibrarySession(const LibrarySession&) = delete;
    LibrarySession& operator=(const LibrarySession&) = delete;

    int32_t initResult() const { return initResult_; }
    // A picture file, read-only (mode 4) as the viewer opens one.
    int32_t open(const std::string& path) { return openBlock(4, path.c_str()); }
    // A new, empty picture to write into.
    int32_t makeNew() { return openBlock(0, nullptr); }
    void close() {
        JqflOpenBlock b{sizeof b, id_, 0, nullptr, 0};
        Jqfl_Entry(JQFL_CLOSE, &b);
        id_ = 0;
    }

protected:
    uint32_t id_ = 0;

private:
    int32_t openBlock(uint32_t mode, const char* path) {
        JqflOpenBlock b{sizeof b, 0, mode, path, 0};
        const int32_t rc = Jqfl_Entry(JQFL_OPEN, &b);
        id_ = b.fileId;
        return rc;
    }
    int32_t initResult_ = 0;
};

}  // namespace jqfltest
