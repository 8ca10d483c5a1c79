#pragma once
// A printed PDF as a reader of it sees it (poppler's command-line tools): its
// page count and each page drawn small, for the tests that print to a file.
#include <QColor>
#include <QImage>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace pdfpages {

// What a command prints on its standard output.
inline std::string CommandOutput(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// pdfinfo's report of the file.
inline std::string Info(const std::filesystem::path& pdf) {
    return CommandOutput("pdfinfo '" + pdf.string() + "'");
}

// The page count a report gives, or -1 when it gives none.
inline int PageCount(const std::string& info) {
    const size_t at = info.find("Pages:");
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

// Page `page` (from 1) drawn at 20 dpi through `work` (a path without its
// extension); a null image when it could not be drawn.
inline QImage Page(const std::filesystem::path& pdf, int page, const std::filesystem::path& work) {
    const std::string n = std::to_string(page);
    if (std::system(("pdftoppm -r 20 -png -singlefile -f " + n + " -l " + n + " '" + pdf.string() + "' '" +
                     work.string() + "'").c_str()) != 0)
        return {};
    return QImage(QString::fromStdString(work.string() + ".png"));
}

// How far the colour at the image's centre lies from `want` (the sum of the
// channels' differences).
inline int CentreDistance(const QImage& shown, const QColor& want) {
    const QColor centre = shown.pixelColor(shown.width() / 2, shown.height() / 2);
    return std::abs(centre.red() - want.red()) + std::abs(centre.green() - want.green()) +
           std::abs(centre.blue() - want.blue());
}

}  // namespace pdfpages
