// Printed and exported pages keep every column: the shift report (its tank
// and financial tables), the period statement and a goods waybill, as the
// generator makes them (the kept outputs its own tests compare with), printed
// from the report window to PDF on A4 upright and across and on A5, read back
// with pdftotext; the text forms printed and previewed; the Excel and Word
// exports turned into PDF by one headless office process. Also: with no
// printer, a text print and an HTML print of one report make two files; two
// exports at once take two names; an export folder that fills up leaves no
// file that looks whole.
// KORU_PRINT_DIR=<folder> keeps the PDFs for a look.
#include "ReportsSRC/Reports/client/qt/ReportWindow.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPushButton>
#include <QImage>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "ReportsSRC/Common/qt/QtText.h"
#include "ReportsSRC/Reports/client/PrintSetup.h"
#include "ReportsSRC/Reports/client/TextLayout.h"
#include "ReportsSRC/Reports/client/qt/HtmlView.h"
#include "ReportsSRC/Reports/client/qt/OfficeExport.h"
#include "ReportsSRC/Reports/client/qt/PrintDialogs.h"
#include "ReportsSRC/Reports/client/qt/ReportViewerEnv.h"
#include "ReportsSRC/Reports/client/qt/TextPrinter.h"
#include "platform/rtl/Cp1251.h"

using namespace koru;

namespace {

// A kept output of the generator's tests, in the report's own Windows-1251.
std::string Kept(const std::string& path) {
  return Utf8ToCp1251(test::ReadFile(test::SourceDir() + "/tests/ReportsSRC/Sheetmill/reports/" + path));
}

std::string PdfText(const std::string& pdf) { return RunCommand("pdftotext -layout '" + pdf + "' - 2>&1"); }

// The paper of the first page by its size in points (either way round),
// within the rounding of the printing engines.
std::string PaperOf(const std::string& pdf) {
  const std::string info = PdfInfo(pdf);
  const std::size_t at = info.find("Page size:");
  double w = 0, h = 0;
  if (at == std::string::npos || std::sscanf(info.c_str() + at + 10, " %lf x %lf", &w, &h) != 2) return info;
  auto near = [](double a, double b) { return std::abs(a - b) < 3.0; };
  const double lo = std::min(w, h), hi = std::max(w, h);
  if (near(lo, 595.3) && near(hi, 841.9)) return "A4";
  if (near(lo, 419.5) && near(hi, 595.3)) return "A5";
  return info;
}

int Count(const std::string& text, const std::string& word) {
  int n = 0;
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size())) ++n;
  return n;
}

// A column heading (or the part of one that no wrapping splits) and how
// many columns carry it.
struct THeading {
  std::string Word;  // UTF-8
  int Columns = 1;
};

struct TReport {
  const char* Name;
  std::string Html, Text;  // Windows-1251; no text form: empty
  std::vector<THeading> Headings;
};

const std::vector<TReport>& Reports() {
  static const std::vector<TReport> reports = {
      // The financial section: 54 columns, the last ones after "Талоны".
      {"shift-money", Kept("shift/fixtures/money_shift.html"), Kept("shift/fixtures/money_shift.txt"),
       {{"Наличные"_utf8}, {"Платеж."_utf8}, {"Товарные"_utf8}, {"Безналичные"_utf8}, {"Мерник"_utf8},
        {"Самообслуживание"_utf8}, {"Договорной"_utf8}, {"Талоны"_utf8}, {"Переливы"_utf8},
        {"Итого отпущено по операциям продажи"_utf8}, {"Безналичный расчет"_utf8}, {"транз."_utf8, 13},
        {"Масса,"_utf8, 13}, {"Сумма,"_utf8, 13}, {"Отключен"_utf8}, {"Отсутствует"_utf8}}},
      // The dispensers and the 24-column tank table.
      {"shift-tanks", Kept("shift/fixtures/busy_shift.html"), Kept("shift/fixtures/busy_shift.txt"),
       {{"Счетчик"_utf8, 2}, {"Поступило"_utf8}, {"Отпущено"_utf8}, {"датчиков"_utf8}, {"фактический"_utf8, 2},
        {"расчетный"_utf8, 2}, {"Вода,"_utf8}, {"Уров.,"_utf8}, {"Плотн.,"_utf8}, {"Баланс"_utf8}}},
      {"statement", Kept("sales/fixtures/period.html"), Kept("sales/fixtures/period.txt"),
       {{"Организация"_utf8}, {"лимит"_utf8}, {"ИТОГО"_utf8}, {"Количество"_utf8, 5}, {"сумму,"_utf8, 5}}},
      {"waybill", Kept("waybill/fixtures/torg12.html"), std::string(),
       {{"Товар"_utf8}, {"ОКЕИ"_utf8}, {"брутто"_utf8}, {"нетто)"_utf8}, {"ставка,"_utf8}, {"учета"_utf8}, {"учетом"_utf8}}},
  };
  return reports;
}

// Every heading in the text as often as its columns.
void ExpectHeadings(const TReport& r, const std::string& text, const std::string& where) {
  for (const THeading& h : r.Headings)
    EXPECT_GE(Count(text, h.Word), h.Columns) << where << ": \"" << h.Word << "\" missing\n" << text;
}

// The words of the PDF (by pdftotext -bbox) that reach into a side margin
// of margin pt (less 2 pt for the rounding of the layout), one a line with
// its page and x-coordinates; "" when there are none.
std::string WordsOutsideMargins(const std::string& pdf, double margin) {
  const std::string boxes = RunCommand("pdftotext -bbox '" + pdf + "' - 2>&1");
  std::string outside;
  double width = 0;
  int page = 0;
  for (std::size_t at = boxes.find('<'); at != std::string::npos; at = boxes.find('<', at + 1)) {
    double a = 0, b = 0;
    if (boxes.compare(at, 6, "<page ") == 0 &&
        std::sscanf(boxes.c_str() + at, "<page width=\"%lf\" height=\"%lf\"", &a, &b) == 2) {
      width = a;
      ++page;
    } else if (boxes.compare(at, 6, "<word ") == 0 &&
               std::sscanf(boxes.c_str() + at, "<word xMin=\"%lf\" yMin=\"%*f\" xMax=\"%lf\"", &a, &b) == 2) {
      if (a < margin - 2 || b > width - margin + 2) {
        const std::size_t text = boxes.find('>', at) + 1;
        outside += "page " + std::to_string(page) + " x " + std::to_string(a) + ".." + std::to_string(b) + ": " +
                   boxes.substr(text, boxes.find('<', text) - text) + "\n";
      }
    }
  }
  return width > 0 ? outside : "no pages: " + boxes;
}

// A word of a PDF with its box (pt) and page, by pdftotext -bbox.
struct TWordBox {
  int Page = 0;
  double X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
  std::string Text;  // UTF-8
};
std::vector<TWordBox> WordBoxes(const std::string& pdf) {
  const std::string boxes = RunCommand("pdftotext -bbox '" + pdf + "' - 2>&1");
  std::vector<TWordBox> words;
  int page = 0;
  for (std::size_t at = boxes.find('<'); at != std::string::npos; at = boxes.find('<', at + 1)) {
    TWordBox w;
    if (boxes.compare(at, 6, "<page ") == 0) {
      ++page;
    } else if (boxes.compare(at, 6, "<word ") == 0 &&
               std::sscanf(boxes.c_str() + at, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"", &w.X0,
                           &w.Y0, &w.X1, &w.Y1) == 4) {
      const std::size_t text = boxes.find('>', at) + 1;
      w.Page = page;
      w.Text = boxes.substr(text, boxes.find('<', text) - text);
      words.push_back(w);
    }
  }
  return words;
}

// The smallest type of the PDF's words: the height of a word's box is its
// type's height (a 6 pt type gives boxes of about 7 pt).
double SmallestWordHeight(const std::vector<TWordBox>& words) {
  double least = 1e9;
  for (const TWordBox& w : words) least = std::min(least, w.Y1 - w.Y0);
  return least;
}

// The pairs of words of one page whose boxes lie over each other (by more
// than a point either way), one a line; "" when none do.
std::string OverlappingWords(const std::vector<TWordBox>& words) {
  std::string over;
  for (std::size_t i = 0; i < words.size(); ++i)
    for (std::size_t j = i + 1; j < words.size(); ++j) {
      const TWordBox &a = words[i], &b = words[j];
      if (a.Page != b.Page) continue;
      const double dx = std::min(a.X1, b.X1) - std::max(a.X0, b.X0), dy = std::min(a.Y1, b.Y1) - std::max(a.Y0, b.Y0);
      if (dx > 1 && dy > 1) over += a.Text + " / " + b.Text + "\n";
    }
  return over;
}

// The neighbouring numbers of a line of a page that stand too close to read
// apart: a number with decimals ends its cell, and the number after it must
// begin at least 0.4 of the type's height (about two group separators) to
// its right. "left|right" pairs, blank-separated; the count of pairs seen.
std::string TooCloseNumbers(const std::vector<TWordBox>& words, int& pairs) {
  static const QRegularExpression decimals("^[-+]?[0-9]+,[0-9]+$"), number("^[-+]?[0-9][0-9,]*$");
  std::string close;
  pairs = 0;
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    const TWordBox &a = words[i], &b = words[i + 1];
    if (a.Page != b.Page || std::abs(a.Y0 - b.Y0) > 0.5 || b.X0 <= a.X0) continue;
    if (!decimals.match(QString::fromStdString(a.Text)).hasMatch() ||
        !number.match(QString::fromStdString(b.Text)).hasMatch())
      continue;
    ++pairs;
    if (b.X0 - a.X1 < 0.4 * (a.Y1 - a.Y0)) close += a.Text + "|" + b.Text + " ";
  }
  return close;
}

// The letters of each word of a text form, in order of appearance (a
// frame's strokes print as lines, not characters).
std::vector<std::string> Words(const std::string& utf8) {
  std::vector<std::string> words;
  QString word;
  for (QChar c : QString::fromUtf8(utf8)) {
    if (c.isLetter()) {
      word += c;
    } else if (!word.isEmpty()) {
      words.push_back(word.toStdString());
      word.clear();
    }
  }
  if (!word.isEmpty()) words.push_back(word.toStdString());
  return words;
}

class PrintedPagesTest : public ViewerEnvTest {
 protected:
  void SetUp() override {
    ViewerEnvTest::SetUp();
    keptPrinter_ = ProcessPrinterChoice();
    keptText_ = ProcessTextPrintSettings();
    keep_ = std::getenv("KORU_PRINT_DIR") ? std::getenv("KORU_PRINT_DIR") : "";
  }
  void TearDown() override {
    ProcessPrinterChoice() = keptPrinter_;
    ProcessTextPrintSettings() = keptText_;
    ViewerEnvTest::TearDown();
  }
  std::unique_ptr<TRptFrm> Window(const TReport& r, bool html, const std::string& caption) {
    auto w = std::make_unique<TRptFrm>(r.Text.empty() ? std::string("-") : r.Text, r.Html, caption, nullptr, nullptr,
                                       [](QWidget* p) { return MakeWebEngineView(p); });
    w->SetExportFolder(tmp / "export/");
    w->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    if (w->HtmlMode() != html) w->ToggleFormat();
    return w;
  }
  static void Orient(TRptFrm& w, bool landscape) {
    auto radios = w.findChild<QGroupBox*>("rgOrientation")->findChildren<QRadioButton*>();
    ASSERT_EQ(radios.size(), 2);
    radios[landscape ? 1 : 0]->setChecked(true);
  }
  void Keep(const std::string& pdf, const std::string& name) const {
    if (!keep_.empty())
      std::filesystem::copy_file(pdf, keep_ + "/" + name, std::filesystem::copy_options::overwrite_existing);
  }

  struct TPaper {
    const char* Paper;
    bool Landscape;
  };
  static constexpr TPaper kPapers[] = {{"A4", false}, {"A4", true}, {"A5", false}};

  TPrinterChoice keptPrinter_;
  TTextPrintSettings keptText_;
  std::string keep_;
};

}  // namespace

// The HTML print through the browser: the tables wider than the page are
// printed scaled to its width, so every column heading is on the sheet in
// either orientation and on the smaller A5 sheet too.
TEST_F(PrintedPagesTest, HtmlPrintKeepsEveryColumnOnTheSheet) {
  for (const TReport& r : Reports()) {
    for (const TPaper& paper : kPapers) {
      const std::string name = std::string(r.Name) + "-" + paper.Paper + (paper.Landscape ? "-across" : "-upright");
      SCOPED_TRACE(name);
      ProcessPrinterChoice().Paper = paper.Paper;
      boxes.texts.clear();
      auto w = Window(r, true, "Печать"_cp);
      Orient(*w, paper.Landscape);
      const std::string pdf = tmp / (name + ".pdf");
      w->SetPrintFile(QString::fromStdString(pdf));
      w->Print();
      EXPECT_EQ(boxes.texts.size(), 0u) << (boxes.texts.empty() ? "" : Cp1251ToUtf8(boxes.texts[0]));
      ASSERT_GT(PdfPages(pdf), 0) << PdfInfo(pdf);
      EXPECT_EQ(PaperOf(pdf), paper.Paper);
      EXPECT_EQ(PdfIsLandscape(pdf), paper.Landscape) << PdfInfo(pdf);
      ExpectHeadings(r, PdfText(pdf), name);
      // No table is scaled below the smallest printed type.
      const std::vector<TWordBox> words = WordBoxes(pdf);
      EXPECT_GE(SmallestWordHeight(words), kMinPrintTypePt) << name;
      // The shift report's financial and tank tables print their numbers
      // apart.
      if (std::string(r.Name).rfind("shift-", 0) == 0) {
        int pairs = 0;
        EXPECT_EQ(TooCloseNumbers(words, pairs), "") << name << ": printed numbers too close";
        EXPECT_GE(pairs, 20) << name;
      }
      const TPrintFit fit = w->Browser().LastPrintFit();
      EXPECT_EQ(fit.CutTables, 0) << name;
      if (fit.SmallestTypePt > 0) { EXPECT_GE(fit.SmallestTypePt, kMinPrintTypePt - 0.01) << name; }
      Keep(pdf, name + ".pdf");
    }
  }
}

// The shift report's 54-column financial table printed upright on A4: too
// wide for the page at the smallest type, it prints as tables of column
// groups, each under the fuel and price headings with all three head rows;
// across the page it needs fewer groups; the print preview says so.
TEST_F(PrintedPagesTest, TheFinancialTablePrintsInColumnGroupsAndThePreviewSaysSo) {
  const TReport& r = Reports()[0];
  ProcessPrinterChoice().Paper = "A4";
  int partsUpright = 0;
  for (bool landscape : {false, true}) {
    SCOPED_TRACE(landscape);
    auto w = Window(r, true, "Печать"_cp);
    Orient(*w, landscape);
    const std::string pdf = tmp / (std::string("groups-") + (landscape ? "across" : "upright") + ".pdf");
    w->SetPrintFile(QString::fromStdString(pdf));
    w->Print();
    const TPrintFit fit = w->Browser().LastPrintFit();
    EXPECT_EQ(fit.SplitTables, 1);
    EXPECT_GE(fit.Parts, 2);
    if (landscape) EXPECT_LT(fit.Parts, partsUpright);
    else partsUpright = fit.Parts;
    const std::string text = PdfText(pdf);
    // The row headings and the fuels once a group; every heading of the
    // groups once in all.
    EXPECT_EQ(Count(text, "Цена,"_utf8), fit.Parts) << text;
    EXPECT_EQ(Count(text, "АИ-92"_utf8), fit.Parts) << text;
    for (const std::string& heading : {"Наличные"_utf8, "Самообслуживание"_utf8, "Договорной"_utf8, "Переливы"_utf8})
      EXPECT_EQ(Count(text, heading), 1) << heading;
    EXPECT_GE(SmallestWordHeight(WordBoxes(pdf)), kMinPrintTypePt);
    EXPECT_EQ(WordsOutsideMargins(pdf, 0), "");
    Keep(pdf, std::string("shift-money-groups-") + (landscape ? "across" : "upright") + ".pdf");
  }

  // The preview: its note over the pages.
  auto w = Window(r, true, "Печать"_cp);
  Orient(*w, false);
  QString note;
  QTimer look;
  look.setInterval(100);
  QElapsedTimer since;
  since.start();
  QObject::connect(&look, &QTimer::timeout, [&] {
    QPrintPreviewDialog* d = nullptr;
    for (QWidget* t : QApplication::topLevelWidgets())
      if (auto* p = dynamic_cast<QPrintPreviewDialog*>(t); p && p->isVisible()) d = p;
    if (!d) return;
    auto* label = d->findChild<QLabel*>("PrintFitNote");
    if ((!label || !label->isVisible()) && since.elapsed() < 60000) return;
    look.stop();
    if (label) note = label->text();
    QString dir = QString::fromStdString(test::BinaryDir() + "/screenshots");
    QDir().mkpath(dir);
    d->grab().save(dir + "/ReportWindow_webengine_preview_groups.png", "PNG");
    d->reject();
  });
  look.start();
  w->findChild<QPushButton*>("bbtPreview")->click();
  EXPECT_EQ(S(note), PrintFitNote(w->Browser().LastPrintFit(), false));
  EXPECT_NE(S(note).find("частями по столбцам"_cp), std::string::npos) << note.toStdString();
}

// The text forms: lines wider than the sheet print and preview in a smaller
// size of the printer font, so no word of any line is lost at the right
// edge, upright, across and on A5.
TEST_F(PrintedPagesTest, TextPrintAndPreviewKeepEveryColumn) {
  for (const TReport& r : Reports()) {
    if (r.Text.empty()) continue;
    for (const TPaper& paper : kPapers) {
      const std::string name =
          std::string(r.Name) + "-text-" + paper.Paper + (paper.Landscape ? "-across" : "-upright");
      SCOPED_TRACE(name);
      ProcessPrinterChoice().Paper = paper.Paper;
      ProcessTextPrintSettings().Portrait = !paper.Landscape;
      boxes.texts.clear();
      auto w = Window(r, false, "Печать"_cp);
      const std::string pdf = tmp / (name + ".pdf");
      w->SetPrintFile(QString::fromStdString(pdf));
      w->Print();
      EXPECT_EQ(boxes.texts.size(), 0u) << (boxes.texts.empty() ? "" : Cp1251ToUtf8(boxes.texts[0]));
      EXPECT_EQ(PaperOf(pdf), paper.Paper);
      EXPECT_EQ(PdfIsLandscape(pdf), paper.Landscape) << PdfInfo(pdf);
      // Word for word, in order: the text form's words are all in the print.
      const std::vector<std::string> want = Words(Cp1251ToUtf8(r.Text)), got = Words(PdfText(pdf));
      std::size_t at = 0;
      for (const std::string& word : got)
        if (at < want.size() && word == want[at]) ++at;
      EXPECT_EQ(at, want.size()) << "first word not printed: " << (at < want.size() ? want[at] : "") << "\n"
                                 << PdfText(pdf);
      Keep(pdf, name + ".pdf");

      // The preview page: nothing is drawn right of its right margin guide.
      QPrinter printer(QPrinter::HighResolution);
      printer.setOutputFormat(QPrinter::PdfFormat);
      printer.setOutputFileName(QString::fromStdString(tmp / "probe.pdf"));
      printer.setPageSize(PaperSize(paper.Paper));
      std::vector<std::string> lines;
      for (std::size_t from = 0; from < r.Text.size();) {
        std::size_t end = r.Text.find('\n', from);
        if (end == std::string::npos) end = r.Text.size();
        std::string line = r.Text.substr(from, end - from);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        from = end + 1;
      }
      const TPreviewPage page = RenderPreviewPage(printer, lines, 1, ProcessTextPrintSettings());
      int beyond = 0;
      for (int y = 0; y < page.Image.height(); ++y)
        for (int x = page.Image.width() - kPageMargin + 1; x < page.Image.width(); ++x) {
          const QColor c = page.Image.pixelColor(x, y);
          beyond += c.red() < 128 && c.green() < 128 && c.blue() < 128;
        }
      EXPECT_EQ(beyond, 0) << "dark pixels right of the margin";
    }
  }
}

// The Excel and Word exports of the same reports, turned into PDF by one
// headless office process with the profile the exports' conversions made:
// every heading is on the pages (a sheet prints its columns over as many
// pages as they need; the document's page is A4 with 28 pt margins, turned
// when a table is wider than the upright page, its tables at the page's
// width, a table wider than the turned page split into tables of column
// groups), and no word of a document runs into the margins.
TEST_F(PrintedPagesTest, WordAndExcelExportsKeepEveryColumn) {
  if (!OfficeConverterFound())
    GTEST_SKIP() << "soffice is not installed here (libreoffice-writer-nogui, libreoffice-calc-nogui; CI installs them)";
  std::vector<std::pair<const TReport*, std::string>> made;
  for (const TReport& r : Reports()) {
    if (std::string(r.Name) == "shift-tanks") continue;
    for (int target : {0, 1}) {
      auto w = Window(r, true, r.Name);
      boxes.texts.clear();
      w->Export(target, 1);
      const std::string file = tmp / "export/" + r.Name + (target == 0 ? ".docx" : ".xlsx");
      ASSERT_EQ(boxes.texts.size(), 1u);
      ASSERT_EQ(boxes.texts[0], "Отчет сохранен в файл \""_cp + file + "\"") << Cp1251ToUtf8(boxes.texts[0]);
      // One name a kind: the converter names its PDF after the file.
      const std::string named = tmp / (std::string(r.Name) + (target == 0 ? "-docx.docx" : "-xlsx.xlsx"));
      std::filesystem::rename(file, named);
      made.emplace_back(&r, named);
    }
  }
  // The profile the exports' own conversions made and left.
  std::string command = "soffice -env:UserInstallation=file://" + ReportTempFolder() +
                        "office-profile --headless --norestore --convert-to pdf --outdir '" + tmp.path() + "/pdf'";
  for (const auto& m : made) command += " '" + m.second + "'";
  RunCommand("timeout 300 " + command + " >'" + tmp.path() + "/convert.out' 2>&1");
  for (const auto& [report, file] : made) {
    const std::filesystem::path source(file);
    const std::string pdf = tmp.path() + "/pdf/" + source.stem().string() + ".pdf";
    const std::string name = source.stem().string();
    SCOPED_TRACE(name);
    ASSERT_GT(PdfPages(pdf), 0) << PdfInfo(pdf) << ReadAll(tmp.path() + "/convert.out");
    const std::string text = PdfText(pdf);
    ExpectHeadings(*report, text, name);
    // The waybill's 15-column goods table turns the document's page, and
    // so does the shift report's 54-column one, split into tables of
    // column groups that fit it.
    if (name == "waybill-docx" || name == "shift-money-docx") {
      EXPECT_NE(PdfInfo(pdf).find("841.89 x 595.3"), std::string::npos) << PdfInfo(pdf);
    }
    // Every word of a document lies between the page's 28 pt margins.
    if (source.extension() == ".docx") { EXPECT_EQ(WordsOutsideMargins(pdf, 28), "") << name; }
    if (source.extension() == ".xlsx") {
      // The sheet and its pages carry the report's caption, not the
      // converter's "Sheet1" and "Page 1".
      const std::string book = RunCommand(
          "python3 -c \"import sys, zipfile; sys.stdout.write(zipfile.ZipFile(sys.argv[1]).read('xl/workbook.xml')"
          ".decode())\" '" + file + "' 2>&1");
      EXPECT_NE(book.find("<sheet name=\"" + std::string(report->Name) + "\""), std::string::npos) << book;
      EXPECT_EQ(book.find("Sheet1"), std::string::npos) << book;
      EXPECT_NE(text.find(report->Name), std::string::npos) << text;
      EXPECT_NE(text.find("Страница 1 из "_utf8), std::string::npos) << text;
      EXPECT_EQ(text.find("Sheet1"), std::string::npos) << text;
      EXPECT_EQ(text.find("Page 1"), std::string::npos) << text;
    }
    Keep(pdf, name + ".pdf");
  }
}

// The shift report's form head in the Word export: every label of it on the
// page (the organisation, the OKPO and OKUD rows, the document number and
// date) and no two words over each other; the Excel export of the financial
// table holds its figures as numbers, none as the report's text.
TEST_F(PrintedPagesTest, TheWordHeadKeepsItsLabelsAndTheSheetItsNumbers) {
  if (!OfficeConverterFound())
    GTEST_SKIP() << "soffice is not installed here (libreoffice-writer-nogui, libreoffice-calc-nogui; CI installs them)";
  const TReport head{"shift-head", Kept("shift/fixtures/closed_shift.html"), Kept("shift/fixtures/closed_shift.txt"), {}};
  auto w = Window(head, true, "shift-head");
  boxes.texts.clear();
  w->Export(0, 1);
  ASSERT_EQ(boxes.texts.size(), 1u);
  const std::string docx = tmp / "export/shift-head.docx";
  ASSERT_TRUE(std::filesystem::exists(docx)) << Cp1251ToUtf8(boxes.texts[0]);
  auto money = Window(Reports()[0], true, "shift-sheet");
  boxes.texts.clear();
  money->Export(1, 1);
  ASSERT_EQ(boxes.texts.size(), 1u);
  const std::string xlsx = tmp / "export/shift-sheet.xlsx";
  ASSERT_TRUE(std::filesystem::exists(xlsx)) << Cp1251ToUtf8(boxes.texts[0]);
  RunCommand("timeout 300 soffice -env:UserInstallation=file://" + ReportTempFolder() +
             "office-profile --headless --norestore --convert-to pdf --outdir '" + tmp.path() + "/pdf' '" + docx +
             "' >'" + tmp.path() + "/convert.out' 2>&1");
  const std::string pdf = tmp.path() + "/pdf/shift-head.pdf";
  ASSERT_GT(PdfPages(pdf), 0) << ReadAll(tmp.path() + "/convert.out");
  std::vector<TWordBox> words = WordBoxes(pdf);
  const std::string text = PdfText(pdf);
  for (const std::string& label : {"Организация"_utf8, "ОКПО"_utf8, "Форма по ОКУД"_utf8, "Структурное подразделение"_utf8,
                                   "Номер документа"_utf8, "Дата составления"_utf8, "Отчетный период"_utf8,
                                   "Сменный отчет по МОВРА"_utf8})
    EXPECT_NE(text.find(label), std::string::npos) << label << "\n" << text;
  words.erase(std::remove_if(words.begin(), words.end(), [](const TWordBox& b) { return b.Page != 1; }), words.end());
  EXPECT_EQ(OverlappingWords(words), "");
  EXPECT_EQ(WordsOutsideMargins(pdf, 28), "");
  Keep(pdf, "shift-head-docx.pdf");
  Keep(docx, "shift-head.docx");
  Keep(xlsx, "shift-sheet.xlsx");

  // The sheet: numbers, and no text that reads as one of the report's.
  auto part = [&](const char* name) {
    return RunCommand("python3 -c \"import sys, zipfile; sys.stdout.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2])"
                      ".decode())\" '" + xlsx + "' " + name + " 2>&1");
  };
  const std::string sheet = part("xl/worksheets/sheet1.xml"), strings = part("xl/sharedStrings.xml");
  EXPECT_NE(sheet.find("<v>2275</v>"), std::string::npos) << sheet.substr(0, 3000);
  EXPECT_NE(sheet.find("<v>37.5</v>"), std::string::npos);
  const QRegularExpression reportNumber(QString::fromUtf8("<t[^>]*>-?[0-9][0-9\u00a0 ]*,[0-9]+</t>"));
  const QRegularExpressionMatch found = reportNumber.match(QString::fromStdString(strings));
  EXPECT_FALSE(found.hasMatch()) << found.captured(0).toStdString();
  EXPECT_NE(part("xl/styles.xml").find("formatCode=\"#,##0.00\""), std::string::npos);
}

// With no printer the pages go to the export folder: a text print and an
// HTML print of one report are two files, neither over the other; two
// exports at once (the second asked while the first is being printed) take
// two names; with the folder full half way, the export says so and no
// file is left behind as if it were whole.
TEST_F(PrintedPagesTest, PrintsAndExportsIntoTheExportFolderNeverReplaceOrLeaveHalfFiles) {
  if (!QPrinterInfo::availablePrinterNames().isEmpty()) GTEST_SKIP() << "a printer is installed here";
  const TReport& r = Reports()[2];
  const std::string folder = tmp / "export/";
  auto pdfs = [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  {
    auto w = Window(r, false, "Ведомость"_cp);
    w->Print();
    w->ToggleFormat();
    w->Print();
  }
  ASSERT_EQ(pdfs(), (std::vector<std::string>{"Ведомость (1).pdf"_utf8, "Ведомость.pdf"_utf8}));
  // The text form first, then the page of the browser (which names itself
  // as the PDF's maker).
  EXPECT_EQ(PdfInfo(folder + "Ведомость.pdf"_utf8).find("Chromium"), std::string::npos);
  EXPECT_NE(PdfInfo(folder + "Ведомость (1).pdf"_utf8).find("Chromium"), std::string::npos);
  EXPECT_NE(PdfText(folder + "Ведомость (1).pdf"_utf8).find("Организация"_utf8), std::string::npos);
  std::filesystem::remove_all(folder);

  // Two windows of one caption export at once.
  {
    auto first = Window(r, true, "Ведомость"_cp);
    auto second = Window(r, true, "Ведомость"_cp);
    boxes.texts.clear();
    QTimer::singleShot(0, second.get(), [&] { second->Export(6, 0); });
    first->Export(6, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return boxes.texts.size() >= 2; }, 60000));
  }
  ASSERT_EQ(boxes.texts.size(), 2u);
  for (const std::string& box : boxes.texts)
    EXPECT_NE(box.find("Отчет сохранен в файл"_cp), std::string::npos) << Cp1251ToUtf8(box);
  ASSERT_EQ(pdfs(), (std::vector<std::string>{"Ведомость (1).pdf"_utf8, "Ведомость.pdf"_utf8}));
  for (const std::string& n : pdfs()) EXPECT_GT(PdfPages(folder + n), 0) << n;
  std::filesystem::remove_all(folder);

  // The folder fills up: the file size limit of the process stands for a
  // full disk, for the PDF export and the HTML export alike.
  for (int target : {6, 5}) {
    SCOPED_TRACE(target);
    auto w = Window(r, true, "Ведомость"_cp);
    w->SetFileNameAsker([&](const QString&, const QString&) { return QString::fromStdString(folder + "page.html"); });
    boxes.texts.clear();
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    auto oldSignal = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 4000;
    setrlimit(RLIMIT_FSIZE, &small);
    w->Export(target, 1);
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldSignal);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0].find("сохранен в файл"_cp), std::string::npos) << Cp1251ToUtf8(boxes.texts[0]);
    EXPECT_NE(boxes.texts[0].find("удалось записать файл"_cp), std::string::npos) << Cp1251ToUtf8(boxes.texts[0]);
    EXPECT_EQ(boxes.texts[0].find(".part"), std::string::npos) << Cp1251ToUtf8(boxes.texts[0]);
    EXPECT_TRUE(!std::filesystem::exists(folder) || pdfs().empty()) << pdfs().front();
  }
}

// Tables whose heads fall over page breaks: the financial table (printed
// upright as tables of column groups, across as one table) and the tank
// table, each copy after a few more lines than the one before, so that
// heads meet the foot of a page at every height. A head is never cut by a
// break (the break comes before the table, or the head repeats whole on
// the next page): no two words of a page lie over each other.
TEST_F(PrintedPagesTest, TablesWhoseHeadsMeetAPageBreakPrintThemApart) {
  auto firstTable = [](const std::string& html) {
    const std::size_t from = html.find("<table"), to = html.find("</table>", from);
    return html.substr(from, to + 8 - from);
  };
  const std::string kept = Kept("shift/fixtures/money_shift.html"), money = firstTable(kept);
  const std::string tanksPage = Kept("shift/fixtures/busy_shift.html");
  const std::string tanks = firstTable(tanksPage.substr(tanksPage.find("Уров.,"_cp) - 3000));
  ASSERT_NE(tanks.find("Уров.,"_cp), std::string::npos);
  std::string body;
  for (int i = 0; i < 12; ++i) {
    for (int line = 0; line <= i % 6; ++line) body += "<div>" + std::string("Строка "_cp) + std::to_string(line) + "</div>";
    body += (i % 2 ? tanks : money);
  }
  const std::string html = kept.substr(0, kept.find("<table")) + body + "</FONT></DIV></BODY></HTML>";
  const TReport r{"heads-over-breaks", html, std::string(), {}};
  ProcessPrinterChoice().Paper = "A4";
  for (bool landscape : {false, true}) {
    const std::string name = std::string("heads-over-breaks-") + (landscape ? "across" : "upright");
    SCOPED_TRACE(name);
    boxes.texts.clear();
    auto w = Window(r, true, "Печать"_cp);
    Orient(*w, landscape);
    const std::string pdf = tmp / (name + ".pdf");
    w->SetPrintFile(QString::fromStdString(pdf));
    w->Print();
    EXPECT_EQ(boxes.texts.size(), 0u) << (boxes.texts.empty() ? "" : Cp1251ToUtf8(boxes.texts[0]));
    if (!landscape) { EXPECT_GE(w->Browser().LastPrintFit().Parts, 2); }
    const std::vector<TWordBox> words = WordBoxes(pdf);
    ASSERT_GE(PdfPages(pdf), 4) << PdfInfo(pdf);
    EXPECT_EQ(OverlappingWords(words), "") << name;
    // Every copy's heads are printed: the money table's once a copy (once
    // a group upright), the tank table's once a copy.
    const std::string text = PdfText(pdf);
    EXPECT_GE(Count(text, "Самообслуживание"_utf8), 6) << text;
    EXPECT_GE(Count(text, "Плотн.,"_utf8), 6) << text;
    Keep(pdf, name + ".pdf");
  }
}

// The shift report's head with a station name of 40 characters, printed
// upright and across: the name stands on a line of its own under the head's
// tables, its words whole, not broken letter by letter in the narrow room
// beside them.
TEST_F(PrintedPagesTest, TheHeadPrintsALongStationNameWhole) {
  const std::string kept = Kept("shift/fixtures/closed_shift.html"), name = "АЗС №5 &quot;Ромашка&quot;"_cp;
  const std::size_t at = kept.find(name);
  ASSERT_NE(at, std::string::npos);
  const std::string longName = "АЗС №15 Северная Объездная дорога 112 км"_cp;
  ASSERT_EQ(longName.size(), 40u);
  const TReport r{"long-station-name", std::string(kept).replace(at, name.size(), longName), std::string(), {}};
  ProcessPrinterChoice().Paper = "A4";
  for (bool landscape : {false, true}) {
    const std::string file = std::string("long-station-name-") + (landscape ? "across" : "upright");
    SCOPED_TRACE(file);
    auto w = Window(r, true, "Печать"_cp);
    Orient(*w, landscape);
    const std::string pdf = tmp / (file + ".pdf");
    w->SetPrintFile(QString::fromStdString(pdf));
    w->Print();
    const std::string text = PdfText(pdf);
    EXPECT_NE(text.find(Cp1251ToUtf8(longName)), std::string::npos) << text;
    Keep(pdf, file + ".pdf");
  }
}

// The financial section's heading printed across the page at every height
// of its page: it never stands alone at a page's foot, the head of its
// table ("ГСМ") follows it on its page. The section is the kept page's
// heading and table, up to the lines of totals under it.
TEST_F(PrintedPagesTest, TheFinancialHeadingPrintsWithItsTable) {
  const std::string kept = Kept("shift/fixtures/money_shift.html");
  const std::size_t from = kept.find("<DIV", kept.find("<BODY"));
  const std::size_t to = kept.rfind("<DIV", kept.find("Итого отпущено ГСМ"_cp));
  ASSERT_LT(from, to);
  ASSERT_NE(kept.substr(from, to - from).find("<B>Финансовый отчет</B>"_cp), std::string::npos);
  std::string body;
  for (int i = 0; i < 12; ++i) {
    for (int line = 0; line < 3 * i; ++line) body += "<div>" + std::string("Строка "_cp) + std::to_string(line) + "</div>";
    body += kept.substr(from, to - from);
  }
  const TReport r{"heading-with-table", kept.substr(0, from) + body + "</BODY></HTML>", std::string(), {}};
  ProcessPrinterChoice().Paper = "A4";
  auto w = Window(r, true, "Печать"_cp);
  Orient(*w, true);
  const std::string pdf = tmp / "heading-with-table-across.pdf";
  w->SetPrintFile(QString::fromStdString(pdf));
  w->Print();
  const std::vector<TWordBox> words = WordBoxes(pdf);
  ASSERT_GE(PdfPages(pdf), 4) << PdfInfo(pdf);
  int headings = 0;
  for (const TWordBox& h : words) {
    if (h.Text != "Финансовый"_utf8) continue;
    ++headings;
    bool followed = false;
    for (const TWordBox& g : words) followed = followed || (g.Page == h.Page && g.Text == "ГСМ"_utf8 && g.Y0 > h.Y1);
    EXPECT_TRUE(followed) << "the heading alone at the foot of page " << h.Page << " (at " << h.Y1 << " pt)";
  }
  EXPECT_EQ(headings, 12);
  // Every copy whole: its fuels once a column group.
  EXPECT_EQ(Count(PdfText(pdf), "АИ-92"_utf8), 12 * w->Browser().LastPrintFit().Parts / std::max(1, w->Browser().LastPrintFit().SplitTables));
  Keep(pdf, "heading-with-table-across.pdf");
}

// The print preview shows each page whole at every zoom: the shift report's
// head, whose right-aligned lines end at the right margin ("№ 132"),
// previewed upright and across at 75 % and 99.9 %. The ink of the preview's
// first page ends where the printed PDF's first page has its rightmost
// word (the engine once laid the preview's pages out on the whole sheet and
// drew them from the margin, so they ran past the page's right edge), and
// the page's strip beyond the PDF's right margin holds no ink.
TEST_F(PrintedPagesTest, ThePreviewShowsThePagesRightEdge) {
  const TReport r{"preview-edge", Kept("shift/fixtures/closed_shift.html"), std::string(), {}};
  ASSERT_NE(r.Html.find("№ 132"_cp), std::string::npos);
  ProcessPrinterChoice().Paper = "A4";
  for (bool landscape : {false, true}) {
    const std::string name = std::string("preview-edge-") + (landscape ? "across" : "upright");
    SCOPED_TRACE(name);
    // The printed page: its rightmost word's end, as a share of the width.
    auto printed = Window(r, true, "Печать"_cp);
    Orient(*printed, landscape);
    const std::string pdf = tmp / (name + ".pdf");
    printed->SetPrintFile(QString::fromStdString(pdf));
    printed->Print();
    double pageWidth = 0, right = 0;
    {
      const std::string boxes = RunCommand("pdftotext -bbox -f 1 -l 1 '" + pdf + "' - 2>&1");
      const std::size_t at = boxes.find("<page ");
      ASSERT_NE(at, std::string::npos) << boxes;
      ASSERT_EQ(std::sscanf(boxes.c_str() + at, "<page width=\"%lf\"", &pageWidth), 1);
      for (const TWordBox& w : WordBoxes(pdf))
        if (w.Page == 1) right = std::max(right, w.X1);
    }
    ASSERT_GT(right, 0.9 * pageWidth) << "the head's lines end at the right margin";
    Keep(pdf, name + ".pdf");

    auto w = Window(r, true, "Печать"_cp);
    w->resize(1270, 1000);
    Orient(*w, landscape);
    std::vector<std::string> seen;
    QTimer look;
    look.setInterval(100);
    QElapsedTimer since;
    since.start();
    QObject::connect(&look, &QTimer::timeout, [&] {
      QPrintPreviewDialog* d = nullptr;
      for (QWidget* t : QApplication::topLevelWidgets())
        if (auto* p = dynamic_cast<QPrintPreviewDialog*>(t); p && p->isVisible()) d = p;
      if (!d) return;
      auto* pages = d->findChild<QPrintPreviewWidget*>();
      if ((!pages || pages->pageCount() < 1) && since.elapsed() < 60000) return;
      look.stop();
      if (!pages || pages->pageCount() < 1) {
        seen.push_back("no pages");
        d->reject();
        return;
      }
      for (double zoom : {0.75, 0.999}) {
        pages->setCurrentPage(1);
        pages->setZoomFactor(zoom);
        QApplication::processEvents();
        const QImage shot = pages->grab().toImage();
        shot.save(QString::fromStdString(tmp / (name + "-" + std::to_string(int(zoom * 1000)) + ".png")), "PNG");
        // The page: the white sheet on the grey ground, found on the row
        // just below its top edge (its top margin holds no ink).
        auto white = [&](int x, int y) { return QColor(shot.pixel(x, y)).lightness() >= 250; };
        int top = -1;
        for (int y = 0; y < shot.height() && top < 0; ++y)
          if (white(shot.width() / 2, y)) top = y;
        if (top < 0) {
          seen.push_back("no sheet at " + std::to_string(zoom));
          continue;
        }
        const int row = top + 2;
        int left = shot.width() / 2, edge = shot.width() / 2;
        while (left > 0 && white(left - 1, row)) --left;
        while (edge + 1 < shot.width() && white(edge + 1, row)) ++edge;
        const double width = edge - left + 1;
        // The rightmost ink of the page's upper part (the head), light
        // ink included (the preview washes out what stands in a margin).
        int ink = -1;
        const int bottom = std::min(shot.height(), row + static_cast<int>(width * 0.3));
        for (int y = row; y < bottom; ++y)
          for (int x = left; x <= edge; ++x)
            if (QColor(shot.pixel(x, y)).lightness() < 200) ink = std::max(ink, x);
        std::printf("%s at %.1f%%: sheet %d..%d, ink to %d (%.4f of the width; printed %.4f)\n", name.c_str(),
                    zoom * 100, left, edge, ink, (ink - left + 1) / width, right / pageWidth);
        if (ink < 0 || std::abs((ink - left + 1) / width - right / pageWidth) > 0.006)
          seen.push_back("at " + std::to_string(zoom) + " the ink ends at " + std::to_string((ink - left + 1) / width) +
                         " of the sheet, the printed page's at " + std::to_string(right / pageWidth));
      }
      d->reject();
    });
    look.start();
    w->findChild<QPushButton*>("bbtPreview")->click();
    EXPECT_TRUE(seen.empty()) << seen.front();
  }
}

// Every section's heading prints on the page of its table's head, upright
// and across: the busy shift's dispenser, tank, receipt and pump-out
// sections, the financial section and the card sales section, each copy of
// them after a few more lines than the one before, so that headings meet
// the foot of a page at every height; one copy's tank table is longer than
// a page (its rows repeated), and the head names a station of 40
// characters. The card sales section's heading and period lines stand
// outside the centred block that holds each pay type's caption and table
// (two pay types here). No heading is the last line of its page: at least
// three lines of its table follow it there (the card sales section's
// table's column heads), and every row of the long table is printed.
TEST_F(PrintedPagesTest, NoSectionHeadingEndsAPage) {
  const std::string busy = Kept("shift/fixtures/busy_shift.html"), money = Kept("shift/fixtures/money_shift.html");
  const std::string head = Kept("shift/fixtures/closed_shift.html");
  auto body = [](const std::string& html) {
    const std::size_t from = html.find('>', html.find("<BODY")) + 1;
    return html.substr(from, html.rfind("</BODY>") - from);
  };
  // The card sales section with a second pay type's caption and table in
  // its centred block.
  std::string cards = body(Kept("cards/fixtures/card_report.html"));
  {
    const std::size_t caption = cards.find("<DIV>" + std::string("Вид оплаты: "_cp));
    ASSERT_NE(caption, std::string::npos);
    ASSERT_EQ(cards.rfind("<DIV align=center>\r\n", caption), cards.rfind("<DIV", caption - 1)) << cards;
    const std::size_t to = cards.find("</table>", caption) + 8;
    cards.insert(to, "\r\n" + cards.substr(caption, to - caption));
  }
  const std::string name = "АЗС №5 &quot;Ромашка&quot;"_cp, longName = "АЗС №15 Северная Объездная дорога 112 км"_cp;
  ASSERT_EQ(longName.size(), 40u);
  std::string first = body(head);
  ASSERT_NE(first.find(name), std::string::npos);
  first.replace(first.find(name), name.size(), longName);
  // The long tank table: its row of tank 3 a hundred times.
  std::string tanks = body(busy);
  const std::size_t table = tanks.find("<table", tanks.find("Информация о резервуарах"_cp));
  const std::size_t row3 = tanks.find("12345,67", table);
  ASSERT_NE(row3, std::string::npos);
  const std::size_t rowFrom = tanks.rfind("<tr", row3), rowTo = tanks.find("</tr>", row3) + 5;
  std::string rows;
  for (int i = 0; i < 100; ++i)
    rows += tanks.substr(rowFrom, rowTo - rowFrom);
  std::string longTanks = tanks;
  longTanks.replace(rowFrom, rowTo - rowFrom, rows);
  ASSERT_GE(Count(longTanks, "12345,67"), 200);
  std::string all = first;
  for (int i = 0; i < 8; ++i) {
    for (int line = 0; line < 5 * i; ++line) all += "<div>" + std::string("Строка "_cp) + std::to_string(line) + "</div>";
    all += i == 3 ? longTanks : body(busy);
    all += body(money);
    all += cards;
  }
  const std::string html = busy.substr(0, busy.find('>', busy.find("<BODY")) + 1) + all + "</BODY></HTML>";
  const TReport r{"headings", html, std::string(), {}};
  ProcessPrinterChoice().Paper = "A4";
  const std::vector<std::string> titles = {"Информация"_utf8, "Расшифровка"_utf8, "Финансовый"_utf8, "отливам"_utf8};
  for (bool landscape : {false, true}) {
    const std::string file = std::string("headings-") + (landscape ? "across" : "upright");
    SCOPED_TRACE(file);
    boxes.texts.clear();
    auto w = Window(r, true, "Печать"_cp);
    Orient(*w, landscape);
    const std::string pdf = tmp / (file + ".pdf");
    w->SetPrintFile(QString::fromStdString(pdf));
    w->Print();
    EXPECT_EQ(boxes.texts.size(), 0u) << (boxes.texts.empty() ? "" : Cp1251ToUtf8(boxes.texts[0]));
    const std::vector<TWordBox> words = WordBoxes(pdf);
    ASSERT_GE(PdfPages(pdf), 8) << PdfInfo(pdf);
    int headings = 0;
    std::string alone;
    for (const TWordBox& h : words) {
      // A title is printed larger than the lines around it.
      if (std::find(titles.begin(), titles.end(), h.Text) == titles.end() || h.Y1 - h.Y0 < 12) continue;
      ++headings;
      std::vector<double> lines;
      for (const TWordBox& g : words)
        if (g.Page == h.Page && g.Y0 > h.Y1 &&
            std::none_of(lines.begin(), lines.end(), [&](double y) { return std::abs(y - g.Y0) < 1; }))
          lines.push_back(g.Y0);
      // The card sales section's period lines are three: its table's
      // column heads follow on the page too.
      const bool headed = h.Text != "отливам"_utf8 || std::any_of(words.begin(), words.end(), [&](const TWordBox& g) {
                            return g.Page == h.Page && g.Y0 > h.Y1 && g.Text == "Скидка,"_utf8;
                          });
      if (lines.size() < 3 || !headed)
        alone += h.Text + " at the foot of page " + std::to_string(h.Page) + " (" + std::to_string(h.Y1) + " pt)\n";
    }
    // Four headings of the busy shift, the two financial sections' and the
    // card sales section's, eight times.
    EXPECT_EQ(headings, 8 * 7);
    EXPECT_EQ(alone, "");
    const std::string text = PdfText(pdf);
    EXPECT_NE(text.find(Cp1251ToUtf8(longName)), std::string::npos) << "the station's name whole";
    EXPECT_EQ(Count(text, "12345,67"), Count(html, "12345,67")) << "every row of the long table";
    Keep(pdf, file + ".pdf");
  }
}
