/*
 * Empties the file and picture records the sources fill, and tests names for movies by a
 * case-blind ".MOV" ending.
 */
#include "viewer/sources/PictureRecords.h"

#include "platform/fs/CardPath.h"

void FreeFileInfoArray(FileInfoArray& array) {
    while (!array.empty())
        array.pop_back();
}

void FreeBitmapArray(PictureRecord& record) {
    // Swapping with an empty vector frees the capacity, which clear() would keep.
    std::vector<BitmapRecord>().swap(record.blocks);
    record.tilesAcross = 0;
    record.tilesDown = 0;
}

void FreePictureRecord(std::unique_ptr<PictureRecord>& record, bool withRecord) {
    if (!record)
        return;
    FreeBitmapArray(*record);
    if (withRecord)
        record.reset();
}

bool IsMovieName(const std::string& name) {
    return plat::endsWithIgnoreAsciiCase(name, ".MOV");
}
