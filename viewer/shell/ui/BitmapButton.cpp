#include "viewer/shell/ui/BitmapButton.h"

#include "viewer/shell/ui/UiBitmap.h"
#include "viewer/art/ProgramArt.h"

#include <QPainter>

void CBitmapButton::SetPictures(const BitmapSet& pictures)
{
    pictures_ = pictures;
    update();
}

uint32_t CBitmapButton::ShownPicture() const
{
    if (!isEnabled())
        return pictures_.disabled ? pictures_.disabled : pictures_.normal;
    if (isDown())
        return pictures_.selected ? pictures_.selected : pictures_.normal;
    if (hasFocus())
        return pictures_.focused ? pictures_.focused : pictures_.normal;
    return pictures_.normal;
}

QSize CBitmapButton::sizeHint() const
{
    // A face drawing its own caption needs the caption's width, whatever the
    // button's text; the dialogs grow the button to it (FitToText).
    if (const int captioned = ButtonPictureWidth(ShownPicture(), height()); captioned > 0)
        return {captioned, height()};
    return QPushButton::sizeHint();
}

void CBitmapButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const uint32_t id = ShownPicture();
    if (id == 0) {
        painter.fillRect(rect(), palette().button());
        return;
    }
    painter.drawPixmap(rect(), UiBitmap(id, width(), height()));
    // A face without a caption of its own carries the button's language text;
    // one with a caption (a picture size) already shows it, and the button's
    // text (the same words, for the menu and the tests) would lie over it.
    if (!text().isEmpty() && ButtonPictureCaption(id).isEmpty()) {
        painter.setFont(font());
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextShowMnemonic, text());
    }
}
