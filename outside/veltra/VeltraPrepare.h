#pragma once
// Tiles of a source made ready on the machine's cores.
#include "outside/veltra/VeltraDataSource.h"

// Makes the tiles of `source` that cover `rect` ready on several threads: each tile is
// locked (which makes a filter generate it, and the tiles it reads from its own sources)
// and unlocked again, so that the reads that follow find them made. The first tile is
// made on the calling thread, so every filter of the graph has taken its description
// before other threads read it. Nothing is done for fewer than `minimumTiles` tiles or
// with one thread to use (0 threads: one per core); the reads then make the tiles.
// Nothing is done either when the source does not allow locks from several threads (it, or
// a source it reads, keeps books in its locks, as the histogram filter does): the reads then
// make its tiles on the one thread that reads.
IVeltraError* VeltraPrepareTiles(IVeltraDataSource* source, const VeltraRect& rect, int32_t threads = 0,
                                 int32_t minimumTiles = 4);
