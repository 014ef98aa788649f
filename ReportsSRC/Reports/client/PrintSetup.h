// What the printing dialogs of the report window decide, without a screen:
// the fields of the text print dialog with their defaults and checks, the
// printer and paper chosen for the process, the text file a print to file
// makes, the page setup of the PDF export, and whether text reports go to
// the host's receipt printer.
#pragma once

#include <string>
#include <vector>

#include "ReportsSRC/Reports/client/HostApi.h"
#include "ReportsSRC/Reports/client/ViewerModel.h"

namespace koru {

// The print dialog's fields as the user typed them.
struct TPrintDialogFields {
  bool AllPages = true;
  std::string FromPage = "1";
  std::string ToPage;  // empty: to the last page
  std::string Copies = "1";
  bool ToFile = false;
  bool Portrait = true;
};
// A confirmed print: pages FirstPage..LastPage (-1: to the last page).
struct TPrintRequest {
  int FirstPage = 1, LastPage = -1, Copies = 1;
  bool ToFile = false, Portrait = true;
};
inline constexpr int kMaxCopies = 999;
// The dialog as it opens: all pages, from page 1 with no upper limit, one
// copy, the orientation of the text printing settings.
TPrintDialogFields PrintDialogDefaults(bool portrait);
// The request of the fields; all pages give 1..-1. A page number or copy
// count that is no whole number in its range raises EConvertError with the
// text to show. From-page above to-page is taken: such a job prints nothing.
TPrintRequest ReadPrintDialog(const TPrintDialogFields& fields);

// The printer and paper of the process's text and HTML printing; an empty
// printer name is the system's default printer, an empty paper the printer's
// own.
struct TPrinterChoice {
  std::string Printer;
  std::string Paper;
};
TPrinterChoice& ProcessPrinterChoice();
// The paper sizes the setup dialogs offer, by the names the choice keeps.
const std::vector<std::string>& PaperNames();
bool IsPaperName(const std::string& name);

// [Reports] OSP, and the printer font's FNP, SFP and FCP written through one
// settings file; both make the values the process's text printing settings.
void SavePrintOrientation(bool portrait);
void SavePrinterFont(const TTextPrintSettings& settings);

// A line (text height + 2) taller than the page's printable height leaves no
// room for a single line.
bool FontFitsPage(int lineHeight, int pageHeight);
// The message for a printer font that does not fit the page.
std::string FontTallerThanPageMessage(const std::string& fontName, int pointSize);

// A print to file: every line followed by CR LF, in the report's own
// Windows-1251 bytes, written to a new file beside path and renamed into
// place, so a failed write leaves no half file. Raises EInOutError.
void SaveTextLines(const std::string& path, const std::vector<std::string>& lines);
// The chosen file name with "." + ext added when its last part has no
// extension.
std::string WithDefaultExtension(const std::string& name, const std::string& ext);

// The folder the report window's save dialog opens in (native paths): the
// one a report was last saved to while it is there, else the user's
// documents folder while it is there, else the home folder.
std::string SaveDialogFolder(const std::string& last, const std::string& documents, const std::string& home);

// The page setup of the PDF export, kept in Reports.set [PDF]; stored values
// that are not a known paper or a margin of 0..50 mm fall back to A4 and 10.
struct TPdfPageSetup {
  std::string Paper = "A4";
  int MarginMm = 10;
  bool operator==(const TPdfPageSetup&) const = default;
};
inline constexpr int kMaxPdfMarginMm = 50;
TPdfPageSetup LoadPdfPageSetup();
void SavePdfPageSetup(const TPdfPageSetup& setup);
// The margin field as a whole number of millimetres 0..50; raises
// EConvertError otherwise.
int ReadMarginField(const std::string& text);

// The page setup a word-processor export carries: A4, the orientation of the
// report window and margins of 28 pt, as a CSS page rule put first into the
// document's head (a head is made when the document has none), which the
// converter's HTML import turns into the document's page style. A table
// whose columns need more than the upright page's width (40 pt a column,
// 20 pt in the small type) turns the page to landscape. Its tables
// take the page's width with no fixed cell widths and stand on no side, and
// those kept narrow for print (class print-wide) are set in 5 pt, so that
// they end inside the margins. A table wider than the turned page (19
// columns, 39 in the small type) becomes several tables one under the other, each of a group of
// columns that fits it after the table's row headings (the first row's
// leading cells that span all of two or more head rows, else the first
// column), with every head row; the groups' bounds fall where they cut no
// heading where they can, and a cell over a bound is repeated in each group
// with its colspan cut to it. A table or tag left open stays as it is.
std::string WithWordPageSetup(const std::string& html, bool landscape);

// The report as the spreadsheet import should read it: every cell whose
// whole text is a number in the report's notation ("28 944,94", "521",
// "-0,745") holds it written plainly, with a number format of its decimals
// and thousands groups, so that the sheet holds numbers shown alike, in the
// notation of the program that shows it; the cells kept as text (class
// mso-str), codes with a leading zero and numbers of more than 15 digits
// stay text.
std::string WithWorkbookNumbers(const std::string& html);

// The smallest type a printed page carries: tables too wide for the page
// are scaled to its width only down to it.
inline constexpr double kMinPrintTypePt = 6.0;
// What fitting the report's tables to the printed page did: tables printed
// as tables of column groups (and how many groups in all), tables scaled to
// the page's width, tables that even at the smallest type are wider than the
// page (a single column wider than it), and the smallest type printed (pt;
// 0 when no table was changed).
struct TPrintFit {
  int SplitTables = 0, Parts = 0, ScaledTables = 0, CutTables = 0;
  double SmallestTypePt = 0;
};
// The print preview's line about it; empty when every table fitted as it is.
std::string PrintFitNote(const TPrintFit& fit, bool landscape);

// Text reports go to the host's receipt printer when its second getter
// answers true for both code 3 and code 4 (a missing getter, an empty or a
// failing answer counts as false).
bool HostPrintsTextReports(TGetValue2Proc getValue2);
// Hands the lines to the host's print procedure as (4, lines, true); a host
// that asked for its printer but gave no procedure raises an error.
void PrintOnHostPrinter(TPrintTextProc print, const std::vector<std::string>& lines);

}  // namespace koru
