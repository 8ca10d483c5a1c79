// Peak memory on a 100-megapixel picture, the suite beside libvips doing the same steps:
//   - the upload chain (decode the JPEG, scale to 1600 pixels on the long side, unsharp
//     mask, colour sRGB to an Adobe-compatible profile, turn 90 degrees, JPEG quality 90
//     4:2:0) with a framework manager given a page file and memory as the upload program
//     gives them, its tiles made on all cores; libvips with sequential access, on all
//     cores;
//   - the upload program's own conversion of a 16-bit TIFF to an 8-bit JPEG at original
//     size; libvips loading the TIFF sequentially, keeping the high byte, saving quality
//     90 4:2:0.
// The pictures are made from a wallpaper photograph, in a folder of the run's own. Each
// work runs in a process of its own (this program started again), which reports the
// peak of its resident memory (VmHWM), so no work inherits another's heap.
#include "bench/mainroad/MainRoad.h"
#include "platform/thread/PictureHeap.h"

#include "Caravel/Brisant/UnsharpMaskFilter.h"
#include "Caravel/Brisant/VeltraFilterScale.h"
#include "Caravel/Brisant/VeltraFilterTintara.h"
#include "Caravel/Brisant/VeltraFilterTransform.h"
#include "Caravel/src/ProcessingPipeline.h"
#include "outside/grindel/VeltraFileStream.h"
#include "outside/grindel/VeltraLoad.h"
#include "outside/imagefile/JpegCodec.h"
#include "outside/veltra/VeltraPrepare.h"
#include "platform/testing/TempRoot.h"

#include <vips/vips.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kLongSide = 1600;
const char* const kInProfile = "/usr/share/color/icc/sRGB.icc";
const char* const kOutProfile = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc";

long PeakKilobytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

void OutputSize(int w, int h, int* ow, int* oh)
{
    if (w >= h) {
        *ow = kLongSide;
        *oh = static_cast<int>((int64_t{h} * kLongSide + w / 2) / w);
    } else {
        *oh = kLongSide;
        *ow = static_cast<int>((int64_t{w} * kLongSide + h / 2) / h);
    }
}

// ---------------------------------------------------------------- the suite

IVeltraImage* Load(IVeltraManager* manager, const std::string& path)
{
    IVeltraImage* image = nullptr;
    IVeltraFileStream* stream = nullptr;
    IVeltraLoad* load = nullptr;
    VeltraFile file;
    std::strncpy(file.path, path.c_str(), sizeof(file.path) - 1);
    bool ok = !VeltraErrorPtr(manager->CreateImage(&image, 0)) &&
              !VeltraErrorPtr(IVeltraFileStream::CreateFileStream(&stream)) && !VeltraErrorPtr(stream->Open(file)) &&
              !VeltraErrorPtr(IVeltraLoad::CreateLoad(&load)) &&
              !VeltraErrorPtr(load->Open(stream, nullptr, 8388608, 0));
    const bool opened = ok;
    ok = ok && !VeltraErrorPtr(load->SetDestination(image));
    for (bool done = false; ok && !done;)
        ok = !VeltraErrorPtr(load->GetProgressInterface()->IsDone(&done)) &&
             (done || !VeltraErrorPtr(load->GetProgressInterface()->Step()));
    if (opened)
        VeltraErrorPtr(load->Close());
    if (load)
        load->Release();
    if (stream)
        stream->Release();
    if (!ok && image) {
        image->Destroy();
        image = nullptr;
    }
    return image;
}

bool BrisantChain(const std::string& path, const std::string& pageFile)
{
    CVeltraFilterTintaraEngine engine;
    VeltraFile in, out, pages;
    std::strncpy(in.path, kInProfile, sizeof(in.path) - 1);
    std::strncpy(out.path, kOutProfile, sizeof(out.path) - 1);
    std::strncpy(pages.path, pageFile.c_str(), sizeof(pages.path) - 1);
    if (VeltraErrorPtr(engine.SetProfiles(in, out)))
        return false;
    engine.SetBitsPerComponent(false, 8);
    engine.SetBitsPerComponent(true, 8);
    engine.SetRenderingIntent(0);
    // what the upload program gives: half the memory, factor 4 (more than 64 MiB)
    IVeltraManager* manager = nullptr;
    if (VeltraErrorPtr(IVeltraManager::CreateManager(&manager, pages, 0xFFFFFFFFu, 4u << 16, 0)))
        return false;
    IVeltraImage* image = Load(manager, path);
    int32_t sw = 0, sh = 0;
    bool ok = image && !VeltraErrorPtr(image->GetWidth(&sw)) && !VeltraErrorPtr(image->GetHeight(&sh));
    if (ok) {
        CVeltraFilterScale scale(manager, 1);
        CUnsharpMaskFilter usm(manager);
        CVeltraFilterTintara cms(manager);
        CVeltraFilterTransform turn(manager);
        int ow = 0, oh = 0;
        OutputSize(sw, sh, &ow, &oh);
        ok = !VeltraErrorPtr(VeltraConnect(image, &scale)) && !VeltraErrorPtr(VeltraConnect(&scale, &usm)) &&
             !VeltraErrorPtr(VeltraConnect(&usm, &cms)) && !VeltraErrorPtr(VeltraConnect(&cms, &turn)) &&
             !VeltraErrorPtr(scale.SetSize(ow, oh, true)) && !VeltraErrorPtr(usm.SetRadius(1.0, true)) &&
             !VeltraErrorPtr(cms.SetTintaraEngine(&engine, true)) && !VeltraErrorPtr(turn.RotateCW(90.0, true));
        int32_t w = 0, h = 0, t = 0, rowBytes = 0;
        ok = ok && !VeltraErrorPtr(turn.GetSize(&w, &h)) && !VeltraErrorPtr(turn.GetTileSize(&t)) &&
             !VeltraErrorPtr(turn.GetRowBytes(&rowBytes)) && t > 0 &&
             !VeltraErrorPtr(VeltraPrepareTiles(&turn, VeltraRect{0, 0, w, h}));
        jqfl::Raster raster;
        if (ok)
            jqfl::allocateRaster(raster, w, h, 3, 1);
        for (int32_t row = 0; ok && row * t < h; ++row)
            for (int32_t col = 0; ok && col * t < w; ++col) {
                void* bits = nullptr;
                if (VeltraErrorPtr(turn.LockTile(&bits, col, row, nullptr))) {
                    ok = false;
                    break;
                }
                const int32_t x0 = col * t, y0 = row * t;
                const int32_t cw = std::min(t, w - x0), ch = std::min(t, h - y0);
                for (int32_t y = 0; y < ch; ++y)
                    std::memcpy(raster.data.data() + static_cast<size_t>(y0 + y) * raster.rowBytes() + x0 * 3,
                                static_cast<uint8_t*>(bits) + static_cast<size_t>(y) * rowBytes,
                                static_cast<size_t>(cw) * 3);
                ok = !VeltraErrorPtr(turn.UnlockTile(col, row));
            }
        std::vector<uint8_t> jpeg;
        ok = ok && jqfl::encodeJpeg(raster, 90, {}, {}, jpeg) == 0;
    }
    if (image)
        image->Destroy();
    manager->Release();
    return ok;
}

bool UploadConversion(const std::string& tiff)
{
    plat::testing::TempRoot root;
    caravel::ProcessingPipeline pipeline;
    bool passThrough = false;
    const bool ok = pipeline.SetUpPipeline() && pipeline.LoadImageFile(tiff, &passThrough) &&
                    pipeline.TransformAndSave((root.path() / "out.jpg").string(), 1, 0);
    pipeline.TearDownPipeline();
    return ok;
}

// ---------------------------------------------------------------- libvips

bool VipsChain(const std::string& path)
{
    VipsImage* in = nullptr;
    if (vips_jpegload(path.c_str(), &in, "access", VIPS_ACCESS_SEQUENTIAL, nullptr))
        return false;
    int ow = 0, oh = 0;
    OutputSize(in->Xsize, in->Ysize, &ow, &oh);
    const double scale = static_cast<double>(ow) / in->Xsize;
    VipsImage *sized = nullptr, *blur = nullptr, *diff = nullptr, *sharp = nullptr, *cast = nullptr,
              *icc = nullptr, *copy = nullptr, *turned = nullptr;
    void* buf = nullptr;
    size_t len = 0;
    // the small result is copied to memory before the turn, which needs the whole picture
    bool ok = !vips_resize(in, &sized, scale, "kernel", VIPS_KERNEL_LINEAR, nullptr) &&
              !vips_gaussblur(sized, &blur, 1.0, "precision", VIPS_PRECISION_INTEGER, nullptr) &&
              !vips_subtract(sized, blur, &diff, nullptr) && !vips_add(sized, diff, &sharp, nullptr) &&
              !vips_cast(sharp, &cast, VIPS_FORMAT_UCHAR, nullptr) &&
              !vips_icc_transform(cast, &icc, kOutProfile, "input_profile", kInProfile, "intent",
                                  VIPS_INTENT_PERCEPTUAL, "depth", 8, nullptr) &&
              (copy = vips_image_copy_memory(icc)) != nullptr && !vips_rot(copy, &turned, VIPS_ANGLE_D90, nullptr) &&
              !vips_jpegsave_buffer(turned, &buf, &len, "Q", 90, "subsample_mode", VIPS_FOREIGN_SUBSAMPLE_ON,
                                    nullptr);
    for (VipsImage* i : {in, sized, blur, diff, sharp, cast, icc, copy, turned})
        if (i)
            g_object_unref(i);
    g_free(buf);
    return ok;
}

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
    VipsImage* in = vips_image_new_from_file(photo.c_str(), nullptr);
    if (!in)
        return false;
    VipsImage *big = nullptr, *scaled = nullptr, *sixteen = nullptr;
    const double scale = std::sqrt(100e6 / (double(in->Xsize) * in->Ysize));
    // samples times 257: 16-bit samples whose high byte is the 8-bit picture's
    const bool ok = !vips_resize(in, &big, scale, nullptr) && !vips_jpegsave(big, jpeg.c_str(), "Q", 90, nullptr) &&
                    !vips_linear1(big, &scaled, 257.0, 0.0, nullptr) &&
                    !vips_cast(scaled, &sixteen, VIPS_FORMAT_USHORT, nullptr) &&
                    !vips_tiffsave(sixteen, tiff.c_str(), nullptr);
    for (VipsImage* i : {in, big, scaled, sixteen})
        if (i)
            g_object_unref(i);
    return ok;
}

// This program started again for one work; its peak in kilobytes, or -1.
long RunWork(const char* self, const std::vector<std::string>& args)
{
    int pipefd[2];
    if (::pipe(pipefd) != 0)
        return -1;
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
    const auto at = out.find("PEAK ");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || at == std::string::npos)
        return -1;
    return std::atol(out.c_str() + at + 5);
}

int Work(int argc, char** argv)
{
    const std::string what = argc > 2 ? argv[2] : "";
    bool ok = false;
    if (what == "brisant-chain" && argc > 4)
        ok = BrisantChain(argv[3], argv[4]);
    else if (what == "vips-chain" && argc > 3)
        ok = VipsChain(argv[3]);
    else if (what == "upload-conversion" && argc > 3)
        ok = UploadConversion(argv[3]);
    else if (what == "vips-conversion" && argc > 4)
        ok = VipsConversion(argv[3], argv[4]);
    if (!ok) {
        std::fprintf(stderr, "%s failed: %s\n", what.c_str(), vips_error_buffer());
        return 1;
    }
    std::printf("PEAK %ld\n", PeakKilobytes());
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
    if (photos.empty() || ::access(kInProfile, R_OK) != 0 || ::access(kOutProfile, R_OK) != 0) {
        mainroad::MissingRow("peak memory, 100 MP picture", "wallpaper photographs or ICC profiles missing");
        return 0;
    }
    char dir[] = "/tmp/mainroad-memory-XXXXXX";
    if (!::mkdtemp(dir))
        return 1;
    const std::string folder = dir, jpeg = folder + "/100mp.jpg", tiff = folder + "/100mp-16bit.tif";
    if (!MakePictures(photos.back(), jpeg, tiff)) {
        std::fprintf(stderr, "could not make the 100 MP pictures: %s\n", vips_error_buffer());
        fs::remove_all(folder);
        return 1;
    }
    const long chain = RunWork(argv[0], {"brisant-chain", jpeg, folder + "/veltra.pgf"});
    const long vipsChain = RunWork(argv[0], {"vips-chain", jpeg});
    const long upload = RunWork(argv[0], {"upload-conversion", tiff});
    const long vipsUpload = RunWork(argv[0], {"vips-conversion", tiff, folder});
    fs::remove_all(folder);
    auto row = [](const char* work, long ours, long theirs) {
        if (ours <= 0 || theirs <= 0) {
            mainroad::MissingRow(work, "a side failed to run");
            return;
        }
        mainroad::Row(work, "suite " + Mb(ours), "libvips " + Mb(theirs), double(ours) / double(theirs),
                      mainroad::Goal::AtMost, 2.0);
    };
    row("peak memory, upload chain on a 100 MP 8-bit JPEG (to 1600 px, turned)", chain, vipsChain);
    row("peak memory, upload program's conversion of a 100 MP 16-bit TIFF", upload, vipsUpload);
    vips_shutdown();
    return 0;
}
