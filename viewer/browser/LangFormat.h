#pragma once
// The browser's language texts: the text of an id from the program's language
// library, and (through TextFormat.h) FormatLang, which fills a text's places
// after checking them against the arguments.
#include <cstdint>
#include <functional>
#include <string>

#include "viewer/shell/common/TextFormat.h"

using LangTextFn = std::function<std::string(uint32_t)>;

// The text of id from the program's language library (empty when missing).
std::string LangText(uint32_t id);
