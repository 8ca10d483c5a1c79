// The library's one entry point: checks each block, finds the picture by its file
// id and runs the command. Every block is checked before it is touched; no
// exception leaves the library.
#include <map>
#include <memory>
#include <mutex>
#include <new>

#include "outside/imagefile/JqFileLib.h"
#include "outside/imagefile/Picture.h"

namespace {

// One open picture with its own lock. It is held through a shared_ptr, so a command already
// running keeps its slot alive even if the picture is closed or the library is cleared meanwhile.
struct Slot {
    std::mutex lock;
    jqfl::Picture picture;
};

// The lock guards only the id map, the id counter and the user count. It is never held while a
// picture command runs.
struct Library {
    std::mutex lock;
    std::map<uint32_t, std::shared_ptr<Slot>> files;
    uint32_t nextId = 1;
    int users = 0;
};

// A function-local static, built on first use; C++ makes that first construction thread-safe.
Library& library() {
    static Library lib;
    return lib;
}

// A block passes only if it is non-null and its leading size field covers the whole struct this
// library expects; a shorter block gives nullptr.
template <typename Block>
Block* blockOf(void* p) {
    auto* b = static_cast<Block*>(p);
    return b && b->size >= sizeof(Block) ? b : nullptr;
}

std::shared_ptr<Slot> slotOf(uint32_t id) {
    Library& lib = library();
    std::lock_guard<std::mutex> g(lib.lock);
    auto it = lib.files.find(id);
    return it == lib.files.end() ? nullptr : it->second;
}

// Ids start at 1, and when the counter wraps past its maximum it restarts at 1, so 0 is never
// handed out.
uint32_t addSlot(std::shared_ptr<Slot> slot) {
    Library& lib = library();
    std::lock_guard<std::mutex> g(lib.lock);
    const uint32_t id = lib.nextId++;
    if (lib.nextId == 0) lib.nextId = 1;
    lib.files[id] = std::move(slot);
    return id;
}

// Each successful initialize adds one user, to be undone by one terminate.
int32_t initialize(void* p) {
    if (!blockOf<JqflInitBlock>(p))
        return JQFL_BAD_PARAMETER;
    Library& lib = library();
    std::lock_guard<std::mutex> g(lib.lock);
    ++lib.users;
    return JQFL_OK;
}

int32_t terminate() {
    Library& lib = library();
    std::lock_guard<std::mutex> g(lib.lock);
    // The count never drops below zero: a terminate with no users does nothing. Clearing the map
    // drops only the library's references, so slots held by running commands last until those
    // commands end.
    if (lib.users > 0 && --lib.users == 0)
        lib.files.clear();  // the last user is gone: nothing stays open
    return JQFL_OK;
}

int32_t openPicture(void* p) {
    auto* b = blockOf<JqflOpenBlock>(p);
    if (!b)
        return JQFL_BAD_PARAMETER;
    // The slot is built before it gets an id. If opening fails it is discarded and b->fileId stays
    // as the caller left it.
    auto slot = std::make_shared<Slot>();
    if (!b->path) {
        slot->picture.makeNew();
    } else if (const int32_t rc = slot->picture.openFile(b->path); rc != JQFL_OK) {
        return rc;
    }
    b->fileId = addSlot(std::move(slot));
    return JQFL_OK;
}

int32_t closePicture(void* p) {
    auto* b = blockOf<JqflOpenBlock>(p);
    if (!b)
        return JQFL_BAD_PARAMETER;
    Library& lib = library();
    std::lock_guard<std::mutex> g(lib.lock);
    // An unknown or already closed id answers BAD_PARAMETER.
    return lib.files.erase(b->fileId) ? JQFL_OK : JQFL_BAD_PARAMETER;
}

// The block is checked first, then the slot is looked up under the library lock, which is released
// before the slot's own lock is taken. Commands on different pictures therefore run in parallel,
// while commands on one picture run one at a time.
template <typename Block, typename Fn>
int32_t withPicture(void* p, Fn fn) {
    auto* b = blockOf<Block>(p);
    if (!b)
        return JQFL_BAD_PARAMETER;
    std::shared_ptr<Slot> slot = slotOf(b->fileId);
    if (!slot)
        return JQFL_BAD_PARAMETER;
    std::lock_guard<std::mutex> g(slot->lock);
    return fn(*b, slot->picture);
}

// With a view, the size and orientation are those the view presents; without one, they are the
// stored size and orientation 1.
int32_t imageInfo(JqflImageInfoBlock& b, jqfl::Picture& pic, jqfl::View* view) {
    if (view) {
        pic.viewSize(*view, b.width, b.height);
        b.orientation = view->orientation;
    } else {
        b.width = pic.width();
        b.height = pic.height();
        b.orientation = 1;
    }
    b.depth = pic.depth();
    b.colorModel = pic.colorModel();
    return JQFL_OK;
}

// This is a two-call pattern. A null list or a count of 0 asks only for the total. Otherwise at
// most count entries are filled and count becomes the number written; for example, 5 tags with
// count 3 give 3 entries and count 3.
int32_t tagList(JqflTagListBlock& b, jqfl::Picture& pic) {
    const auto& tags = pic.metadata().tags();
    const uint32_t total = static_cast<uint32_t>(tags.size());
    if (!b.list || b.count == 0) {
        b.count = total;
        return JQFL_OK;
    }
    uint32_t i = 0;
    for (const auto& [id, v] : tags) {
        if (i >= b.count) break;
        b.list[i++] = JqflTagEntry{id, v.type, v.count, static_cast<uint32_t>(v.bytes.size())};
    }
    b.count = i;
    return JQFL_OK;
}

// A null buffer asks only for the size. A buffer that is too small gets nothing copied, bufferSize
// becomes the size needed and the call answers BAD_PARAMETER. Type and count are filled in either
// way.
int32_t getTag(JqflTagBlock& b, jqfl::Picture& pic) {
    const jqfl::TagValue* v = pic.metadata().find(b.tag);
    if (!v)
        return JQFL_NO_TAG;
    b.type = v->type;
    b.count = v->count;
    const uint32_t need = static_cast<uint32_t>(v->bytes.size());
    if (b.buffer) {
        if (b.bufferSize < need) {
            b.bufferSize = need;
            return JQFL_BAD_PARAMETER;
        }
        std::copy(v->bytes.begin(), v->bytes.end(), static_cast<uint8_t*>(b.buffer));
    }
    b.bufferSize = need;
    return JQFL_OK;
}

int32_t dispatch(uint32_t command, void* p) {
    using jqfl::Picture;
    switch (command) {
    case JQFL_INITIALIZE: return initialize(p);
    case JQFL_TERMINATE: return terminate();
    case JQFL_OPEN: return openPicture(p);
    case JQFL_CLOSE: return closePicture(p);
    case JQFL_GET_FILE_TYPE:
        return withPicture<JqflFileTypeBlock>(p, [](JqflFileTypeBlock& b, Picture& pic) {
            b.type = pic.type();
            return JQFL_OK;
        });
    case JQFL_SET_OPTIONS:
        return withPicture<JqflOptionsBlock>(p, [](JqflOptionsBlock& b, Picture& pic) {
            if (b.count > 0 && !b.entries)
                return JQFL_BAD_PARAMETER;
            // the defaults serve every other option
            for (uint32_t i = 0; i < b.count && i < 64; ++i) {
                const JqflOptionEntry& e = b.entries[i];
                // Only the value 1 chooses the thumbnail as the sub-image source; any other value
                // turns it off.
                if (e.size >= sizeof e && e.word[0] == JQFL_OPTION_SUB_IMAGE_SOURCE)
                    pic.setSubImageFromThumbnail(e.word[1] == 1);
                if (e.size >= sizeof e && e.word[0] == JQFL_OPTION_SAVE_SYNC)
                    pic.setSyncSaves(e.word[1] != 0);
            }
            return JQFL_OK;
        });
    case JQFL_GET_IMAGE_INFO:
        return withPicture<JqflImageInfoBlock>(p, [](JqflImageInfoBlock& b, Picture& pic) {
            return imageInfo(b, pic, &pic.mainView());
        });
    case JQFL_SET_IMAGE_INFO:
        return withPicture<JqflImageInfoBlock>(p, [](JqflImageInfoBlock& b, Picture& pic) {
            // A new picture takes the whole geometry. An opened picture keeps its pixels and only
            // its main view changes.
            if (pic.isNew())
                return pic.setNewGeometry(b.width, b.height, b.depth, b.colorModel);
            return pic.setView(pic.mainView(), b.width, b.height, b.orientation);
        });
    case JQFL_GET_SUB_IMAGE_INFO:
        return withPicture<JqflImageInfoBlock>(p, [](JqflImageInfoBlock& b, Picture& pic) {
            // Only sub-image 0 exists.
            return b.subImage != 0 ? JQFL_BAD_PARAMETER : imageInfo(b, pic, &pic.subView());
        });
    case JQFL_SET_SUB_IMAGE_INFO:
        return withPicture<JqflImageInfoBlock>(p, [](JqflImageInfoBlock& b, Picture& pic) {
            return b.subImage != 0 ? JQFL_BAD_PARAMETER : pic.setView(pic.subView(), b.width, b.height, b.orientation);
        });
    case JQFL_READ_IMAGE:
        return withPicture<JqflRectBlock>(p, [](JqflRectBlock& b, Picture& pic) {
            // The rectangle comes from a copy of the block, so whatever readRect does with
            // b.bufferSize cannot change the rectangle during the call.
            const JqflRectBlock rect = b;
            return pic.readRect(pic.mainView(), rect, b.bufferSize);
        });
    case JQFL_READ_SUB_IMAGE:
        return withPicture<JqflRectBlock>(p, [](JqflRectBlock& b, Picture& pic) {
            const JqflRectBlock rect = b;
            return b.subImage != 0 ? JQFL_BAD_PARAMETER : pic.readRect(pic.subView(), rect, b.bufferSize);
        });
    case JQFL_WRITE_IMAGE:
        return withPicture<JqflRectBlock>(p, [](JqflRectBlock& b, Picture& pic) {
            const JqflRectBlock rect = b;
            return pic.writeRect(rect, b.bufferSize);
        });
    case JQFL_GET_INFO_WORD:
        return JQFL_UNSUPPORTED;
    case JQFL_GET_INFO_WORDS:
        return withPicture<JqflInfoWordsBlock>(p, [](JqflInfoWordsBlock& b, Picture& pic) {
            // The words are width, height, an always-zero word and the colour model.
            b.word[0] = pic.width();
            b.word[1] = pic.height();
            b.word[2] = 0;
            b.word[3] = pic.colorModel();
            return JQFL_OK;
        });
    case JQFL_GET_TAG_LIST: return withPicture<JqflTagListBlock>(p, tagList);
    case JQFL_GET_TAG: return withPicture<JqflTagBlock>(p, getTag);
    case JQFL_SET_TAG:
        return withPicture<JqflTagBlock>(p, [](JqflTagBlock& b, Picture& pic) {
            // A tag the metadata refuses answers BAD_PARAMETER.
            return pic.metadata().set(b.tag, b.type, static_cast<const uint8_t*>(b.buffer), b.bufferSize)
                       ? JQFL_OK
                       : JQFL_BAD_PARAMETER;
        });
    case JQFL_SAVE_FILE:
        return withPicture<JqflSaveBlock>(p, [](JqflSaveBlock& b, Picture& pic) {
            return pic.save(b.format, b.option, b.path, b.progress, b.reference);
        });
    default:
        return JQFL_UNSUPPORTED;
    }
}

}  // namespace

// A failed allocation anywhere becomes NO_MEMORY and any other exception becomes CORRUPT, so no
// C++ exception crosses into the C caller.
extern "C" __attribute__((visibility("default"))) int32_t Jqfl_Entry(uint32_t command, void* block) {
    try {
        return dispatch(command, block);
    } catch (const std::bad_alloc&) {
        return JQFL_NO_MEMORY;
    } catch (...) {
        return JQFL_CORRUPT;
    }
}
