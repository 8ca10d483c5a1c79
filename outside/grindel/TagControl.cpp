/*
 * Holds the Exif, IPTC, XMP and ICC metadata that Exiv2 reads from a picture, and writes it into a
 * finished JPEG. ReadFrom replaces everything held and clears it again on any failure. WriteInto
 * reopens the JPEG, drops tags that described the source's stored layout and sets the new pixel
 * dimensions. It makes up to three attempts, from full tags, to a reduced set, to no metadata at
 * all. Exiv2's logging is muted once per process before either of them touches a file.
 */
#include "outside/grindel/TagControl.h"

#include <cstring>
#include <new>

#include "outside/grindel/Grindel.h"

IVeltraError* IVeltraTagControl::CreateTagControl(IVeltraTagControl** tags)
{
    if (!tags) return IVeltraError::Add(nullptr, kGrindelModule, __LINE__, 0, kVeltraBadArgument);
    *tags = new (std::nothrow) TagControl;
    // With std::nothrow, a failed allocation yields null, which is reported as an error object
    // instead of an exception crossing the interface.
    if (!*tags) return IVeltraError::Add(nullptr, kGrindelModule, __LINE__, 0, kVeltraOutOfMemory);
    return nullptr;
}

namespace {

void muteExiv2Once()
{
    // A function-local static is initialised exactly once, even under concurrent first calls, so
    // setLevel runs a single time per process.
    static const bool muted = [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        return true;
    }();
    (void)muted;
}

// Tags that describe the stored layout of the source file, not the picture: a JPEG
// has its own, and a TIFF's would lie about it.
bool describesSourceLayout(const Exiv2::Exifdatum& d)
{
    // Every tag of the thumbnail group is dropped, whatever its name; tags of groups other than
    // Image and Thumbnail are always kept.
    if (d.groupName() == "Thumbnail") return true;
    if (d.groupName() != "Image") return false;
    static const char* const layout[] = {
        "NewSubfileType", "SubfileType", "ImageWidth", "ImageLength", "BitsPerSample",
        "Compression", "PhotometricInterpretation", "FillOrder", "StripOffsets",
        "SamplesPerPixel", "RowsPerStrip", "StripByteCounts", "PlanarConfiguration",
        "Predictor", "ColorMap", "TileWidth", "TileLength", "TileOffsets", "TileByteCounts",
        "SubIFDs", "ExtraSamples", "SampleFormat", "JPEGTables", "JPEGProc",
        "JPEGInterchangeFormat", "JPEGInterchangeFormatLength", "YCbCrCoefficients",
        "YCbCrSubSampling", "YCbCrPositioning", "XMLPacket", "IPTCNAA", "ImageResources",
        "InterColorProfile", "DNGPrivateData"};
    // A linear search over the list; only the tag name is compared, and the group was already
    // checked to be Image.
    const std::string name = d.tagName();
    for (const char* n : layout)
        if (name == n) return true;
    return false;
}

Exiv2::ExifData withoutLayoutTags(const Exiv2::ExifData& in, bool small)
{
    Exiv2::ExifData out;
    for (const auto& d : in) {
        if (describesSourceLayout(d)) continue;
        // The small form keeps what fits one JPEG block for sure.
        if (small && (d.tagName() == "MakerNote" || d.size() > 1024)) continue;
        out.add(d);
    }
    return out;
}

}  // namespace

bool TagControl::GetTagText(const char* key, char* buffer, size_t size) const
{
    if (!key || !buffer || size == 0) return false;
    try {
        // Constructing an ExifKey from a malformed key string throws, which lands in the catch
        // below as a plain false.
        const auto it = m_exif.findKey(Exiv2::ExifKey(key));
        if (it == m_exif.end()) return false;
        const std::string text = it->toString();
        // Too small a buffer is refused rather than cut: "Halden 7" has 8 characters and needs 9
        // bytes, so a size of 4 returns false and leaves the text unwritten.
        if (text.size() >= size) return false;
        // size() + 1 copies the terminating NUL along with the text.
        std::memcpy(buffer, text.c_str(), text.size() + 1);
        return true;
    } catch (...) {
        return false;
    }
}

void TagControl::Clear()
{
    m_exif.clear();
    m_iptc.clear();
    m_xmp.clear();
    // An empty buffer replaces the profile, so a later WriteInto cannot pick up a stale one.
    m_icc = Exiv2::DataBuf();
    m_hasIcc = false;
}

bool TagControl::ReadFrom(const std::string& path)
{
    muteExiv2Once();
    Clear();
    try {
        auto image = Exiv2::ImageFactory::open(path);
        if (!image.get()) return false;
        image->readMetadata();
        m_exif = image->exifData();
        m_iptc = image->iptcData();
        m_xmp = image->xmpData();
        if (image->iccProfileDefined()) {
            m_icc = Exiv2::DataBuf(image->iccProfile()->pData_, image->iccProfile()->size_);
            m_hasIcc = true;
        }
        return true;
    } catch (...) {
        // Cleared again so a read that failed partway holds nothing, not a mix of the new file's
        // tags and empty ones.
        Clear();
        return false;
    }
}

void TagControl::ReplaceIccProfile(const std::vector<unsigned char>& icc)
{
    // An empty vector means no profile at all, and WriteInto then writes none.
    m_hasIcc = !icc.empty();
    m_icc = m_hasIcc ? Exiv2::DataBuf(icc.data(), static_cast<long>(icc.size())) : Exiv2::DataBuf();
}

bool TagControl::WriteInto(const std::string& jpegPath, int32_t width, int32_t height, int32_t components) const
{
    // A profile describes pixels of its own colour space (bytes 16-19 of its
    // header): a CMYK or grey profile on RGB pixels misleads every reader.
    const bool iccFits = m_hasIcc && m_icc.size_ >= 20 &&
                         std::memcmp(m_icc.pData_ + 16, components == 1 ? "GRAY" : "RGB ", 4) == 0;
    muteExiv2Once();
    // Full tags first; then without maker notes and long values; then the picture bare.
    for (int attempt = 0; attempt < 3; ++attempt) {
        try {
            // The JPEG is reopened on each attempt, so a failed write leaves no half-set metadata
            // in the object used for the next try.
            auto image = Exiv2::ImageFactory::open(jpegPath);
            if (!image.get()) return false;
            if (attempt < 2) {
                Exiv2::ExifData exif = withoutLayoutTags(m_exif, attempt == 1);
                // The dimensions are added only when some source tag survived. A picture without
                // Exif tags therefore gets no Exif block and stays a plain JFIF file.
                if (!exif.empty()) {
                    // The written picture's size replaces whatever the source recorded, since its
                    // own layout tags were dropped above.
                    exif["Exif.Photo.PixelXDimension"] = static_cast<uint32_t>(width);
                    exif["Exif.Photo.PixelYDimension"] = static_cast<uint32_t>(height);
                }
                image->setExifData(exif);
                image->setIptcData(m_iptc);
                image->setXmpData(m_xmp);
                if (iccFits) {
                    Exiv2::DataBuf icc(m_icc.pData_, m_icc.size_);
                    image->setIccProfile(icc, false);
                }
            } else {
                // The last attempt strips all metadata so that the picture itself is still kept.
                image->clearMetadata();
            }
            image->writeMetadata();
            return true;
        } catch (...) {
        }
    }
    // Reached only when all three attempts threw.
    return false;
}
