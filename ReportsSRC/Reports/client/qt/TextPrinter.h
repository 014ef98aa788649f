// Printing and previewing text reports with a fixed-pitch printer font:
// the pages come from the pure pagination and box layout of TextLayout,
// drawn on a printer or on the preview image.
#pragma once

#include <QImage>

#include <string>
#include <vector>

#include "ReportsSRC/Reports/client/ViewerModel.h"

class QPainter;
class QPrinter;

namespace koru {

// Draws lines first..last on the painter (the painter's font measures give
// the line height, "X" + 2, and the cell width, "A").
void DrawTextPage(QPainter& painter, const std::vector<std::string>& lines, int first, int last);

// Prints pages first..last (-1: from the first / to the last) of lines with
// copies copies; the font and orientation come from settings, the font made
// smaller for lines wider than the page (FittedPrinterFont). Returns the
// number of pages printed. A failure raises "TRptFrm.Print -> err=<step>
// <message>" after the job is ended.
int PrintTextReport(QPrinter& printer, const std::vector<std::string>& lines, int first, int last, int copies,
                    const TTextPrintSettings& settings);

// One page of the preview: the printer's page scaled to the screen font
// plus 40, dotted margin guides at 20, the page drawn with the screen font.
// page is clamped to 1..pages (at least one, empty, page); pages is set.
struct TPreviewPage {
  QImage Image;
  int Page = 1, Pages = 1;
};
TPreviewPage RenderPreviewPage(QPrinter& printer, const std::vector<std::string>& lines, int page,
                               const TTextPrintSettings& settings);

// Lines per printed page on this printer with these settings, for lines
// that fit the page's width.
int TextLinesPerPage(QPrinter& printer, const TTextPrintSettings& settings);

// Whether a line of the printer font fits the printable page at all.
bool TextFontFitsPage(QPrinter& printer, const TTextPrintSettings& settings);

// The printer font of the settings.
QFont PrinterFont(const TTextPrintSettings& settings);
// The font the lines print in on this printer: the printer font, made as
// much smaller as the widest line needs to end inside the page's width
// (the margin on both sides), so that no column is cut at the sheet's edge;
// a font taller than the page is left as it is (printing refuses it).
QFont FittedPrinterFont(QPrinter& printer, const std::vector<std::string>& lines, const TTextPrintSettings& settings);

}  // namespace koru
