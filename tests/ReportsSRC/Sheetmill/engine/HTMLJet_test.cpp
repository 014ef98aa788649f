// Behaviour of the template engine beyond the golden pages: bad templates,
// limits, parameters, alternative templates, scripts, styles and two reports
// filled at once.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <thread>

#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"
#include "ReportsSRC/Sheetmill/engine/RepGen.h"
#include "platform/rtl/Cp1251.h"
#include "support/TestEnv.h"

using namespace koru;

namespace {

// Drives THTML_Jet with templates held as strings, from loading and Init through filling to the
// finished page, and matches pages and error messages mostly by exact text. The usual path writes
// a template under a temporary root, calls Init, adds values, ends rows with EndLine and groups
// with EndIGroup or EndOGroup, and takes the page from GetReady. Limits and modes are set on a
// copy of the global settings handed to one engine. Global variables, substitutions and the logger
// are process-wide instead, so a test that sets one also takes it away. The later tests feed
// tag-like values and links through the same path and check that neither changes what the template
// computes or reads.
const std::string kTableTemplate =
    "<html><body>\r\n<p>&lt;#Head&gt;</p>\r\n<table border=1>\r\n<tr><td>N</td></tr>\r\n"
    "<tr><td>&lt;#Group&gt;</td></tr>\r\n<tr><td>&lt;#Repeat&gt;</td></tr>\r\n<tr><td>&lt;#N&gt;</td></tr>\r\n"
    "<tr><td>&lt;#EndRepeat&gt;</td></tr>\r\n<tr><td>&lt;#EndGroup&gt;</td></tr>\r\n</table>\r\n</body></html>\r\n";

class JetTest : public ::testing::Test {
 protected:
  // Puts a template into the engine's template folder under the test root and returns its full
  // path. A name used again replaces the earlier file, so a loop over cases may keep one name.
  std::string Write(const std::string& name, const std::string& text) {
    std::string path = root_ / ("FORMS/WEBREP/" + name);
    test::MakeDirs(root_ / "FORMS/WEBREP");
    test::WriteFile(path, text);
    return path;
  }
  // Loads a template and returns the message Init failed with ("" when it did not).
  std::string InitError(const std::string& text, bool repeatCols = false, int colCount = 0) {
    THTML_Jet jet(Write("t.html", text), "", repeatCols, colCount);
    try {
      jet.Init();
    } catch (const Exception& e) {
      return e.Message();
    }
    return "";
  }
  // Renders a template in one go: write, Init, optional fill, GetReady. The default settings are
  // read at the moment of the call. The page ends with a CRLF even when the template has none, so
  // "x" comes back as "x\r\n" and expected texts carry that ending.
  std::string Page(const std::string& text, const std::function<void(THTML_Jet&)>& fill = nullptr,
                   const TJetSettings& settings = GlobalJetSettings()) {
    THTML_Jet jet(settings, Write("p.html", text));
    jet.Init();
    if (fill) fill(jet);
    std::string html;
    jet.GetReady(html);
    return html;
  }
  test::ScopedKoruRoot root_;
};

// The H row stands before the rows given, which leaves the table a head ahead of its Group marker.
// Rows must bring their own line ends.
std::string Table(const std::string& rows) {
  return "<table>\r\n<tr><td>H</td></tr>\r\n" + rows + "</table>\r\n";
}

}  // namespace

TEST_F(JetTest, MissingTemplateFailsAtCreate) {
  try {
    THTML_Jet jet(root_ / "nope.html");
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Файл шаблона не найден: "_cp + (root_ / "nope.html"));
  }
}

TEST_F(JetTest, LoadProblemsBecomeThePageText) {
  // The explicit length 5 keeps the zero byte and what follows it; from the bare literal the
  // string would stop at "ab".
  struct Case { const char* what; std::string text; std::string page; } cases[] = {
      {"binary file", std::string("ab\0cd", 5), "Ошибка при открытии файла шаблона отчета \""_cp},
      {"unclosed include", "x &lt;#include a.html", "Не обнаружен завершающий тэг директивы &lt;include&gt;!"_cp},
      {"unclosed paramrep", "x &lt;#paramrep a=1", "Не обнаружен завершающий тэг директивы &lt;paramrep&gt;!"_cp},
      {"unclosed subtable", "x &lt;#subtable t", "Не обнаружен завершающий тэг директивы &lt;subtable&gt;!"_cp},
  };
  for (const auto& c : cases) {
    std::string html = Page(c.text);
    EXPECT_EQ(html.substr(0, c.page.size()), c.page) << c.what;
  }
}

// A folder under the template's name is turned down by the constructor, as Init is not called
// here, and with the same message as a missing file.
TEST_F(JetTest, UnreadableTemplateNamesTheReason) {
  std::string path = Write("dir.html", "x");
  std::filesystem::remove(path);
  std::filesystem::create_directory(path);
  // A folder exists under the name, so creation passes but reading cannot.
  try {
    THTML_Jet jet(path);
    ADD_FAILURE() << "a folder is not a template";
  } catch (const Exception& e) {
    EXPECT_NE(e.Message().find("Файл шаблона не найден"_cp), std::string::npos);
  }
}

TEST_F(JetTest, StructureErrorsFailInitWithWrappedMessage) {
  // Init puts its own name before the message and the exception's class name after it, so
  // comparing the whole text also checks that the error was an EHTMLError.
  const std::string marker = " <# EHTMLError #>";
  // In each template one piece of structure is broken. The unpaired rows, for example, open two
  // rows between Repeat and EndRepeat and close one.
  struct Case { const char* what; std::string text; std::string message; } cases[] = {
      {"end group without table", "<p>&lt;#Group&gt;</p><p>&lt;#EndGroup&gt;</p>",
       "В шаблоне не найден тег TABLE основной таблицы"_cp},
      {"end group without group", Table("<tr><td>&lt;#EndGroup&gt;</td></tr>\r\n"),
       "Ошибка в структуре файла - шаблона, найдена непарная завершаемая секция группы"_cp},
      {"empty totals", Table("<tr><td>&lt;#Group&gt;</td></tr>\r\n<tr><td>&lt;#Itog&gt;</td></tr>\r\n"
                             "<tr><td>&lt;#EndItog&gt;</td></tr>\r\n<tr><td>&lt;#EndGroup&gt;</td></tr>\r\n"),
       "Содержимое части итогов пустое"_cp},
      {"totals without end", Table("<tr><td>&lt;#Group&gt;</td></tr>\r\n<tr><td>&lt;#Itog&gt;</td></tr>\r\n"
                                   "<tr><td>x</td></tr>\r\n<tr><td>&lt;#EndGroup&gt;</td></tr>\r\n"),
       "Не найдена завершающая строка итогов при найденной начальной"_cp},
      {"all totals without end", Table("<tr><td>&lt;#Group&gt;</td></tr>\r\n<tr><td>&lt;#AllItog&gt;</td></tr>\r\n"
                                       "<tr><td>x</td></tr>\r\n<tr><td>&lt;#EndGroup&gt;</td></tr>\r\n"),
       "Не найдена завершающая строка итогов при найденной начальной"_cp},
      {"unpaired repeat rows", Table("<tr><td>&lt;#Group&gt;</td></tr>\r\n<tr><td>&lt;#Repeat&gt;</td></tr>\r\n"
                                     "<tr><td>a</td><tr><td>b</td></tr>\r\n<tr><td>&lt;#EndRepeat&gt;</td></tr>\r\n"
                                     "<tr><td>&lt;#EndGroup&gt;</td></tr>\r\n"),
       "Непарные теги [TR]"_cp},
      {"table without rows", "<table><td>x</td></table>", "Непарные теги [TR] в табице"_cp},
      {"colspan without number", Table("<tr><td>&lt;#Group&gt;</td></tr>\r\n<tr><td colspan=x>&lt;#Repeat&gt;</td></tr>\r\n"
                                       "<tr><td>&lt;#EndGroup&gt;</td></tr>\r\n"),
       "пустой номер вм теге ColSpan"_cp},
  };
  for (const auto& c : cases) {
    std::string m = InitError(c.text);
    EXPECT_EQ(m, "THTML_Jet.Init -> " + c.message + marker) << c.what;
  }
}

TEST_F(JetTest, RepeatRowWithoutEndStopsAtTheEndOfTheTable) {
  std::string text = Table("<tr><td>&lt;#Group&gt;</td></tr>\r\n<tr><td>&lt;#Repeat&gt;</td></tr>\r\n"
                           "<tr><td>&lt;#N&gt;</td></tr>\r\n<tr><td>&lt;#EndGroup&gt;</td></tr>\r\n");
  std::string html = Page(text, [](THTML_Jet& j) {
    j.Add("N", "1");
    j.EndLine();
    j.EndIGroup();
  });
  EXPECT_NE(html.find("<tr><td>1</td></tr>"), std::string::npos) << html;
}

TEST_F(JetTest, RepeatedColumnsNeedHeaderRows) {
  // Built without Table, which would add the H row: here the group marker is the first row, so
  // column repetition finds no head row to work on.
  std::string text = "<table>\r\n<tr><td>&lt;#Group&gt;</td></tr>\r\n<tr><td>&lt;#Repeat&gt;</td></tr>\r\n"
                     "<tr><td>&lt;#N&gt;</td></tr>\r\n<tr><td>&lt;#EndRepeat&gt;</td></tr>\r\n"
                     "<tr><td>&lt;#EndGroup&gt;</td></tr>\r\n</table>\r\n";
  EXPECT_EQ(InitError(text, true, 2),
            "THTML_Jet.Init -> Шаблон не содержит ни одного ряда в таблице <# EHTMLError #>"_cp);
  // A negative column count switches the repetition off.
  EXPECT_EQ(InitError(text, true, -1), "");
}

TEST_F(JetTest, RowLimitCountsEveryLineOfTheDocument) {
  TJetSettings s = GlobalJetSettings();
  s.MaxReportRows = 3;
  THTML_Jet jet(s, Write("t.html", kTableTemplate));
  jet.Init();
  jet.EndLine();
  jet.EndLine();
  // Closing the group does not restart the count. Two rows before it and one after make the three
  // allowed, and the fourth EndLine throws.
  jet.EndIGroup();
  jet.EndLine();
  try {
    jet.EndLine();
    ADD_FAILURE() << "fourth row passed";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "THTML_Jet.EndLine -> Превышено максимальное число строк в отчете: 3 <# Exception #>"_cp);
  }
}

TEST_F(JetTest, SizeLimitAndSixtyFourBitArithmetic) {
  TJetSettings s = GlobalJetSettings();
  // One megabyte is 1,048,576 bytes. The first value of 614,400 fits; with the second the rows
  // reach 1,228,800, and it is EndLine that notices, not Add.
  s.MaxReportSize = 1;
  {
    THTML_Jet jet(s, Write("t.html", kTableTemplate));
    jet.Init();
    std::string big(600 * 1024, 'x');
    jet.Add("N", big);
    jet.EndLine();
    jet.Add("N", big);
    try {
      jet.EndLine();
      ADD_FAILURE() << "size limit not reached";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "THTML_Jet.EndLine -> Превышен максимальный размер отчета 1 МБ <# Exception #>"_cp);
    }
  }
  // 4096 MB does not fit 32 bits once multiplied; it must not turn into a tiny limit.
  s.MaxReportSize = 4096;
  THTML_Jet jet(s, Write("t.html", kTableTemplate));
  jet.Init();
  jet.Add("N", "1");
  // 4096 * 1,048,576 is 2 to the power 32, which leaves 0 in a 32-bit number.
  EXPECT_NO_THROW(jet.EndLine());
  std::string html;
  EXPECT_NO_THROW(jet.GetReady(html));
}

TEST_F(JetTest, ParamsFromParamRep) {
  THTML_Jet jet(Write("t.html",
                      "&lt;#ParamRep PrintTovar = 1&gt;&lt;#paramrep =x&gt;&lt;#ParamRep Bare&gt;&lt;#paramrep BARE&gt;"
                      "&lt;#ParamRep TrkPrefix=Трк&nbsp;&gt;&lt;#ParamRep PrintTovar=&gt;&lt;#ParamRep Long=a\r\nb&gt;x"_cp));
  jet.Init();
  // Names are stored in lower case and values as written. The entry without a name is ignored,
  // BARE repeats bare and adds nothing, the trailing non-breaking space of TrkPrefix is trimmed,
  // and the later PrintTovar= with no value removes the 1 set before.
  std::vector<std::string> want = {"bare", "trkprefix=Трк"_cp, "long=a\r\nb"};
  EXPECT_EQ(jet.Params.Items(), want);
  EXPECT_EQ(jet.Params.Values("TRKPREFIX"), "Трк"_cp);
  std::string html;
  jet.GetReady(html);
  EXPECT_EQ(html, "x\r\n");
}

TEST_F(JetTest, RepeatTableHeaderParameterOverridesTheDefault) {
  // An empty param writes no directive, so the default decides. 0 turns the head off against a
  // default of true, 1 turns it on against false, and yes does not turn it on.
  struct Case { const char* param; bool dflt; bool thead; } cases[] = {
      {"", true, true}, {"", false, false}, {"0", true, false}, {"1", false, true}, {"yes", false, false}};
  for (const auto& c : cases) {
    TJetSettings s = GlobalJetSettings();
    s.RepeatTableHeaderDefault = c.dflt;
    std::string text = kTableTemplate;
    if (*c.param) text = "&lt;#paramrep RepeatTableHeader=" + std::string(c.param) + "&gt;" + text;
    std::string html = Page(text, [](THTML_Jet& j) { j.EndIGroup(); }, s);
    EXPECT_EQ(html.find("<THEAD>") != std::string::npos, c.thead) << c.param << " " << c.dflt;
  }
}

TEST_F(JetTest, AlternativeDataModePrefersTheLatinTwin) {
  std::string plain = Write("rep.html", "plain");
  // The first letter of this name is Cyrillic, while a_rep.html further down starts with the Latin
  // one; they look alike but are two files.
  Write("а_rep.html"_utf8, "cyrillic");
  {
    THTML_Jet jet(plain);
    jet.Init();
    std::string t;
    jet.GetTemplateText(t);
    EXPECT_EQ(t, "plain\r\n");
  }
  // The mode belongs to the settings handed to the engine, which still gets the plain path; the
  // engine looks for the twins itself. The first engine above ignored the twin that was already
  // there.
  TJetSettings s = GlobalJetSettings();
  s.AltDataMode = true;
  {
    THTML_Jet jet(s, plain);
    jet.Init();
    std::string t;
    jet.GetTemplateText(t);
    EXPECT_EQ(t, "cyrillic\r\n");
  }
  Write("a_rep.html", "latin");
  THTML_Jet jet(s, plain);
  jet.Init();
  std::string t;
  jet.GetTemplateText(t);
  EXPECT_EQ(t, "latin\r\n");
}

TEST_F(JetTest, IncludeLoopSavesTheTextAndOutsideIncludesAreLogged) {
  std::vector<std::string> warnings;
  // The logger is process-wide and this lambda holds a reference to a local, so it must be taken
  // off before the test returns.
  SetJetLogger([&](int level, const std::string& text) {
    EXPECT_EQ(level, kJetLogWarning);
    warnings.push_back(text);
  });
  // Page saves its template as p.html, so this text includes itself.
  std::string html = Page("a &lt;#include p.html&gt;");
  EXPECT_EQ(html.find("Произошло зацикливание"_cp), 0u);
  std::string saved = root_ / "FORMS/Зацикливание Include.html"_utf8;
  ASSERT_TRUE(std::filesystem::exists(saved));
  EXPECT_NE(test::ReadFile(saved).find("&lt;#include p.html&gt;"), std::string::npos);

  test::WriteFile(root_ / "secret.html", "secret");
  // One include names the file by its full path and one climbs out with parent folders. Both are
  // dropped from the page and log a warning each; the loop above logged none, or the count would
  // be more than two.
  html = Page("[&lt;#include " + (root_ / "secret.html") + "&gt;][&lt;#include ..\\..\\secret.html&gt;]");
  EXPECT_EQ(html, "[][]\r\n");
  EXPECT_EQ(warnings.size(), 2u);
  SetJetLogger(nullptr);
}

TEST_F(JetTest, GlobalVariablesAndSubstitutions) {
  SetGlobalTemplateVar("Valuta", "руб."_cp);
  SetTemplateSubstitution("[#Euro]", "&euro;");
  // Names match whatever their case. In the last tag the substitution is made inside the tag,
  // which is then one that nothing fills and shows as a non-breaking space.
  EXPECT_EQ(Page("&lt;#valuta&gt; [#EURO] &lt;#[#euro]&gt;"), "руб. &euro; &nbsp;\r\n"_cp);
  SetGlobalTemplateVar("valuta", "");
  SetTemplateSubstitution("[#Euro]", "");
  // Without the global value the placeholder waits for the report.
  EXPECT_EQ(Page("&lt;#valuta&gt;", [](THTML_Jet& j) { j.Add("valuta", "$"); }), "$\r\n");
}

// A global value (the host's currency name) is written as it is: its tags,
// formulas and table markup neither fill, compute nor cut anything, in the
// head, a row, the totals and the repeat rows' copies of the column block.
TEST_F(JetTest, GlobalValueIsNeverTemplateText) {
  // The value holds a tag, a formula, a totals marker, a cell border and an opening with no end.
  // Had the formula been computed, a 7 would show, as Summa*0+7 is 7 whatever Summa is.
  const std::string valuta = "&lt;#Summa&gt;&lt;#P(=Summa*0+7)&gt;&lt;#Itog&gt;</td><td>&lt;#";
  SetGlobalTemplateVar("valuta", valuta);
  const std::string text =
      "&lt;#ParamRep ScriptValues=P = Summa * 100 / 118&gt;<p>&lt;#Valuta&gt;</p>\r\n" +
      Table("<tr><td>&lt;#Group&gt;</td></tr>\r\n<tr><td>&lt;#Repeat&gt;</td></tr>\r\n"
            "<tr><td>&lt;#Valuta&gt;|&lt;#P&gt;|&lt;#Summa&gt;</td></tr>\r\n<tr><td>&lt;#EndRepeat&gt;</td></tr>\r\n"
            "<tr><td>&lt;#Itog&gt;</td></tr>\r\n<tr><td>&lt;#valuta&gt;|&lt;#P&gt;|&lt;#Summa&gt;</td></tr>\r\n"
            "<tr><td>&lt;#EndItog&gt;</td></tr>\r\n<tr><td>&lt;#EndGroup&gt;</td></tr>\r\n");
  std::string html = Page(text, [](THTML_Jet& j) {
    for (int i = 0; i < 2; ++i) {
      j.AddFloat("Summa", "%.2n", 118);
      j.EndLine();
    }
    j.MakeItog2("%.2n");
    j.EndIGroup();
  });
  // Inside a tag the value is part of that tag, as the template put it there.
  SetGlobalTemplateVar("valuta", "руб."_cp);
  EXPECT_EQ(Page("&lt;#S(%.2n &lt;#valuta&gt;)&gt;", [](THTML_Jet& j) { j.AddFloat("S", "%.0f", 5); }),
            "<nobr>5,00 руб.</nobr>\r\n"_cp);
  // Emptied before the checks, since the ASSERT below leaves the test at once and would otherwise
  // let the value reach later tests.
  SetGlobalTemplateVar("valuta", "");
  EXPECT_NE(html.find("<p>" + valuta + "</p>"), std::string::npos) << html;
  // In a row P is 118 * 100 / 118 = 100; over the two rows Summa is 236 and P is 200.
  const std::string row = "<tr><td>" + valuta + "|<nobr>100,00</nobr>|<nobr>118,00</nobr></td></tr>";
  const std::size_t first = html.find(row);
  ASSERT_NE(first, std::string::npos) << html;
  EXPECT_NE(html.find(row, first + row.size()), std::string::npos) << html;
  EXPECT_NE(html.find("<tr><td>" + valuta + "|<nobr>200,00</nobr>|<nobr>236,00</nobr></td></tr>"), std::string::npos)
      << html;
}

TEST_F(JetTest, FormattedPlaceholdersAndOperationsOnTotals) {
  std::string html = Page("&lt;#A(%.4f)&gt; &lt;#A&gt; &lt;#N&gt; &lt;#I&gt; &lt;#D(yyyy)&gt; &lt;#D&gt; &lt;#E&gt;",
                          [](THTML_Jet& j) {
                            // The tag's own format wins over the one given here: A(%.4f) prints
                            // 1234,5000, while plain A prints two decimals with a non-breaking
                            // space between the thousands.
                            j.AddFloat("a", "%.2n", 1234.5);
                            // A value that is not a number prints the format text itself, with no
                            // nobr around it.
                            j.AddFloat("N", "%.2n", std::nan(""));
                            j.AddInteger("I", 12345);
                            // Day 45000 counted from 30 December 1899 is 15 March 2023. The value
                            // is kept beside its text, so D(yyyy) can format it anew and give
                            // 2023.
                            j.AddDateTime("D", "dd.mm.yyyy", 45000);
                            j.Add("E", "");
                          });
  std::string nb(1, '\xA0');
  EXPECT_EQ(html, "<nobr>1234,5000</nobr> <nobr>1" + nb + "234,50</nobr> %.2n <nobr>12345</nobr> 2023 15.03.2023 &nbsp;\r\n");
}

TEST_F(JetTest, ScriptLanguagesAndFailures) {
  const std::string rows = "<tr><td>&lt;#Group&gt;</td></tr>\r\n<tr><td>&lt;#Repeat&gt;</td></tr>\r\n"
                           "<tr><td>&lt;#P&gt;|&lt;#(=Summa*2)&gt;</td></tr>\r\n<tr><td>&lt;#EndRepeat&gt;</td></tr>\r\n"
                           "<tr><td>&lt;#EndGroup&gt;</td></tr>\r\n";
  // An empty lang leaves the directive out, and the default language computes the same cells as
  // JScript. A language without an engine fails neither Init nor the fill: its cells print as
  // non-breaking spaces.
  struct Case { const char* lang; std::string cell; bool engine; } cases[] = {
      {"", "<tr><td><nobr>100,00</nobr>|<nobr>236,00</nobr></td></tr>", true},
      {"JScript", "<tr><td><nobr>100,00</nobr>|<nobr>236,00</nobr></td></tr>", true},
      {"Perl", "<tr><td>&nbsp;|&nbsp;</td></tr>", false},
  };
  for (const auto& c : cases) {
    std::string text = "&lt;#ParamRep ScriptValues=P = Summa * 100 / 118&gt;";
    if (*c.lang) text += "&lt;#ParamRep ScriptLang=" + std::string(c.lang) + "&gt;";
    text += Table(rows);
    THTML_Jet jet(Write("s.html", text));
    jet.Init();
    EXPECT_EQ(jet.HasScriptEngine(), c.engine) << c.lang;
    jet.AddFloat("Summa", "%.2n", 118);
    jet.EndLine();
    jet.EndIGroup();
    std::string html;
    jet.GetReady(html);
    EXPECT_NE(html.find(c.cell), std::string::npos) << c.lang << "\n" << html;
  }
  EXPECT_FALSE([&] {
    THTML_Jet jet(Write("n.html", kTableTemplate));
    jet.Init();
    return jet.HasScriptEngine();
  }());
  // The formula lacks its closing parenthesis. rfind with place 0 tests the start of the message,
  // which shows both methods the error passed through.
  EXPECT_EQ(InitError("&lt;#ParamRep ScriptValues=P = (1&gt;" + Table(rows)).rfind("THTML_Jet.Init -> InitScriptControl -> ", 0), 0u);
}

TEST_F(JetTest, RunawayScriptIsStoppedAndLogged) {
  std::vector<std::string> warnings;
  SetJetLogger([&](int, const std::string& text) { warnings.push_back(text); });
  Write("loop.vbs", "Do\r\nx = x + 1\r\nLoop\r\n");
  // The formula in the page does not need the file: once the endless loop is stopped and logged,
  // 1+1 is still computed, so one bad script file does not cost the report its values.
  std::string text = "&lt;#ParamRep ScriptFile=loop.vbs&gt;&lt;#V(=1+1)&gt;";
  std::string html = Page(text);
  EXPECT_EQ(html, "<nobr>2,00</nobr>\r\n");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("loop.vbs"), std::string::npos);
  SetJetLogger(nullptr);
}

TEST_F(JetTest, ChangeStyleAttribute) {
  // A want starting with an exclamation mark is the message of an expected exception, so one table
  // covers both outcomes. An existing property is replaced in place under its own spelling, COLOR
  // finding color; a missing style attribute is put right after the tag's name.
  struct Case { const char* tag; const char* prop; const char* value; std::string want; } cases[] = {
      {"<td class=x>", "color", "red", "<td style=\"color: red;\" class=x>"},
      {"<td>", "color", "red", "<td style=\"color: red;\">"},
      {"<td style='width: 5px'>", "color", "", "<td style='color; width: 5px'>"},
      {"<td style=\"color: red; width: 5px\">", "COLOR", "blue", "<td style=\"color: blue; width: 5px\">"},
      {"<td style=\"color: red\">", "color", "", "<td style=\"color: red\">"},
      {"td", "color", "red", "!THTML_Jet.ChangeStyleAttribute: Неправильный тэг"_cp},
      {"<td style>", "color", "red", "!THTML_Jet.ChangeStyleAttribute: Не найден знак равенства после атрибута STYLE"_cp},
      {"<td style=x>", "color", "red", "!THTML_Jet.ChangeStyleAttribute: Не найдены кавычки в атрибуте STYLE"_cp},
      {"<td style=\"x>", "color", "red", "!THTML_Jet.ChangeStyleAttribute: Не найдена закрывающая кавычка в атрибуте STYLE"_cp},
      {"<td style=\"color red\">", "color", "b", "!THTML_Jet.ChangeStyleAttribute: Не найдено двоеточие после параметра"_cp},
  };
  for (const auto& c : cases) {
    std::string got;
    try {
      THTML_Jet::ChangeStyleAttribute(c.tag, c.prop, c.value, got);
    } catch (const Exception& e) {
      got = "!" + e.Message();
    }
    EXPECT_EQ(got, c.want) << c.tag;
  }
}

TEST_F(JetTest, TwoReportsAtOnceKeepTheirOwnLimits) {
  std::string path = Write("t.html", kTableTemplate);
  auto run = [&](int maxRows, int lines, std::string& outcome) {
    // Each report gets a copy of the settings, so one thread's limit of 5 must not show in the
    // other's reports. The row count starts anew with each engine.
    TJetSettings s = GlobalJetSettings();
    s.MaxReportRows = maxRows;
    for (int round = 0; round < 20; ++round) {
      THTML_Jet jet(s, path);
      jet.Init();
      try {
        for (int i = 0; i < lines; ++i) {
          jet.Add("N", std::to_string(i));
          jet.EndLine();
        }
        outcome = "ok";
      } catch (const Exception& e) {
        outcome = e.Message();
        // The limit of 5 is met in the first round, and returning keeps the message from being
        // overwritten.
        return;
      }
    }
  };
  std::string a, b;
  std::thread ta(run, 5, 10, std::ref(a));
  std::thread tb(run, 1000, 10, std::ref(b));
  // Changes a global variable the template uses while the other two threads load it. Its last
  // turn, i = 199, leaves x set, hence the reset at the end.
  std::thread tc([] {
    for (int i = 0; i < 200; ++i) SetGlobalTemplateVar("head", i % 2 ? "x" : "");
  });
  ta.join();
  tb.join();
  tc.join();
  EXPECT_NE(a.find("Превышено максимальное число строк в отчете: 5"_cp), std::string::npos) << a;
  EXPECT_EQ(b, "ok");
  SetGlobalTemplateVar("head", "");
}

TEST_F(JetTest, ColumnSumsAndListValueErrors) {
  const std::string text = Table(
      "<tr><td colspan=2>&lt;#Group&gt;</td></tr>\r\n<tr><td colspan=2>&lt;#Repeat&gt;</td></tr>\r\n"
      "<tr><td>&lt;#A&gt;</td><td>&lt;#B&gt;</td></tr>\r\n<tr><td colspan=2>&lt;#EndRepeat&gt;</td></tr>\r\n"
      "<tr><td colspan=2>&lt;#Itog&gt;</td></tr>\r\n<tr><td>[&lt;#A&gt;]</td><td>[&lt;#B&gt;]</td></tr>\r\n"
      "<tr><td colspan=2>&lt;#EndItog&gt;</td></tr>\r\n<tr><td colspan=2>&lt;#EndGroup&gt;</td></tr>\r\n");
  std::string html = Page(text, [](THTML_Jet& j) {
    j.Add("A", "1,5");
    j.Add("B", "#1");
    j.EndLine();
    j.Add("A", "2,25");
    j.Add("B", "#2");
    j.EndLine();
    j.MakeItog();
    j.EndIGroup();
  });
  // 1,5 + 2,25 gives 3,75. The values of B hold a #, which keeps them out of the sum, and a column
  // with nothing counted shows an empty total.
  EXPECT_NE(html.find("<tr><td>[3,75]</td><td>[]</td></tr>"), std::string::npos) << html;

  THTML_Jet jet(Write("c.html", text));
  jet.Init();
  try {
    // The span number is converted as the list is added, so the error comes from AddStrings and
    // not from a later EndLine.
    jet.AddStrings("A", {"%colspan=x%text"});
    ADD_FAILURE() << "bad span number accepted";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message().rfind("THTML_Jet.Add(Strings) -> ", 0), 0u) << e.Message();
  }
}

// The finished document moved out is the one GetReady copies: heading
// tables before the group unmasked, a second EndDoc changing nothing; the
// engine keeps no text of it afterwards.
TEST_F(JetTest, TakeReadyMovesTheDocumentGetReadyCopies) {
  const std::string text = "<html><body>\r\n<table><tr><td>&lt;#Head&gt;</td></tr></table>\r\n" +
                           std::string(kTableTemplate).substr(std::string("<html><body>\r\n").size());
  auto fill = [](THTML_Jet& jet) {
    jet.Add("Head", "Станция"_cp);
    for (int n : {1, 2, 3}) {
      jet.AddInteger("N", n);
      jet.EndLine();
    }
    jet.EndOGroup();
  };
  // Page calls GetReady without EndDoc, so GetReady has to finish the document itself, while below
  // EndDoc comes first, twice.
  const std::string copied = Page(text, fill);
  ASSERT_NE(copied.find("<table><tr><td>Станция</td></tr></table>"_cp), std::string::npos) << copied;
  EXPECT_EQ(copied.find("<_"), std::string::npos) << copied;

  THTML_Jet jet(Write("q.html", text));
  jet.Init();
  fill(jet);
  jet.EndDoc();
  jet.EndDoc();
  EXPECT_EQ(jet.TakeReady(), copied);
  // Filled beforehand, so an empty text afterwards shows that GetReady did overwrite it.
  std::string after = "left over";
  jet.GetReady(after);
  EXPECT_EQ(after, "");
}

// Links planted in the template folders: a template, an included file or a
// text form named inside FORMS that a link leads out of it is refused (the
// file outside never reaches a report); a link that stays inside is not
// followed either (every file of the root is opened without links).
TEST_F(JetTest, LinksOutOfTheTemplateFoldersAreRefused) {
  test::TempDir outside;
  test::WriteFile(outside / "secret.html", "secret");
  test::WriteFile(outside / "secret.frm", "secret\r\n");
  Write("inside.html", "inside");
  namespace fs = std::filesystem;
  fs::create_symlink(outside / "secret.html", root_ / "FORMS/WEBREP/x.html");
  fs::create_symlink(outside.path(), root_ / "FORMS/WEBREP/sub");
  fs::create_symlink(root_ / "FORMS/WEBREP/inside.html", root_ / "FORMS/WEBREP/same.html");
  test::MakeDirs(root_ / "FORMS/REPORT");
  fs::create_symlink(outside / "secret.frm", root_ / "FORMS/REPORT/x.frm");
  // Names in the host's C:\KORU form are looked up under the test root, and the message repeats
  // the name as given. In the second one it is the folder sub that is the link, not the file.
  for (const std::string name : {"C:\\KORU\\FORMS\\WEBREP\\x.html", "C:\\KORU\\FORMS\\WEBREP\\sub\\secret.html"}) {
    try {
      THTML_Jet jet(name);
      ADD_FAILURE() << name;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "Шаблон отчета вне папки шаблонов: "_cp + name);
    }
  }
  // A refused include leaves nothing in its place, whether the link leads out or stays inside.
  EXPECT_EQ(Page("[&lt;#include x.html&gt;][&lt;#include sub\\secret.html&gt;][&lt;#include same.html&gt;]"),
            "[][][]\r\n");
  {
    // A link whose target lies inside passes the constructor and is refused when the file is
    // opened, so the error becomes the page text instead of an exception.
    THTML_Jet jet("C:\\KORU\\FORMS\\WEBREP\\same.html");
    jet.Init();
    std::string html;
    jet.GetReady(html);
    EXPECT_EQ(html, "Ошибка при открытии файла шаблона отчета \"C:\\KORU\\FORMS\\WEBREP\\same.html\": it is a link"_cp);
  }
  try {
    TRepStringStream out;
    TRepGen gen("C:\\KORU\\FORMS\\REPORT\\x.frm", &out, 0, 1);
    ADD_FAILURE() << "form read through a link";
  } catch (const Exception& e) {
    EXPECT_NE(e.Message().find("Шаблон отчета вне папки шаблонов: C:\\KORU\\FORMS\\REPORT\\x.frm"_cp),
              std::string::npos)
        << Cp1251ToUtf8(e.Message());
  }
  // The text of an include loop is kept in FORMS, never through a link there.
  fs::create_symlink(outside / "secret.html", root_ / "FORMS/Зацикливание Include.html"_utf8);
  // The loop is still reported in the page, while the link stays a link and its target keeps its
  // text: nothing was written through it.
  EXPECT_EQ(Page("a &lt;#include p.html&gt;").find("Произошло зацикливание"_cp), 0u);
  EXPECT_TRUE(fs::is_symlink(root_ / "FORMS/Зацикливание Include.html"_utf8));
  EXPECT_EQ(test::ReadFile(outside / "secret.html"), "secret");
}

namespace {

// The text a browser shows for an escaped value (the entities the escaper writes).
std::string Shown(std::string s) {
  // The ampersand entity has to come last. Undone first, "&amp;lt;" would become "&lt;" and then a
  // bracket, though the text typed was "&lt;".
  for (const auto& [entity, c] : std::initializer_list<std::pair<std::string, std::string>>{
           {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&#35;", "#"}, {"&amp;", "&"}}) {
    for (std::size_t p = s.find(entity); p != std::string::npos; p = s.find(entity, p + c.size()))
      s.replace(p, entity.size(), c);
  }
  return s;
}

}  // namespace

// Outside text written through AddText is data: names that look like the
// template's own tags, formulas and includes print as typed, and the
// script values keep the template's formula in every row, later rows too.
TEST_F(JetTest, OutsideTextCannotFormTagsOrFormulas) {
  const std::string text =
      "&lt;#ParamRep ScriptValues=P = Summa * 100 / 118&gt;<p>&lt;#Title&gt;</p>\r\n" +
      Table("<tr><td>&lt;#Group&gt;</td></tr>\r\n<tr><td>&lt;#Repeat&gt;</td></tr>\r\n"
            "<tr><td>&lt;#Name&gt;|&lt;#P&gt;|&lt;#Summa&gt;</td></tr>\r\n<tr><td>&lt;#EndRepeat&gt;</td></tr>\r\n"
            "<tr><td>&lt;#Itog&gt;</td></tr>\r\n<tr><td>&lt;#Name&gt;|&lt;#P&gt;|&lt;#Summa&gt;</td></tr>\r\n"
            "<tr><td>&lt;#EndItog&gt;</td></tr>\r\n<tr><td>&lt;#EndGroup&gt;</td></tr>\r\n");
  // Two successive names are the halves of one Summa tag, which must not join across rows. The
  // last name is empty and is expected as a non-breaking space.
  const std::vector<std::string> names = {
      "<#summa>", "<#P(=Summa*0+7)>", "&lt;#Summa&gt;", "<#include x>",
      // and what else outside text may hold
      "&lt;#P(=0)&gt;", "<#Summa(=1)>", "<#", "&#35;", "<#su", "mma>", "<b>&\"'</b>", ""};
  const std::string cell = "|<nobr>100,00</nobr>|<nobr>118,00</nobr></td></tr>";
  // Gives the include among the names a file it could find, so its text would show if the name
  // were taken for a directive.
  Write("x", "included!");
  // The name is added before Summa in one pass and after it in the other, since a value scanned
  // again would be changed by whatever was added later.
  for (bool nameFirst : {true, false}) {
    THTML_Jet jet(Write("probe.html", text));
    jet.Init();
    jet.AddText("Title", "<#Name><#P(=1)>");
    for (const std::string& name : names) {
      if (nameFirst) jet.AddText("Name", name);
      jet.AddFloat("Summa", "%.2n", 118);
      if (!nameFirst) jet.AddText("Name", name);
      jet.EndLine();
    }
    jet.AddInItog("Name", HtmlEscape("<#Summa>"));
    jet.MakeItog2("%.2n");
    jet.EndIGroup();
    std::string html;
    jet.GetReady(html);
    std::size_t at = html.find("<p>");
    ASSERT_NE(at, std::string::npos) << html;
    EXPECT_EQ(Shown(html.substr(at, html.find("</p>") - at)), "<p><#Name><#P(=1)>");
    at = html.find("<tr><td>", html.find("</thead>"));
    for (const std::string& name : names) {
      const std::string want = "<tr><td>" + (name.empty() ? std::string("&nbsp;") : HtmlEscape(name)) + cell;
      // The row must stand at this very place, so the order is checked too; ASSERT is used because
      // after one mismatch the later places mean nothing.
      ASSERT_EQ(html.compare(at, want.size(), want), 0) << name << " first " << nameFirst << "\n" << html;
      if (!name.empty()) {
        EXPECT_EQ(Shown(HtmlEscape(name)), name);
      }
      at = html.find("<tr><td>", at + 1);
    }
    // The totals row: twelve rows of 118, and P from the template's formula.
    const std::string total = "<tr><td>" + HtmlEscape("<#Summa>") + "|<nobr>1" + std::string(1, '\xA0') +
                              "200,00</nobr>|<nobr>1" + std::string(1, '\xA0') + "416,00</nobr></td></tr>";
    EXPECT_EQ(html.compare(at, total.size(), total), 0) << html.substr(at);
  }
}

// The text the engine once marked its table's head rows with, as a value in
// every place a value goes (the text around the table, the head rows, a
// group's header, the rows, the totals, the tfoot), raw and escaped: each
// page is the page of a plain value of the same length with that text in
// its place, so the same rows form the thead and the value prints whole.
TEST_F(JetTest, AValueLikeAnOldHeadRowMarkMakesNoHead) {
  // Both texts are ten characters long, so the pages of a value and of its twin agree in size as
  // well.
  const std::string mark = " row$thead", plain = "x123456789";
  using TFill = std::function<void(THTML_Jet&, const std::string&)>;
  // Fills one group: the value in V, in two rows of R and in the group's total. Closing the group
  // is left to the caller, which picks the inner or the outer kind.
  const TFill rows = [](THTML_Jet& j, const std::string& v) {
    j.Add("V", v);
    for (int r = 0; r < 2; ++r) {
      j.Add("R", v);
      j.EndLine();
    }
    j.AddInItog("R", v);
  };
  const std::string groupRows =
      "<tr><td>&lt;#Repeat&gt;</td></tr>\r\n<tr><td>&lt;#R&gt;</td></tr>\r\n<tr><td>&lt;#EndRepeat&gt;</td></tr>\r\n"
      "<tr><td>&lt;#Itog&gt;</td></tr>\r\n<tr><td>I &lt;#R&gt;</td></tr>\r\n<tr><td>&lt;#EndItog&gt;</td></tr>\r\n";
  struct {
    const char* What;
    std::string Text;
    TFill Fill;
  } cases[] = {
      {"a form with its own thead",
       "<p>&lt;#V&gt;</p>\r\n<table>\r\n<thead><tr><td>&lt;#V&gt;</td></tr></thead>\r\n<tr><td>&lt;#V&gt;</td></tr>\r\n"
       "</table>\r\n<p>&lt;#V&gt;</p>\r\n",
       [](THTML_Jet& j, const std::string& v) { j.Add("V", v); }},
      {"inner groups",
       "<p>&lt;#V&gt;</p>\r\n<table border=1>\r\n<tr><td>H &lt;#V&gt;</td></tr>\r\n<tr><td>H2</td></tr>\r\n"
       "<tr><td>&lt;#Group&gt;</td></tr>\r\n<tr><td>G &lt;#V&gt;</td></tr>\r\n" +
           groupRows + "<tr><td>&lt;#EndGroup&gt;</td></tr>\r\n</table>\r\n<p>&lt;#V&gt;</p>\r\n",
       [&](THTML_Jet& j, const std::string& v) {
         for (int g = 0; g < 2; ++g) {
           rows(j, v);
           j.EndIGroup();
         }
       }},
      {"outer groups",
       "<div>&lt;#Group&gt;\r\n<p>&lt;#V&gt;</p>\r\n<table border=1>\r\n<tr><td>H &lt;#V&gt;</td></tr>\r\n" + groupRows +
           "</table>\r\n&lt;#EndGroup&gt;</div>\r\n",
       [&](THTML_Jet& j, const std::string& v) {
         for (int g = 0; g < 2; ++g) {
           rows(j, v);
           j.EndOGroup();
         }
       }},
      {"outer and inner groups",
       "<p>&lt;#V&gt;</p>\r\n<center>&lt;#Group1&gt;\r\n<p>&lt;#V&gt;</p>\r\n<table border=1>\r\n<tr><td>H &lt;#V&gt;</td></tr>\r\n"
       "<tr><td>&lt;#Group&gt;</td></tr>\r\n<tr><td>G &lt;#V&gt;</td></tr>\r\n" +
           groupRows +
           "<tr><td>&lt;#EndGroup&gt;</td></tr>\r\n<tr><td>&lt;#AllItog&gt;</td></tr>\r\n<tr><td>A &lt;#V&gt;</td></tr>\r\n"
           "<tr><td>&lt;#EndAllItog&gt;</td></tr>\r\n</table>\r\n<p>&lt;#V&gt;</p>\r\n&lt;#EndGroup1&gt;</center>\r\n",
       [&](THTML_Jet& j, const std::string& v) {
         for (int o = 0; o < 2; ++o) {
           for (int g = 0; g < 2; ++g) {
             rows(j, v);
             j.EndIGroup();
           }
           j.AddOutItog("V", v);
           j.EndOGroup();
         }
       }},
      {"a thead, a tfoot and a tbody of the template",
       "<table border=1>\r\n<thead><tr><td>&lt;#V&gt;</td></tr></thead>\r\n<tfoot><tr><td>&lt;#V&gt;</td></tr></tfoot>\r\n"
       "<tbody>\r\n<tr><td>&lt;#Group&gt;</td></tr>\r\n" +
           groupRows + "<tr><td>&lt;#EndGroup&gt;</td></tr>\r\n</tbody>\r\n</table>\r\n",
       [&](THTML_Jet& j, const std::string& v) {
         rows(j, v);
         j.EndIGroup();
       }},
  };
  auto replaced = [](std::string text, const std::string& what, const std::string& with) {
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + with.size()))
      text.replace(p, what.size(), with);
    return text;
  };
  for (const auto& c : cases) {
    for (const std::string& v : {mark, "<b>" + mark + "</b>", mark + mark}) {
      const std::string twin = replaced(v, mark, plain);
      // Renders the twin and then puts the mark in place of the plain text. That text must not
      // occur in the template itself, or the swap would change more than values.
      const std::string expected = replaced(Page(c.Text, [&](THTML_Jet& j) { c.Fill(j, twin); }), plain, mark);
      EXPECT_EQ(Page(c.Text, [&](THTML_Jet& j) { c.Fill(j, v); }), expected) << c.What << ": " << v;
      // Two pages that both lack a head would compare equal, so the head is asked for as well.
      EXPECT_TRUE(expected.find("<THEAD>") != std::string::npos || expected.find("<thead>") != std::string::npos)
          << c.What << " has a head";
    }
  }
}

// A builder's own markup (raw Add) is written as given too: a tag or a
// formula in it fills nothing and changes no computed cell, in a row, in
// the head and tail, in the totals, before or after the other values, and
// in a value of a megabyte.
TEST_F(JetTest, RawValuesAreNeverTemplateText) {
  const std::string text =
      "&lt;#ParamRep ScriptValues=P = Summa * 100 / 118&gt;<p>&lt;#Title&gt;</p>\r\n" +
      Table("<tr><td>&lt;#Group&gt;</td></tr>\r\n<tr><td>&lt;#Repeat&gt;</td></tr>\r\n"
            "<tr><td>&lt;#Name&gt;|&lt;#P&gt;|&lt;#Summa&gt;|&lt;#Q(=Summa+1)&gt;</td></tr>\r\n"
            "<tr><td>&lt;#EndRepeat&gt;</td></tr>\r\n"
            "<tr><td>&lt;#Itog&gt;</td></tr>\r\n<tr><td>&lt;#Name&gt;|&lt;#P&gt;|&lt;#Summa&gt;</td></tr>\r\n"
            "<tr><td>&lt;#EndItog&gt;</td></tr>\r\n<tr><td>&lt;#EndGroup&gt;</td></tr>\r\n") +
      "<p>&lt;#Tail&gt;</p>\r\n";
  // Grows to at least 1,048,576 bytes and ends each piece with an opening that has no end, so a
  // scan of the value would run on into the next piece.
  std::string big;
  while (big.size() < (1u << 20)) big += "&lt;#summa&gt;&lt;#P(=0)&gt;&lt;#q(=0)&gt;<td>&lt;#";
  const std::vector<std::string> names = {"&lt;#Summa&gt;", "&lt;#P(=Summa*0+7)&gt;", "&lt;#Q(=0)&gt;",
                                          "<b>&lt;#Tail&gt;&lt;#Title&gt;</b>", big, "&lt;#summa", "&gt;"};
  // For a row of 118, P is 118 * 100 / 118 = 100 and Q is 118 + 1 = 119. Another figure means a
  // formula inside a name was used.
  const std::string cell = "|<nobr>100,00</nobr>|<nobr>118,00</nobr>|<nobr>119,00</nobr></td></tr>";
  for (bool nameFirst : {true, false}) {
    THTML_Jet jet(Write("raw.html", text));
    jet.Init();
    jet.Add("Title", "&lt;#Name&gt;&lt;#P(=1)&gt;");
    for (const std::string& name : names) {
      if (nameFirst) jet.Add("Name", name);
      jet.AddFloat("Summa", "%.2n", 118);
      if (!nameFirst) jet.Add("Name", name);
      jet.EndLine();
    }
    jet.AddInItog("Name", "&lt;#Summa&gt;&lt;#P(=0)&gt;");
    jet.MakeItog2("%.2n");
    jet.EndIGroup();
    // Added after the group is closed, for the text behind the table. By now Summa has been filled
    // seven times, yet the Summa tag in this value must stay as written.
    jet.Add("Tail", "&lt;#Summa&gt;&lt;#P(=0)&gt;");
    std::string html;
    jet.GetReady(html);
    EXPECT_NE(html.find("<p>&lt;#Name&gt;&lt;#P(=1)&gt;</p>"), std::string::npos) << html.substr(0, 300);
    std::size_t at = html.find("<tr><td>", html.find("</thead>"));
    for (const std::string& name : names) {
      const std::string want = "<tr><td>" + name + cell;
      // The raw name is cut to 60 characters in the message, or a failure would print a megabyte.
      ASSERT_EQ(html.compare(at, want.size(), want), 0)
          << name.substr(0, 60) << " first " << nameFirst << "\n" << html.substr(at, 300);
      at = html.find("<tr><td>", at + want.size());
    }
    // The totals: seven rows of 118, P from the template's formula.
    const std::string total = "<tr><td>&lt;#Summa&gt;&lt;#P(=0)&gt;|<nobr>700,00</nobr>|<nobr>826,00</nobr></td></tr>";
    EXPECT_EQ(html.compare(at, total.size(), total), 0) << html.substr(at, 300);
    EXPECT_NE(html.find("<p>&lt;#Summa&gt;&lt;#P(=0)&gt;</p>"), std::string::npos);
  }
}

// A value of a megabyte made of tag openings is written once, as text.
TEST_F(JetTest, MegabyteOfTagsIsOneValue) {
  std::string big;
  while (big.size() < (1u << 20)) big += "<#summa>&lt;#P(=0)&gt;<#";
  std::string html = Page("&lt;#ParamRep ScriptValues=P = 1 + 1&gt;[&lt;#A&gt;]&lt;#P&gt;&lt;#Summa&gt;",
                          [&](THTML_Jet& jet) {
                            jet.AddText("A", big);
                            jet.AddFloat("Summa", "%.0f", 5);
                          });
  // The value is expected as one escaped block. The tags beside it still work: P gives 2,00, and
  // the 5 of Summa shows in its own place and not inside the text.
  EXPECT_EQ(html, "[" + HtmlEscape(big) + "]<nobr>2,00</nobr><nobr>5</nobr>\r\n");
}
