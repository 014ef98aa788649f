// The financial template's table description: the built-in template's
// comment decodes to its column groups exactly, missing keys read as their
// defaults, damaged comments are refused with the template's name, and a
// rewritten description replaces the old one as the template's last line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "ReportsSRC/Common/FinTableDesc.h"
#include "platform/rtl/Cp1251.h"
#include "support/TestEnv.h"

using namespace koru;

namespace {

std::string BuiltIn() {
  return Utf8ToCp1251(
      test::ReadFile(test::SourceDir() + "/ReportsSRC/Sheetmill/templates/webrep/Финансовый отчет.html"_utf8));
}

std::string HexOf(const std::string& bytes) {
  static const char d[] = "0123456789ABCDEF";
  std::string h;
  for (unsigned char c : bytes) h += {d[c >> 4], d[c & 15]};
  return h;
}

}  // namespace

TEST(FinTableDesc, TheBuiltInTemplateDescribesItsTenGroups) {
  const std::string text = BuiltIn();
  // The comment is the template's last line.
  const std::size_t open = text.rfind("<!--VELKTABLEDESC=");
  ASSERT_NE(open, std::string::npos);
  EXPECT_EQ(text.find('\n', open), text.size() - 1);
  EXPECT_LT(text.rfind("</HTML>"), open);

  const TFinTableDesc d = *ReadFinTableDesc(text, "Финансовый отчет"_cp);
  const std::vector<std::pair<std::string, int>> groups = {
      {"Наличные"_utf8, 0}, {"Платеж. терминал"_utf8, 1}, {"Товарные карты"_utf8, 2}, {"Безналичные"_utf8, 3}, {"Ведомость +"_utf8, 4},
      {"Мерник"_utf8, 5},   {"Самообслуживание"_utf8, 7}, {"Договорной"_utf8, 8},     {"Талоны"_utf8, 9},      {"Переливы"_utf8, 11}};
  ASSERT_EQ(d.Groups.size(), groups.size());
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const TFinColumnGroup& g = d.Groups[i];
    EXPECT_EQ(g.OrderNum, static_cast<int>(i + 1));
    EXPECT_EQ(Cp1251ToUtf8(g.ColumnName), groups[i].first);
    EXPECT_EQ(g.VidOpl, groups[i].second);
    EXPECT_TRUE(g.Enabled && g.VisKolvo && g.VisVolume && g.VisMassa && g.VisSumma) << i;
  }
  EXPECT_TRUE(d.ShowItog && d.ShowItogNal && d.ShowItogBN && d.ShowItogAll && d.ShowItogVolume && d.ShowItogMassa &&
              d.ShowItogSumma && d.ShowItogKolvo);
  // The comment holds exactly the description written anew: 89 lines, 1,359 bytes.
  const std::string desc = FinTableDescText(d);
  EXPECT_EQ(desc.size(), 1359u);
  EXPECT_EQ(std::count(desc.begin(), desc.end(), '\n'), 89);
  EXPECT_EQ(text.substr(open), "<!--VELKTABLEDESC=" + HexOf(desc) + "-->\n");
}

TEST(FinTableDesc, MissingKeysReadAsTheirDefaultsAndEmptyCaptionsAreLeftOut) {
  // No comment is no description at all.
  const std::string good = BuiltIn();
  const std::string body = good.substr(0, good.rfind("<!--"));
  EXPECT_FALSE(ReadFinTableDesc(body, "x").has_value());
  // Only a group's code and two flags are stored; the count is missing in the second.
  const std::string sparse = "CNT=2\r\n1_VIDOPL=5\r\n1_ENABLED=1\r\n2_VISSUMMA=1\r\nSHOWITOGBN=1\r\n";
  const TFinTableDesc d = *ReadFinTableDesc(body + "<!--VELKTABLEDESC=" + HexOf(sparse) + "-->", "x");
  ASSERT_EQ(d.Groups.size(), 2u);
  EXPECT_EQ(d.Groups[0].OrderNum, 1);
  EXPECT_EQ(d.Groups[0].VidOpl, 5);
  EXPECT_TRUE(d.Groups[0].Enabled);
  EXPECT_FALSE(d.Groups[0].VisKolvo || d.Groups[0].VisVolume || d.Groups[0].VisMassa || d.Groups[0].VisSumma);
  EXPECT_EQ(d.Groups[1].OrderNum, 2);
  EXPECT_EQ(d.Groups[1].VidOpl, 0);
  EXPECT_EQ(d.Groups[1].ColumnName, "");
  EXPECT_FALSE(d.Groups[1].Enabled);
  EXPECT_TRUE(d.Groups[1].VisSumma);
  EXPECT_TRUE(d.ShowItogBN);
  EXPECT_FALSE(d.ShowItog || d.ShowItogNal || d.ShowItogAll || d.ShowItogKolvo);
  // Lower-case digits read too; a flag counts only as "1".
  std::string lower = HexOf("CNT=1\r\n1_ENABLED=2\r\n1_VISKOLVO=1\r\n");
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const TFinTableDesc l = *ReadFinTableDesc("<!--VELKTABLEDESC=" + lower + "-->", "x");
  ASSERT_EQ(l.Groups.size(), 1u);
  EXPECT_FALSE(l.Groups[0].Enabled);
  EXPECT_TRUE(l.Groups[0].VisKolvo);
  EXPECT_TRUE(ReadFinTableDesc("<!--VELKTABLEDESC=" + HexOf("X=1\r\n") + "-->", "x")->Groups.empty());

  // A group without a caption writes no caption key and reads back the same.
  TFinTableDesc blank = d;
  const std::string text = FinTableDescText(blank);
  EXPECT_EQ(text.find("1_COLUMNNAME"), std::string::npos);
  EXPECT_EQ(text.find("2_COLUMNNAME"), std::string::npos);
  EXPECT_NE(text.find("2_ORDERNUM=2\r\n2_ENABLED=0\r\n2_VIDOPL=0\r\n"), std::string::npos);
  EXPECT_EQ(FinTableDescText(*ReadFinTableDesc("<!--VELKTABLEDESC=" + HexOf(text) + "-->", "x")), text);
}

TEST(FinTableDesc, ADamagedDescriptionIsRefusedNamingTheTemplate) {
  const std::string good = BuiltIn();
  const std::size_t open = good.rfind("<!--VELKTABLEDESC=") + 18;
  const std::string body = good.substr(0, good.rfind("<!--"));
  struct {
    const char* Case;
    std::string Text;
    std::string Why;
  } cases[] = {
      {"not closed", good.substr(0, good.size() - 4), "описание не закрыто"_utf8},
      {"odd digits", good.substr(0, open) + "A" + good.substr(open), "нечетное"_utf8},
      {"not hex", good.substr(0, open) + "ZZ" + good.substr(open), "не шестнадцатеричный"_utf8},
      {"a count that is no number", body + "<!--VELKTABLEDESC=" + HexOf("CNT=ten\r\n") + "-->", "не число в ключе CNT: ten"_utf8},
      {"a negative count", body + "<!--VELKTABLEDESC=" + HexOf("CNT=-1\r\n") + "-->", "неверное число групп: -1"_utf8},
      {"a code that is no number", body + "<!--VELKTABLEDESC=" + HexOf("CNT=1\r\n1_VIDOPL=1x\r\n") + "-->",
       "не число в ключе 1_VIDOPL"_utf8},
  };
  for (const auto& c : cases) {
    try {
      ReadFinTableDesc(c.Text, "Мой отчет.html"_cp);
      ADD_FAILURE() << c.Case << ": read";
    } catch (const EFinTableDescError& e) {
      const std::string m = Cp1251ToUtf8(e.what());
      EXPECT_NE(m.find("Описание таблицы шаблона Мой отчет.html: "_utf8), std::string::npos) << c.Case << ": " << m;
      EXPECT_NE(m.find(c.Why), std::string::npos) << c.Case << ": " << m;
    }
  }
}

TEST(FinTableDesc, ARewrittenDescriptionReplacesTheOldOneAsTheLastLine) {
  TFinTableDesc d = *ReadFinTableDesc(BuiltIn(), "x");
  d.Groups[2].Enabled = false;
  d.Groups[2].ColumnName = "Карты"_cp;
  d.ShowItogMassa = false;
  const std::string written = WriteFinTableDesc(BuiltIn() + "\r\n\r\n", d);
  EXPECT_EQ(written.find("<!--VELKTABLEDESC="), written.rfind("<!--VELKTABLEDESC="));
  EXPECT_EQ(written.compare(written.size() - 3, 3, "-->"), 0);
  // The old comment's line break stays in front of the new one.
  EXPECT_EQ(written.substr(written.rfind("</HTML>"), 12), "</HTML>\n<!--");
  const TFinTableDesc back = *ReadFinTableDesc(written, "x");
  EXPECT_FALSE(back.Groups[2].Enabled);
  EXPECT_EQ(back.Groups[2].ColumnName, "Карты"_cp);
  EXPECT_FALSE(back.ShowItogMassa);
  EXPECT_EQ(FinTableDescText(back), FinTableDescText(d));
  // A template without a description gets one.
  EXPECT_EQ(ReadFinTableDesc(WriteFinTableDesc("<HTML></HTML>", d), "x")->Groups.size(), 10u);
  // Comments piled up by hand all go; an opening without its end would
  // swallow the new comment, so the text is refused instead.
  const std::string piled = WriteFinTableDesc("<HTML><!--VELKTABLEDESC=41-->\r\n<!--VELKTABLEDESC=42-->", d);
  EXPECT_EQ(piled.find("<!--VELKTABLEDESC="), piled.rfind("<!--VELKTABLEDESC="));
  EXPECT_EQ(piled.find("<HTML>\r\n<!--VELKTABLEDESC="), 0u);
  EXPECT_THROW(WriteFinTableDesc("<HTML>\r\n<!--VELKTABLEDESC=41", d), EFinTableDescError);
  EXPECT_THROW(WriteFinTableDesc("<!--VELKTABLEDESC=41-->x<!--VELKTABLEDESC=42", d), EFinTableDescError);
}
