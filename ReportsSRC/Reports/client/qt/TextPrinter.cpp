// Text report printing and page preview.
#include "ReportsSRC/Reports/client/qt/TextPrinter.h"

#include <QFontMetrics>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>

#include <algorithm>
#include <cmath>

#include "ReportsSRC/Common/qt/QtText.h"
#include "ReportsSRC/Reports/client/PrintSetup.h"
#include "ReportsSRC/Reports/client/TextLayout.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"

namespace koru {
namespace {

int LineHeight(const QFontMetrics& m) { return m.boundingRect("X").height() + 2; }
int CellWidth(const QFontMetrics& m) { return m.horizontalAdvance("A"); }

void SetUpPrinter(QPrinter& printer, const TTextPrintSettings& settings) {
  printer.setPageOrientation(settings.Portrait ? QPageLayout::Portrait : QPageLayout::Landscape);
  printer.setFullPage(true);
}

// The length of a line without its trailing blanks, in characters (the
// report's text is one byte a character).
std::size_t DrawnLength(const std::string& line) {
  std::size_t n = line.size();
  while (n > 0 && (line[n - 1] == ' ' || line[n - 1] == '\r' || line[n - 1] == '\t')) --n;
  return n;
}

}  // namespace

QFont FittedPrinterFont(QPrinter& printer, const std::vector<std::string>& lines, const TTextPrintSettings& settings) {
  SetUpPrinter(printer, settings);
  QFont font = PrinterFont(settings);
  std::size_t widest = 0;
  for (const std::string& line : lines) widest = std::max(widest, DrawnLength(line));
  const QRect page = printer.pageRect(QPrinter::DevicePixel).toRect();
  const int room = page.width() - 2 * kPageMargin;
  // A font taller than the page is refused for printing as it is chosen.
  if (widest == 0 || room <= 0 || !FontFitsPage(LineHeight(QFontMetrics(font, &printer)), page.height())) return font;
  auto need = [&](const QFont& f) { return static_cast<double>(widest) * CellWidth(QFontMetrics(f, &printer)); };
  const double wanted = need(font);
  if (wanted <= room) return font;
  // The same font, smaller by the ratio; the cell width is a whole number of
  // device units, so a few small steps more where rounding still overshoots.
  font.setPointSizeF(font.pointSizeF() * room / wanted);
  for (int i = 0; i < 40 && need(font) > room && font.pointSizeF() > 1.0; ++i)
    font.setPointSizeF(font.pointSizeF() * 0.97);
  return font;
}

QFont PrinterFont(const TTextPrintSettings& settings) {
  QFont f(Q(settings.FontName));
  f.setStyleHint(QFont::Monospace);
  f.setFixedPitch(true);
  f.setPointSize(settings.FontSize > 0 ? settings.FontSize : 11);
  return f;
}

int TextLinesPerPage(QPrinter& printer, const TTextPrintSettings& settings) {
  SetUpPrinter(printer, settings);
  QFontMetrics m(PrinterFont(settings), &printer);
  return LinesPerPage(printer.pageRect(QPrinter::DevicePixel).toRect().height(), LineHeight(m));
}

bool TextFontFitsPage(QPrinter& printer, const TTextPrintSettings& settings) {
  SetUpPrinter(printer, settings);
  QFontMetrics m(PrinterFont(settings), &printer);
  return FontFitsPage(LineHeight(m), printer.pageRect(QPrinter::DevicePixel).toRect().height());
}

void DrawTextPage(QPainter& painter, const std::vector<std::string>& lines, int first, int last) {
  QFontMetrics m(painter.font(), painter.device());
  TPageLayout layout = LayoutPage(lines, first, last, LineHeight(m), CellWidth(m));
  for (const TLineSegment& s : layout.Segments) painter.drawLine(s.X1, s.Y1, s.X2, s.Y2);
  for (const TTextRun& r : layout.Runs) {
    const QString text = Q(r.Text);
    const QRect cells(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
    // A font whose letters are wider than its "A" where it is drawn (the
    // screen rounds small sizes up; a fallback font may not be of fixed
    // pitch) would have the run cut at its last cell: it is drawn narrower
    // instead, so that every letter is seen and the frame stays in line.
    const int natural = m.horizontalAdvance(text);
    if (natural <= cells.width() || natural <= 0) {
      painter.drawText(cells, Qt::AlignLeft | Qt::AlignTop, text);
      continue;
    }
    painter.save();
    painter.translate(cells.left(), cells.top());
    painter.scale(static_cast<double>(cells.width()) / natural, 1.0);
    painter.drawText(QRect(0, 0, natural, cells.height()), Qt::AlignLeft | Qt::AlignTop, text);
    painter.restore();
  }
}

int PrintTextReport(QPrinter& printer, const std::vector<std::string>& lines, int first, int last, int copies,
                    const TTextPrintSettings& settings) {
  int step = 0;
  int printed = 0;
  QPainter painter;
  try {
    SetUpPrinter(printer, settings);
    printer.setCopyCount(copies > 0 ? copies : 1);
    step = 1;
    if (!painter.begin(&printer)) throw Exception("Не удалось начать печать"_cp);
    step = 2;
    // Every column on the sheet: lines wider than the page print in a smaller size of the font.
    const QFont font = FittedPrinterFont(printer, lines, settings);
    painter.setFont(font);
    int perPage = LinesPerPage(printer.pageRect(QPrinter::DevicePixel).toRect().height(),
                               LineHeight(QFontMetrics(font, &printer)));
    std::vector<int> pages = PagesToPrint(first, last, PageCount(static_cast<int>(lines.size()), perPage));
    for (std::size_t i = 0; i < pages.size(); ++i) {
      TLineRange r = PageLines(pages[i], perPage, static_cast<int>(lines.size()));
      step = 3;
      DrawTextPage(painter, lines, r.First, r.Last);
      ++printed;
      step = 4;
      if (i + 1 < pages.size() && !printer.newPage()) throw Exception("Не удалось начать новый лист"_cp);
      step = 5;
    }
    painter.end();
    step = 6;
  } catch (const std::exception& e) {
    if (painter.isActive()) painter.end();
    throw Exception(Format("TRptFrm.Print -> err=%d %s", {step, ExceptionMessage(e)}));
  }
  return printed;
}

TPreviewPage RenderPreviewPage(QPrinter& printer, const std::vector<std::string>& lines, int page,
                               const TTextPrintSettings& settings) {
  QFont font = FittedPrinterFont(printer, lines, settings);
  QFontMetrics pm(font, &printer);
  QImage probe(1, 1, QImage::Format_RGB32);
  QFontMetrics sm(font, &probe);
  double vertical = static_cast<double>(LineHeight(sm)) / LineHeight(pm);
  int printerWidth = pm.horizontalAdvance("Width");
  double horizontal = printerWidth > 0 ? static_cast<double>(sm.horizontalAdvance("Width")) / printerWidth : 1.0;
  QRect pageRect = printer.pageRect(QPrinter::DevicePixel).toRect();
  int perPage = LinesPerPage(pageRect.height(), LineHeight(pm));
  TPreviewPage out;
  out.Pages = std::max(1, PageCount(static_cast<int>(lines.size()), perPage));
  out.Page = std::clamp(page, 1, out.Pages);
  int width = static_cast<int>(std::lround(pageRect.width() * horizontal)) + 40;
  int height = static_cast<int>(std::lround(pageRect.height() * vertical)) + 40;
  out.Image = QImage(width, height, QImage::Format_RGB32);
  out.Image.fill(Qt::white);
  QPainter p(&out.Image);
  p.setPen(QPen(Qt::blue, 1, Qt::DotLine));
  p.drawLine(kPageMargin, 0, kPageMargin, height);
  p.drawLine(width - kPageMargin, 0, width - kPageMargin, height);
  p.drawLine(0, kPageMargin, width, kPageMargin);
  p.drawLine(0, height - kPageMargin, width, height - kPageMargin);
  p.setPen(QPen(Qt::black, 1, Qt::SolidLine));
  // The screen rounds the cells of a small font up to whole pixels: the
  // drawn font is made smaller still where the widest line would pass the
  // right margin guide.
  std::size_t widest = 0;
  for (const std::string& line : lines) widest = std::max(widest, DrawnLength(line));
  const int room = width - 2 * kPageMargin;
  for (int i = 0; i < 60 && widest * CellWidth(QFontMetrics(font, &out.Image)) > static_cast<std::size_t>(room) &&
                  font.pointSizeF() > 1.0;
       ++i)
    font.setPointSizeF(font.pointSizeF() * 0.95);
  p.setFont(font);
  TLineRange r = PageLines(out.Page, perPage, static_cast<int>(lines.size()));
  DrawTextPage(p, lines, r.First, r.Last);
  return out;
}

}  // namespace koru
