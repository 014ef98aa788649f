// The sales reports asked through sheetmill-run, as a user asks them: every
// report number of the family on the statement fixture, the answers made
// and holding the figures of the known rows.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include "../ReportTestKit.h"
#include "SalesTestEnv.h"

// Builds a temporary station directory, runs the report program once per report number and checks
// the exit status and the files it leaves. The fixture supplies a database copy and a file of host
// values; the test feeds positional JSON parameters and looks for one telling fragment in the
// HTML.
extern char** environ;

using namespace koru;
using namespace salestest;

namespace {

class SalesReportRun : public ::testing::Test {
 protected:
  void SetUp() override {
    reporttest::WaitPastShiftBoundaryMinute();
    for (const char* d : {"DB", "INI", "LogFiles"}) test::MakeDirs(root_ / d);
    std::filesystem::copy_file(SalesDb(), root_ / "DB/VELKMOVRA.FDB");
    std::string names, objects;
    // Names and codes are joined in the same loop, so position i in value 23 and position i in
    // value 57 describe the same pay type. A code 4 becomes "[i:4|i:0|b:1]".
    for (const TPayTypeRow& p : kPayTypes) {
      names += std::string(names.empty() ? "" : "|") + "s:" + p.Name;
      objects += std::string(objects.empty() ? "" : "|") + "[i:" + std::to_string(p.Code) + "|i:0|b:1]";
    }
    // The names are UTF-8 until here; the whole text is converted once, so nothing already in
    // CP1251 may be joined in.
    test::WriteFile(root_ / "HostValues.set",
                    Utf8ToCp1251("[Values]\r\n0=i:17\r\n1=t:2023-03-01 10:00:00\r\n2=s:Смирнова\r\n5=s:C:\\KORU\\DB\\\r\n"_utf8
                                 "8=b:0\r\n13=s:АЗС №5\r\n23=a:"_utf8 + names + "\r\n46=i:1\r\n56=i:1\r\n57=a:" + objects +
                                 "\r\n116=b:1\r\n"));
  }
  // Replaces err_ on each call, so a failure message shows the latest run's error text.
  int Run(const std::string& number, const std::string& json) {
    const reporttest::TRunAnswer a = reporttest::RunSheetmill(root_.path(), number, json);
    err_ = a.Err;
    return a.Status;
  }

  test::TempDir root_;
  test::ScopedBasekitSettings embedded_{0};
  std::string err_;
};

}  // namespace

TEST_F(SalesReportRun, EveryReportNumberOfTheFamily) {
  // The point is forced because a decimal comma would split the number into two JSON values.
  const std::string from = Format("%.6f", {kDay}, [] {
    TFormatSettings f = DefaultFormatSettings();
    f.DecimalSeparator = '.';
    return f;
  }());
  const std::string to = Format("%.6f", {At(6)}, [] {
    TFormatSettings f = DefaultFormatSettings();
    f.DecimalSeparator = '.';
    return f;
  }());
  const std::string period = from + ", " + to;
  // Parameter order differs by report: 14 takes period, shift, operator, but 19 takes first shift,
  // period, operator, last shift, hence "57 - 59".
  struct Case {
    const char* number;
    std::string json;
    std::string html;  // UTF-8
  } cases[] = {
      {"11", "[" + period + "]", "Имя контрагента неизвестно"_utf8},
      {"14", "[" + period + ", \"57\", \"Ковалев\"]"_utf8, "Смена №57 c "_utf8},
      {"16", "[]", " - текущая"_utf8},
      {"12", "[" + period + ", \"бета\", false, false, true]"_utf8, "PL-11"},
      {"15", "[" + period + ", \"Бета\", \"57\", \"Ковалев\"]"_utf8, "PL-11"},
      {"17", "[\"Бета\"]"_utf8, "PL-11"},
      {"13", "[" + period + ", \"Бета\", \"С789ТУ\"]"_utf8, "PL-11"},
      {"53", "[" + period + ", \"Бета\", \"Петров\"]"_utf8, "PL-11"},
      {"25", "[" + period + ", \"57\", \"Ковалев\"]"_utf8, "ИП Сидоров"_utf8},
      {"26", "[0]", "ИП Сидоров"_utf8},
      {"19", "[57, " + period + ", \"Ковалев\", 59]"_utf8, "57 - 59"},
      {"18", "[]", "Не закрыта"_utf8},
  };
  for (const Case& c : cases) {
    // Stops at the first failed run, since the output files read below might then be missing or
    // belong to the previous case.
    ASSERT_EQ(Run(c.number, c.json), 0) << c.number << ": " << err_;
    const std::string html = Cp1251ToUtf8(test::ReadFile(root_ / "out.html"));
    EXPECT_NE(html.find(c.html), std::string::npos) << c.number << "\n" << html;
    EXPECT_FALSE(test::ReadFile(root_ / "out.txt").empty()) << c.number;
  }
  // Kind 14 with three parameters: refused as bad input before the report is asked.
  EXPECT_EQ(Run("14", "[" + period + ", \"57\"]"), 2) << err_;
}
