#include "viewer/shell/common/TextFormat.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// One place of a format: its text ("%-8.2f") and the kind of argument it takes.
struct Conversion {
    size_t begin = 0;
    size_t end = 0;
    char kind = 0;   // 'i', 'd' (double), 's'
};

// False when the text holds a '%' that is no place this formatter accepts.
bool ParseConversions(const std::string& f, std::vector<Conversion>* out) {
    for (size_t i = 0; i < f.size(); ++i) {
        if (f[i] != '%') continue;
        if (i + 1 == f.size()) break;   // a '%' ending the text is a percent sign
        if (f[i + 1] == '%') { ++i; continue; }
        Conversion c;
        c.begin = i;
        size_t j = i + 1;
        while (j < f.size() && std::strchr("-+ #0", f[j])) ++j;
        // A width or precision past three digits is refused: printf would first
        // build the whole of it in memory.
        const size_t width = j;
        while (j < f.size() && f[j] >= '0' && f[j] <= '9') ++j;
        if (j - width > 3) return false;
        if (j < f.size() && f[j] == '.') {
            const size_t precision = ++j;
            while (j < f.size() && f[j] >= '0' && f[j] <= '9') ++j;
            if (j - precision > 3) return false;
        }
        while (j < f.size() && std::strchr("hlL", f[j])) ++j;   // sizes are the program's, not the text's
        if (j >= f.size()) return false;
        const char k = f[j];
        if (std::strchr("diuxXc", k)) c.kind = 'i';
        else if (std::strchr("fFeEgG", k)) c.kind = 'd';
        else if (k == 's') c.kind = 's';
        else return false;   // %n, %p, '*' widths and the like are never accepted
        c.end = j + 1;
        out->push_back(c);
        i = j;
    }
    return true;
}

char KindOf(const FormatArg& a) {
    return std::holds_alternative<int64_t>(a) ? 'i' : std::holds_alternative<double>(a) ? 'd' : 's';
}

bool Agree(const std::vector<Conversion>& conv, const std::vector<FormatArg>& args) {
    if (conv.size() != args.size()) return false;
    for (size_t i = 0; i < conv.size(); ++i)
        if (conv[i].kind != KindOf(args[i])) return false;
    return true;
}

// The conversion spec without length letters, with the program's own length.
std::string SpecFor(const std::string& f, const Conversion& c) {
    std::string spec;
    for (size_t i = c.begin; i + 1 < c.end; ++i)
        if (!std::strchr("hlL", f[i])) spec += f[i];
    if (c.kind == 'i') spec += "ll";
    spec += f[c.end - 1];
    return spec;
}

std::string Render(const std::string& spec, const FormatArg& a) {
    if (const auto* text = std::get_if<std::string>(&a)) {
        // A plain place takes the text whole (a long path is not cut); with a
        // width or precision the buffer holds the text and the widest padding.
        if (spec == "%s") return *text;
        std::string buf(text->size() + 1024, '\0');
        const int n = std::snprintf(buf.data(), buf.size(), spec.c_str(), text->c_str());
        buf.resize(n < 0 ? 0 : std::min(static_cast<size_t>(n), buf.size() - 1));
        return buf;
    }
    char buf[512];
    if (const auto* i = std::get_if<int64_t>(&a)) {
        if (spec.back() == 'c') std::snprintf(buf, sizeof buf, "%c", int(*i));
        else std::snprintf(buf, sizeof buf, spec.c_str(), static_cast<long long>(*i));
    } else {
        std::snprintf(buf, sizeof buf, spec.c_str(), std::get<double>(a));
    }
    return buf;
}

void AppendLiteral(std::string& out, const std::string& f, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
        out += f[i];
        if (f[i] == '%' && i + 1 < to && f[i + 1] == '%') ++i;
    }
}

std::string Plain(const std::vector<FormatArg>& args) {
    std::string out;
    for (const auto& a : args) {
        if (!out.empty()) out += ' ';
        out += Render(KindOf(a) == 'i' ? "%lld" : KindOf(a) == 'd' ? "%g" : "%s", a);
    }
    return out;
}

}  // namespace

std::string FormatLang(const std::string& format, const std::vector<FormatArg>& args) {
    std::vector<Conversion> conv;
    if (!ParseConversions(format, &conv)) return Plain(args);
    if (conv.empty()) {
        std::string out;
        AppendLiteral(out, format, 0, format.size());
        return out;
    }
    if (!Agree(conv, args)) return Plain(args);
    std::string out;
    size_t at = 0;
    for (size_t i = 0; i < conv.size(); ++i) {
        AppendLiteral(out, format, at, conv[i].begin);
        out += Render(SpecFor(format, conv[i]), args[i]);
        at = conv[i].end;
    }
    AppendLiteral(out, format, at, format.size());
    return out;
}
