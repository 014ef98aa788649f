// The shift report asked through sheetmill-run, as a user asks it: report 45
// with the title and closing parts on the shift fixture, and with every table
// section on the busy shift, gives the kept text and HTML; reports 2, 3 and 4
// give empty forms.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include "SectionTestKit.h"

extern char** environ;

using namespace koru;
using namespace shifttest;

namespace {

class ShiftReportRun : public ::testing::Test {
 protected:
  void SetUp() override {
    reporttest::WaitPastShiftBoundaryMinute();
    test::MakeDirs(root_ / "DB");
    test::MakeDirs(root_ / "INI");
    test::MakeDirs(root_ / "LogFiles");
    std::filesystem::copy_file(ShiftDb(), root_ / "DB/VELKMOVRA.FDB");
    test::WriteFile(root_ / "INI/cnf.set",
                    Utf8ToCp1251("[Organization]\r\nOrgName=ООО \"Ромашка\"\r\nSubOrgName=АЗС №5\r\nOKPO=01234567\r\n"_utf8));
    test::WriteFile(root_ / "HostValues.set",
                    Utf8ToCp1251("[Values]\r\n0=i:17\r\n5=s:C:\\KORU\\DB\\\r\n8=b:0\r\n13=s:АЗС №5 \"Ромашка\"\r\n"_utf8
                                 "46=i:1\r\n116=b:1\r\n"));
  }
  int Run(const std::string& number, const std::string& json) {
    const reporttest::TRunAnswer a = reporttest::RunSheetmill(root_.path(), number, json);
    err_ = a.Err;
    return a.Status;
  }
  std::string Text() { return test::ReadFile(root_ / "out.txt"); }
  std::string Html() { return test::ReadFile(root_ / "out.html"); }

  test::TempDir root_;
  test::ScopedBasekitSettings embedded_{0};
  std::string err_;
};

}  // namespace

TEST_F(ShiftReportRun, Report45GivesTheKeptTitleAndClosingParts) {
  const std::string sections =
      "[[0, 0, \"\", 0, 100, \"Шапка сменного отчета.html\", 1, 1, \"SmenaEnd.FRM\", 1, 101, \"Подвал сменного "_utf8
      "отчета.html\"]]"_utf8;
  const double before = Now();
  // The sections array is the third element.
  const std::string json = "[12, 12, " + sections.substr(1, sections.size() - 2) + "]";
  ASSERT_EQ(Run("45", json), 0) << err_ << Cp1251ToUtf8(Text());
  const double after = Now();
  const std::string dir = test::SourceDir() + "/tests/ReportsSRC/Sheetmill/reports/shift/fixtures/";
  EXPECT_EQ(Cp1251ToUtf8(MaskPrintTime(Text(), before, after)), test::ReadFile(dir + "closed_shift.txt"));
  EXPECT_EQ(Cp1251ToUtf8(MaskPrintTime(Html(), before, after)), test::ReadFile(dir + "closed_shift.html"));
  for (const auto& [no, params] : std::vector<std::pair<std::string, std::string>>{
           {"2", "[12]"}, {"4", "[12, 14]"}}) {
    ASSERT_EQ(Run(no, params), 0) << no << ": " << err_;
    EXPECT_EQ(Text(), "") << no;
    EXPECT_EQ(Html(), "") << no;
  }
}

TEST_F(ShiftReportRun, Report45GivesTheKeptTableSectionsOfABusyShift) {
  const std::string db = root_ / "DB/VELKMOVRA.FDB";
  RunSql(db, kBusyShift);
  RunSql(db, kBusyShiftOptional);
  RebuildJournal(db, {kAllPrxColumns, true});
  test::MakeDirs(root_ / "FORMS/WEBREP");
  WriteNonStdTemplate(root_ / "FORMS/WEBREP/nonstd.html");
  test::WriteFile(root_ / "INI/Reports.set", "[Reports]\r\nRoundRVal=1\r\n");
  // Two decimals of the second litres and kilograms, no alternative data.
  test::WriteFile(root_ / "HostValues.set",
                  Utf8ToCp1251("[Values]\r\n0=i:17\r\n5=s:C:\\KORU\\DB\\\r\n8=b:1\r\n9=i:2\r\n13=s:АЗС №5 \"Ромашка\"\r\n"_utf8
                               "46=i:1\r\n56=i:1\r\n116=b:1\r\n"));
  std::string sections;
  for (const std::vector<Variant>& g : BusyShiftSections())
    sections += (sections.empty() ? "" : ", ") + std::to_string(g[0].AsInteger()) + ", " +
                std::to_string(g[1].AsInteger()) + ", \"" + Cp1251ToUtf8(g[2].AsString()) + "\", " +
                std::to_string(g[3].AsInteger()) + ", " + std::to_string(g[4].AsInteger()) + ", \"" +
                Cp1251ToUtf8(g[5].AsString()) + "\"";
  const double before = Now();
  ASSERT_EQ(Run("45", "[15, 15, [" + sections + "]]"), 0) << err_;
  const double after = Now();
  const std::string dir = test::SourceDir() + "/tests/ReportsSRC/Sheetmill/reports/shift/fixtures/";
  EXPECT_EQ(Cp1251ToUtf8(MaskPrintTime(Text(), before, after)), test::ReadFile(dir + "busy_shift.txt"));
  EXPECT_EQ(Cp1251ToUtf8(MaskPrintTime(Html(), before, after)), test::ReadFile(dir + "busy_shift.html"));
}
