#pragma once
// Tiles of a source made ready on the machine's cores.
#include "outside/veltra/VeltraDataSource.h"

// Makes the tiles of `source` that cover `rect` ready on several threads: each tile is
// locked (which makes a filter generate it, and the tiles it reads from its own sources)
// and unlocked again, so that the reads that follow find them made. The first tile is
// made on the calling thread, so every filter of the graph has taken its description
// before other threads read it. Nothing is done for fewer than `minimumTiles` tiles or
// with one thread to use (0 threads: one per core); the reads then make the tiles.
// The source must allow locks from several threads: the framework's images and chains
// do, and so do the filters of the upload chain (scale, colour space, colour management,
// unsharp mask, flip and rotate); the histogram filter, which counts in its locks, does not.
IVeltraError* VeltraPrepareTiles(IVeltraDataSource* source, const VeltraRect& rect, int32_t threads = 0,
                                 int32_t minimumTiles = 4);
