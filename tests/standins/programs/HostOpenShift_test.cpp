// The open shift the reports of the current shift print, as sheetmill-run
// answers it: the host-values file is the host, so its number, begin and
// operator are what the reports get, with or without a kept state in the
// registry; what it leaves out comes from the kept state, then from the
// station database, whose operator is taken only for the shift the database
// has open. And the host-values files and kept states it refuses.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../../ReportsSRC/Sheetmill/reports/DatedDemoKit.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"
#include "support/TestEnv.h"

using namespace koru;
namespace fs = std::filesystem;

namespace {

// Within the database's open shift (it began at 08:00, its data end at
// 10:00, a restart of a dispenser at 09:00), after the last closed one.
const double kKeptBegin = reporttest::DatedMoment() - 1.5 / 24;

// The reports of the open shift and how each prints the shift's number
// ({}); the operator is printed beside it.
struct TReport {
  const char* Name;
  const char* Number;
  const char* Json;
  bool Html;  // the shift is printed in the HTML form (else in the text)
  std::string Shift;
  std::string ShiftText(int number) const {
    std::string t = Shift;
    return t.replace(t.find("{}"), 2, std::to_string(number));
  }
};
const TReport kReports[] = {
    {"35/11 resets", "35", "[11, 0, 0, 0, 0]", true, "Смена: Текущая ({}); Кассир: "_utf8},
    {"16 statement", "16", "[[1, 1, 1, 1, 1, 1], [0, 1, 2, 104]]", true, "Смена №{} c "_utf8},
    {"18 terminal refunds", "18", "[]", false, "Смена N {} "_utf8},
    {"22 refund act", "22", "[1]", false, "АКТ N {} "_utf8},
    {"34 refund act", "34", "[[1, 1, 1, 1, 1, 1], 5, 3, 1]", false, "Смена №  {} "_utf8},
};

class HostOpenShift : public reporttest::DatedDemoTest {
 protected:
  void SetUp() override {
    reporttest::DatedDemoTest::SetUp();
    base_ = test::ReadFile(root_ / "HostValues.set");
    dbNumber_ = static_cast<int>(Sql("SELECT MAX(SMNUM) FROM SMLOG")) + 1;
    dbOperator_ = LastShiftOperator();
  }
  // The workplace's host values with these lines at the head of [Values]
  // (UTF-8 text, written as Windows-1251), in workplace mode 0.
  void Values(const std::string& lines) {
    std::string s = base_;
    const std::string head = "[Values]\r\n";
    const std::size_t at = s.find(head);
    ASSERT_NE(at, std::string::npos);
    s.insert(at + head.size(), Utf8ToCp1251(lines) + "46=i:0\r\n");
    test::WriteFile(root_ / "HostValues.set", s);
  }
  void KeepState(const std::string& text) {
    test::MakeDirs(root_ / "Registry");
    test::WriteFile(root_ / "Registry/HKEY_LOCAL_MACHINE.reg", "[SOFTWARE\\Torvick\\MOVRA]\r\n" + text);
  }
  // The state the station server keeps of its open shift.
  void KeepShift(int number, double begin) {
    std::string bytes;
    unsigned char b[sizeof begin];
    std::memcpy(b, &begin, sizeof begin);
    static const char* hex = "0123456789abcdef";
    for (unsigned char c : b) bytes += std::string(bytes.empty() ? "" : ",") + hex[c >> 4] + hex[c & 15];
    KeepState("IsSmenaOpen=dword:1\r\nSmenaNum=dword:" + std::to_string(number) + "\r\nSmenaBeginTime=hex:" + bytes +
              "\r\n");
  }
  static std::string LastShiftOperator() {
    auto db = test::OpenEmbedded(db_);
    TIBTransaction tr;
    tr.SetDefaultDatabase(db.get());
    tr.StartTransaction();
    TIBDataSet q;
    q.SetDatabase(db.get());
    q.SetTransaction(&tr);
    q.SetSQL("SELECT FIRST 1 \"OPERATOR\" FROM SMLOG ORDER BY SMNUM DESC");
    q.Open();
    const std::string name = Cp1251ToUtf8(q.Fields(0).AsString());
    q.Close();
    tr.Commit();
    return name;
  }
  // The form of a report that prints the shift, as UTF-8.
  static std::string Shown(const TReport& r, const reporttest::TRunAnswer& a) { return Cp1251ToUtf8(r.Html ? a.Html : a.Text); }
  // Each report prints the shift number and the operator (an empty name
  // expected: the database's operator is not printed).
  void ExpectEveryReport(int number, const std::string& op, const std::string& what) {
    for (const TReport& r : kReports) {
      const reporttest::TRunAnswer a = Run(r.Number, r.Json);
      const std::string shown = Shown(r, a);
      EXPECT_NE(shown.find(r.ShiftText(number)), std::string::npos) << what << ", " << r.Name << ":\n" << shown;
      if (!op.empty()) {
        EXPECT_NE(shown.find(op), std::string::npos) << what << ", " << r.Name << ":\n" << shown;
      }
      if (op != dbOperator_) {
        EXPECT_EQ(shown.find(dbOperator_), std::string::npos) << what << ", " << r.Name << ":\n" << shown;
      }
    }
  }

  std::string base_;
  int dbNumber_ = 0;
  std::string dbOperator_;
  const int fileNumber_ = 4242;
  const std::string fileOperator_ = "Кузнецов Дмитрий"_utf8;
};

}  // namespace

// The file's values 0, 1 and 2 differ from the database's shift: every
// report of the open shift prints the file's number and operator, on a root
// without a kept state and on one whose registry keeps the database's shift.
TEST_F(HostOpenShift, TheFilesShiftIsPrintedWithAndWithoutAKeptState) {
  ASSERT_NE(dbOperator_, fileOperator_);
  const std::string begin = FormatDateTime("yyyy-mm-dd hh:nn:ss", kKeptBegin + 0.5 / 24);
  Values("0=i:4242\r\n1=t:" + begin + "\r\n2=s:" + fileOperator_ + "\r\n");
  ExpectEveryReport(fileNumber_, fileOperator_, "no kept state");
  KeepShift(dbNumber_, kKeptBegin);
  ExpectEveryReport(fileNumber_, fileOperator_, "kept state of the database's shift");
}

// Value 2 left out: the operator of the shift the database has open, when
// the shift answered is that one; for another shift (the file's number, a
// kept state the database does not know) no operator at all.
TEST_F(HostOpenShift, WithoutTheFilesOperatorOnlyTheDatabasesOpenShiftHasOne) {
  Values("");
  ExpectEveryReport(dbNumber_, dbOperator_, "the database's shift");
  // The key without the open flag (other values of the station program, or
  // none, as a refreshed demo root leaves it) keeps no state.
  KeepState("");
  ExpectEveryReport(dbNumber_, dbOperator_, "the key without a kept state");
  KeepState("LastUser=dword:3\r\n");
  ExpectEveryReport(dbNumber_, dbOperator_, "the key with another value only");
  KeepShift(dbNumber_, kKeptBegin);
  ExpectEveryReport(dbNumber_, dbOperator_, "kept state of the database's shift");
  KeepShift(9999, kKeptBegin);
  ExpectEveryReport(9999, "", "kept state of a shift the database does not know");
  fs::remove_all(root_ / "Registry");
  Values("0=i:4242\r\n");
  ExpectEveryReport(fileNumber_, "", "the file's number alone");
}

// A kept state that says no shift is open and a file without the shift:
// nothing is filled in from the database; each report answers as it does
// when the host names no open shift (shift 0), and none prints the
// database's shift.
TEST_F(HostOpenShift, NoOpenShiftAnywhere) {
  Values("");
  KeepState("IsSmenaOpen=dword:0\r\n");
  for (const TReport& r : kReports) {
    const reporttest::TRunAnswer a = reporttest::RunSheetmill(root_.path(), r.Number, r.Json);
    const std::string shown = Shown(r, a) + Cp1251ToUtf8(a.Text) + a.Err;
    EXPECT_EQ(shown.find(dbOperator_), std::string::npos) << r.Name << ":\n" << shown;
    EXPECT_EQ(shown.find(r.ShiftText(dbNumber_)), std::string::npos) << r.Name << ":\n" << shown;
    // The host answers no shift: the reports print shift 0.
    EXPECT_EQ(a.Status, 0) << r.Name << ": " << a.Err;
    EXPECT_NE(shown.find(r.ShiftText(0)), std::string::npos) << r.Name << ":\n" << shown;
  }
}

// An operator of 200 characters with markup is printed whole, and escaped
// in the HTML forms.
TEST_F(HostOpenShift, AnOperatorWithMarkupIsPrintedWholeAndEscaped) {
  std::string name = "<b onclick=\"x()\">Иванова</b>&amp;"_utf8;
  while (name.size() < 200) name += "Я"_utf8;
  Values("0=i:4242\r\n2=s:" + name + "\r\n");
  const std::string escaped = "&lt;b onclick=&quot;x()&quot;&gt;Иванова&lt;/b&gt;&amp;amp;"_utf8;
  for (const TReport& r : kReports) {
    const reporttest::TRunAnswer a = Run(r.Number, r.Json);
    const std::string html = Cp1251ToUtf8(a.Html), text = Cp1251ToUtf8(a.Text);
    EXPECT_EQ(html.find("<b onclick"), std::string::npos) << r.Name << ":\n" << html;
    if (r.Html) {
      EXPECT_NE(html.find(escaped), std::string::npos) << r.Name << ":\n" << html;
    } else {
      EXPECT_NE(text.find(name.substr(0, 60)), std::string::npos) << r.Name << ":\n" << text;
    }
  }
}

// Host-values files and kept states refused before any report is made, with
// a message naming what is wrong, no output written and the registry as it
// was.
TEST_F(HostOpenShift, BadInput) {
  const std::string later = FormatDateTime("yyyy-mm-dd hh:nn:ss", Now() + 1.0);
  const struct {
    const char* What;
    std::string Lines;
    std::string Message;
  } cases[] = {
      {"number as text", "0=s:сорок два\r\n"_utf8, "host value 0 (the open shift's number) is not an integer"},
      {"number empty", "0=e:\r\n", "host value 0 (the open shift's number) is not an integer"},
      {"number empty text", "0=s:\r\n", "host value 0 (the open shift's number) is not an integer"},
      {"number as an array", "0=a:i:1|i:2\r\n", "host value 0 (the open shift's number) is not an integer (i:): an array"},
      {"begin as text", "1=s:вчера\r\n"_utf8, "host value 1 (the open shift's begin) is not a date-time"},
      {"begin later than now", "1=t:" + later + "\r\n", "is later than now"},
      {"operator as a number", "2=i:5\r\n", "host value 2 (an operator of the open shift) is not a text"},
  };
  for (const auto& c : cases) {
    Values(c.Lines);
    const reporttest::TRunAnswer a = reporttest::RunSheetmill(root_.path(), "18", "[]");
    EXPECT_EQ(a.Status, 2) << c.What << ": " << a.Err;
    EXPECT_NE(a.Err.find(c.Message), std::string::npos) << c.What << ": " << a.Err;
    EXPECT_FALSE(fs::exists(root_ / "out.txt")) << c.What;
    EXPECT_FALSE(fs::exists(root_ / "Registry")) << c.What << ": the registry was written";
  }
  // A registry whose store cannot be read is neither taken for an empty
  // one nor written over; the refusal says what stands at its name.
  Values("");
  const std::string store = root_ / "Registry/HKEY_LOCAL_MACHINE.reg";
  const struct {
    const char* What;
    std::function<void()> Make;
    const char* Says;
  } stores[] = {
      {"a folder", [&] { test::MakeDirs(store); }, "it is a folder, not a file"},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(store.c_str(), 0600), 0); }, "it is a FIFO, not a file"},
  };
  for (const auto& c : stores) {
    SCOPED_TRACE(c.What);
    test::MakeDirs(root_ / "Registry");
    c.Make();
    const reporttest::TRunAnswer a = reporttest::RunSheetmill(root_.path(), "18", "[]");
    EXPECT_EQ(a.Status, 2) << a.Err;
    EXPECT_NE(a.Err.find("HKEY_LOCAL_MACHINE.reg: " + std::string(c.Says)), std::string::npos) << a.Err;
    EXPECT_EQ(a.Err.find("Is a directory"), std::string::npos) << a.Err;
    EXPECT_TRUE(fs::exists(fs::symlink_status(store)));
    EXPECT_FALSE(fs::exists(root_ / "out.txt"));
    fs::remove_all(root_ / "Registry");
  }
}
