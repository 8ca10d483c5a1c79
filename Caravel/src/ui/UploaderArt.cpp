/*
 * Renders the program's compiled-in SVG resources as pixmaps. Draw paints onto a transparent
 * pixmap sized for the screen's pixel ratio, UploaderIcon gathers five square sizes into one icon,
 * and UploaderBanner draws the banner at the size it is given.
 */
#include "Caravel/src/ui/UploaderArt.h"

#include <QGuiApplication>
#include <QPainter>
#include <QSvgRenderer>

namespace caravel {

namespace {

QPixmap Draw(const char* resource, QSize size)
{
    QSvgRenderer svg(QString::fromLatin1(resource));
    if (!svg.isValid() || size.isEmpty())
        return {};
    // With no application object the ratio is 1. At a ratio of 2.0, a 240x51 banner gets 480x102
    // physical pixels but still lays out as 240x51.
    const qreal scale = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(size * scale);
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    svg.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return pixmap;
}

}  // namespace

QIcon UploaderIcon()
{
    QIcon icon;
    for (const int side : {16, 24, 32, 48, 64}) {
        const QPixmap p = Draw(":/caravel/uploader.svg", QSize(side, side));
        if (!p.isNull())
            icon.addPixmap(p);
    }
    return icon;
}

QPixmap UploaderBanner(QSize size) { return Draw(":/caravel/banner.svg", size); }

}  // namespace caravel
