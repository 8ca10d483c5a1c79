/*
 * Reads a language text by id; id 0 yields an empty string.
 */
#include "viewer/browser/LangFormat.h"

#include "viewer/shell/common/LangString.h"

std::string LangText(uint32_t id) {
    if (id == 0) return {};
    CLangString text;
    text.LoadLangString(id);
    return text.Text();
}
