#pragma once
// The browser's language texts: LangText, the viewer's one reader of a text by
// id (LangString.h), and FormatLang, which fills a text's places after checking
// them against the arguments (TextFormat.h). The picture information takes its
// reader as a LangTextFn so that its tests can pass a table of their own.
#include <cstdint>
#include <functional>
#include <string>

#include "viewer/shell/common/LangString.h"
#include "viewer/shell/common/TextFormat.h"

using LangTextFn = std::function<std::string(uint32_t)>;
