/*
 * Builds the conversion chain once per run and converts one picture at a time. SetUpPipeline
 * creates the manager, with a page file in the temp folder, and the four filters in chain order.
 * LoadImageFile opens a picture and checks its format and colour space. TransformAndSave points
 * the chain at the image, sets the output size and turn, and steps a JPEG save to the work path.
 * Pixels are decoded only once the save runs, either all by steps or tile by tile through
 * DecodeWatch, so a decode failure surfaces there as kNotLoaded. Stepping loops stop on the shared
 * cancel flag and forward their progress, and Failed formats and releases each framework error at
 * once.
 */
#include "Caravel/src/ProcessingPipeline.h"

#include "Caravel/Brisant/VeltraFilterColorSpace.h"
#include "Caravel/Brisant/VeltraFilterScale.h"
#include "Caravel/Brisant/VeltraFilterTransform.h"
#include "Caravel/src/DeBayerFilter.h"
#include "Caravel/src/RunFlags.h"
#include "outside/veltra/VeltraGraph.h"
#include "platform/sysroot/SystemRoot.h"
#include "platform/thread/PhysicalMemory.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace caravel {

namespace {

// An error of a call, wrapped with the caller's line and checked at once: true when
// the call failed. The error is released here, so a caller only tests the result.
bool Failed(IVeltraError* error, int32_t line = __builtin_LINE())
{
    // __builtin_LINE as the default argument records the call site's line, not this function's.
    return FormatVeltraError(VeltraWrap(0, error, line));
}

constexpr uint32_t kMiB = 1024u * 1024u;

std::string ModuleName(int32_t module)
{
    switch (module) {
    case 0: return "Veltrasphere";
    case 1: return "OS";
    case 2: return "App";
    default: break;
    }
    // Other modules are shown in hex with their four bytes as characters, highest byte first and
    // any non-printable byte as '_': 0x00414243 gives 00414243 (_ABC).
    char text[32];
    const auto u = static_cast<uint32_t>(module);
    auto shown = [](uint32_t b) { return static_cast<char>(b >= 0x20 && b <= 0x7E ? b : '_'); };
    std::snprintf(text, sizeof text, "%08X (%c%c%c%c)", u, shown(u >> 24 & 0xFF), shown(u >> 16 & 0xFF),
                  shown(u >> 8 & 0xFF), shown(u & 0xFF));
    return text;
}

bool FileFor(const std::string& path, VeltraFile* file)
{
    // The path must fit together with its terminating zero; a longer path is refused rather than
    // cut.
    if (path.size() >= sizeof file->path)
        return false;
    std::memset(file->path, 0, sizeof file->path);
    std::memcpy(file->path, path.data(), path.size());
    return true;
}

// Steps a load or a save until done or cancelled; false on an error or a cancel.
bool StepUntilDone(IVeltraProgress* progress)
{
    if (!progress)
        return false;
    bool done = false;
    // IsDone is checked before each Step, so a finished load or save takes no further step; a
    // cancel set between steps ends the loop with false.
    while (CancelFlag().load() == 0) {
        if (Failed(progress->IsDone(&done)))
            return false;
        if (done)
            return true;
        if (Failed(progress->Step()))
            return false;
        int32_t rows = 0, total = 0;
        if (Failed(progress->GetProgress(&rows, &total)))
            return false;
        ForwardProgress(rows, total);
    }
    return false;
}

}  // namespace

void OutputSize(int32_t imageSize, int32_t width, int32_t height, int32_t* outWidth, int32_t* outHeight)
{
    struct Box {
        float w, h, limit;
    };
    static const Box boxes[] = {{640, 480, 0.75f}, {1024, 768, 0.75f}, {1220, 960, 0.787f}};
    *outWidth = width;
    *outHeight = height;
    // Codes outside 2 .. 4 and empty sizes keep the picture's own size.
    if (imageSize < 2 || imageSize > 4 || width <= 0 || height <= 0)
        return;
    const Box& b = boxes[imageSize - 2];
    const float aspect = static_cast<float>(height) / static_cast<float>(width);
    // A picture no taller for its width than the box limit gets the box height (size 2, 4000 by
    // 2000 gives 960 by 480); a taller one gets the box width (2000 by 4000 gives 640 by 1280).
    if (aspect <= b.limit) {
        *outWidth = static_cast<int32_t>(b.h / aspect);
        *outHeight = static_cast<int32_t>(b.h);
    } else {
        *outWidth = static_cast<int32_t>(b.w);
        *outHeight = static_cast<int32_t>(b.w * aspect);
    }
}

uint32_t ManagerFactor(uint32_t halfMemory)
{
    // Thresholds are on half the memory; SetUpPipeline shifts the result left by 16 bits.
    if (halfMemory > 64 * kMiB)
        return 4;
    if (halfMemory > 16 * kMiB)
        return 2;
    return 1;
}

bool IsSupportedFileFormat(int32_t f) { return f == 1 || f == 2 || f == 4 || f == 16 || f == 32; }

bool IsPassThroughFormat(int32_t f) { return f == 16 || f == 32; }

bool IsSupportedColorSpace(int32_t cs) { return cs == 2 || cs == 3 || cs == 32 || cs == 33; }

bool FormatVeltraError(IVeltraError* error, std::string* text)
{
    // Null means no error: the result is false and the text is left unchanged.
    if (!error)
        return false;
    std::string out;
    // Each link of the chain adds one line: its text when the code is -1, otherwise the code and
    // the module name.
    for (const IVeltraError* link = error; link; link = link->GetNext()) {
        char location[1025] = {};
        link->GetLocation(location, sizeof location);
        char line[2048];
        if (link->GetCode() == -1)
            std::snprintf(line, sizeof line, "Error \"%s\" at %s\n", link->GetText(), location);
        else
            std::snprintf(line, sizeof line, "Error %d from %s at %s\n", link->GetCode(),
                          ModuleName(link->GetModule()).c_str(), location);
        out += line;
    }
    if (text)
        *text = out;
    // Only the head is released, and only after the text is built.
    error->Release();
    return true;
}

bool ProcessingPipeline::SetUpPipeline()
{
    const uint32_t half = plat::totalPhysicalMemory32() / 2;
    const std::string temp = plat::SystemRoot::current().tempPath();
    VeltraFile pageFile;
    if (temp.empty() || !FileFor(temp + "veltra.pgf", &pageFile))
        return false;
    if (Failed(IVeltraManager::CreateManager(&m_manager, pageFile, half, ManagerFactor(half) << 16, 0)))
        return false;
    // On any failure from here on, members already made stay set; TearDownPipeline, which the
    // destructor also runs, frees them.
    m_deBayer = new (std::nothrow) CDeBayerFilter(m_manager);
    m_colorSpace = new (std::nothrow) CVeltraFilterColorSpace(m_manager);
    m_scale = new (std::nothrow) CVeltraFilterScale(m_manager, 0);
    m_transform = new (std::nothrow) CVeltraFilterTransform(m_manager);
    if (!m_deBayer || !m_colorSpace || !m_scale || !m_transform)
        return false;
    if (Failed(m_manager->CreateChain(&m_chain)))
        return false;
    // Filters run in append order: de-Bayer, scale, colour space, transform; the first failing
    // append stops the remaining ones.
    return !Failed(m_chain->AppendFilter(m_deBayer, -1)) && !Failed(m_chain->AppendFilter(m_scale, -1)) &&
           !Failed(m_chain->AppendFilter(m_colorSpace, -1)) && !Failed(m_chain->AppendFilter(m_transform, -1));
}

void ProcessingPipeline::TearDownPipeline()
{
    // the chain lets go of its members first, so no filter is freed while still connected
    if (m_chain) {
        m_chain->Release();
        m_chain = nullptr;
    }
    // The image goes after the chain and before the filters; the manager goes last, since the
    // chain, image and filters were all made from it.
    DropImage();
    delete m_deBayer;
    delete m_scale;
    delete m_colorSpace;
    delete m_transform;
    m_deBayer = nullptr;
    m_scale = nullptr;
    m_colorSpace = nullptr;
    m_transform = nullptr;
    if (m_manager) {
        m_manager->Release();
        m_manager = nullptr;
    }
}

void ProcessingPipeline::DropImage()
{
    // The chain is detached before the image it reads is destroyed.
    if (m_image && m_chain)
        Failed(m_chain->SetSource(nullptr, 0));
    // the load lets go of the image before it goes
    if (m_load) {
        Failed(m_load->Close());
        m_load->Release();
        m_load = nullptr;
    }
    if (m_image) {
        m_image->Destroy();
        m_image = nullptr;
    }
    if (m_tags) {
        m_tags->Release();
        m_tags = nullptr;
    }
}

bool ProcessingPipeline::LoadImageFile(const std::string& sourcePath, bool* needsNoConversion)
{
    *needsNoConversion = false;
    // A set cancel flag or a pipeline that was never set up fails at once, before the previous
    // picture is dropped.
    if (CancelFlag().load() != 0 || !m_manager)
        return false;
    DropImage();
    bool ok = false;
    IVeltraFileStream* stream = nullptr;
    VeltraFile file;
    // do ... while (false) lets each failed step break to the shared cleanup.
    do {
        if (Failed(m_manager->CreateImage(&m_image, 0)) || !FileFor(sourcePath, &file))
            break;
        if (Failed(IVeltraFileStream::CreateFileStream(&stream)) || Failed(stream->Open(file)))
            break;
        if (Failed(IVeltraTagControl::CreateTagControl(&m_tags)))
            break;
        IVeltraLoad* load = nullptr;
        if (Failed(IVeltraLoad::CreateLoad(&load)))
            break;
        // Until it is stored in m_load, the load is released here; after that, DropImage releases
        // it.
        if (Failed(load->Open(stream, m_tags, 8388608, 0))) {
            load->Release();
            break;
        }
        m_load = load;
        int32_t format = 0;
        if (Failed(m_load->GetFileFormat(&format)) || !IsSupportedFileFormat(format))
            break;
        // A pass-through format leaves ok false, so the load is dropped and only
        // *needsNoConversion tells it apart from a failure.
        if (IsPassThroughFormat(format)) {
            *needsNoConversion = true;
            break;
        }
        // the pixels are decoded when the save knows in which order it reads them
        if (Failed(m_load->SetDestination(m_image)))
            break;
        int32_t cs = 0;
        if (Failed(m_image->GetColorSpace(&cs)) || !IsSupportedColorSpace(cs))
            break;
        ok = true;
    } while (false);
    // A failed or pass-through load drops the partial image and forwards zero progress.
    if (!ok) {
        DropImage();
        ForwardProgress(0, 0);
    }
    // The stream is released here on every path.
    if (stream)
        stream->Release();
    return ok;
}

IVeltraError* DecodeWatch::MakeTile(int32_t column, int32_t row)
{
    // Without a maker no tile is made and no error is reported; any error marks the picture as not
    // decoded, on whichever thread made the tile.
    IVeltraError* error = m_maker ? m_maker->MakeTile(column, row) : nullptr;
    if (error)
        m_failed = true;
    return error;
}

bool ProcessingPipeline::ReadPicture(bool inOrder)
{
    // Read out of order, the whole picture is decoded now, by steps.
    if (!inOrder)
        return StepUntilDone(m_load->GetProgressInterface());
    // a picture read in order needs no copy of its own: its rows stream from the file
    if (Failed(m_load->ReadOnDemand()))
        return false;
    auto* maker = dynamic_cast<IVeltraTileMaker*>(m_load);
    if (!maker)
        return true;  // a load that makes no tiles of its own
    // The watch sits between the image and the load, so a failing tile is noted for
    // TransformAndSave.
    m_decodeWatch.Watch(maker);
    return !Failed(m_image->SetTileMaker(&m_decodeWatch));
}

ConversionResult ProcessingPipeline::TransformAndSave(const std::string& workPath, int32_t imageSize,
                                                      int32_t orientation)
{
    if (CancelFlag().load() != 0 || !m_image || !m_load || !m_chain)
        return ConversionResult::kNotSaved;
    ConversionResult result = ConversionResult::kNotSaved;
    bool opened = false;
    IVeltraFileStream* stream = nullptr;
    IVeltraSave* save = nullptr;
    VeltraFile file;
    // Clears the previous picture's maker and decode failure before anything reads tiles.
    m_decodeWatch.Watch(nullptr);
    do {
        int32_t cs = 0;
        if (Failed(m_image->GetColorSpace(&cs)))
            break;
        // De-Bayer is enabled only when the image is in the filter's input colour space.
        if (Failed(m_deBayer->Enable(cs == CDeBayerFilter::kInputColorSpace, true)))
            break;
        int32_t w = 0, h = 0, ow = 0, oh = 0;
        if (Failed(m_image->GetWidth(&w)) || Failed(m_image->GetHeight(&h)))
            break;
        OutputSize(imageSize, w, h, &ow, &oh);
        // at its own size and unturned, the picture is read top to bottom, tile by tile
        const bool turned = orientation == 1 || orientation == 2 || orientation == 4;
        // Reading in order needs the output at the picture's own size, with no turn and no
        // de-Bayer.
        if (!ReadPicture(ow == w && oh == h && !turned && cs != CDeBayerFilter::kInputColorSpace)) {
            result = ConversionResult::kNotLoaded;
            break;
        }
        if (Failed(m_chain->SetSource(m_image, 0)) ||
            Failed(VeltraSendDataNotification(m_image, kVeltraNotifyUpdateAll, nullptr)))
            break;
        if (Failed(m_colorSpace->SetOutputColorSpace(CVeltraFilterColorSpace::eOutputColorSpaceSource,
                                                     CVeltraFilterColorSpace::eOutputBitDepth8, true)))
            break;
        if (Failed(m_scale->SetSize(ow, oh, true)))
            break;
        if (orientation == 1 && Failed(m_transform->RotateCW(90, true)))
            break;
        if (orientation == 2 && Failed(m_transform->RotateCW(180, true)))
            break;
        if (orientation == 4 && Failed(m_transform->RotateCCW(90, true)))
            break;
        if (!FileFor(workPath, &file) || Failed(IVeltraFileStream::CreateFileStream(&stream)) ||
            Failed(stream->Open(file)))
            break;
        if (Failed(IVeltraSave::CreateSave(&save)) || Failed(save->Open(stream, m_tags, kGrindelSaveJpeg, 3)))
            break;
        opened = true;
        if (Failed(save->SetSource(m_chain, 0, 0)))
            break;
        // Completing the steps means converted; otherwise a tile that failed to decode gives
        // kNotLoaded, and any other failure or a cancel stays kNotSaved.
        if (StepUntilDone(save->GetProgressInterface()))
            result = ConversionResult::kConverted;
        else if (m_decodeWatch.Failed())
            result = ConversionResult::kNotLoaded;
    } while (false);
    if (save) {
        // Closing waits for the tiles the save was making ahead on other threads from the whole
        // chain (a save stopped between steps by a cancel leaves them being made): nothing in
        // the chain may change before. The file appears only when the save closes after its
        // last row.
        if (opened && Failed(save->Close()) && result == ConversionResult::kConverted)
            result = ConversionResult::kNotSaved;
        save->Release();
    }
    // The transform is reset after each picture, so the next one starts unturned.
    Failed(m_transform->SetTransform(false, 0, true, true));
    // A cancel overrides any result, even that of a completed save.
    if (CancelFlag().load() != 0) {
        result = ConversionResult::kNotSaved;
        ForwardProgress(0, 1);
    }
    if (stream)
        stream->Release();
    // The image, load and tags are dropped after every picture, whether it was converted or not.
    DropImage();
    return result;
}

}  // namespace caravel
