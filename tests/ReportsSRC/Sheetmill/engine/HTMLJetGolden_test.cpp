// Golden outputs of the template engine: small Windows-1251 templates under
// fixtures/ filled by a report-like sequence of calls, compared byte for byte
// with the expected HTML beside them (<name>.expected.html). Set
// KORU_UPDATE_GOLDEN=1 to rewrite the expected files after a deliberate change.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"
#include "support/TestEnv.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/DateTime.h"

using namespace koru;
namespace fs = std::filesystem;

namespace {

// Runs one parameterised test over a table of cases, each naming a template fixture and a function
// that fills it. For a case, the fixtures are copied into a temporary root, an engine is built on
// the copy, Init comes before the fill, and GetReady closes with the page to compare. The expected
// files are read from, and on request written to, the source tree, not the temporary root. The
// global variable valuta is process-wide state, set before the engine is created and emptied after
// it is gone.
std::string FixtureDir() { return test::SourceDir() + "/tests/ReportsSRC/Sheetmill/engine/fixtures"; }

// Copies the fixtures into <root>/FORMS/WEBREP and returns that folder.
std::string InstallFixtures(const test::ScopedKoruRoot& root) {
  std::string dir = root / "FORMS/WEBREP";
  test::MakeDirs(dir);
  // The expected pages end in .html too, so the extension alone would let them through; the second
  // test on the path keeps them out of the template folder.
  for (const auto& e : fs::directory_iterator(FixtureDir()))
    if (e.path().extension() == ".html" && e.path().string().find(".expected") == std::string::npos)
      fs::copy_file(e.path(), dir + "/" + e.path().filename().string());
  test::WriteFile(root / "outside.html", "<p>secret</p>\r\n");
  return dir;
}

// One golden page. repeatCols and colCount go to the engine's constructor unchanged, and fill runs
// between Init and GetReady, so it may add values and close rows and groups but need not end the
// document.
struct GoldenCase {
  const char* name;      // expected file: <name>.expected.html
  const char* fixture;   // template
  bool repeatCols;
  int colCount;
  std::function<void(THTML_Jet&)> fill;
};

// Writes one table row per pair. The values have to come before EndLine, which closes the row they
// belong to.
void Rows(THTML_Jet& j, std::initializer_list<std::pair<std::string, double>> rows) {
  for (const auto& [name, sum] : rows) {
    j.Add("Name", name);
    j.AddFloat("Summa", "%.2n", sum);
    j.EndLine();
  }
}

// The name serves twice, as the stem of the expected file and as the GoogleTest parameter name, so
// it must be unique and hold just letters, digits and underscores.
const GoldenCase kCases[] = {
    {"plain_form", "plain_form.html", false, 0,
     [](THTML_Jet& j) {
       j.Add("ORG", "ООО \"Ромашка\""_cp);
       j.AddDateTime("CheckDate", "dd.mm.yyyy", EncodeDate(2024, 5, 7));
       j.AddFloat("SmNum", "%.0f", 12);
       j.AddFloat("Den", "%.2n", 0.7512345);
       j.AddFloat("Summa", "%.2n", 1234.5);
       j.AddDateTime("EndDate", "-----", -1);
     }},
    {"inner_group", "inner_group.html", false, 0,
     [](THTML_Jet& j) {
       j.Add("Title", "Продажи"_cp);
       j.Add("GName", "Бензин"_cp);
       Rows(j, {{"АИ-92"_cp, 100.5}, {"АИ-95"_cp, 200.25}});
       j.MakeItog2("%.2n");
       j.EndIGroup();
       j.Add("GName", "Дизель"_cp);  // a group without rows
       j.MakeItog2("%.2n");
       j.EndIGroup();
       j.Add("GName", "Газ"_cp);
       Rows(j, {{"Пропан"_cp, 50}});
       j.MakeItog2("%.2n");
       j.EndIGroup();
       // The report total is the caller's own figure: 100.5 + 200.25 + 50 makes 350.75.
       j.AddOutItogFloat("AllSumma", "%.2n", 350.75);
       j.Add("Signer", "");
     }},
    {"outer_inner", "outer_inner.html", false, 0,
     [](THTML_Jet& j) {
       j.Add("Title", "Отпуск"_cp);
       const std::string stations[] = {"АЗС 1"_cp, "АЗС 2"_cp};
       double liters = 1.5;
       for (const std::string& st : stations) {
         j.Add("Station", st);
         for (const std::string& kind : {"Бензин"_cp, "Дизель"_cp}) {
           j.Add("Kind", kind);
           for (int r = 0; r < 2; ++r) {
             j.Add("Name", "Чек"_cp + std::to_string(r + 1));
             j.AddFloat("Liter", "%.3n", liters);
             // Running on across groups and stations gives the eight rows different values, 1.500
             // to 3.250, so a row put in the wrong group shows up.
             liters += 0.25;
             j.EndLine();
           }
           j.MakeItog();  // column sums of the emitted rows
           j.EndIGroup();
         }
         j.AddOutItogFloat("StationLiter", "%.3n", 10);
         j.EndOGroup();
       }
     }},
    // Every copy of the table, one per outer group, gets its own thead,
    // tfoot and tbody, the large groups' text around them unchanged.
    {"outer_sections", "outer_sections.html", false, 0,
     [](THTML_Jet& j) {
       j.Add("Title", "Отпуск"_cp);
       j.Add("Foot", "Кассир"_cp);
       double liters = 1.5;
       for (const std::string& st : {"АЗС 1"_cp, "АЗС 2"_cp, "АЗС 3"_cp}) {
         j.Add("Station", st);
         for (const std::string& kind : {"Бензин"_cp, "Дизель"_cp}) {
           j.Add("Kind", kind);
           for (int r = 0; r < 40; ++r) {
             j.Add("Name", "Чек"_cp + std::to_string(r + 1));
             j.AddFloat("Liter", "%.3n", liters);
             liters += 0.25;
             j.EndLine();
           }
           j.EndIGroup();
         }
         // Here liters is already one step past the last row: after the first station's 80 rows it
         // is 1.5 + 80 * 0.25 = 21.5.
         j.AddOutItogFloat("StationLiter", "%.3n", liters);
         j.EndOGroup();
       }
     }},
    {"outer_only", "outer_only.html", false, 0,
     [](THTML_Jet& j) {
       j.Add("Kassa", "1");
       j.Add("Check", "101");
       j.AddFloat("Summa", "%.2n", 10);
       j.EndLine();
       j.Add("Check", "102");
       j.AddFloat("Summa", "%.2n", 20);
       j.EndLine();
       j.MakeItog2("%.2n");
       j.EndOGroup();
       j.Add("Kassa", "2");
       j.Add("Check", "201");
       j.AddFloat("Summa", "%.2n", 5);
       j.EndLine();
       j.MakeItog2("%.2n");  // 5,00, not 35,00
       j.EndOGroup();
     }},
    {"masked_heading", "masked_heading.html", false, 0,
     [](THTML_Jet& j) {
       j.Add("Org", "АЗС"_cp);
       Rows(j, {{"А"_cp, 1}, {"Б"_cp, 2}});
       j.EndIGroup();
     }},
    {"thead_tfoot_tbody", "thead_tfoot_tbody.html", false, 0,
     [](THTML_Jet& j) {
       j.Add("Foot", "1");
       Rows(j, {{"А"_cp, 1}});
       j.EndIGroup();
     }},
    {"include_chain", "include_main.html", false, 0, [](THTML_Jet& j) {
       j.Add("AVar", "x");
       j.Add("Upper", "y");
     }},
    {"include_loop", "include_loop.html", false, 0, [](THTML_Jet&) {}},
    {"paramrep", "paramrep.html", false, 0,
     [](THTML_Jet& j) {
       j.Add("Name", "А"_cp);
       j.EndLine();
       j.EndIGroup();
     }},
    {"subtable", "subtable.html", false, 0, [](THTML_Jet& j) { j.Add("Org", "АЗС"_cp); }},
    {"tempvars", "tempvars.html", false, 0,
     [](THTML_Jet& j) {
       for (double v : {10.0, 20.5}) {
         j.AddFloat("Summa", "%.2n", v);
         j.EndLine();
       }
       j.EndIGroup();
     }},
    {"repeat_cols", "repeat_cols.html", true, 2,
     [](THTML_Jet& j) {
       j.AddStrings("ColName", {"Янв"_cp, "Фев"_cp, "Мар"_cp});
       j.Add("Name", "А"_cp);
       j.AddStrings("Cnt", {"1", "2", "3"});
       // The non-breaking space is joined on separately because a hex escape takes in every hex
       // digit after it, so the zeros of 000,25 would become part of the character code.
       j.AddStrings("Amount", {"10,5", "20", std::string("1") + '\xA0' + "000,25"});
       j.EndLine();
       j.Add("Name", "Б"_cp);
       j.AddStrings("Cnt", {"4", "5", "6"});
       j.AddStrings("Amount", {"1", "2", "3"});
       j.EndLine();
       j.MakeItog2("%.2n");
       j.EndIGroup();
     }},
    {"colspan_list", "colspan_list.html", false, 0,
     [](THTML_Jet& j) {
       // The prefix asks for a cell over two columns. The second value belongs to the column it
       // covers, which keeps the list at three entries, in step with V.
       j.AddStrings("H", {"%colspan=2%AB", "skipped", "C"});
       j.AddStrings("V", {"1", "2", "3"});
       j.EndLine();
       j.EndIGroup();
     }},
    {"script", "script.html", false, 0,
     [](THTML_Jet& j) {
       for (double v : {118.0, 236.0}) {
         j.AddFloat("Summa", "%.2n", v);
         j.EndLine();
       }
       j.MakeItog2("%.2n");
       j.EndIGroup();
     }},
};

class Golden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(Golden, MatchesExpectedHtml) {
  const GoldenCase& c = GetParam();
  test::ScopedKoruRoot root;
  std::string dir = InstallFixtures(root);
  SetGlobalTemplateVar("valuta", "руб."_cp);
  std::string html;
  {
    THTML_Jet jet(dir + "/" + c.fixture, "", c.repeatCols, c.colCount);
    jet.Init();
    c.fill(jet);
    jet.GetReady(html);
    std::string again;
    jet.GetReady(again);
    EXPECT_EQ(html, again) << "GetReady twice";
  }
  // An empty value takes the variable away again, so tests run later in this process find valuta
  // unset.
  SetGlobalTemplateVar("valuta", "");
  std::string expectedPath = FixtureDir() + "/" + c.name + ".expected.html";
  const char* update = std::getenv("KORU_UPDATE_GOLDEN");
  // Only the first character of the variable counts. The comparison below then reads back the page
  // just written, so in an update run it passes and the new files have to be judged by their diff.
  if (update && *update == '1') test::WriteFile(expectedPath, html);
  ASSERT_TRUE(fs::exists(expectedPath)) << expectedPath;
  EXPECT_EQ(test::ReadFile(expectedPath), html) << "case " << c.name << "\n" << Cp1251ToUtf8(html);
}

INSTANTIATE_TEST_SUITE_P(Templates, Golden, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
