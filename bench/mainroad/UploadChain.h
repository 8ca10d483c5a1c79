#pragma once
// The upload chain as the chain and memory benchmarks run it, on both sides: decode the
// JPEG, scale to 1600 pixels on the long side, unsharp mask (Gaussian radius 1, amount 1),
// colour sRGB to an Adobe-compatible profile (perceptual, 8 bits), turn 90 degrees
// clockwise, encode JPEG quality 90 with 4:2:0 chroma into memory (libvips is told 4:2:0
// too: at quality 90 it would otherwise keep full chroma and encode more than Brisant
// does). Brisant's side loads the picture through the suite's loader, as the upload
// program does; libvips through its own. Both decode and encode with libjpeg-turbo.
// Also the large pictures the rows make from a photograph, and their scratch folder.
#include "Caravel/Brisant/VeltraFilterTintaraEngine.h"
#include "outside/veltra/VeltraImage.h"
#include "outside/veltra/VeltraManager.h"

#include <vips/vips.h>

#include <cstddef>
#include <string>

namespace mainroad {

// The ICC profiles the colour step converts between.
extern const char* const kChainInProfile;
extern const char* const kChainOutProfile;
// Whether both profiles are readable here.
bool ChainProfilesPresent();

// The engine of the colour step, as the chain sets it: 8 bits each way, perceptual.
bool MakeChainEngine(CVeltraFilterTintaraEngine& engine);

// The picture loaded as the upload program loads it: the suite's loader decodes a band of
// rows at a time into a framework image of `manager`; null when it fails.
IVeltraImage* LoadAsTheSuiteDoes(IVeltraManager* manager, const std::string& path);

// Brisant's side on a manager of the caller's. threads: how many make the output's tiles
// before it is read (1: none, the reads make them on this thread; 0: one per core).
// The encoded JPEG's size, 0 when a step failed.
size_t BrisantChain(IVeltraManager* manager, const std::string& path, CVeltraFilterTintaraEngine& engine,
                    int threads);

// libvips' side; the encoded JPEG's size, 0 when a step failed.
size_t VipsChain(const std::string& path, VipsAccess access);

// The photograph resized to about `megapixels` million pixels (a libvips image the
// caller releases with g_object_unref), or null.
VipsImage* PhotoAtMegapixels(const std::string& photo, double megapixels);

// A folder of the run's own under /tmp, removed with everything in it when this goes.
class ScratchFolder {
public:
    // `prefix` names the folder: /tmp/<prefix>-XXXXXX.
    explicit ScratchFolder(const std::string& prefix);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    // False when the folder could not be made.
    bool made() const { return !m_path.empty(); }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

}  // namespace mainroad
