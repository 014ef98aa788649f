// The engine's writers in pairs: the Text form of each (AddText,
// AddStringsText, AddInItogText, AddOutItogText, HtmlNoBrText) shows outside
// text as text, the raw form (Add, AddStrings, AddInItog, AddOutItog,
// HTMLNoBrRaw) writes the builder's own markup as it is.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ReportsSRC/Common/HtmlText.h"
#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"
#include "support/TestEnv.h"

using namespace koru;

namespace {

// One list column, one inner total and one report total.
const std::string kTemplate =
    "<html><body>\r\n<table>\r\n<tr><td>H</td><td>&lt;#L&gt;</td></tr>\r\n"
    "<tr><td>&lt;#Group&gt;</td></tr>\r\n<tr><td>&lt;#Repeat&gt;</td></tr>\r\n"
    "<tr><td>&lt;#N&gt;</td><td>&lt;#L&gt;</td></tr>\r\n<tr><td>&lt;#EndRepeat&gt;</td></tr>\r\n"
    "<tr><td>&lt;#Itog&gt;</td></tr>\r\n<tr><td>[&lt;#I&gt;]</td></tr>\r\n<tr><td>&lt;#EndItog&gt;</td></tr>\r\n"
    "<tr><td>&lt;#AllItog&gt;</td></tr>\r\n<tr><td>{&lt;#O&gt;}</td></tr>\r\n<tr><td>&lt;#EndAllItog&gt;</td></tr>\r\n"
    "<tr><td>&lt;#EndGroup&gt;</td></tr>\r\n</table>\r\n</body></html>\r\n";

std::string Fill(const test::ScopedKoruRoot& root, const std::function<void(THTML_Jet&)>& fill) {
  test::MakeDirs(root / "FORMS/WEBREP");
  const std::string path = root / "FORMS/WEBREP/w.html";
  test::WriteFile(path, kTemplate);
  THTML_Jet jet(path);
  jet.Init();
  fill(jet);
  jet.AddInteger("N", 1);
  jet.EndLine();
  jet.MakeItog();
  jet.EndIGroup();
  jet.EndOGroup();
  jet.EndDoc();
  return jet.TakeReady();
}

}  // namespace

TEST(HTMLJetWriters, TextFormsEscapeAndRawFormsKeepMarkup) {
  test::ScopedKoruRoot root;
  const std::string outside = "<b>&\"'</b>";
  const std::string shown = HtmlEscape(outside);
  const std::string escaped = Fill(root, [&](THTML_Jet& j) {
    j.AddStringsText("L", {outside});
    j.AddInItogText("I", outside);
    j.AddOutItogText("O", outside);
  });
  EXPECT_EQ(escaped.find("<b>"), std::string::npos) << escaped;
  EXPECT_NE(escaped.find("<td>" + shown + "</td>"), std::string::npos) << escaped;
  EXPECT_NE(escaped.find("[" + shown + "]"), std::string::npos) << escaped;
  EXPECT_NE(escaped.find("{" + shown + "}"), std::string::npos) << escaped;

  const std::string raw = Fill(root, [&](THTML_Jet& j) {
    j.AddStrings("L", {"<i>x</i>"});
    j.AddInItog("I", "<i>y</i>");
    j.AddOutItog("O", "<i>z</i>");
  });
  EXPECT_NE(raw.find("<td><i>x</i></td>"), std::string::npos) << raw;
  EXPECT_NE(raw.find("[<i>y</i>]"), std::string::npos) << raw;
  EXPECT_NE(raw.find("{<i>z</i>}"), std::string::npos) << raw;

  EXPECT_EQ(HtmlNoBrText(outside), "<nobr>" + shown + "</nobr>");
  std::string noBr;
  HTMLNoBrRaw("<i>x</i>", noBr);
  EXPECT_EQ(noBr, "<nobr><i>x</i></nobr>");
}

// A group's column total is read from its rows as the page shows them: an
// outside text's escaped apostrophe is no "#", so its number counts, while a
// cell showing "#", escaped or the builder's own, is left out as before.
TEST(HTMLJetWriters, ColumnTotalsCountEscapedTextAsShown) {
  test::ScopedKoruRoot root;
  test::MakeDirs(root / "FORMS/WEBREP");
  const std::string path = root / "FORMS/WEBREP/t.html";
  test::WriteFile(path,
                  "<html><body>\r\n<table>\r\n<tr><td>&lt;#Group&gt;</td></tr>\r\n<tr><td>&lt;#Repeat&gt;</td></tr>\r\n"
                  "<tr><td>&lt;#N&gt;</td></tr>\r\n<tr><td>&lt;#EndRepeat&gt;</td></tr>\r\n"
                  "<tr><td>&lt;#Itog&gt;</td></tr>\r\n<tr><td>&lt;#N&gt;</td></tr>\r\n<tr><td>&lt;#EndItog&gt;</td></tr>\r\n"
                  "<tr><td>&lt;#EndGroup&gt;</td></tr>\r\n</table>\r\n</body></html>\r\n");
  struct Row {
    const char* value;
    bool text;
  } rows[] = {{"5 it's", true}, {"7", true}, {"2 #3", true}, {"1 #9", false}, {"40 &#35;", false},
              {"300 &#39;", false}};
  THTML_Jet jet(path);
  jet.Init();
  for (const Row& r : rows) {
    if (r.text)
      jet.AddText("N", r.value);
    else
      jet.Add("N", r.value);
    jet.EndLine();
  }
  jet.MakeItog();
  jet.EndIGroup();
  jet.EndOGroup();
  jet.EndDoc();
  const std::string html = jet.TakeReady();
  EXPECT_NE(html.find("<td>5 it&#39;s</td>"), std::string::npos) << html;
  EXPECT_NE(html.find("<td>2 &#35;3</td>"), std::string::npos) << html;
  // 5 + 7 + 300: the cells showing "#" stay out.
  EXPECT_NE(html.find("<tr><td>312</td></tr>"), std::string::npos) << html;
}
