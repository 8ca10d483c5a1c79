// The upload chain on real photographs (UploadChain.h), Brisant beside libvips in one
// process. Both sides read the same file (from the page cache after the warm-up). Rows:
//   - one thread on each side (libvips with its concurrency set to 1);
//   - the machine's cores on each side, one picture per thread (libvips threads
//     at concurrency 1 each, the same way);
//   - one 42-megapixel picture (made from a photograph) at a time on all cores:
//     libvips with its concurrency at the core count, the faster of sequential and
//     random access (which decodes the picture first, then works on it with every
//     thread); Brisant's graph with its output tiles made on every core;
//   - the colour step alone on that picture (loaded before the clock runs): its tiles
//     made on all cores beside the same tiles made by one thread.
// CHAIN_PROFILE_BRISANT=<threads> runs only the Brisant side, five rounds, for a
// profiler.
#include "bench/mainroad/MainRoad.h"
#include "bench/mainroad/UploadChain.h"
#include "platform/thread/PictureHeap.h"

#include "Caravel/Brisant/VeltraFilterTintara.h"
#include "outside/imagefile/JpegCodec.h"
#include "outside/veltra/VeltraPrepare.h"

#include <vips/vips.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace {

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Brisant's side with a manager of its own per picture, as the upload program has.
// threads: how many make the output's tiles (1: the reads make them, on this thread).
size_t BrisantChain(const std::string& path, CVeltraFilterTintaraEngine& engine, int threads = 1)
{
    IVeltraManager* manager = nullptr;
    if (VeltraErrorPtr(IVeltraManager::CreateManager(&manager, VeltraFile{}, 1u << 30, 4u << 16, 0)))
        return 0;
    const size_t encoded = mainroad::BrisantChain(manager, path, engine, threads);
    manager->Release();
    return encoded;
}

// ---------------------------------------------------------------- timing

// The machine's one-minute load average: the rows on all cores say little while other
// work keeps the cores busy, so a run prints it before and after them.
double LoadAverage()
{
    double load[1] = {-1};
    return ::getloadavg(load, 1) == 1 ? load[0] : -1;
}

template <typename Work>
double OverAll(const std::vector<std::string>& files, int threads, Work work)
{
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    const double t0 = mainroad::Seconds();
    auto run = [&](int slot) {
        for (size_t i; (i = next.fetch_add(1)) < files.size();)
            if (work(files[i], slot) == 0) {
                std::fprintf(stderr, "picture %zu failed: %s\n", i, vips_error_buffer());
                failed = true;
            }
    };
    std::vector<std::thread> pool;
    for (int k = 1; k < threads; ++k)
        pool.emplace_back(run, k);
    run(0);
    for (auto& t : pool)
        t.join();
    const double t = mainroad::Seconds() - t0;
    if (failed) {
        std::fprintf(stderr, "a picture failed in the chain\n");
        std::exit(1);
    }
    return t;
}

// The colour step's tiles over the whole picture, made by `threads` (1: by the reads, on
// this thread), through a filter of its own; seconds, or -1 when a step failed.
double ColourStage(IVeltraManager* manager, IVeltraImage* image, CVeltraFilterTintaraEngine& engine, int threads)
{
    CVeltraFilterTintara cms(manager);
    int32_t w = 0, h = 0, t = 0;
    if (VeltraErrorPtr(VeltraConnect(image, &cms)) || VeltraErrorPtr(cms.SetTintaraEngine(&engine, true)) ||
        VeltraErrorPtr(cms.GetSize(&w, &h)) || VeltraErrorPtr(cms.GetTileSize(&t)) || t <= 0)
        return -1;
    const double t0 = mainroad::Seconds();
    for (int32_t row = 0; row * t < h; ++row) {
        // a band of tiles at a time, made on the cores and then read, as the JPEG save does
        const VeltraRect band{0, row * t, w, std::min(h, row * t + t)};
        if (threads > 1 && VeltraErrorPtr(VeltraPrepareTiles(&cms, band, threads)))
            return -1;
        for (int32_t col = 0; col * t < w; ++col) {
            void* bits = nullptr;
            if (VeltraErrorPtr(cms.LockTile(&bits, col, row, nullptr)) || VeltraErrorPtr(cms.UnlockTile(col, row)))
                return -1;
        }
    }
    return mainroad::Seconds() - t0;
}

// The colour step alone on the big picture: all cores beside one thread. Blocks of one
// filter are converted at once on every core; the target asks for at least twice the
// speed of one thread.
void ColourStageOnAllCores(const std::string& big, int cores, CVeltraFilterTintaraEngine& engine)
{
    const char* label = "colour step alone (8-bit sRGB to Adobe-compatible), one 42 MP picture";
    IVeltraManager* manager = nullptr;
    if (VeltraErrorPtr(IVeltraManager::CreateManager(&manager, VeltraFile{}, 1u << 30, 4u << 16, 0))) {
        mainroad::MissingRow(label, "no manager");
        return;
    }
    IVeltraImage* image = mainroad::LoadAsTheSuiteDoes(manager, big);
    std::vector<double> all, one;
    bool ok = image && ColourStage(manager, image, engine, cores) > 0;  // warm-up
    for (int round = 0; ok && round < 5; ++round) {
        const double a = ColourStage(manager, image, engine, cores), b = ColourStage(manager, image, engine, 1);
        ok = a > 0 && b > 0;
        all.push_back(a);
        one.push_back(b);
    }
    if (image)
        image->Destroy();
    manager->Release();
    if (!ok) {
        mainroad::MissingRow(label, "the colour step failed");
        return;
    }
    const double a = mainroad::Median(all), b = mainroad::Median(one);
    char text[160], ours[64];
    std::snprintf(text, sizeof text, "%s, all cores beside one thread", label);
    std::snprintf(ours, sizeof ours, "Brisant %d cores %s", cores, mainroad::Ms(a).c_str());
    mainroad::Row(text, ours, "Brisant 1 thread " + mainroad::Ms(b), a / b, mainroad::Goal::AtMost, 0.5);
}

// One 42 MP picture, made from a photograph in a folder of the run's own, through the
// chain on all cores: libvips at its best there (concurrency at the core count, the
// faster access), Brisant as one filter graph whose tiles are made on every core.
void OnePictureOnAllCores(const std::string& photo, int cores, CVeltraFilterTintaraEngine& engine)
{
    const char* label = "upload chain, one 42 MP picture on all cores";
    const mainroad::ScratchFolder dir("mainroad-chain");
    if (!dir.made()) {
        mainroad::MissingRow(label, "no temporary folder");
        return;
    }
    const std::string big = dir.path() + "/42mp.jpg";
    VipsImage* sized = mainroad::PhotoAtMegapixels(photo, 42);
    const bool made = sized && !vips_jpegsave(sized, big.c_str(), "Q", 90, nullptr);
    if (sized)
        g_object_unref(sized);
    if (!made) {
        mainroad::MissingRow(label, "could not make the picture");
        return;
    }
    vips_concurrency_set(cores);
    auto brisant = [&] { return BrisantChain(big, engine, cores); };
    std::vector<double> ours, theirs;
    bool ok = brisant() != 0 && mainroad::VipsChain(big, VIPS_ACCESS_SEQUENTIAL) != 0 &&
              mainroad::VipsChain(big, VIPS_ACCESS_RANDOM) != 0;  // warm-up
    for (int round = 0; ok && round < 5; ++round) {
        double t0 = mainroad::Seconds();
        ok = brisant() != 0;
        ours.push_back(mainroad::Seconds() - t0);
        double best = 0;
        for (VipsAccess access : {VIPS_ACCESS_SEQUENTIAL, VIPS_ACCESS_RANDOM}) {
            t0 = mainroad::Seconds();
            ok = ok && mainroad::VipsChain(big, access) != 0;
            const double t = mainroad::Seconds() - t0;
            best = best == 0 ? t : std::min(best, t);
        }
        theirs.push_back(best);
    }
    vips_concurrency_set(1);
    if (!ok) {
        mainroad::MissingRow(label, "a side failed to run");
        return;
    }
    const double a = mainroad::Median(ours), b = mainroad::Median(theirs);
    char text[96];
    std::snprintf(text, sizeof text, "%s (%d cores)", label, cores);
    mainroad::Row(text, "Brisant " + mainroad::Ms(a), "libvips " + mainroad::Ms(b), a / b, mainroad::Goal::AtMost,
                  1.0);
    ColourStageOnAllCores(big, cores, engine);
}

}  // namespace

int main(int argc, char** argv)
{
    // the heap as the programs keep it, for both sides of every row
    plat::keepPictureMemoryInHeap();
    (void)argc;
    if (VIPS_INIT(argv[0]))
        return 1;
    vips_cache_set_max(0);
    const std::vector<std::string> paths = mainroad::AllPhotographs();
    if (paths.size() < 2 || !mainroad::ChainProfilesPresent()) {
        mainroad::MissingRow("upload chain, 1 thread", "wallpaper photographs or ICC profiles missing");
        return 0;
    }
    std::vector<std::string> files;
    double megapixels = 0;
    for (const auto& p : paths) {
        std::vector<uint8_t> bytes = ReadFile(p);
        jqfl::JpegHeader h;
        // colour photographs only: the chain converts between RGB profiles
        if (jqfl::readJpegHeader(bytes.data(), bytes.size(), h) != 0 || h.components != 3)
            continue;
        megapixels += h.width * double(h.height) / 1e6;
        files.push_back(p);
    }
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::printf("upload chain: %zu photographs, %.1f MP, %d cores, load average %.1f\n", files.size(), megapixels,
                cores, LoadAverage());

    // one engine per thread: each keeps its own transform
    std::vector<CVeltraFilterTintaraEngine> engines(static_cast<size_t>(cores));
    for (auto& e : engines)
        if (!mainroad::MakeChainEngine(e))
            return 1;
    auto brisant = [&](const std::string& f, int slot) {
        return BrisantChain(f, engines[static_cast<size_t>(slot)]);
    };
    auto vips = [](const std::string& f, int) { return mainroad::VipsChain(f, VIPS_ACCESS_SEQUENTIAL); };

    vips_concurrency_set(1);
    if (const char* only = std::getenv("CHAIN_PROFILE_BRISANT")) {
        const int threads = std::atoi(only) > 0 ? std::atoi(only) : 1;
        for (int round = 0; round < 5; ++round)
            std::printf("brisant %d threads: %.1f ms\n", threads, 1000 * OverAll(files, threads, brisant));
        return 0;
    }
    // warm-up: profiles, codecs, the page cache
    OverAll(files, 1, brisant);
    OverAll(files, 1, vips);
    for (int threads : {1, cores}) {
        // each side once more at this many threads first: the heap grows to
        // what that many pictures at once take on the side that runs first
        OverAll(files, threads, brisant);
        OverAll(files, threads, vips);
        std::vector<double> ours, theirs;
        for (int round = 0; round < 3; ++round) {
            ours.push_back(OverAll(files, threads, brisant));
            theirs.push_back(OverAll(files, threads, vips));
        }
        const double a = mainroad::Median(ours), b = mainroad::Median(theirs);
        char label[96];
        std::snprintf(label, sizeof label, "upload chain, %zu photos %.1f MP, %d thread%s each side", files.size(),
                      megapixels, threads, threads == 1 ? "" : "s");
        mainroad::Row(label, "Brisant " + mainroad::Ms(a), "libvips " + mainroad::Ms(b), a / b,
                      mainroad::Goal::AtMost, 1.0);
    }
    OnePictureOnAllCores(files.back(), cores, engines[0]);
    std::printf("upload chain: load average %.1f at the end\n", LoadAverage());
    vips_shutdown();
    return 0;
}
