// The shift report through the dispatcher (reports 2, 3, 4 and 45) on the
// shift fixture: the assembly of sections in the order asked, failing and
// unknown sections, the open shift from the host's callback, the host's own
// reports, bad requests, and the title and closing parts against kept files.
#include <gtest/gtest.h>

#include <filesystem>

#include <cstdlib>

#include "ReportsSRC/Sheetmill/reports/ReportFamilies.h"
#include "ReportsSRC/Sheetmill/reports/shift/ShiftSections.h"
#include "ShiftTestEnv.h"
#include "platform/db/ClientDataSet.h"

using namespace koru;
using namespace shifttest;

namespace {

std::string ShiftFixtureDir() { return test::SourceDir() + "/tests/ReportsSRC/Sheetmill/reports/shift/fixtures"; }

// Compares with the kept file of the suite.
void ExpectShiftGolden(const std::string& cp1251, const std::string& name) { ExpectKeptFile(cp1251, ShiftFixtureDir() + "/" + name); }

struct TShiftAnswer {
  bool Made = false;
  std::string Text, Html;
};

class ShiftReport : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterReportFamilies(); }
  TShiftAnswer Ask(int reportNo, const std::vector<Variant>& params) {
    auto creator = env_.Creator();
    if (save_) creator->SaveCurrentData = save_;
    if (hostReport_) creator->HostReport = hostReport_;
    TShiftAnswer a;
    a.Made = creator->MakeReport(static_cast<char>(reportNo), VarArrayOf(params), a.Text);
    a.Html = creator->Html();
    return a;
  }
  TShiftAnswer Report45(int beg, int end, const Variant& sections) { return Ask(45, {Variant(beg), Variant(end), sections}); }

  TShiftEnv env_;
  TSaveCurrentDataFn save_;
  THostReportFn hostReport_;
};

std::string Body(const std::string& html) {
  std::size_t b = html.find('>', html.find("<BODY"));
  std::size_t e = html.rfind("</BODY>");
  return b == std::string::npos || e == std::string::npos ? std::string() : html.substr(b + 1, e - b - 1);
}

int Count(const std::string& s, const std::string& what) {
  int n = 0;
  for (std::size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
  return n;
}

}  // namespace

TEST_F(ShiftReport, SectionsComeInTheOrderAskedAsOneDocument) {
  const double before = Now();
  TShiftAnswer one = Report45(12, 12, Sections({Section(0, "", Header())}));
  TShiftAnswer two = Report45(12, 12, Sections({Section(1, "SmenaEnd.FRM", Footer())}));
  // Numbers outside 0..22 add nothing; text forms are found in any letter case.
  TShiftAnswer both = Report45(12, 12, Sections({Section(0, "smenabeg.frm", Header()), Section(23, "x", "y"),
                                            Section(-1, "x", "y"), Section(1, "", Footer())}));
  ASSERT_TRUE(both.Made) << both.Text;
  // The three documents may be printed in different minutes.
  const double after = Now();
  for (TShiftAnswer* a : {&one, &two, &both}) {
    a->Text = MaskPrintTime(a->Text, before, after);
    a->Html = MaskPrintTime(a->Html, before, after);
  }
  EXPECT_EQ(both.Text, one.Text + two.Text);
  EXPECT_EQ(Count(both.Html, "<HTML>"), 1);
  EXPECT_EQ(Count(both.Html, "</HTML>"), 1);
  // What followed the first document's end stays between the bodies.
  const std::string between = one.Html.substr(one.Html.rfind("</HTML>") + 7);
  EXPECT_EQ(Body(both.Html), Body(one.Html) + between + Body(two.Html));
  EXPECT_EQ(both.Html.substr(0, both.Html.find("<BODY")), one.Html.substr(0, one.Html.find("<BODY")));
}

TEST_F(ShiftReport, ReportsWithoutSectionsAnswerEmptyFormsAfterLoading) {
  save_ = [](std::int32_t, TClientDataSet&) {};
  for (const auto& [no, params] : std::vector<std::pair<int, std::vector<Variant>>>{
           {2, {Variant(12)}}, {3, {}}, {4, {Variant(12), Variant(14)}}}) {
    TShiftAnswer a = Ask(no, params);
    EXPECT_TRUE(a.Made) << no << ": " << Cp1251ToUtf8(a.Text);
    EXPECT_EQ(a.Text, "") << no;
    EXPECT_EQ(a.Html, "") << no;
  }
  // Loading happens: a shift range over a missing table fails the report.
  auto db = test::OpenEmbedded(env_ / "DB/VELKMOVRA.FDB");
  db->ExecuteImmediate("DROP TABLE SMTRK");
  db->Close();
  TShiftAnswer a = Ask(2, {Variant(12)});
  EXPECT_NE(a.Text.find("СменныйОтчет -> Формирование сменного отчета -> "_cp), std::string::npos) << Cp1251ToUtf8(a.Text);
}

TEST_F(ShiftReport, AFailingSectionLeavesItsMessageAndTheNextOnesAreBuilt) {
  TShiftAnswer footer = Report45(12, 12, Sections({Section(1, "", Footer())}));
  TShiftAnswer a = Report45(12, 12, Sections({Section(8, "f29", "Отчет 29"_cp), Section(0, "", "Нет такого.html"_cp),
                                         Section(2, "", "Нет такого ТРК.html"_cp), Section(1, "", Footer())}));
  ASSERT_TRUE(a.Made);
  // Without the host's report callback the host's section fails in the filler.
  const std::string hostFailure = "not assigned GetReport";
  // The title part reports its own failure.
  const std::string headerFailure = "Ошибка при формировании заголовка сменного отчета: Файл шаблона не найден: "_cp;
  EXPECT_EQ(a.Text.find(hostFailure), 0u) << Cp1251ToUtf8(a.Text);
  EXPECT_NE(a.Text.find(headerFailure), std::string::npos);
  // A section whose template is missing reports it in its place.
  const std::string trkFailure = "Ошибка при формировании отчета по ТРК: Файл шаблона не найден: "_cp;
  EXPECT_NE(a.Text.find(trkFailure), std::string::npos) << Cp1251ToUtf8(a.Text);
  EXPECT_NE(a.Html.find("<br><br>Ошибка при заполнении формы отчета Отчет 29 : not assigned GetReport<br><br>"_cp),
            std::string::npos);
  EXPECT_NE(a.Html.find("<br><br>"_cp + headerFailure), std::string::npos);
  EXPECT_NE(a.Html.find("<br><br>"_cp + trkFailure), std::string::npos);
  // The footer still comes, last.
  EXPECT_EQ(a.Text.substr(a.Text.size() - footer.Text.size()), footer.Text);
  EXPECT_NE(a.Html.find(Body(footer.Html)), std::string::npos);
  EXPECT_TRUE(Logged(2, "Ошибка при заполнении формы отчета Отчет 29 : not assigned GetReport"_cp));
}

TEST_F(ShiftReport, BadSectionArrays) {
  TShiftAnswer whole = Report45(12, 12, Sections({Section(1, "", Footer())}));
  // The empty element the client's array always ends with is no fault.
  std::vector<Variant> tail = Section(1, "", Footer());
  tail.push_back(Variant());
  EXPECT_EQ(Report45(12, 12, VarArrayOf(tail)).Text, whole.Text);
  EXPECT_FALSE(Logged(2, "неполная группа раздела"_cp));
  // One to five elements after the last whole group are never read.
  for (int extra = 1; extra <= 5; ++extra) {
    std::vector<Variant> s = Section(1, "", Footer());
    for (int i = 0; i < extra; ++i) s.push_back(Variant(0));
    TShiftAnswer a = Report45(12, 12, VarArrayOf(s));
    EXPECT_EQ(a.Text, whole.Text) << extra;
    EXPECT_TRUE(Logged(2, "неполная группа раздела"_cp)) << extra;
  }
  // A section number that is not a number, or sections that are no array.
  std::vector<Variant> s = Section(1, "", Footer());
  s[1] = Variant("один"_cp);
  TShiftAnswer a = Report45(12, 12, VarArrayOf(s));
  EXPECT_NE(a.Text.find("СменныйОтчет -> Формирование сменного отчета -> "_cp), std::string::npos) << Cp1251ToUtf8(a.Text);
  a = Report45(12, 12, Variant(5));
  EXPECT_NE(a.Text.find("Разделы сменного отчета переданы не массивом"_cp), std::string::npos) << Cp1251ToUtf8(a.Text);
  // Template names from the request stay inside the template folders.
  test::WriteFile(env_ / "INI/SmenaEnd.frm", "@Page\nsecret\n@EndPage\n");
  for (const std::string& form : {std::string("C:\\KORU\\INI\\SmenaEnd.frm"), std::string("..\\..\\INI\\SmenaEnd.frm"),
                                   env_ / "INI/SmenaEnd.frm"}) {
    a = Report45(12, 12, Sections({Section(1, form, Footer())}));
    EXPECT_EQ(a.Text.find("secret"), std::string::npos) << form;
    EXPECT_NE(a.Text.find("Шаблон отчета вне папки шаблонов"_cp), std::string::npos) << form;
  }
  a = Report45(12, 12, Sections({Section(1, "", "..\\..\\INI\\x.html")}));
  EXPECT_NE(a.Text.find("Шаблон отчета вне папки шаблонов"_cp), std::string::npos);
  // Nor may a link planted inside them lead out.
  test::MakeDirs(env_ / "FORMS/REPORT");
  std::filesystem::create_symlink(env_ / "INI/SmenaEnd.frm", env_ / "FORMS/REPORT/Linked.frm");
  a = Report45(12, 12, Sections({Section(1, "Linked.frm", Footer())}));
  EXPECT_EQ(a.Text.find("secret"), std::string::npos);
  EXPECT_NE(a.Text.find("Шаблон отчета вне папки шаблонов: Linked.frm"_cp), std::string::npos) << Cp1251ToUtf8(a.Text);
}

TEST_F(ShiftReport, TheOpenShiftComesFromTheHostsCallback) {
  // Without the callback the open shift is refused rather than shown empty.
  TShiftAnswer a = Report45(-1, -1, Sections({Section(0, "", Header())}));
  EXPECT_NE(a.Text.find("not assigned SaveCurrentData"), std::string::npos) << Cp1251ToUtf8(a.Text);

  std::vector<int> kinds;
  save_ = [&](std::int32_t kind, TClientDataSet& t) {
    kinds.push_back(kind);
    t.Append();
    t.FieldByName("SMNUM").SetAsInteger(kind == 7 ? 0 : kOpenShift);
    if (kind == 1) t.FieldByName("BEGTIME").SetAsDateTime(fixture::ShiftBegin(kOpenShift));
    if (kind == 1) t.FieldByName("OPERATOR").SetAsString("Оператор открытой смены"_cp);
    t.Post();
  };
  const double before = Now();
  a = Report45(-1, -1, Sections({Section(0, "", Header()), Section(1, "", Footer())}));
  const double after = Now();
  ASSERT_TRUE(a.Made) << Cp1251ToUtf8(a.Text);
  EXPECT_EQ(kinds, (std::vector<int>{1, 2, 3, 6, 7}));
  ExpectShiftGolden(MaskPrintTime(a.Text, before, after), "open_shift.txt");
  ExpectShiftGolden(MaskPrintTime(a.Html, before, after), "open_shift.html");
  // A closed-shift request for the open shift's number (no log row yet) is the open shift too.
  kinds.clear();
  a = Report45(kOpenShift, kOpenShift, Sections({Section(0, "", Header())}));
  EXPECT_EQ(kinds, (std::vector<int>{1, 2, 3, 6, 7}));
  // Wider than the head's "по" column, the end goes on below it there.
  EXPECT_NE(a.Text.find("|09.05.24 |не       |\r\n"_cp), std::string::npos) << Cp1251ToUtf8(a.Text);
  EXPECT_NE(a.Text.find("|         |закрыта  |\r\n"_cp), std::string::npos);
}

TEST_F(ShiftReport, TitleAndClosingPartsOfAClosedShiftAndOfARange) {
  const double before = Now();
  TShiftAnswer one = Report45(12, 12, Sections({Section(0, "", Header()), Section(1, "", Footer())}));
  TShiftAnswer range = Report45(12, 15, Sections({Section(0, "", Header())}));
  const double after = Now();
  ExpectShiftGolden(MaskPrintTime(one.Text, before, after), "closed_shift.txt");
  ExpectShiftGolden(MaskPrintTime(one.Html, before, after), "closed_shift.html");
  // A range: the first and last numbers, the operators left out.
  EXPECT_NE(range.Text.find("|12 - 15  |"), std::string::npos) << Cp1251ToUtf8(range.Text);
  EXPECT_NE(range.Html.find("12 - 15"), std::string::npos);
  // A shift without a log row leaves its begin and end empty.
  TShiftAnswer none = Report45(40, 40, Sections({Section(0, "", Header())}));
  EXPECT_NE(MaskPrintTime(none.Text, before, Now()).find("|40       |DD.MM.YY   |         |         |"), std::string::npos)
      << Cp1251ToUtf8(none.Text);
}

TEST_F(ShiftReport, TheHostsOwnReportsGoWhereTheyBelong) {
  struct TCall {
    int No;
    Variant Params;
  };
  std::vector<TCall> calls;
  hostReport_ = [&](std::string& answer, std::int32_t no, const Variant& params) {
    calls.push_back({no, params});
    answer = no == 255 ? "<p>host html</p>" : "[host " + std::to_string(no) + "]";
  };
  test::WriteFile(env_ / "INI/Reports.set", "[SubVidOpl]\r\nCount=2\r\nItem0=3\r\nItem1=5\r\n");
  TShiftAnswer a = Report45(12, 13, VarArrayOf({Variant(0), Variant(8), Variant("f29"), Variant(0), Variant(108), Variant("h"),
                                           Variant(1), Variant(9), Variant("f30"), Variant(1), Variant(109), Variant("h"),
                                           Variant(2), Variant(11), Variant(""), Variant(2), Variant(111), Variant("h"),
                                           Variant(3), Variant(22), Variant(""), Variant(3), Variant(122), Variant("h")}));
  ASSERT_TRUE(a.Made) << Cp1251ToUtf8(a.Text);
  EXPECT_EQ(a.Text, "[host 29][host 30][host 95][host 95]");
  EXPECT_EQ(Count(a.Html, "<p>host html</p>"), 2);
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[0].No, 29);
  EXPECT_EQ(calls[0].Params.Get({3}).AsString(), "f29");
  EXPECT_EQ(calls[1].No, 30);
  EXPECT_EQ(VarArrayHighBound(calls[1].Params, 1), 2);
  EXPECT_EQ(calls[2].No, 95);
  EXPECT_EQ(calls[2].Params.Get({1}).AsInteger(), 8);
  EXPECT_DOUBLE_EQ(calls[2].Params.Get({2}).AsDouble(), fixture::ShiftBegin(12));
  EXPECT_DOUBLE_EQ(calls[2].Params.Get({3}).AsDouble(), fixture::ShiftBegin(13) + 0.5 - 1.0 / 86400);
  EXPECT_EQ(calls[3].No, 255);
  EXPECT_EQ(calls[4].Params.Get({1}).AsInteger(), 7);
  EXPECT_EQ(calls[4].Params.Get({5}).AsString(), "3\r\n5\r\n");
}

// The text form's alternative-mode variant ("a_" or "а_" beside it) is
// chosen in the alternative data mode of the request and only there.
TEST_F(ShiftReport, TheAlternativeTextFormIsChosenOnlyInTheAlternativeMode) {
  const std::string forms = env_ / "FORMS/REPORT/";
  struct TCase {
    const char* What;
    bool Latin, Cyrillic, Alt;
    std::string Expected;
  };
  const TCase cases[] = {
      {"plain mode, a Latin variant beside", true, false, false, "PLAIN FORM"},
      {"alternative mode, a Latin variant", true, false, true, "LATIN FORM"},
      {"alternative mode, a Cyrillic variant", false, true, true, "CYRILLIC FORM"},
      {"alternative mode, both: the Latin one", true, true, true, "LATIN FORM"},
      {"alternative mode, no variant", false, false, true, "PLAIN FORM"},
      {"plain mode again", true, true, false, "PLAIN FORM"},
  };
  for (const TCase& c : cases) {
    test::WriteFile(forms + "probe.frm", "PLAIN FORM\r\n");
    std::filesystem::remove(forms + "a_probe.frm");
    std::filesystem::remove(forms + Cp1251ToUtf8("а_"_cp) + "probe.frm");
    if (c.Latin) test::WriteFile(forms + "a_probe.frm", "LATIN FORM\r\n");
    if (c.Cyrillic) test::WriteFile(forms + Cp1251ToUtf8("а_"_cp) + "probe.frm", "CYRILLIC FORM\r\n");
    // Host value 56 = 0: the host asks for the alternative data mode.
    HostValues()[{56, 0}] = Variant(c.Alt ? 0 : 1);
    TShiftAnswer a = Report45(12, 12, Sections({Section(0, "probe.frm", Header())}));
    ASSERT_TRUE(a.Made) << c.What;
    EXPECT_EQ(a.Text, c.Expected + "\r\n") << c.What;
  }
}

// Asked in office mode, a report is the station's whose folder the host
// names: its organisation details come from that station's own settings
// file, not from the office's.
TEST(OfficeMode, AReportForAStationShowsThatStationsOrganisation) {
  RegisterReportFamilies();
  TShiftEnv env;
  FrameHooks().IsOfficeMode = [] { return true; };
  const std::vector<std::pair<std::string, std::string>> stations = {{"ST1", "ООО Первая"_utf8},
                                                                     {"ST2", "АО Вторая"_utf8}};
  for (const auto& [folder, org] : stations) {
    test::MakeDirs(env / ("DB/" + folder));
    std::filesystem::copy_file(ShiftDb(), env / ("DB/" + folder + "/VELKMOVRA.FDB"));
    test::WriteFile(env / ("DB/" + folder + "/cnf.set"), Utf8ToCp1251("[Organization]\r\nOrgName=" + org + "\r\n"));
  }
  auto has = [](const std::string& s, const std::string& utf8) { return s.find(Utf8ToCp1251(utf8)) != std::string::npos; };
  for (int round = 0; round < 2; ++round)
    for (const auto& [folder, org] : stations) {
      HostValues()[{5, 0}] = Variant("C:\\KORU\\DB\\" + folder + "\\");
      auto creator = env.Creator();
      std::string text;
      ASSERT_TRUE(creator->MakeReport(45, VarArrayOf({Variant(12), Variant(12), Sections({Section(0, "", Header())})}),
                                      text));
      const std::string& other = (folder == "ST1" ? stations[1] : stations[0]).second;
      // The title's template shows the organisation (its text form does not).
      EXPECT_TRUE(has(creator->Html(), org)) << folder << "\n" << Cp1251ToUtf8(creator->Html());
      for (const std::string& shown : {text, creator->Html()}) {
        EXPECT_FALSE(has(shown, other)) << folder;
        EXPECT_FALSE(has(shown, "01234567")) << folder;  // the office's own OKPO
      }
    }
}
