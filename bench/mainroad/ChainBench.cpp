// The upload chain on real photographs (UploadChain.h), Brisant beside libvips in one
// process. Both sides read the same file (from the page cache after the warm-up). Rows:
//   - one thread on each side (libvips with its concurrency set to 1);
//   - the machine's cores on each side, one picture per thread (libvips threads
//     at concurrency 1 each, the same way);
//   - one 42-megapixel picture (made from a photograph) at a time on all cores:
//     libvips with its concurrency at the core count, the faster of sequential and
//     random access (which decodes the picture first, then works on it with every
//     thread); Brisant's graph with its output tiles made on every core.
// CHAIN_PROFILE_BRISANT=<threads> runs only the Brisant side, five rounds, for a
// profiler.
#include "bench/mainroad/MainRoad.h"
#include "bench/mainroad/UploadChain.h"
#include "platform/thread/PictureHeap.h"

#include "outside/imagefile/JpegCodec.h"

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
