/*
 * Turns picture ids into images. FindArt supplies the spec, ProgramPicture chooses a size and
 * hands it to DrawArt, and the caption and width helpers pass the same spec to the button-face
 * functions. GlyphPicture renders a compiled-in SVG by name into a transparent square. ProgramDib
 * packs a picture at its natural size into a 24-bit DIB and keeps it in a process-wide cache under
 * one mutex.
 */
#include "viewer/art/ProgramArt.h"

#include "viewer/art/ArtCatalog.h"
#include "viewer/art/ArtPainters.h"

#include "platform/gdi/Dib.h"

#include <QSvgRenderer>

#include <map>
#include <memory>
#include <mutex>

namespace {

// Packs an image into the DIB layout the drawing code takes: rows bottom-up, B,G,R.
std::vector<uint8_t> PackDib(const QImage& picture)
{
    // Converting first gives every row three bytes per pixel in R,G,B order, whatever format the
    // picture came in.
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    std::vector<uint8_t> dib = plat::gdi::makeDib(uint32_t(rgb.width()), uint32_t(rgb.height()), 24);
    // An empty vector from makeDib is passed back as is; ProgramDib turns it into no DIB.
    if (dib.empty())
        return dib;
    const uint32_t stride = plat::gdi::dibStride(uint32_t(rgb.width()), 24);
    uint8_t* bits = dib.data() + plat::gdi::kDibHeaderSize;
    for (int y = 0; y < rgb.height(); ++y) {
        const uint8_t* src = rgb.constScanLine(y);
        // Source row y lands at DIB row height-1-y. For a height of 44, the top row 0 goes to DIB
        // row 43.
        uint8_t* dst = bits + std::size_t(rgb.height() - 1 - y) * stride;
        for (int x = 0; x < rgb.width(); ++x) {
            // Bytes 0 and 2 are exchanged, turning R,G,B into B,G,R.
            dst[3 * x + 0] = src[3 * x + 2];
            dst[3 * x + 1] = src[3 * x + 1];
            dst[3 * x + 2] = src[3 * x + 0];
        }
    }
    return dib;
}

}  // namespace

QImage GlyphPicture(const std::string& name, int side)
{
    if (name.empty() || side <= 0)
        return {};
    QSvgRenderer renderer(QStringLiteral(":/art/") + QString::fromStdString(name) + QStringLiteral(".svg"));
    if (!renderer.isValid())
        return {};
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Rendering without a target rectangle scales the whole SVG to fill the side by side image.
    renderer.render(&painter);
    return image;
}

QImage ProgramPicture(uint32_t id, QSize size)
{
    const std::optional<ArtSpec> spec = FindArt(id);
    if (!spec)
        return {};
    // A natural size in the spec overrides the size the caller asked for.
    if (spec->width > 0 && spec->height > 0)
        size = QSize(spec->width, spec->height);
    // With no natural size and no asked size, the picture falls back to 46x44.
    if (size.isEmpty())
        size = QSize(46, 44);
    return DrawArt(*spec, size);
}

QString ButtonPictureCaption(uint32_t id)
{
    const std::optional<ArtSpec> spec = FindArt(id);
    return spec ? QString::fromStdString(ButtonFaceCaption(*spec)) : QString();
}

int ButtonPictureWidth(uint32_t id, int height)
{
    const std::optional<ArtSpec> spec = FindArt(id);
    return spec ? ButtonFaceWidth(*spec, height) : 0;
}

const std::vector<uint8_t>* ProgramDib(uint32_t id)
{
    static std::mutex lock;
    static std::map<uint32_t, std::unique_ptr<std::vector<uint8_t>>> cache;
    std::lock_guard<std::mutex> hold(lock);
    auto found = cache.find(id);
    // A miss is stored too, as a null entry, so an id without art is looked up only once.
    if (found == cache.end()) {
        std::unique_ptr<std::vector<uint8_t>> dib;
        const std::optional<ArtSpec> spec = FindArt(id);
        if (spec && spec->width > 0 && spec->height > 0) {
            // ProgramPicture with no size draws at the natural size checked on the line above.
            dib = std::make_unique<std::vector<uint8_t>>(PackDib(ProgramPicture(id)));
            if (dib->empty())
                dib.reset();
        }
        found = cache.emplace(id, std::move(dib)).first;
    }
    // The pointer stays valid for the process: entries are never erased, and each vector sits
    // behind its own unique_ptr, so later map inserts do not move it.
    return found->second.get();
}
