// Peak memory on a 100-megapixel picture, the suite beside libvips doing the same steps:
//   - the upload chain (decode the JPEG, scale to 1600 pixels on the long side, unsharp
//     mask, colour sRGB to an Adobe-compatible profile, turn 90 degrees, JPEG quality 90
//     4:2:0) with a framework manager given a page file and memory as the upload program
//     gives them, its tiles made on all cores; libvips with sequential access, on all
//     cores;
//   - the upload program's own conversion of a 16-bit TIFF to an 8-bit JPEG at original
//     size; libvips loading the TIFF sequentially, keeping the high byte, saving quality
//     90 4:2:0. This one is also timed: several rounds, the two sides alternating, the
//     median time and the median peak of each side.
// The pictures are made from a wallpaper photograph, in a folder of the run's own. Each
// work runs in a process of its own (this program started again), which reports the
// peak of its resident memory (VmHWM) and the time of the work, so no work inherits
// another's heap.
#include "bench/mainroad/MainRoad.h"
#include "bench/mainroad/UploadChain.h"
#include "platform/thread/PictureHeap.h"

#include "Caravel/src/ProcessingPipeline.h"
#include "platform/testing/TempRoot.h"

#include <vips/vips.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

long PeakKilobytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

// ---------------------------------------------------------------- the suite

bool BrisantChain(const std::string& path, const std::string& pageFile)
{
    CVeltraFilterTintaraEngine engine;
    if (!mainroad::MakeChainEngine(engine))
        return false;
    VeltraFile pages;
    std::strncpy(pages.path, pageFile.c_str(), sizeof(pages.path) - 1);
    // what the upload program gives: half the memory, factor 4 (more than 64 MiB)
    IVeltraManager* manager = nullptr;
    if (VeltraErrorPtr(IVeltraManager::CreateManager(&manager, pages, 0xFFFFFFFFu, 4u << 16, 0)))
        return false;
    // its tiles made on all cores
    const bool ok = mainroad::BrisantChain(manager, path, engine, 0) != 0;
    manager->Release();
    return ok;
}

bool UploadConversion(const std::string& tiff)
{
    plat::testing::TempRoot root;
    caravel::ProcessingPipeline pipeline;
    bool passThrough = false;
    const bool ok = pipeline.SetUpPipeline() && pipeline.LoadImageFile(tiff, &passThrough) &&
                    pipeline.TransformAndSave((root.path() / "out.jpg").string(), 1, 0) ==
                        caravel::ConversionResult::kConverted;
    pipeline.TearDownPipeline();
    return ok;
}

// ---------------------------------------------------------------- libvips

bool VipsConversion(const std::string& tiff, const std::string& folder)
{
    VipsImage *in = nullptr, *high = nullptr;
    if (vips_tiffload(tiff.c_str(), &in, "access", VIPS_ACCESS_SEQUENTIAL, nullptr))
        return false;
    const std::string out = folder + "/vips-out.jpg";
    const bool ok = !vips_msb(in, &high, nullptr) &&
                    !vips_jpegsave(high, out.c_str(), "Q", 90, "subsample_mode", VIPS_FOREIGN_SUBSAMPLE_ON, nullptr);
    for (VipsImage* i : {in, high})
        if (i)
            g_object_unref(i);
    std::remove(out.c_str());
    return ok;
}

// The 100 MP pictures, made from a photograph: an 8-bit JPEG and a 16-bit TIFF.
bool MakePictures(const std::string& photo, const std::string& jpeg, const std::string& tiff)
{
    VipsImage* big = mainroad::PhotoAtMegapixels(photo, 100);
    if (!big)
        return false;
    VipsImage *scaled = nullptr, *sixteen = nullptr;
    // samples times 257: 16-bit samples whose high byte is the 8-bit picture's
    const bool ok = !vips_jpegsave(big, jpeg.c_str(), "Q", 90, nullptr) &&
                    !vips_linear1(big, &scaled, 257.0, 0.0, nullptr) &&
                    !vips_cast(scaled, &sixteen, VIPS_FORMAT_USHORT, nullptr) &&
                    !vips_tiffsave(sixteen, tiff.c_str(), nullptr);
    for (VipsImage* i : {big, scaled, sixteen})
        if (i)
            g_object_unref(i);
    return ok;
}

struct WorkResult {
    long peakKb = -1;  // -1: the work failed
    double seconds = 0;
};

// This program started again for one work; its peak and time.
WorkResult RunWork(const char* self, const std::vector<std::string>& args)
{
    int pipefd[2];
    if (::pipe(pipefd) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipefd[1], 1);
        ::close(pipefd[0]);
        std::vector<char*> argv{const_cast<char*>(self), const_cast<char*>("--work")};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv("/proc/self/exe", argv.data());
        ::_exit(127);
    }
    ::close(pipefd[1]);
    std::string out;
    char buf[256];
    for (ssize_t n; (n = ::read(pipefd[0], buf, sizeof buf)) > 0;)
        out.append(buf, size_t(n));
    ::close(pipefd[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    WorkResult result;
    long peak = 0;
    double seconds = 0;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
        std::sscanf(out.c_str(), "PEAK %ld SECONDS %lf", &peak, &seconds) == 2) {
        result.peakKb = peak;
        result.seconds = seconds;
    }
    return result;
}

int Work(int argc, char** argv)
{
    const std::string what = argc > 2 ? argv[2] : "";
    const double started = mainroad::Seconds();
    bool ok = false;
    if (what == "brisant-chain" && argc > 4)
        ok = BrisantChain(argv[3], argv[4]);
    else if (what == "vips-chain" && argc > 3)
        ok = mainroad::VipsChain(argv[3], VIPS_ACCESS_SEQUENTIAL) != 0;
    else if (what == "upload-conversion" && argc > 3)
        ok = UploadConversion(argv[3]);
    else if (what == "vips-conversion" && argc > 4)
        ok = VipsConversion(argv[3], argv[4]);
    if (!ok) {
        std::fprintf(stderr, "%s failed: %s\n", what.c_str(), vips_error_buffer());
        return 1;
    }
    const double seconds = mainroad::Seconds() - started;
    std::printf("PEAK %ld SECONDS %.6f\n", PeakKilobytes(), seconds);
    return 0;
}

std::string Mb(long kb)
{
    char s[32];
    std::snprintf(s, sizeof s, "%.0f MB", kb / 1024.0);
    return s;
}

}  // namespace

int main(int argc, char** argv)
{
    plat::keepPictureMemoryInHeap();
    if (VIPS_INIT(argv[0]))
        return 1;
    vips_cache_set_max(0);
    if (argc > 1 && std::strcmp(argv[1], "--work") == 0)
        return Work(argc, argv);

    const std::vector<std::string> photos = mainroad::AllPhotographs();
    if (photos.empty() || !mainroad::ChainProfilesPresent()) {
        mainroad::MissingRow("peak memory, 100 MP picture", "wallpaper photographs or ICC profiles missing");
        return 0;
    }
    const mainroad::ScratchFolder scratch("mainroad-memory");
    if (!scratch.made())
        return 1;
    const std::string folder = scratch.path(), jpeg = folder + "/100mp.jpg", tiff = folder + "/100mp-16bit.tif";
    if (!MakePictures(photos.back(), jpeg, tiff)) {
        std::fprintf(stderr, "could not make the 100 MP pictures: %s\n", vips_error_buffer());
        return 1;
    }
    const long chain = RunWork(argv[0], {"brisant-chain", jpeg, folder + "/veltra.pgf"}).peakKb;
    const long vipsChain = RunWork(argv[0], {"vips-chain", jpeg}).peakKb;
    auto row = [](const char* work, long ours, long theirs, double target) {
        if (ours <= 0 || theirs <= 0) {
            mainroad::MissingRow(work, "a side failed to run");
            return;
        }
        mainroad::Row(work, "suite " + Mb(ours), "libvips " + Mb(theirs), double(ours) / double(theirs),
                      mainroad::Goal::AtMost, target);
    };
    row("peak memory, upload chain on a 100 MP 8-bit JPEG (to 1600 px, turned)", chain, vipsChain, 2.0);

    // the conversion and libvips by turns, so a change of the machine's load falls on both
    const char* roundsText = std::getenv("BENCH_TIFF_ROUNDS");
    const int rounds = std::max(1, roundsText ? std::atoi(roundsText) : 5);
    std::vector<double> ourTimes, theirTimes, ourPeaks, theirPeaks;
    for (int k = 0; k < rounds; ++k) {
        const WorkResult ours = RunWork(argv[0], {"upload-conversion", tiff});
        const WorkResult theirs = RunWork(argv[0], {"vips-conversion", tiff, folder});
        if (ours.peakKb <= 0 || theirs.peakKb <= 0)
            break;
        ourTimes.push_back(ours.seconds);
        theirTimes.push_back(theirs.seconds);
        ourPeaks.push_back(double(ours.peakKb));
        theirPeaks.push_back(double(theirs.peakKb));
    }
    const char* timeWork = "time, upload program's conversion of a 100 MP 16-bit TIFF (median of rounds)";
    const char* memoryWork = "peak memory, upload program's conversion of a 100 MP 16-bit TIFF";
    if (int(ourTimes.size()) < rounds) {
        mainroad::MissingRow(timeWork, "a side failed to run");
        mainroad::MissingRow(memoryWork, "a side failed to run");
    } else {
        const double ourTime = mainroad::Median(ourTimes), theirTime = mainroad::Median(theirTimes);
        mainroad::Row(timeWork, "suite " + mainroad::Ms(ourTime), "libvips " + mainroad::Ms(theirTime),
                      ourTime / theirTime, mainroad::Goal::AtMost, 1.5);
        row(memoryWork, long(mainroad::Median(ourPeaks)), long(mainroad::Median(theirPeaks)), 1.5);
    }
    vips_shutdown();
    return 0;
}
