#pragma once
// Language texts and the language font for the viewer's dialogs.
#include <QFont>
#include <QString>

#include <cstdint>
#include <string>

#include "viewer/shell/common/LangString.h"

class QWidget;

// LangText (LangString.h) as the toolkit's string, for a dialog's controls.
QString LangQText(uint32_t id);

// The font named by two language texts (face, decimal point size); the
// application's font when the face is missing or the size is not positive.
QFont LangFont(uint32_t faceId, uint32_t sizeId);
// The dialog font of the viewer: texts 62201 and 62202.
QFont DialogFont();

// Gives widget and every child the font.
void ApplyFont(QWidget* widget, const QFont& font);

// The dialogs are laid out for the English texts; another language's words are
// often longer. Grows every button and single-line label of `dialog` that is
// narrower than its text (and every wrapped label too short for its lines),
// moves the controls beside or below it out of the way, and grows the dialog to
// hold them all. Call after the texts and the font are set.
void FitToText(QWidget* dialog);

// The window manager draws a window's title in a bar of its own, beside the
// window's icon and buttons and often in a bold font: a window narrower than
// that shows its title cut ("Copyi... ures..."). Makes `window` at least as wide
// as its title set in a bold font a fifth larger than the window's, with room
// for an icon and three buttons on either side (a title centred on the bar keeps
// clear of the wider side on both). Call after the title and the font are set.
void FitTitle(QWidget* window);
// The width FitTitle gives at least.
int TitleBarWidth(const QWidget* window);

// Language ids shared by the dialogs.
inline constexpr uint32_t kTextDialogFontFace = 62201;
inline constexpr uint32_t kTextDialogFontSize = 62202;
