// The printing decisions without a screen: the print dialog's fields and
// their checks, the text file of a print to file, the PDF page setup kept in
// Reports.set, and when text reports go to the host's receipt printer.
#include "ReportsSRC/Reports/client/PrintSetup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "Library/ConfUtils.h"
#include "support/TestEnv.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Exceptions.h"
#include "platform/win/RootPath.h"

using namespace koru;

TEST(PrintDialogFields, DefaultsAskForEveryPageOnce) {
  for (bool portrait : {true, false}) {
    TPrintDialogFields f = PrintDialogDefaults(portrait);
    EXPECT_TRUE(f.AllPages);
    EXPECT_EQ(f.FromPage, "1");
    EXPECT_EQ(f.ToPage, "");
    EXPECT_FALSE(f.ToFile);
    EXPECT_EQ(f.Portrait, portrait);
    TPrintRequest r = ReadPrintDialog(f);
    EXPECT_EQ(r.FirstPage, 1);
    EXPECT_EQ(r.LastPage, -1);
    EXPECT_EQ(r.Copies, 1);
    EXPECT_EQ(r.Portrait, portrait);
  }
}

TEST(PrintDialogFields, RangesAndCopies) {
  struct Case {
    bool all;
    std::string from, to, copies;
    int first, last, count;
  } cases[] = {
      {false, "2", "5", "3", 2, 5, 3},
      {false, " 3 ", "", "1", 3, -1, 1},  // no to-page: to the last page
      {false, "3", "2", "1", 3, 2, 1},    // taken as typed; such a job prints nothing
      {true, "x", "y", "2", 1, -1, 2},    // all pages: the page fields are not read
      {false, "1", "1", "999", 1, 1, 999},
  };
  for (const Case& c : cases) {
    TPrintDialogFields f;
    f.AllPages = c.all;
    f.FromPage = c.from;
    f.ToPage = c.to;
    f.Copies = c.copies;
    TPrintRequest r = ReadPrintDialog(f);
    EXPECT_EQ(r.FirstPage, c.first) << c.from;
    EXPECT_EQ(r.LastPage, c.last) << c.to;
    EXPECT_EQ(r.Copies, c.count) << c.copies;
  }
}

TEST(PrintDialogFields, BadFieldsNameTheFieldAndTheValue) {
  struct Case {
    std::string from, to, copies, named;
  } cases[] = {
      {"0", "", "1", "Страницы с"_cp},  {"-1", "", "1", "Страницы с"_cp}, {"", "", "1", "Страницы с"_cp},
      {"1", "abc", "1", "Страницы по"_cp}, {"1", "0", "1", "Страницы по"_cp}, {"2.5", "", "1", "Страницы с"_cp},
      {"1", "", "0", "Число копий"_cp}, {"1", "", "1000", "Число копий"_cp}, {"1", "", "", "Число копий"_cp},
      {"99999999999", "", "1", "Страницы с"_cp},
  };
  for (const Case& c : cases) {
    TPrintDialogFields f;
    f.AllPages = false;
    f.FromPage = c.from;
    f.ToPage = c.to;
    f.Copies = c.copies;
    try {
      ReadPrintDialog(f);
      ADD_FAILURE() << c.from << " " << c.to << " " << c.copies;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message().rfind(c.named, 0), 0u) << Cp1251ToUtf8(e.Message());
      EXPECT_NE(e.Message().find("целое число"_cp), std::string::npos);
    }
  }
}

TEST(FontOnPage, ALineTallerThanThePageDoesNotFit) {
  EXPECT_TRUE(FontFitsPage(50, 50));
  EXPECT_TRUE(FontFitsPage(1, 5000));
  EXPECT_FALSE(FontFitsPage(51, 50));
  EXPECT_FALSE(FontFitsPage(0, 50));
  EXPECT_EQ(FontTallerThanPageMessage("Courier", 900),
            "Шрифт \"Courier\" размером 900 пт выше страницы: на листе не поместится ни одной строки. Выберите шрифт меньше."_cp);
}

TEST(PrintToFile, LinesEndInCrLfAndKeepTheReportBytes) {
  test::TempDir dir;
  std::string path = dir / Cp1251ToUtf8("отчет.txt"_cp);
  SaveTextLines(path, {"Сменный отчет"_cp, "", "+--+"});
  EXPECT_EQ(test::ReadFile(path), "Сменный отчет\r\n\r\n+--+\r\n"_cp);
  // Replaced whole; no part file stays beside it.
  SaveTextLines(path, {});
  EXPECT_EQ(test::ReadFile(path), "");
  auto entries = std::filesystem::directory_iterator(dir.path());
  EXPECT_EQ(std::distance(begin(entries), end(entries)), 1);
  // A folder that does not exist: a clear error, nothing written.
  try {
    SaveTextLines(dir / "no/such/x.txt", {"a"});
    ADD_FAILURE();
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.Message().rfind("Не удалось создать файл "_cp, 0), 0u);
  }
}

TEST(PrintToFile, DefaultExtension) {
  struct Case {
    std::string in, out;
  } cases[] = {{"/tmp/report", "/tmp/report.txt"},     {"/tmp/report.TXT", "/tmp/report.TXT"},
               {"/tmp/a.b/report", "/tmp/a.b/report.txt"}, {"/tmp/.hidden", "/tmp/.hidden.txt"},
               {"/tmp/report.", "/tmp/report..txt"},   {"", ""}};
  for (const Case& c : cases) EXPECT_EQ(WithDefaultExtension(c.in, "txt"), c.out) << c.in;
}

class PdfSetupTest : public ::testing::Test {
 protected:
  void SetUp() override { test::MakeDirs(MapPath("C:\\KORU\\INI")); }
  test::ScopedKoruRoot root;
};

TEST_F(PdfSetupTest, KeptInReportsSetWithFallbacks) {
  EXPECT_EQ(LoadPdfPageSetup(), TPdfPageSetup());
  TPdfPageSetup s;
  s.Paper = "A5";
  s.MarginMm = 25;
  SavePdfPageSetup(s);
  EXPECT_EQ(LoadPdfPageSetup(), s);
  struct Case {
    std::string paper, margin, wantPaper;
    int wantMargin;
  } cases[] = {{"B7", "-1", "A4", 10}, {"Letter", "51", "Letter", 10}, {"", "x", "A4", 10}, {"A3", "0", "A3", 0}};
  for (const Case& c : cases) {
    ConfWriteString("Reports", "PDF", "Paper", c.paper);
    ConfWriteString("Reports", "PDF", "MarginMm", c.margin);
    TPdfPageSetup got = LoadPdfPageSetup();
    EXPECT_EQ(got.Paper, c.wantPaper) << c.paper;
    EXPECT_EQ(got.MarginMm, c.wantMargin) << c.margin;
  }
  EXPECT_EQ(ReadMarginField(" 50 "), 50);
  EXPECT_THROW(ReadMarginField("51"), EConvertError);
  EXPECT_THROW(ReadMarginField("1,5"), EConvertError);
}

TEST_F(PdfSetupTest, OrientationAndFontGoToReportsSet) {
  TTextPrintSettings saved = ProcessTextPrintSettings();
  SavePrintOrientation(false);
  EXPECT_FALSE(ConfReadBool("Reports", "Reports", "OSP", true));
  EXPECT_FALSE(ProcessTextPrintSettings().Portrait);
  TTextPrintSettings font;
  font.FontName = "DejaVu Sans Mono";
  font.FontSize = 14;
  font.Charset = 0;
  SavePrinterFont(font);
  EXPECT_EQ(ConfReadString("Reports", "Reports", "FNP", ""), "DejaVu Sans Mono");
  EXPECT_EQ(ConfReadInteger("Reports", "Reports", "SFP", 0), 14);
  EXPECT_EQ(ConfReadInteger("Reports", "Reports", "FCP", -1), 0);
  // The font leaves the orientation as it was.
  EXPECT_FALSE(ProcessTextPrintSettings().Portrait);
  EXPECT_EQ(ProcessTextPrintSettings().FontSize, 14);
  ProcessTextPrintSettings() = saved;
}

namespace {

Variant g_answers[6];
void Answers(Variant& result, std::int32_t code) {
  result = code >= 0 && code < 6 ? g_answers[code] : Variant();
}
void FailingAnswers(Variant&, std::int32_t) { throw Exception("host failed"); }

std::vector<std::vector<std::string>> g_printed;
void RecordPrint(std::int32_t kind, const std::vector<std::string>& lines, bool option) {
  EXPECT_EQ(kind, 4);
  EXPECT_TRUE(option);
  g_printed.push_back(lines);
}

}  // namespace

TEST(HostReceiptPrinter, OnlyWhenCodesThreeAndFourAreBothTrue) {
  struct Case {
    Variant three, four;
    bool host;
  } cases[] = {
      {Variant(true), Variant(true), true},     {Variant(true), Variant(false), false},
      {Variant(false), Variant(true), false},   {Variant(), Variant(true), false},
      {Variant(1), Variant(-1), true},          {Variant(true), Variant(), false},
  };
  for (const Case& c : cases) {
    g_answers[3] = c.three;
    g_answers[4] = c.four;
    EXPECT_EQ(HostPrintsTextReports(&Answers), c.host);
  }
  EXPECT_FALSE(HostPrintsTextReports(nullptr));
  EXPECT_FALSE(HostPrintsTextReports(&FailingAnswers));
}

TEST(HostReceiptPrinter, LinesGoToTheHostProcedure) {
  g_printed.clear();
  PrintOnHostPrinter(&RecordPrint, {"Чек"_cp, "+--+"});
  ASSERT_EQ(g_printed.size(), 1u);
  EXPECT_EQ(g_printed[0], (std::vector<std::string>{"Чек"_cp, "+--+"}));
  try {
    PrintOnHostPrinter(nullptr, {"x"});
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_NE(e.Message().find("процедуру печати"_cp), std::string::npos);
  }
}

TEST(WordPageSetup, TheRuleGoesFirstIntoTheHead) {
  const std::string portrait = "<style>@page { size: A4 portrait; margin: 28pt; }</style>";
  const std::string landscape = "<style>@page { size: A4 landscape; margin: 28pt; }</style>";
  struct Case {
    std::string in;
    bool landscape;
    std::string out;
  } cases[] = {
      {"<html><head><title>t</title></head><body>x</body></html>", false,
       "<html><head>" + portrait + "<title>t</title></head><body>x</body></html>"},
      {"<HTML><HEAD lang=ru>\r\n<TITLE>t</TITLE>", true, "<HTML><HEAD lang=ru>" + landscape + "\r\n<TITLE>t</TITLE>"},
      // a <header> is no head: one is made after <html>
      {"<html><body><header>h</header></body></html>", false,
       "<html><head>" + portrait + "</head><body><header>h</header></body></html>"},
      {"<p>Отчет</p>"_cp, true, "<head>" + landscape + "</head><p>Отчет</p>"_cp},
      {"", false, "<head>" + portrait + "</head>"},
  };
  for (const Case& c : cases) EXPECT_EQ(WithWordPageSetup(c.in, c.landscape), c.out) << c.in;
}

// The word processor's tables: the page's width, no fixed cell widths nor
// negative spacing, and
// the print-wide ones in small type; the text and other tags stay as they are.
TEST(WordPageSetup, TablesTakeThePageWidthAndWideOnesASmallType) {
  const std::string head = "<head><style>@page { size: A4 portrait; margin: 28pt; }</style></head>";
  struct Case {
    std::string in, out;
  } cases[] = {
      {"<TABLE border=1><TR><TD width=\"1%\" align=right>1 234,50</TD><td WIDTH=100>x</td></TR></TABLE>",
       "<TABLE width=\"100%\" border=1><TR><TD align=right>1 234,50</TD><td>x</td></TR></TABLE>"},
      {std::string("<table width='50%' class=print-wide><tr><td><FONT size=2>") + "Сумма, руб."_cp +
           "</FONT></td></tr></table><p><font size=2>" + "Итого"_cp + "</font></p>",
       std::string("<table width=\"100%\" class=print-wide><tr><td><FONT style=\"font-size: 5pt\">") + "Сумма, руб."_cp +
           "</FONT></td></tr></table><p><font size=2>" + "Итого"_cp + "</font></p>"},
      // a table inside a wide one is not wide; after it the wide one's type goes on
      {"<table class=\"a print-wide\"><tr><td><table><tr><td><font size=1>a</font></td></tr></table>"
       "<font size=1>b</font></td></tr></table>",
       "<table width=\"100%\" class=\"a print-wide\"><tr><td><table width=\"100%\"><tr><td><font size=1>a</font></td>"
       "</tr></table><font style=\"font-size: 5pt\">b</font></td></tr></table>"},
      // a negative spacing goes, any other stays
      {"<table cellspacing=-1 border=1></table><TABLE CELLSPACING=\"-2\"></TABLE><table cellspacing=2></table>",
       "<table width=\"100%\" border=1></table><TABLE width=\"100%\"></TABLE><table width=\"100%\" cellspacing=2></table>"},
      // a table aligned right (the form head of the shift report) stands on no
      // side, its cells keep theirs
      {"<TABLE style=\"BORDER-COLLAPSE: collapse\" border=0 align=right><TR><TD colSpan=3 align=right>OKUD</TD></TR></TABLE>"
       "<DIV align=right>x</DIV>",
       "<TABLE width=\"100%\" style=\"BORDER-COLLAPSE: collapse\" border=0><TR><TD colSpan=3 align=right>OKUD</TD></TR>"
       "</TABLE><DIV align=right>x</DIV>"},
      // "widths" and "data-width" are other attributes; a tag left open ends the walk
      {"<td data-width=3 widths=4>x</td><table", "<td data-width=3 widths=4>x</td><table"},
  };
  for (const Case& c : cases) EXPECT_EQ(WithWordPageSetup(c.in, false), head + c.out) << c.in;
}

// A table wider than the upright page at the export's type turns the page:
// its widest row counts its cells with their colspan; the print-wide
// tables' small type fits twice as many columns; a nested table does not
// count, and an unreadable colspan counts as one.
TEST(WordPageSetup, ATableWiderThanTheUprightPageTurnsIt) {
  auto row = [](int cells, const std::string& cell = "<td>x</td>") {
    std::string r = "<tr>";
    for (int i = 0; i < cells; ++i) r += cell;
    return r + "</tr>";
  };
  struct Case {
    const char* what;
    std::string in;
    bool landscape;
  } cases[] = {
      {"13 columns fit", "<table>" + row(13) + "</table>", false},
      {"14 columns do not", "<table>" + row(3) + row(14) + "</table>", true},
      {"colspan counts", "<table><tr><td colspan=10>a</td><TD COLSPAN=\"4\">b</TD></tr></table>", true},
      {"a bad colspan is one", "<table><tr><td colspan=x>a</td><td colspan=99999>b</td></tr></table>", false},
      {"26 small columns fit", "<table class=print-wide>" + row(26) + "</table>", false},
      {"27 small columns do not", "<table class=print-wide>" + row(27) + "</table>", true},
      {"a nested table is its cell's",
       "<table><tr><td><table>" + row(20) + "</table></td></tr></table>", false},
      {"any wide table turns it", "<table>" + row(2) + "</table><table>" + row(15) + "</table>", true},
  };
  for (const Case& c : cases) {
    const std::string out = WithWordPageSetup(c.in, false);
    EXPECT_EQ(out.find("size: A4 landscape") != std::string::npos, c.landscape) << c.what;
    // the chosen landscape stays
    EXPECT_NE(WithWordPageSetup(c.in, true).find("size: A4 landscape"), std::string::npos) << c.what;
  }
}

namespace {

// The cells <tag>prefix<from>..<tag>prefix<to-1> closed.
std::string Cells(const std::string& tag, const std::string& prefix, int from, int to) {
  std::string out;
  for (int i = from; i < to; ++i) out += "<" + tag + ">" + prefix + std::to_string(i) + "</" + tag + ">";
  return out;
}

// The texts between the tags, each as it stands.
std::vector<std::string> Texts(const std::string& html) {
  std::vector<std::string> texts;
  std::size_t at = 0;
  while (at < html.size()) {
    const std::size_t open = std::min(html.find('<', at), html.size());
    if (open > at) texts.push_back(html.substr(at, open - at));
    const std::size_t close = html.find('>', open);
    at = close == std::string::npos ? html.size() : close + 1;
  }
  return texts;
}

}  // namespace

// A table wider than the turned page (19 columns of the normal type, 39 of
// the small one) becomes tables of column groups one after the other, each
// with the label column and every head row; the bounds fall where they cut
// no heading, a heading wider than a group is repeated cut to each, a row
// left empty in a group goes with the rowspans over it, the label's rowspan
// stays, a nested table goes whole with its cell, and cells and rows left
// open are closed in the groups without losing text. A table that fits, a
// nested one and one left open stay as they are.
TEST(WordPageSetup, ATableWiderThanTheTurnedPageIsSplitIntoColumnGroups) {
  auto head = [](bool landscape) {
    return std::string("<head><style>@page { size: A4 ") + (landscape ? "landscape" : "portrait") +
           "; margin: 28pt; }</style></head>";
  };
  const std::string t = "<table width=\"100%\">";
  std::string smallRows, smallGroups;
  for (const auto& [from, to] : std::vector<std::pair<int, int>>{{1, 28}, {28, 54}, {54, 80}})
    smallGroups += std::string(from == 1 ? "" : "<br>") + "<table width=\"100%\" class=print-wide><tr><td>c0</td>" +
                   Cells("td", "c", from, to) + "</tr><tr><td>d0</td>" + Cells("td", "d", from, to) +
                   "</tr></table>";
  struct Case {
    const char* what;
    std::string in, out;
    bool landscape = true;
  } cases[] = {
      {"the bounds keep the spanned headings whole",
       "<table border=1><thead><tr><th rowspan=3>Fuel</th><th colspan=12 rowspan=2>Cash</th><th colspan=12>Cards</th>"
       "</tr><tr><th colspan=6>Own</th><th colspan=6>Bank</th></tr><tr>" + Cells("th", "h", 1, 25) +
           "</tr></thead><tbody><tr><td>AI-92</td>" + Cells("td", "", 1, 25) +
           "</tr><tr><td colspan=25>note</td></tr></tbody></table>",
       "<table width=\"100%\" border=1><thead><tr><th rowspan=\"2\">Fuel</th><th colspan=12>Cash</th></tr><tr>" +
           Cells("th", "h", 1, 13) + "</tr></thead><tbody><tr><td>AI-92</td>" + Cells("td", "", 1, 13) +
           "</tr><tr><td colspan=\"13\">note</td></tr></tbody></table>"
           "<br><table width=\"100%\" border=1><thead><tr><th rowspan=3>Fuel</th><th colspan=12>Cards</th></tr>"
           "<tr><th colspan=6>Own</th><th colspan=6>Bank</th></tr><tr>" + Cells("th", "h", 13, 25) +
           "</tr></thead><tbody><tr><td>AI-92</td>" + Cells("td", "", 13, 25) +
           "</tr><tr><td colspan=\"13\">note</td></tr></tbody></table>"},
      {"a heading over every group is repeated in each",
       "<table><tr><th>Name</th><th colspan=30>Month</th></tr><tr><td>x</td>" + Cells("td", "", 1, 31) + "</tr></table>",
       t + "<tr><th>Name</th><th colspan=\"15\">Month</th></tr><tr><td>x</td>" + Cells("td", "", 1, 16) + "</tr></table>" +
           "<br>" + t + "<tr><th>Name</th><th colspan=\"15\">Month</th></tr><tr><td>x</td>" + Cells("td", "", 16, 31) +
           "</tr></table>"},
      {"the label's rowspan over the rows below",
       "<table><tr><th>Fuel</th>" + Cells("th", "h", 1, 25) + "</tr><tr><td rowspan=2>AI-92</td>" +
           Cells("td", "a", 1, 25) + "</tr><tr>" + Cells("td", "b", 1, 25) + "</tr></table>",
       t + "<tr><th>Fuel</th>" + Cells("th", "h", 1, 13) + "</tr><tr><td rowspan=2>AI-92</td>" + Cells("td", "a", 1, 13) +
           "</tr><tr>" + Cells("td", "b", 1, 13) + "</tr></table><br>" + t + "<tr><th>Fuel</th>" +
           Cells("th", "h", 13, 25) + "</tr><tr><td rowspan=2>AI-92</td>" + Cells("td", "a", 13, 25) + "</tr><tr>" +
           Cells("td", "b", 13, 25) + "</tr></table>"},
      {"small type: 80 columns in three even groups",
       "<table class=print-wide><tr>" + Cells("td", "c", 0, 80) + "</tr><tr>" + Cells("td", "d", 0, 80) + "</tr></table>",
       smallGroups},
      {"a nested table goes with its cell",
       "<table><tr><td>n</td>" + Cells("td", "", 1, 20) + "<td><table><tr><td>in</td></tr></table></td>" +
           Cells("td", "", 21, 25) + "</tr></table>",
       t + "<tr><td>n</td>" + Cells("td", "", 1, 13) + "</tr></table><br>" + t + "<tr><td>n</td>" +
           Cells("td", "", 13, 20) + "<td>" + t + "<tr><td>in</td></tr></table></td>" + Cells("td", "", 21, 25) +
           "</tr></table>"},
      {"cells and rows left open are closed",
       "<table><tr><th>Name<th>h1<th>h2<th>h3<th>h4<th>h5<th>h6<th>h7<th>h8<th>h9<th>h10<th>h11<th>h12<th>h13<th>h14"
       "<th>h15<th>h16<th>h17<th>h18<th>h19<th>h20<tr><td>x<td>" + Cells("td", "", 1, 20) + "<!-- <td>c</td> --></table>",
       t + "<tr><th>Name</th><th>h1</th><th>h2</th><th>h3</th><th>h4</th><th>h5</th><th>h6</th><th>h7</th><th>h8</th>"
           "<th>h9</th><th>h10</th><tr><td>x</td><td></td>" + Cells("td", "", 1, 10) + "<!-- <td>c</td> --></table><br>" + t +
           "<tr><th>Name</th><th>h11</th><th>h12</th><th>h13</th><th>h14</th><th>h15</th><th>h16</th><th>h17</th>"
           "<th>h18</th><th>h19</th><th>h20</th><tr><td>x</td>" + Cells("td", "", 10, 20) + "<!-- <td>c</td> --></table>"},
      {"19 columns fit", "<table><tr>" + Cells("td", "", 0, 19) + "</tr></table>",
       t + "<tr>" + Cells("td", "", 0, 19) + "</tr></table>"},
      {"39 small columns fit", "<table class=print-wide><tr>" + Cells("td", "", 0, 39) + "</tr></table>",
       "<table width=\"100%\" class=print-wide><tr>" + Cells("td", "", 0, 39) + "</tr></table>"},
      {"a wide nested table stays",
       "<table><tr><td>" + std::string("<table><tr>") + Cells("td", "", 0, 30) + "</tr></table></td></tr></table>",
       t + "<tr><td>" + t + "<tr>" + Cells("td", "", 0, 30) + "</tr></table></td></tr></table>", false},
      {"a table left open stays", "<p>a</p><table><tr>" + Cells("td", "", 0, 30),
       "<p>a</p>" + t + "<tr>" + Cells("td", "", 0, 30), false},
      {"a cell tag left open stays", "<table><tr>" + Cells("td", "", 0, 30) + "<td colspan=2",
       t + "<tr>" + Cells("td", "", 0, 30) + "<td colspan=2", false},
  };
  for (const Case& c : cases) {
    const std::string out = WithWordPageSetup(c.in, false);
    EXPECT_EQ(out, head(c.landscape) + c.out) << c.what;
    // no text of the table is lost
    for (const std::string& text : Texts(c.in))
      EXPECT_NE(out.find(text), std::string::npos) << c.what << ": " << text;
  }
}

// The shift report's financial table (54 columns in the small type, three
// head rows, the fuel and its price as row headings, the totals row's label
// over both) becomes two tables whose bounds cut no heading, each under the
// two row headings; the cashiers' table after it fits and stays.
TEST(WordPageSetup, TheShiftReportsFinancialTableIsSplitWhereNoHeadingIsCut) {
  // As the report comes: in Windows-1251.
  const std::string html = Utf8ToCp1251(
      test::ReadFile(test::SourceDir() + "/tests/ReportsSRC/Sheetmill/reports/shift/fixtures/money_shift.html"));
  const std::string out = WithWordPageSetup(html, false);
  auto count = [](const std::string& text, const std::string& word) {
    int n = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
  };
  EXPECT_NE(out.find("size: A4 landscape"), std::string::npos);
  EXPECT_EQ(count(out, "<table"), 3);
  const std::size_t second = out.find("<br><table");
  ASSERT_NE(second, std::string::npos);
  const std::string first = out.substr(0, second), next = out.substr(second);
  for (const std::string& label :
       {"ГСМ"_cp, "Цена, "_cp, "АИ-92"_cp, "Масла"_cp, "Кофе"_cp, "[Масса]"_cp, "Итого:"_cp}) {
    EXPECT_EQ(count(first, label), count(html.substr(0, html.find("</table>")), label)) << label;
    EXPECT_EQ(count(next.substr(0, next.find("</table>")), label), count(first, label)) << label;
  }
  // each group fits the turned page: made again, it stays one table
  for (const std::string& group : {first.substr(first.find("<table")), next.substr(4, next.find("</table>") + 4)})
    EXPECT_EQ(WithWordPageSetup(group, false).find("<br><table"), std::string::npos);
  // every heading once, whole, in one of the two
  for (const std::string& heading : {"Наличные"_cp, "Платеж. терминал"_cp, "Самообслуживание"_cp, "Договорной"_cp,
                                     "Переливы"_cp, "Итого отпущено по операциям продажи"_cp, "Безналичный расчет"_cp})
    EXPECT_EQ(count(out, "<STRONG>" + heading + "</STRONG>"), 1) << heading;
  EXPECT_LT(first.find("Самообслуживание"_cp), second);
  EXPECT_GT(out.find("Договорной"_cp), second);
  EXPECT_NE(out.find("<td colSpan=12 bgColor=#c0c0c0><P align=center><FONT style=\"font-size: 5pt\"><STRONG>"
                     "Итого отпущено"_cp),
            std::string::npos);
  // the cashiers' table as the fitting tables are made
  const std::size_t cashiers = html.find("<table", html.find("</table>"));
  const std::string fitted =
      WithWordPageSetup(html.substr(cashiers, html.find("</table>", cashiers) + 8 - cashiers), false);
  EXPECT_NE(out.find(fitted.substr(fitted.find("</head>") + 7)), std::string::npos);
}

// The spreadsheet import reads numbers in the notation of its own locale
// and keeps the report's "28 944,94" as text beside the counts it does
// read: every cell that is a number in the report's notation comes written
// plainly, with a format of its decimals; codes, card numbers and text stay.
TEST(WorkbookNumbers, NumberCellsComeWrittenPlainlyWithTheirDecimals) {
  const std::string nbsp = "\xA0";
  struct Case {
    const char* what;
    std::string in, out;
  } cases[] = {
      {"money with a fixed space", "<td align=right><FONT size=2>28" + nbsp + "944,94</FONT></td>",
       "<td class=\"koru-n2\" align=right><FONT size=2>28944.94</FONT></td>"},
      {"a count in a price cell", "<TD class=mso-prc>521</TD>", "<TD class=\"koru-n0\">521</TD>"},
      {"litres, negative, the entity", "<td>-1&nbsp;223,300</td>", "<td class=\"koru-n3\">-1223.300</td>"},
      {"blanks around", "<th> 0,7450\r\n</th>", "<th class=\"koru-n4\">0.7450</th>"},
      {"text cell", "<td class=mso-str>123</td>", "<td class=mso-str>123</td>"},
      {"a code with a leading zero", "<td>0012</td>", "<td>0012</td>"},
      {"a card number", "<td>7013420000123456</td>", "<td>7013420000123456</td>"},
      {"a date", "<td>07.05.2024</td>", "<td>07.05.2024</td>"},
      {"a group mark out of place", "<td>12 34,00</td>", "<td>12 34,00</td>"},
      {"words", "<td>АИ-92</td>"_cp, "<td>АИ-92</td>"_cp},
      {"two texts in one cell", "<td>1<br>2</td>", "<td>1<br>2</td>"},
      {"a cell holding a table", "<td><table><tr><td>5</td></tr></table></td>",
       "<td><table><tr><td class=\"koru-n0\">5</td></tr></table></td>"},
      {"a comma without decimals", "<td>5,</td>", "<td>5,</td>"},
  };
  for (const Case& c : cases) {
    const std::string out = WithWorkbookNumbers(c.in);
    const std::size_t body = out.find("</head>");
    EXPECT_EQ(body == std::string::npos ? out : out.substr(body + 7), c.out) << c.what;
  }
  // the formats used, once each, into the head
  const std::string out = WithWorkbookNumbers("<html><head><title>t</title></head><body><table><tr><td>1,5</td>"
                                              "<td>2,50</td><td>3,25</td><td>7</td></tr></table></body></html>");
  EXPECT_EQ(out.substr(0, out.find("<title>")),
            "<html><head><style>\n.koru-n0 {mso-number-format: '\\#\\,\\#\\#0';}\n"
            ".koru-n1 {mso-number-format: '\\#\\,\\#\\#0\\.0';}\n"
            ".koru-n2 {mso-number-format: '\\#\\,\\#\\#0\\.00';}\n</style>");
  EXPECT_EQ(WithWorkbookNumbers("<p>no cells</p>"), "<p>no cells</p>");
}

// The print preview says what fitting the tables to the page did.
TEST(PrintFit, ThePreviewSaysWhatWasDone) {
  struct Case {
    TPrintFit fit;
    bool landscape;
    std::string note;
  } cases[] = {
      {{}, false, ""},
      {{1, 3, 0, 0, 6.0}, false,
       "Печать: широких таблиц, напечатанных частями по столбцам с повтором заголовков строк: 1 (частей: 3); "_cp +
           "самый мелкий шрифт 6,0 пт. На альбомной странице частей будет меньше."_cp},
      {{1, 2, 1, 0, 6.0}, true,
       "Печать: широких таблиц, напечатанных частями по столбцам с повтором заголовков строк: 1 (частей: 2); "_cp +
           "таблиц, уменьшенных до ширины страницы: 1; самый мелкий шрифт 6,0 пт."_cp},
      {{0, 0, 2, 1, 7.5}, false,
       "Печать: таблиц, уменьшенных до ширины страницы: 2; самый мелкий шрифт 7,5 пт; "_cp +
           "не уместились на странице и при шрифте 6 пт: 1."_cp},
  };
  for (const Case& c : cases) EXPECT_EQ(PrintFitNote(c.fit, c.landscape), c.note) << Cp1251ToUtf8(c.note);
}

// The save dialog opens where the user saved last, else in the documents.
TEST(SaveDialog, OpensInTheLastFolderElseTheDocuments) {
  test::TempDir tmp;
  const std::string last = tmp / "last", docs = tmp / "docs", home = tmp / "home";
  std::filesystem::create_directories(docs);
  EXPECT_EQ(SaveDialogFolder(last, docs, home), docs);  // the last one is gone
  std::filesystem::create_directories(last);
  EXPECT_EQ(SaveDialogFolder(last, docs, home), last);
  EXPECT_EQ(SaveDialogFolder("", tmp / "none", home), home);
  test::WriteFile(tmp / "file", "x");
  EXPECT_EQ(SaveDialogFolder(tmp / "file", docs, home), docs);
}
