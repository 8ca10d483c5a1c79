/*
 * Runs the upload chain two ways and gives helpers around it. BrisantChain loads a JPEG into the
 * manager's image, connects scale, unsharp mask, colour engine and turn filters in that order,
 * then copies the turned result tile by tile into one raster and encodes it; VipsChain does the
 * same steps with libvips operations. Both size their output with OutputSize and return the
 * encoded byte count, or zero on failure. MakeChainEngine has to set up the engine before
 * BrisantChain hands it to the colour filter. ScratchFolder owns a temporary folder and removes it
 * when destroyed.
 */
#include "bench/mainroad/UploadChain.h"

#include "Caravel/Brisant/UnsharpMaskFilter.h"
#include "Caravel/Brisant/VeltraFilterScale.h"
#include "Caravel/Brisant/VeltraFilterTintara.h"
#include "Caravel/Brisant/VeltraFilterTransform.h"
#include "outside/grindel/VeltraFileStream.h"
#include "outside/grindel/VeltraLoad.h"
#include "outside/imagefile/JpegCodec.h"
#include "outside/veltra/VeltraPrepare.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

namespace mainroad {

const char* const kChainInProfile = "/usr/share/color/icc/sRGB.icc";
const char* const kChainOutProfile = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc";

namespace {

constexpr int kLongSide = 1600;

// The long side becomes kLongSide and the other side follows in proportion, rounded to nearest by
// adding half the divisor; int64_t keeps h * 1600 from overflowing. Example: 12000x8000 gives 1600
// and (12800000 + 6000) / 12000 = 1067. A square picture takes the first branch.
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

}  // namespace

bool ChainProfilesPresent()
{
    // True only when both profile files are readable.
    return ::access(kChainInProfile, R_OK) == 0 && ::access(kChainOutProfile, R_OK) == 0;
}

bool MakeChainEngine(CVeltraFilterTintaraEngine& engine)
{
    VeltraFile in, out;
    std::strncpy(in.path, kChainInProfile, sizeof(in.path) - 1);
    std::strncpy(out.path, kChainOutProfile, sizeof(out.path) - 1);
    if (VeltraErrorPtr(engine.SetProfiles(in, out)))
        return false;
    // Both values of the flag get 8 bits per component.
    engine.SetBitsPerComponent(false, 8);
    engine.SetBitsPerComponent(true, 8);
    engine.SetRenderingIntent(0);
    return true;
}

IVeltraImage* LoadAsTheSuiteDoes(IVeltraManager* manager, const std::string& path)
{
    IVeltraImage* image = nullptr;
    IVeltraFileStream* stream = nullptr;
    IVeltraLoad* load = nullptr;
    VeltraFile file;
    std::strncpy(file.path, path.c_str(), sizeof(file.path) - 1);
    // Each step runs only after the previous one succeeded, so the first failure skips the rest.
    bool ok = !VeltraErrorPtr(manager->CreateImage(&image, 0)) &&
              !VeltraErrorPtr(IVeltraFileStream::CreateFileStream(&stream)) && !VeltraErrorPtr(stream->Open(file)) &&
              !VeltraErrorPtr(IVeltraLoad::CreateLoad(&load)) &&
              !VeltraErrorPtr(load->Open(stream, nullptr, 8388608, 0));
    // Close is called only on a load that opened, even when SetDestination or a later step fails.
    const bool opened = ok;
    ok = ok && !VeltraErrorPtr(load->SetDestination(image));
    // Steps the load until its progress reports done; any error ends the loop with ok false.
    for (bool done = false; ok && !done;)
        ok = !VeltraErrorPtr(load->GetProgressInterface()->IsDone(&done)) &&
             (done || !VeltraErrorPtr(load->GetProgressInterface()->Step()));
    if (opened)
        VeltraErrorPtr(load->Close());
    if (load)
        load->Release();
    if (stream)
        stream->Release();
    // On failure the partly filled image is destroyed and null returned, so the caller owns an
    // image only on success.
    if (!ok && image) {
        image->Destroy();
        image = nullptr;
    }
    return image;
}

size_t BrisantChain(IVeltraManager* manager, const std::string& path, CVeltraFilterTintaraEngine& engine,
                    int threads)
{
    IVeltraImage* image = LoadAsTheSuiteDoes(manager, path);
    int32_t sw = 0, sh = 0;
    if (!image || VeltraErrorPtr(image->GetWidth(&sw)) || VeltraErrorPtr(image->GetHeight(&sh))) {
        if (image)
            image->Destroy();
        return 0;
    }
    size_t encoded = 0;
    {
        // The filters live in this block so they are gone before the image they are connected to
        // is destroyed below.
        CVeltraFilterScale scale(manager, 1);
        CUnsharpMaskFilter usm(manager);
        CVeltraFilterTintara cms(manager);
        CVeltraFilterTransform turn(manager);
        int ow = 0, oh = 0;
        OutputSize(sw, sh, &ow, &oh);
        bool ok = !VeltraErrorPtr(VeltraConnect(image, &scale)) && !VeltraErrorPtr(VeltraConnect(&scale, &usm)) &&
                  !VeltraErrorPtr(VeltraConnect(&usm, &cms)) && !VeltraErrorPtr(VeltraConnect(&cms, &turn)) &&
                  !VeltraErrorPtr(scale.SetSize(ow, oh, true)) && !VeltraErrorPtr(usm.SetRadius(1.0, true)) &&
                  !VeltraErrorPtr(cms.SetTintaraEngine(&engine, true)) && !VeltraErrorPtr(turn.RotateCW(90.0, true));
        int32_t w = 0, h = 0, t = 0, rowBytes = 0;
        ok = ok && !VeltraErrorPtr(turn.GetSize(&w, &h)) && !VeltraErrorPtr(turn.GetTileSize(&t)) &&
             !VeltraErrorPtr(turn.GetRowBytes(&rowBytes)) && t > 0;
        // With threads equal to 1 no tiles are prepared ahead; any other value prepares all tiles
        // of the turned image first.
        if (ok && threads != 1)
            ok = !VeltraErrorPtr(VeltraPrepareTiles(&turn, VeltraRect{0, 0, w, h}, threads));
        jqfl::Raster raster;
        // One raster of three bytes per pixel holds the whole output, because the encoder takes a
        // single raster.
        if (ok)
            jqfl::allocateRaster(raster, w, h, 3, 1);
        // row * t < h visits every partly covered tile: h 1600 with t 256 gives 7 rows, the last
        // 64 pixels high.
        for (int32_t row = 0; ok && row * t < h; ++row)
            for (int32_t col = 0; ok && col * t < w; ++col) {
                void* bits = nullptr;
                if (VeltraErrorPtr(turn.LockTile(&bits, col, row, nullptr))) {
                    ok = false;
                    break;
                }
                const int32_t x0 = col * t, y0 = row * t;
                // Edge tiles are cut to what remains: w 1067, t 256 gives a last column at x0 1024
                // of 43 pixels.
                const int32_t cw = std::min(t, w - x0), ch = std::min(t, h - y0);
                // Each tile line is read at the tile's rowBytes stride and written at x0 * 3 bytes
                // into the raster line.
                for (int32_t y = 0; y < ch; ++y)
                    std::memcpy(raster.data.data() + static_cast<size_t>(y0 + y) * raster.rowBytes() + x0 * 3,
                                static_cast<uint8_t*>(bits) + static_cast<size_t>(y) * rowBytes,
                                static_cast<size_t>(cw) * 3);
                ok = !VeltraErrorPtr(turn.UnlockTile(col, row));
            }
        std::vector<uint8_t> jpeg;
        if (ok && jqfl::encodeJpeg(raster, 90, {}, {}, jpeg) == 0)
            encoded = jpeg.size();
    }
    image->Destroy();
    return encoded;
}

size_t VipsChain(const std::string& path, VipsAccess access)
{
    VipsImage* in = nullptr;
    if (vips_jpegload(path.c_str(), &in, "access", access, nullptr))
        return 0;
    int ow = 0, oh = 0;
    OutputSize(in->Xsize, in->Ysize, &ow, &oh);
    // One factor from the width; vips_resize keeps the aspect ratio, so the height matches
    // OutputSize up to rounding.
    const double scale = static_cast<double>(ow) / in->Xsize;
    // The unsharp mask is sized + (sized - blur) with a radius 1 blur, then cast back to 8 bits
    // before the colour transform.
    VipsImage *sized = nullptr, *blur = nullptr, *diff = nullptr, *sharp = nullptr, *cast = nullptr,
              *icc = nullptr, *copy = nullptr, *turned = nullptr;
    void* buf = nullptr;
    size_t len = 0;
    // the small result is copied to memory before the turn, which reads it in any order
    bool ok = !vips_resize(in, &sized, scale, "kernel", VIPS_KERNEL_LINEAR, nullptr) &&
              !vips_gaussblur(sized, &blur, 1.0, "precision", VIPS_PRECISION_INTEGER, nullptr) &&
              !vips_subtract(sized, blur, &diff, nullptr) && !vips_add(sized, diff, &sharp, nullptr) &&
              !vips_cast(sharp, &cast, VIPS_FORMAT_UCHAR, nullptr) &&
              !vips_icc_transform(cast, &icc, kChainOutProfile, "input_profile", kChainInProfile, "intent",
                                  VIPS_INTENT_PERCEPTUAL, "depth", 8, nullptr) &&
              (copy = vips_image_copy_memory(icc)) != nullptr && !vips_rot(copy, &turned, VIPS_ANGLE_D90, nullptr) &&
              !vips_jpegsave_buffer(turned, &buf, &len, "Q", 90, "subsample_mode", VIPS_FOREIGN_SUBSAMPLE_ON,
                                    nullptr);
    // Every non-null image holds a reference of its own, including the copy in memory.
    for (VipsImage* i : {in, sized, blur, diff, sharp, cast, icc, copy, turned})
        if (i)
            g_object_unref(i);
    // Only the length is returned, so the encoded buffer is freed here.
    g_free(buf);
    return ok ? len : 0;
}

VipsImage* PhotoAtMegapixels(const std::string& photo, double megapixels)
{
    VipsImage* in = vips_image_new_from_file(photo.c_str(), nullptr);
    if (!in)
        return nullptr;
    VipsImage* sized = nullptr;
    // The square root scales both sides so their product reaches the target: a 20 MP photo to 100
    // MP uses about 2.236.
    if (vips_resize(in, &sized, std::sqrt(megapixels * 1e6 / (double(in->Xsize) * in->Ysize)), nullptr))
        sized = nullptr;
    g_object_unref(in);
    return sized;
}

ScratchFolder::ScratchFolder(const std::string& prefix)
{
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    // mkdtemp fills in the XXXXXX in place; on failure m_path stays empty.
    if (::mkdtemp(pattern.data()))
        m_path = pattern;
}

ScratchFolder::~ScratchFolder()
{
    if (!m_path.empty()) {
        std::error_code ec;
        // The error_code keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(m_path, ec);
    }
}

}  // namespace mainroad
