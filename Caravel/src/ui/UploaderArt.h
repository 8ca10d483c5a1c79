#pragma once
// The upload program's own pictures, drawn from SVG files compiled into the program (art/):
// the window's icon (icon resource 154) and the banner at the top of its window (bitmap 171).
#include <QIcon>
#include <QPixmap>
#include <QSize>

namespace caravel {

// The window's big and small icon; a null icon when the drawing is missing.
QIcon UploaderIcon();
// The banner drawn at size (device-independent pixels); a null pixmap when the drawing is missing.
QPixmap UploaderBanner(QSize size);
// The banner's size in the window: the dialog's 150 x 32 units.
inline constexpr QSize kBannerSize{240, 51};

}  // namespace caravel
