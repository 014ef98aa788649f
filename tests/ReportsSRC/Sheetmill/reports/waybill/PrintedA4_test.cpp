// Reports printed by a real browser: the shift report, a statement and a
// waybill document, asked through sheetmill-run on the waybill fixture's
// station, are printed to PDF by headless Chromium on A4 with the page
// margins of the report window's PDF export (10 mm), and every table of the
// printed page fits the page's width. The shift report's financial and tank
// tables are printed, as their many columns need, on an A4 sheet turned to
// landscape; the statement and the waybill on A4 upright.
// KORU_PRINT_DIR=<folder> keeps the PDFs.
#include <unistd.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "../ReportTestKit.h"
#include "WaybillTestEnv.h"
#include "Library/Tools.h"
#include "ReportsSRC/Common/FinRepTable.h"
#include "ReportsSRC/Common/FinTableDesc.h"
#include "platform/db/IBDatabase.h"
#include "platform/db/mkdb/FixtureDb.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"


using namespace koru;
using namespace waybilltest;

namespace {

const char* const kChromium = "/usr/bin/chromium";

// A program run to its end with its standard output in a file (its errors
// beside it, in ".err"); the exit status.
int RunProgram(std::vector<std::string> args, const std::string& outFile) {
  return test::RunProgram({std::move(args), outFile, outFile + ".err", {}});
}

// The page rule the report window's PDF export prints with (A4, 10 mm
// margins), put first into the document's head as a browser takes it.
std::string WithPage(const std::string& html, bool landscape) {
  const std::string rule = std::string("<style>@page { size: A4 ") + (landscape ? "landscape" : "portrait") +
                           "; margin: 10mm; }</style>";
  std::string lower = html;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string out = html;
  const std::size_t head = lower.find("<head>");
  return head == std::string::npos ? rule + out : out.insert(head + 6, rule);
}

// The page with a script at its end that lays it out with its print rules
// and writes the width of the page and the right edge of every table (a
// star marks a table kept narrow for print) into the body.
std::string WithMeasure(const std::string& html) {
  const std::string script =
      "<script>"
      "for (const s of document.querySelectorAll('style[media=print]')) s.media = 'all';"
      "const out = [document.documentElement.clientWidth];"
      "for (const t of document.querySelectorAll('table'))"
      "  out.push(Math.ceil(t.getBoundingClientRect().right) + (t.classList.contains('print-wide') ? '*' : ''));"
      "document.body.setAttribute('data-layout', out.join(' '));"
      "</script>";
  std::string lower = html;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::size_t body = lower.rfind("</body>");
  std::string out = html;
  return body == std::string::npos ? out + script : out.insert(body, script);
}

// A UTF-8 text as a script's string literal, every letter past ASCII
// written as its \\u escape (the page is in Windows-1251).
std::string JsLiteral(const std::string& utf8) {
  std::string out = "'";
  for (std::size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    unsigned code = c;
    int more = 0;
    if (c >= 0xE0) code = c & 0x0F, more = 2;
    else if (c >= 0xC0) code = c & 0x1F, more = 1;
    for (++i; more > 0 && i < utf8.size(); --more, ++i) code = (code << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3F);
    if (code < 0x80 && code != '\'' && code != '\\') {
      out += static_cast<char>(code);
    } else {
      char u[8];
      std::snprintf(u, sizeof u, "\\u%04x", code);
      out += u;
    }
  }
  return out + "'";
}

// A word of a PDF with its box (pt) and page, by pdftotext -bbox.
struct TWord {
  int Page = 0;
  double X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
  std::string Text;
};
std::vector<TWord> Words(const std::string& bbox) {
  std::vector<TWord> words;
  int page = 0;
  for (std::size_t at = bbox.find('<'); at != std::string::npos; at = bbox.find('<', at + 1)) {
    TWord w;
    if (bbox.compare(at, 6, "<page ") == 0) {
      ++page;
    } else if (bbox.compare(at, 6, "<word ") == 0 &&
               std::sscanf(bbox.c_str() + at, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"", &w.X0,
                           &w.Y0, &w.X1, &w.Y1) == 4) {
      const std::size_t text = bbox.find('>', at) + 1;
      w.Page = page;
      w.Text = bbox.substr(text, bbox.find('<', text) - text);
      words.push_back(w);
    }
  }
  return words;
}

// The page with a script at its end that measures, in the tables whose
// text has head (UTF-8; the financial table's "Кол-во транз", the tank
// table's "Уров., мм"), every two neighbouring cells of a row that both
// hold a number: the room between the end of the left number and the start
// of the right one against the width of the group separator of the right
// cell's type. The room must be at least two group separators, so that two
// numbers never read as one grouped number. With print set the page's print
// rules are laid out too. The script writes the count of pairs and every
// pair too close into the body.
std::string WithNumberGaps(const std::string& html, bool print, const std::string& head) {
  const std::string script =
      std::string("<script>") +
      (print ? "for (const s of document.querySelectorAll('style[media=print]')) s.media = 'all';" : "") +
      "const head = " + JsLiteral(head) + ";"
      "const number = /^[-+]?[0-9\\u00a0 ]*[0-9]([.,][0-9]+)?$/;"
      "function textOf(cell) {"
      "  const w = document.createTreeWalker(cell, NodeFilter.SHOW_TEXT);"
      "  for (let n = w.nextNode(); n; n = w.nextNode()) if (n.data.trim() !== '') return n;"
      "  return null; }"
      "function box(node) {"
      "  const r = document.createRange(); r.selectNodeContents(node);"
      "  const lead = node.data.length - node.data.trimStart().length, tail = node.data.trimEnd().length;"
      "  r.setStart(node, lead); r.setEnd(node, tail); return r.getBoundingClientRect(); }"
      "function separator(node) {"
      "  const p = document.createElement('span'); const cs = getComputedStyle(node.parentElement);"
      "  p.style.font = cs.font; p.style.whiteSpace = 'pre'; node.parentElement.appendChild(p);"
      "  p.textContent = '0\\u00a00'; const a = p.getBoundingClientRect().width;"
      "  p.textContent = '00'; const b = p.getBoundingClientRect().width; p.remove(); return a - b; }"
      "let pairs = 0; const close = [];"
      "for (const t of document.querySelectorAll('table')) {"
      "  if (!t.textContent.includes(head) || t.querySelector('table')) continue;"
      "  for (const row of t.rows) {"
      "    const cells = [...row.cells];"
      "    for (let i = 0; i + 1 < cells.length; ++i) {"
      "      const a = textOf(cells[i]), b = textOf(cells[i + 1]);"
      "      if (!a || !b || !number.test(a.data.trim()) || !number.test(b.data.trim())) continue;"
      "      ++pairs;"
      "      const gap = box(b).left - box(a).right, need = 2 * separator(b);"
      "      if (gap < need) close.push(a.data.trim() + '|' + b.data.trim() + ' ' + gap.toFixed(2) + '<' + need.toFixed(2));"
      "    } } }"
      "document.body.setAttribute('data-gaps', pairs + ';' + close.join(';'));"
      "</script>";
  std::string lower = html;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::size_t body = lower.rfind("</body>");
  std::string out = html;
  return body == std::string::npos ? out + script : out.insert(body, script);
}

struct TPrinted {
  std::string PageSize;               // pdfinfo's page size line of every page
  int Pages = 0;
  int PageWidth = 0;                  // CSS pixels between the margins
  std::vector<std::string> Tables;    // right edges, "*" for the print-wide ones
};

class PrintedA4 : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(kChromium))
        << "headless Chromium is needed (Debian package chromium, in scripts/common.sh KORU_PACKAGES)";
    reporttest::WaitPastShiftBoundaryMinute();
    test::MakeDirs(root_ / "DB");
    test::MakeDirs(root_ / "INI");
    test::MakeDirs(root_ / "LogFiles");
    std::filesystem::copy_file(PrintDb(), root_ / "DB/VELKMOVRA.FDB");
    // The waybill host's values and five pay types, the fifth the statement's.
    test::WriteFile(root_ / "HostValues.set",
                    Utf8ToCp1251(kHostValuesSet + "23=a:s:Наличные|s:Банковская карта|s:Талоны|s:Прочее|s:Ведомость\r\n"_utf8 +
                                 "57=a:[i:0|i:0|b:1]|[i:1|i:0|b:1]|[i:2|i:0|b:1]|[i:3|i:0|b:1]|[i:4|i:0|b:1]\r\n"));
  }
  // The waybill station with three statement sales of its first
  // counterparty in its first shift, built once per run; programs get a copy.
  static const std::string& PrintDb() {
    static std::string p;
    if (p.empty()) {
      p = test::ScratchDbPath("print_station");
      std::filesystem::copy_file(WaybillDb(TLayout::Full), p, std::filesystem::copy_options::overwrite_existing);
      auto db = test::OpenEmbedded(p);
      const std::string gsm[] = {"АИ-92"_utf8, "ДТ"_utf8, "АИ-95"_utf8};
      for (int i = 0; i < 3; ++i)
        db->ExecuteImmediate(Utf8ToCp1251(Format(
            "INSERT INTO LOGTRAN (INDEXSALE, SMNUM, DATA, VIDOPL, GSMNAME, LITER, GSMPRICE, SUMMA, PLOTN, IDCNT,"
            " PLISTNUM) VALUES (%d, 1, '%s', 4, '%s', %d, 50, %d, 0.75, '1', 'PL-%d')",
            {9100 + i, DateTimeToDBStr(true, fixture::ShiftBegin(1) + 0.1 * (i + 1)), gsm[i], 10 * (i + 1),
             500 * (i + 1), i + 1})));
      db->Close();
    }
    return p;
  }
  std::string Report(const std::string& number, const std::string& json) {
    const reporttest::TRunAnswer a = reporttest::RunSheetmill(root_.path(), number, json);
    EXPECT_EQ(a.Status, 0) << number << " " << json << ": " << a.Err << Cp1251ToUtf8(a.Text);
    return a.Html;
  }
  std::vector<std::string> Browser(const std::string& name) {
    return {"/usr/bin/timeout", "120", kChromium, "--headless", "--no-sandbox", "--disable-gpu",
            "--hide-scrollbars", "--no-first-run", "--user-data-dir=" + (root_ / "browser-" + name)};
  }
  // Prints the page to <name>.pdf and lays it out at the page's width.
  TPrinted Print(const std::string& name, const std::string& html, bool landscape) {
    TPrinted p;
    const std::string page = WithPage(html, landscape);
    const std::string file = root_ / (name + ".html"), pdf = root_ / (name + ".pdf");
    test::WriteFile(file, page);
    std::vector<std::string> print = Browser(name);
    for (const char* a : {"--no-pdf-header-footer"}) print.push_back(a);
    print.push_back("--print-to-pdf=" + pdf);
    print.push_back("file://" + file);
    EXPECT_EQ(RunProgram(print, root_ / (name + ".print.out")), 0) << test::ReadFile(root_ / (name + ".print.out.err"));
    // KORU_PRINT_DIR=<folder> keeps the printed pages there for a look.
    if (const char* keep = std::getenv("KORU_PRINT_DIR"); keep && *keep)
      std::filesystem::copy_file(pdf, std::string(keep) + "/" + name + ".pdf",
                                 std::filesystem::copy_options::overwrite_existing);
    const std::string info = root_ / (name + ".info");
    EXPECT_EQ(RunProgram({"/usr/bin/pdfinfo", "-f", "1", "-l", "100", pdf}, info), 0);
    std::istringstream lines(test::ReadFile(info));
    for (std::string l; std::getline(lines, l);) {
      if (l.rfind("Pages:", 0) == 0) p.Pages = std::stoi(l.substr(6));
      if (l.rfind("Page ", 0) == 0 && l.find(" size:") != std::string::npos) {
        const std::size_t from = l.find_first_not_of(' ', l.find(':') + 1);
        p.PageSize += (from == std::string::npos ? "" : l.substr(from)) + "\n";
      }
    }
    // The width between the margins in CSS pixels (96 to the inch).
    p.PageWidth = static_cast<int>(((landscape ? 297.0 : 210.0) - 20.0) / 25.4 * 96.0);
    const std::string measured = root_ / (name + "-measure.html");
    test::WriteFile(measured, WithMeasure(page));
    std::vector<std::string> dump = Browser(name);
    dump.push_back("--window-size=" + std::to_string(p.PageWidth) + ",1200");
    dump.push_back("--dump-dom");
    dump.push_back("file://" + measured);
    const std::string dom = root_ / (name + ".dom");
    EXPECT_EQ(RunProgram(dump, dom), 0) << test::ReadFile(dom + ".err");
    std::smatch m;
    const std::string text = test::ReadFile(dom);
    if (std::regex_search(text, m, std::regex("data-layout=\"([^\"]*)\""))) {
      std::istringstream words(m[1].str());
      std::string w;
      words >> w;
      EXPECT_EQ(std::stoi(w), p.PageWidth) << name << ": the browser's page width";
      while (words >> w) p.Tables.push_back(w);
    } else {
      ADD_FAILURE() << name << ": no layout in the browser's page";
    }
    return p;
  }
  // Every table ends inside the page's width; the count of print-wide tables.
  int ExpectTablesFit(const std::string& name, const TPrinted& p) {
    int wide = 0;
    EXPECT_FALSE(p.Tables.empty()) << name;
    for (const std::string& t : p.Tables) {
      EXPECT_LE(std::stoi(t), p.PageWidth) << name << ": a table reaches " << t << " of " << p.PageWidth << " px";
      wide += t.back() == '*';
    }
    return wide;
  }

  test::TempDir root_;
  test::ScopedBasekitSettings embedded_{0};
};

const std::string kA4Upright = "594.96 x 841.92 pts (A4)";
const std::string kA4Across = "841.92 x 594.96 pts (A4)";

std::string Repeated(const std::string& line, int pages) {
  std::string all;
  for (int i = 0; i < pages; ++i) all += line + "\n";
  return all;
}

}  // namespace

TEST_F(PrintedA4, ShiftReportStatementAndWaybillFitTheirPages) {
  const std::string shift = Report(
      "45",
      "[1, 1, [0, 0, \"SmenaBeg.FRM\", 0, 100, \"Шапка сменного отчета.html\", 2, 2, \"Smena1.FRM\", 2, 102,"_utf8
      " \"Информация о ТРК.html\", 3, 3, \"Smena2.FRM\", 3, 103, \"Информация о резервуарах.html\", 4, 4,"_utf8
      " \"Smena3.FRM\", 4, 104, \"Финансовый отчет.html\", 1, 1, \"SmenaEnd.FRM\", 1, 101,"_utf8
      " \"Подвал сменного отчета.html\"]]"_utf8);
  // The statement sales of the fixture's whole calendar.
  const double first = fixture::ShiftBegin(1);
  const std::string statement = Report("11", "[" + std::to_string(first - 1) + ", " + std::to_string(first + 30) + "]");
  const std::string waybill = Report("35", "[4, 1]");
  EXPECT_NE(shift.find("print-wide"), std::string::npos);

  const struct {
    const char* Name;
    const std::string& Html;
    bool Landscape;
    int Wide;
  } cases[] = {
      {"shift", shift, true, 2},
      {"statement", statement, false, 1},
      {"waybill", waybill, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TPrinted p = Print(c.Name, c.Html, c.Landscape);
    ASSERT_GE(p.Pages, 1);
    EXPECT_EQ(p.PageSize, Repeated(c.Landscape ? kA4Across : kA4Upright, p.Pages));
    EXPECT_EQ(ExpectTablesFit(c.Name, p), c.Wide);
  }
}

// Every two neighbouring numbers of the financial table and of the tank
// table, on the screen and on the printed sheet (A4 across, its print
// rules), stand apart by at least two group separators: a count of
// fuellings beside its litres never reads as one grouped number. Both with
// the built-in financial table and with the one the table editor saves for
// the station's pay types (the report demo's, written by finrep-table) with
// a column hidden; the tank section before or after it brings its own print
// rules for wide tables into the same document; and section 10 ("Сменный
// отчет"), whose counters and litres stand side by side. The sheets printed
// to PDF keep them apart too, as their words' boxes show.
TEST_F(PrintedA4, FinancialAndTankTablesNumbersStandApart) {
  const std::string builtIn =
      Report("45", "[1, 1, [4, 4, \"Smena3.FRM\", 4, 104, \"Финансовый отчет.html\", 3, 3,"_utf8
                   " \"Smena2.FRM\", 3, 103, \"Информация о резервуарах.html\"]]"_utf8);
  // The station's table as finrep-table writes it, "Талоны" then switched off.
  const std::string table = root_ / "FORMS/WEBREP/Финансовый отчет.html"_utf8;
  ASSERT_EQ(RunProgram({test::BinaryDir() + "/bin/finrep-table", root_ / "HostValues.set", table}, root_ / "finrep.out"),
            0)
      << test::ReadFile(root_ / "finrep.out.err");
  // Saved as the editor saves it: the description rewritten, the table
  // rebuilt from it.
  std::string saved = test::ReadFile(table);
  std::optional<TFinTableDesc> desc = ReadFinTableDesc(saved, "table");
  ASSERT_TRUE(desc.has_value());
  int hidden = 0;
  for (TFinColumnGroup& g : desc->Groups)
    if (g.VidOpl == 9) g.Enabled = false, ++hidden;
  ASSERT_EQ(hidden, 1);
  saved = WriteFinTableDesc(saved, *desc);
  ASSERT_TRUE(ReplaceFinRepTable(saved, *desc));
  test::WriteFile(table, saved);
  const std::string edited =
      Report("45", "[1, 1, [3, 3, \"Smena2.FRM\", 3, 103, \"Информация о резервуарах.html\", 4, 4,"_utf8
                   " \"Smena3.FRM\", 4, 104, \"Финансовый отчет.html\"]]"_utf8);
  // Section 10, "Сменный отчет": a tank's balances, receipts and outflow,
  // its nozzles' counters and the money in one table.
  const std::string section10 =
      Report("45", "[1, 1, [10, 10, \"Smena2_1.FRM\", 10, 110, \"Финансовый отчет нестандартный.html\"]]"_utf8);
  ASSERT_NE(section10.find("tank-numbers"), std::string::npos);
  // The saved table is the one filled: its hidden column is not there.
  ASSERT_NE(edited.find("print-wide numbers-apart"), std::string::npos);
  ASSERT_EQ(edited.find("Талоны"_cp), std::string::npos);
  ASSERT_NE(builtIn.find("Талоны"_cp), std::string::npos);

  const struct {
    const char* Name;
    const std::string& Html;
    std::string Head;  // UTF-8
    int Pairs;         // neighbouring numbers at least
  } tables[] = {
      // 12 column groups of count, litres, mass and money.
      {"built-in", builtIn, "Кол-во транз"_utf8, 40},
      {"editor", edited, "Кол-во транз"_utf8, 40},
      // A tank's stocks, sales and readings.
      {"tanks", builtIn, "Уров., мм"_utf8, 10},
      {"tanks-before-editor", edited, "Уров., мм"_utf8, 10},
      // Section 10's tank and nozzle rows.
      {"section-10", section10, "Показания счетных механизмов ТРК"_utf8, 10},
  };
  for (const auto& t : tables)
    for (bool print : {false, true}) {
      SCOPED_TRACE(std::string(t.Name) + (print ? ", printed" : ", on screen"));
      const std::string name = std::string("gaps-") + t.Name + (print ? "-print" : "-screen");
      const std::string file = root_ / (name + ".html");
      test::WriteFile(file, WithNumberGaps(WithPage(t.Html, true), print, t.Head));
      std::vector<std::string> dump = Browser(name);
      // The width between the margins of A4 across, in CSS pixels.
      dump.push_back("--window-size=" + std::to_string(static_cast<int>(277.0 / 25.4 * 96.0)) + ",1200");
      dump.push_back("--dump-dom");
      dump.push_back("file://" + file);
      const std::string dom = root_ / (name + ".dom");
      ASSERT_EQ(RunProgram(dump, dom), 0) << test::ReadFile(dom + ".err");
      std::smatch m;
      const std::string text = test::ReadFile(dom);
      ASSERT_TRUE(std::regex_search(text, m, std::regex("data-gaps=\"([0-9]+);([^\"]*)\""))) << name;
      EXPECT_GE(std::stoi(m[1].str()), t.Pairs) << m[0].str();
      EXPECT_EQ(m[2].str(), "") << "numbers too close (left|right room<needed, px)";
    }
  // The printed sheets' words (pdftotext -bbox): a number with decimals ends
  // its cell, and the number after it on its line begins at least 0.4 of
  // the type's height (about two group separators) to its right.
  for (const auto& [what, html, least] : {std::tuple<const char*, const std::string&, int>{"built-in", builtIn, 60},
                                          {"editor", edited, 60}, {"section-10", section10, 10}}) {
    SCOPED_TRACE(what);
    const std::string name = std::string("gaps-") + what;
    const TPrinted p = Print(name, html, true);
    ASSERT_GE(p.Pages, 1);
    const std::string out = root_ / (name + ".bbox");
    ASSERT_EQ(RunProgram({"/usr/bin/pdftotext", "-bbox", root_ / (name + ".pdf"), "-"}, out), 0);
    const std::vector<TWord> words = Words(test::ReadFile(out));
    static const std::regex decimals("[-+]?[0-9]+,[0-9]+"), number("[-+]?[0-9][0-9,]*");
    int pairs = 0;
    std::string close;
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
      const TWord &a = words[i], &b = words[i + 1];
      if (a.Page != b.Page || std::abs(a.Y0 - b.Y0) > 0.5 || b.X0 <= a.X0) continue;
      if (!std::regex_match(a.Text, decimals) || !std::regex_match(b.Text, number)) continue;
      ++pairs;
      if (b.X0 - a.X1 < 0.4 * (a.Y1 - a.Y0)) close += a.Text + "|" + b.Text + " ";
    }
    EXPECT_GE(pairs, least);
    EXPECT_EQ(close, "") << "printed numbers too close";
  }
}
