// Receipt templates without a server: the TAB and line-break round trip of
// the settings file, the template answer's marker at either end, the host's
// pay-type list and its two refusals, the editor's tag catalogue per pay
// type and its bold-line switch.
#include "ReportsSRC/Reports/forms/CheckTemplates.h"

#include <gtest/gtest.h>

#include "Library/SafeIniFiles.h"
#include "platform/rtl/Cp1251.h"
#include "support/TestEnv.h"

namespace koru {
namespace {

// Each line break becomes one TAB, so a template of many lines fits in a single ini value, and
// reading turns each TAB back into CR LF. The sample carries "=", ";" and "#" besides its own TAB,
// since these too must come through the file unharmed.
TEST(CheckTemplates, TemplatesKeepTheirLinesThroughOneIniValue) {
  test::ScopedKoruRoot root;
  test::MakeDirs(root / "INI");
  const std::string three = "@Итог: <#Summa(10.2)>\r\n  два = 2\r\n\tтри;#\r\n"_cp;
  const std::string value = TemplateToIniValue(three);
  EXPECT_EQ(value, "@Итог: <#Summa(10.2)>\t  два = 2\t\tтри;#\t"_cp) << "two TABs and one for the final break";
  {
    // This object goes away at the end of the block, before a second one opens the same file, so
    // the values read below do not come from its memory.
    TSafeIniFile ini(PredChecksFile());
    ini.WriteString("VO-1", kCheckTemplateKey, value);
    // Seven leading spaces and three final breaks, stored as three TABs, would be lost if the
    // value were trimmed at either end.
    ini.WriteString("VO104", kCheckTemplateKey, TemplateToIniValue("       <#OrgName>\r\n\r\n\r\n"));
  }
  TSafeIniFile ini(PredChecksFile());
  // A TAB inside a line comes back as a break too: the file has no other way.
  EXPECT_EQ(TemplateFromIniValue(ini.ReadString("VO-1", kCheckTemplateKey, "")),
            "@Итог: <#Summa(10.2)>\r\n  два = 2\r\n\r\nтри;#\r\n"_cp);
  EXPECT_EQ(TemplateFromIniValue(ini.ReadString("VO104", kCheckTemplateKey, "")), "       <#OrgName>\r\n\r\n\r\n");
  EXPECT_EQ(TemplateToIniValue("a\nb\rc"), "a\tb\tc") << "lone breaks count as breaks";
  EXPECT_EQ(PredChecksFile(), "C:\\KORU\\INI\\PredChecks.set");
  EXPECT_EQ(PayTypeKey(104), "VO104");
  EXPECT_EQ(PayTypeKey(kCommonTemplate), "VO-1");
}

// One marker is removed, from one end only: a doubled marker leaves the second as text. A bare
// marker is a valid empty template, unlike nullopt, which means no marker at either end.
// "abcdefline" starts with as many characters as the marker has, so cutting by length alone would
// fail here.
TEST(CheckTemplates, TheAnswersMarkerIsTakenAwayWhereItStands) {
  struct {
    std::string Answer;
    std::optional<std::string> Template;
  } cases[] = {
      {"line 1\r\nline 2#!OK!#", "line 1\r\nline 2"},
      {"#!OK!#line 1\r\nline 2", "line 1\r\nline 2"},
      {"#!OK!#", ""},
      {"#!OK!##!OK!#", "#!OK!#"},
      {"abcdefline", std::nullopt},
      {"ab#!OK!#cd", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(TemplateFromAnswer(c.Answer), c.Template) << c.Answer;
}

// Getter is passed by address and has no parameter for state, so its answers live here. The id is
// used as an index unchecked and must stay below 128.
Variant g_values[128];
void Getter(Variant& result, std::int32_t id, std::int32_t) { result = g_values[id]; }

TEST(CheckTemplates, PayTypeListFromTheHostOrItsRefusals) {
  // The list outlives a call, so it is reset here and again at the end to keep this test apart
  // from others.
  ResetHostPayTypeList();
  for (auto& v : g_values) v = Variant();
  // The inner catch checks the message and rethrows, so that EXPECT_THROW still sees the
  // exception.
  EXPECT_THROW(
      {
        try {
          HostPayTypeList(&Getter);
        } catch (const Exception& e) {
          EXPECT_EQ(std::string(e.what()), "Не удалось загрузить список видов оплаты!"_cp);
          throw;
        }
      },
      Exception);
  // Two names stand against three objects, so the third entry has to take the placeholder name.
  // Its last element is false, yet it is still listed.
  g_values[HostValue::PayTypeNames] = VarArrayOf({Variant("&Наличные"_cp), Variant("Ведомость"_cp)});
  g_values[HostValue::PayTypeObjects] =
      VarArrayOf({VarArrayOf({Variant(0), Variant(0), Variant(true)}), VarArrayOf({Variant(104), Variant(0), Variant(true)}),
                  VarArrayOf({Variant(9), Variant(0), Variant(false)})});
  const auto list = HostPayTypeList(&Getter);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].Name, "Наличные"_cp) << "the host's menu accelerator is not shown";
  EXPECT_EQ(list[1].Code, 104);
  EXPECT_EQ(list[1].Name, "Ведомость"_cp);
  EXPECT_EQ(list[2].Name, "Вид оплаты без имени"_cp) << "a pay type the host gives no name";
  // A text answer keeps the list of the earlier call.
  g_values[HostValue::PayTypeObjects] = Variant("busy");
  EXPECT_EQ(HostPayTypeList(&Getter).size(), 3u);
  // Bounds 0 to -1 make an array without elements. Unlike the text answer above, this is refused
  // even though an earlier list is held.
  g_values[HostValue::PayTypeObjects] = VarArrayCreate({0, -1}, varVariant);
  try {
    HostPayTypeList(&Getter);
    ADD_FAILURE() << "an empty list is refused";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), "Все виды оплаты отключены!"_cp);
  }
  ResetHostPayTypeList();
}

std::vector<std::string> Tags(std::int32_t payType) {
  std::vector<std::string> out;
  for (const auto& v : CheckVarsFor(payType)) out.push_back(v.Tag);
  return out;
}

TEST(CheckTemplates, TheCatalogueOffersTheTagsOfThePayTypeBeingEdited) {
  // The counts below add up to this: 18 general, then 5, 2, 1 and 2 for pay types 4, 8, 9 and 50,
  // with "<#INN>" counted once for 4 and once for 8.
  ASSERT_EQ(CheckVarList().size(), 28u);
  const std::vector<std::string> general = Tags(kCommonTemplate);
  EXPECT_EQ(general.size(), 18u);
  EXPECT_EQ(general.front(), "<#DateTime>");
  EXPECT_EQ(general.back(), "<#OperType>");
  // The pay type's tags stand where the catalogue has them, before "<#OperType>".
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> all(general.begin(), general.end() - 1);
    all.insert(all.end(), extra.begin(), extra.end());
    all.push_back("<#OperType>");
    return all;
  };
  EXPECT_EQ(Tags(4), with({"<#CNT>", "<#INN>", "<#Driver>", "<#Auto>", "<#PutList>"}));
  EXPECT_EQ(Tags(8), with({"<#DogCNT>", "<#INN>"}));
  EXPECT_EQ(Tags(9), with({"<#TalonList>"}));
  // 104 ends in 4 but gets none of the tags of pay type 4.
  EXPECT_EQ(Tags(104), general) << "the whole code is compared";
  EXPECT_EQ(Tags(50).size(), 20u) << "the reserve entries";
}

// The caret moves with the text: adding "@" shifts it right by one, removing it shifts it left,
// but not before the line's start. The text has 16 characters, so caret 99 counts as 16 and ends
// at 17.
TEST(CheckTemplates, TheBoldSwitchTogglesTheCaretsLine) {
  const std::string t = "one\r\n@two\r\nthree";
  struct {
    int Caret;
    std::string Once;
    int CaretAfter;
  } cases[] = {
      {0, "@one\r\n@two\r\nthree", 1},
      {2, "@one\r\n@two\r\nthree", 3},
      {5, "one\r\ntwo\r\nthree", 5},
      {8, "one\r\ntwo\r\nthree", 7},
      {16, "one\r\n@two\r\n@three", 17},
      {99, "one\r\n@two\r\n@three", 17},
  };
  for (const auto& c : cases) {
    int caret = c.Caret;
    const std::string once = ToggleBoldLine(t, caret);
    EXPECT_EQ(once, c.Once) << c.Caret;
    EXPECT_EQ(caret, c.CaretAfter) << c.Caret;
    // The second call uses the caret the first one moved, which must therefore still be on the
    // same line.
    EXPECT_EQ(ToggleBoldLine(once, caret), t) << "twice leaves the line as it was";
  }
  int caret = 0;
  EXPECT_EQ(ToggleBoldLine("", caret), "@");
}

TEST(CheckTemplates, TheEditorStartsWithTenLines) {
  const std::string& t = InitialCheckTemplate();
  int lines = 0;
  // Stepping by 2 passes the pair just found, so adjacent breaks count separately.
  for (std::size_t at = t.find("\r\n"); at != std::string::npos; at = t.find("\r\n", at + 2)) ++lines;
  EXPECT_EQ(lines, 10);
  EXPECT_EQ(t.substr(t.size() - 4), "\r\n\r\n");
}

}  // namespace
}  // namespace koru
