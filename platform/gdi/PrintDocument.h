#pragma once
// Printed documents: pages drawn on a Surface go to a CUPS printer, to a PDF
// file, or (the test printer) to one PNG file a page. A document that is aborted
// or destroyed before endDoc() leaves no output: files are written under
// temporary names and renamed only when the document is complete.
#include "platform/gdi/Surface.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QPrinter;
class QWidget;

namespace plat::gdi {

struct PrintTarget {
    enum class Kind { Printer, PdfFile, PngPages };
    Kind kind = Kind::PdfFile;
    std::string name;               // printer name (empty: the default), PDF path, or folder of pages
    int32_t dpi = 300;
    int32_t paperWidth = 2100;      // 0.1 mm
    int32_t paperLength = 2970;     // 0.1 mm
    bool landscape = false;
    // The margins around the printed area, 0.01 mm: for a file, what a printer
    // could not print anyway and what the user chose; for a printer, what the
    // user chose (0: the printer's own).
    int32_t marginLeft = 0;
    int32_t marginTop = 0;
    int32_t marginRight = 0;
    int32_t marginBottom = 0;
    // The print dialog's other choices, carried out by whoever draws the pages:
    // every copy is drawn (the printing system is not asked to repeat pages),
    // one set after another when collated, else each page so many times.
    int32_t copies = 1;
    bool collate = true;
    int32_t fromPage = 0;           // first and last page to print, from 1; 0: every page
    int32_t toPage = 0;
    bool reverse = false;           // the last page first
    void setMargins(int32_t margin) { marginLeft = marginTop = marginRight = marginBottom = margin; }
};

// The order of the document's pages (from 1) for a job of pageCount pages:
// the page range kept, the copies repeated as the target asks, the whole run
// turned round when the last page is to come first.
std::vector<int32_t> pagesToPrint(const PrintTarget& target, int32_t pageCount);

// Unprintable margin of PDF pages (0.01 mm): a PDF is printed later on some
// printer, which cannot print to the paper's edge.
inline constexpr int32_t kPdfMargin = 635;

class PrintDocument {
public:
    virtual ~PrintDocument() = default;
    virtual PageMetrics metrics() const = 0;
    virtual bool startDoc() = 0;
    virtual Surface* startPage() = 0;   // null on failure; valid until endPage()
    virtual bool endPage() = 0;
    virtual bool endDoc() = 0;
    virtual void abortDoc() = 0;
};

// Null when the target cannot be opened.
std::unique_ptr<PrintDocument> openPrintDocument(const PrintTarget& target);

// Names of the PNG pages the test printer writes: page-001.png, page-002.png ...
std::string pngPageName(int page);

// The print dialog: false when the user cancels. Tests script it instead.
bool runPrintDialog(QWidget* parent, PrintTarget* target);
// What the user chose in the print dialog for its printer: the target, paper,
// margins, copies, collation, range and page order.
PrintTarget choicesOf(const QPrinter& printer);
using PrintDialogScript = std::function<bool(PrintTarget*)>;
void setPrintDialogScript(PrintDialogScript script);   // empty: the real dialog

// The default printer's paper: width and length in 0.1 mm (already swapped for
// landscape) and the unprintable margins in 0.01 mm. known is false when no
// printer answers (the caller uses its own defaults). Tests can set it.
struct PaperDefaults {
    bool known = false;
    int32_t paperWidth = 0;
    int32_t paperLength = 0;
    int32_t offsetX = 0;
    int32_t offsetY = 0;
};
PaperDefaults defaultPaper();
void setDefaultPaperOverride(const PaperDefaults* paper);   // null: ask the printing system

}  // namespace plat::gdi
