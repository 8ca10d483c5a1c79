/*
 * Shows a message box and returns its result. The text is a language text, formatted with arg when
 * arg is non-empty. The caption is the page window's title, or empty when page is null.
 */
#include "viewer/shell/ui/SheetLabels.h"

#include "viewer/shell/common/TextFormat.h"
#include "viewer/shell/ui/UiText.h"

#include <QWidget>

int ShowSheetMessage(QWidget* page, uint32_t textId, plat::MessageIcon icon, const std::string& arg,
                     plat::MessageButtons buttons)
{
    plat::MessageBoxRequest request;
    request.text = arg.empty() ? LangText(textId) : FormatLang(LangText(textId), {arg});
    request.caption = page && page->window() ? page->window()->windowTitle().toStdString() : std::string();
    request.icon = icon;
    request.buttons = buttons;
    return plat::showMessageBox(request);
}
