#pragma once
// The one formatter of language texts with printf-style places, for every
// window of the viewer. A text comes from a language file that a user may edit,
// so it is never handed to the C library as it stands: its places are checked
// against the arguments the program passes first.
//
// - A place is "%" [flags -+ #0] [width] [.precision] [h l L] and a kind:
//   d i u x X c take an integer, f F e E g G a double, s a text. Width and
//   precision have at most three digits (printf would first build the whole of
//   a longer one in memory); the length letters are the program's, not the text's.
// - "%%" is a percent sign, and so is a "%" that ends the text.
// - Every place takes the next argument; a text argument goes in whole and is
//   never read as a format.
// - A text with no places stands as it is, whatever the program passes (a
//   message that names nothing still says what happened).
// - A text whose places do not agree with the arguments (another count, another
//   kind, or a conversion such as %n or a '*' width) is replaced by the
//   arguments in their plain form, separated by spaces.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

using FormatArg = std::variant<int64_t, double, std::string>;

std::string FormatLang(const std::string& format, const std::vector<FormatArg>& args);
