// Feeds bytes to the library's readers of the blocks inside a picture file, on
// their own (the whole-file target spends most of its time decoding pixels): the
// EXIF structure with the maker notes it carries, the reading copy that hides a
// maker note's costly arrays, and the Photoshop resources that hold the IPTC
// block. What was read is then written back the way a save does.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "outside/imagefile/MakerNoteTrim.h"
#include "outside/imagefile/Metadata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)jqfl::makerArraysHidden(data, size);
    for (bool segment : {false, true}) {
        jqfl::Metadata meta;
        if (!meta.readExif(data, size, segment))
            continue;
        for (const auto& [tag, value] : meta.tags())
            if (value.bytes.size() > (size_t{1} << 24)) __builtin_trap();
        int w = 0, h = 0;
        meta.exifDimensions(&w, &h);
        (void)meta.thumbnail();
        (void)meta.textTags();
        (void)meta.exifSegment(w > 0 && w < 65536 ? w : 16, h > 0 && h < 65536 ? h : 16, segment);
    }
    jqfl::Metadata resources;
    resources.readPhotoshop(data, size);
    (void)resources.photoshopSegment();
    jqfl::Metadata raw;
    raw.setIptc(data, size);
    (void)raw.photoshopSegment();
    return 0;
}
