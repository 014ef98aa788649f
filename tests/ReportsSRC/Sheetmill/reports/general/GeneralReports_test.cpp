// The reports the frame builds itself (report 35 with sub-numbers 2, 3, 8
// and 9), asked from libSheetmill.so loaded by name, as a host asks them,
// against a station database made from the fixture with a few sales of our
// own. Goldens are UTF-8 files beside this test.
#include <dlfcn.h>
#include <stdlib.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../ReportTestKit.h"
#include "Library/Basekit.h"
#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"
#include "Library/OfcDBUtils.h"
#include "Library/Tools.h"
#include "Library/ibxBasekit.h"
#include "ReportsSRC/Sheetmill/reports/general/GeneralReports.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "ReportsSRC/Sheetmill/library/Sheetmill.h"
#include "platform/db/DataPacket.h"
#include "platform/rtl/Cp1251.h"
#include "support/FbTestEnv.h"
#include "support/TestEnv.h"

using namespace koru;
namespace fs = std::filesystem;

namespace {

// Shared by the tests and Host, which is handed over as a plain function and so cannot carry state
// of its own. The key is the id with its sub-number. The map outlives a single test, so whoever
// fills it clears it first.
std::map<std::pair<int, int>, Variant>& Values() {
  static std::map<std::pair<int, int>, Variant> v;
  return v;
}
// Unknown ids answer an empty value, as a host does for values it lacks.
void Host(Variant& v, std::int32_t id, std::int32_t sub) {
  auto it = Values().find({id, sub});
  // An entry stored under sub-number -1 answers for the sub-numbers of its id that have no entry
  // of their own; the exact key is tried first.
  if (it == Values().end()) it = Values().find({id, -1});
  if (it != Values().end()) v = it->second;
}

// The bounds are inclusive, so three items give an array of 0 to 2. An item may itself be such an
// array, which is how the fuel records below are nested.
Variant Arr(const std::vector<Variant>& items) {
  Variant a = VarArrayCreate({0, static_cast<int>(items.size()) - 1}, varVariant);
  for (std::size_t i = 0; i < items.size(); ++i) a.Put({static_cast<int>(i)}, items[i]);
  return a;
}

std::string FixtureDir() { return test::SourceDir() + "/tests/ReportsSRC/Sheetmill/reports/general/fixtures"; }

// Compares with the kept file of this family (reporttest::ExpectKeptFile).
void ExpectGolden(const std::string& html, const std::string& name) {
  reporttest::ExpectKeptFile(html, FixtureDir() + "/" + name);
}

// Sales of our own, so the goldens do not hang on the generated rows, and
// a statement counterparty, so that the receipt joins the counterparty table.
const char* const kSetup[] = {
    "UPDATE CONTRAGENTTYPE SET PARAM1 = 104 WHERE CTYPE = 1",
    "INSERT INTO LOGTRAN (INDEXSALE, SMNUM, DATA, POKUPATEL, VIDOPL, GSMNAME, KODGSM, LITER, GSMPRICE, SUMMA,"
    " PLOTN, IDCAR, IDDRV, IDCNT, TRKDENSITY, NDS) VALUES (900001, 1, '2024-05-07 09:03:04', 'Shop <b>&amp;\"x\"',"
    " 1, 'AI-95', 95, 2.5, 48, 120, 0.75, 1, 1, '1', 0.7512, 20)",
    "INSERT INTO LOGTRAN (INDEXSALE, SMNUM, DATA, POKUPATEL, VIDOPL, GSMNAME, KODGSM, LITER, GSMPRICE, SUMMA,"
    " PLOTN) VALUES (900002, 1, '2024-03-15 18:30:00', NULL, 1, 'DT', 50, 10, 55.5, 555, 0.84)",
    "CREATE TABLE AUDIT_MARK (N INTEGER)",
    "INSERT INTO AUDIT_MARK (N) VALUES (1)",
    "CREATE PROCEDURE WIPE_MARKS RETURNS (X INTEGER) AS BEGIN DELETE FROM AUDIT_MARK; X = 1; SUSPEND; END",
};

// Built once per process, at the first call. Tests work on copies of this file, so what one of
// them writes does not reach the next. The connection is closed before the path is handed out, so
// that the file copied is complete.
const std::string& PreparedDb() {
  static const std::string path = [] {
    const std::string p = test::ScratchDbPath("framereports");
    fs::copy_file(test::FixtureDbPath(fixture::TFixtureKind::Station), p);
    auto db = test::OpenEmbedded(p);
    for (const char* s : kSetup) db->ExecuteImmediate(s);
    db->Close();
    return p;
  }();
  return path;
}

// Owns the library handle. The two function pointers point into the library and are valid only
// until the destructor closes it.
class TLoaded {
 public:
  TLoaded() {
    // RTLD_NOW makes an unresolved symbol fail here and not in the middle of a test. RTLD_LOCAL
    // keeps the library's symbols apart from the frame code linked into this program. The loader's
    // own search path is tried first, then the lib directory of the build.
    handle = dlopen("libSheetmill.so", RTLD_NOW | RTLD_LOCAL);
    if (!handle) handle = dlopen((test::BinaryDir() + "/lib/libSheetmill.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    // dlerror tells the latest failure, so the message is about the copy in the build directory.
    if (!handle) throw std::runtime_error(dlerror());
    // dlsym gives an untyped address; nothing checks that the type cast to matches the exported
    // function, so a changed signature must be changed on both sides.
    init = reinterpret_cast<TInitReports>(dlsym(handle, "InitReports"));
    two = reinterpret_cast<TGetReportsInString2>(dlsym(handle, "GetReportsInString2"));
  }
  ~TLoaded() { dlclose(handle); }
  void* handle;
  TInitReports init;
  TGetReportsInString2 two;
};

// What one request gives back: the function's return value and its two output strings, one for the
// text form and one for the HTML form.
struct TAnswer {
  bool Result = false;
  std::string Text, Html;
};

// Gives each test a root directory, a database copy and a library load of its own, so that
// settings and templates written by one test are gone for the next.
class GeneralReports : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("KORU_ROOT", root_.path().c_str(), 1);
    // The directories, the database and the host values are put in place before the library is
    // initialised, because its start already works on the root: it writes the built-in receipt
    // template there.
    test::MakeDirs(root_.path() + "/LogFiles");
    test::MakeDirs(root_.path() + "/DB");
    test::MakeDirs(root_.path() + "/FORMS/WEBREP");
    fs::copy_file(PreparedDb(), root_.path() + "/DB/VELKMOVRA.FDB");
    // The map is static and still holds the values of the test before.
    Values().clear();
    Values()[{5, 0}] = Variant("C:\\KORU\\DB\\");
    Values()[{46, 0}] = Variant(1);
    Values()[{87, 2}] = Variant("РУБ"_cp);
    Values()[{87, 6}] = Variant("КОП"_cp);
    // Loaded anew for each test, so the library starts with the root this test has just set.
    lib_ = std::make_unique<TLoaded>();
    lib_->init(nullptr, Host, nullptr);
  }
  void TearDown() override {
    // The library goes first, while KORU_ROOT still names an existing directory; the directory
    // itself is held by root_ until the fixture is destroyed.
    lib_.reset();
    ::unsetenv("KORU_ROOT");
  }
  // The first parameter is the sub-number of report 35; the rest are that report's own arguments.
  TAnswer Ask(const std::vector<Variant>& params) {
    TAnswer a;
    // A marker in place of an empty string: a report expected to answer an empty text must really
    // clear it, and one that forgets to set its text is seen at once.
    a.Text = "untouched";
    a.Result = lib_->two(35, Arr(params), a.Text, a.Html);
    return a;
  }
  std::string Path(const std::string& rel) const { return root_.path() + "/" + rel; }

  // Declared before lib_, so that it is destroyed after it even when SetUp throws and TearDown
  // does not run.
  test::ScopedKoruRoot root_;
  std::unique_ptr<TLoaded> lib_;
};

// ---- 35/8 and 35/9: the sale receipt and its templates ----

TEST_F(GeneralReports, SaleReceiptFillsTheTemplate) {
  // Written after SetUp, so it replaces the built-in template. The file name goes to the file
  // system in UTF-8, while the contents are turned to code page 1251.
  test::WriteFile(Path("FORMS/WEBREP/" + Cp1251ToUtf8("Товарный чек.html"_cp)),
                  Utf8ToCp1251(test::ReadFile(FixtureDir() + "/" + Cp1251ToUtf8("Товарный чек.html"_cp))));
  // Fuel records: the second record of the same name wins (full name, unit 2 = kg).
  Values()[{77, 0}] = Arr({Arr({Variant("AI-95"), 0, 0, 0, Variant("Бензин первый"_cp), 1, 0}),
                           Arr({Variant("AI-95"), 0, 0, 0, Variant("Бензин АИ-95"_cp), 2, 0}),
                           Arr({Variant("DT"), 0, 0, 0, Variant("Дизельное топливо"_cp), 7, 0})});
  struct Case {
    int Sale;
    const char* Golden;
  } cases[] = {{900001, "receipt_900001.expected.html"}, {900002, "receipt_900002.expected.html"}};
  // Both sales are asked from the same loaded library, so a value left over from the first receipt
  // would show in the second one's golden.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Sale);
    TAnswer a = Ask({Variant(8), Variant(c.Sale), Variant("Петров П."_cp), Variant("Кассир"_cp), Variant("<i>")});
    EXPECT_TRUE(a.Result);
    // A successful receipt also fills the text answer, with a fixed notice that the report exists
    // in HTML only.
    EXPECT_EQ(a.Text, "Отчет реализован только для HTML-версии!"_cp);
    ExpectGolden(a.Html, c.Golden);
  }
}

// The built-in template carries VAT formulas of 18 % for its script engine;
// the figures printed are the builder's: the sale's own rate, or empty cells.
TEST_F(GeneralReports, SaleReceiptOnTheBuiltInTemplateKeepsTheBuildersFigures) {
  Values()[{77, 0}] = Variant();
  // Sale 900001 is 120 with a rate of 20: the tax is 120 * 20 / 120 = 20 and the net sum 100. At
  // 18 % it would be 120 * 18 / 118 = 18.31 and 101.69, which must not appear. Sale 900002 is
  // inserted without a rate, so only its 555 is shown; 84.66 and 470.34 are what 18 % would make
  // of it.
  struct Case {
    int Sale;
    std::vector<std::string> Shown, Absent;
  } cases[] = {
      {900001, {"<nobr>100,00</nobr>", "<nobr>20,00</nobr>", "<nobr>120,00</nobr>", "07 Май 2024"_utf8},
       {"101,69", "18,31"}},
      {900002, {"<nobr>555,00</nobr>", "15 Март 2024"_utf8}, {"470,34", "84,66"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Sale);
    TAnswer a = Ask({Variant(8), Variant(c.Sale), Variant("Петров П."_cp), Variant("Кассир"_cp), Variant("")});
    ASSERT_TRUE(a.Result);
    // Stops the case here if the text is an error message, since the checks below would then
    // search an error page; the page is printed to show why.
    ASSERT_EQ(a.Text, "Отчет реализован только для HTML-версии!"_cp) << Cp1251ToUtf8(a.Html);
    const std::string html = Cp1251ToUtf8(a.Html);
    EXPECT_NE(html.find("Товарный чек</b>"_utf8), std::string::npos) << html;
    for (const std::string& part : c.Shown) EXPECT_NE(html.find(part), std::string::npos) << part << "\n" << html;
    // Finding one of these means that a formula of the template was worked out and took the place
    // of the builder's figure.
    for (const std::string& part : c.Absent) EXPECT_EQ(html.find(part), std::string::npos) << part;
  }
}

TEST_F(GeneralReports, ReceiptOfNoSaleHasEmptyTotals) {
  test::WriteFile(Path("FORMS/WEBREP/" + Cp1251ToUtf8("Товарный чек.html"_cp)),
                  Utf8ToCp1251(test::ReadFile(FixtureDir() + "/" + Cp1251ToUtf8("Товарный чек.html"_cp))));
  // No sale has the number 0. The three different letters show which argument lands where: the
  // page prints the fourth parameter before the third.
  TAnswer a = Ask({Variant(8), Variant(0), Variant("K"), Variant("P"), Variant("C")});
  EXPECT_TRUE(a.Result);
  // With no sale there is no sum to spell out, so a non-breaking space stands in its place, and
  // the total cell below stays empty instead of showing zero.
  EXPECT_NE(a.Html.find("<p>Сумма прописью: &nbsp;</p>"_cp), std::string::npos) << a.Html;
  EXPECT_NE(a.Html.find("<td colspan=5>Итого</td><td></td>"_cp), std::string::npos) << a.Html;
  EXPECT_NE(a.Html.find("<p>P K</p>"), std::string::npos) << a.Html;
}

TEST_F(GeneralReports, SaleReceiptWithoutItsTemplateAnswersTheError) {
  // The library put the built-in template back at its start; a file removed
  // since is missing for the request.
  fs::remove(Path("FORMS/WEBREP/" + Cp1251ToUtf8("Товарный чек.html"_cp)));
  Values()[{77, 0}] = Variant();
  TAnswer a = Ask({Variant(8), Variant(900001), Variant(""), Variant(""), Variant("")});
  // A failed report still returns true; the caller learns of the failure from the answer's text.
  EXPECT_TRUE(a.Result);
  // rfind with position 0 can match only at the very start, so this checks the prefix without
  // searching the rest.
  EXPECT_EQ(a.Text.rfind("Ошибка при формировании отчета "_cp, 0), 0u) << a.Text;
  EXPECT_NE(a.Text.find("Товарный чек.html"_cp), std::string::npos) << a.Text;
  // The same text, escaped for the page (it names the template asked for).
  EXPECT_EQ(a.Html, HtmlEscape(a.Text));
}

TEST_F(GeneralReports, ReceiptTemplatesByPayType) {
  // The text answered when the settings hold no template that applies. Line ends are CR LF, and
  // the fields in angle brackets are handed over unfilled.
  const std::string builtIn = std::string("Вид оплаты: <#VidOpl(24)>\r\nДата: <#DateTime>\r\n"_cp) +
                              "Заправлено: <#GSM(7)> <#Liter(5.2)>л. по <#Price(5.2)>\r\n"_cp +
                              "@ИТОГО:    <#Summa(10.2)>р.\r\n\r\nКАССИР ____________ <#Kassir(16)>\r\n\r\n"_cp +
                              "       <#OrgName> <#MOVRA>\r\n         СПАСИБО ЗА ПОКУПКУ\r\n\r\n\r\n\r\n"_cp;
  // The choice runs from the special to the general. With VO3=1, pay type 3 takes its template
  // from section VO3; a type without such a flag takes the one of section VO-1; where that is
  // missing too, the built-in text is used. A settings value sits on one line, so a TAB marks a
  // line break: one TAB two comes back as two lines.
  struct Case {
    const char* Name;
    std::string Settings;
    int PayType;
    std::string Expected;
  } cases[] = {
      {"empty file", "", 3, builtIn},
      {"own flag, no own template", "[TovCheckOnVidOpl]\r\nVO3=1\r\n", 3, builtIn},
      {"common template, TAB breaks", "[VO-1]\r\nTOVARNCHECK=one\ttwo\r\n", 5, "one\r\ntwo"},
      {"own template", "[TovCheckOnVidOpl]\r\nVO3=1\r\n[VO3]\r\nTOVARNCHECK=own\r\n[VO-1]\r\nTOVARNCHECK=common\r\n",
       3, "own"},
      {"other pay type takes the common one",
       "[TovCheckOnVidOpl]\r\nVO3=1\r\n[VO3]\r\nTOVARNCHECK=own\r\n[VO-1]\r\nTOVARNCHECK=common\r\n", 4, "common"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    test::MakeDirs(Path("INI"));
    // The file changes between the cases while the library stays loaded, so the settings have to
    // be read anew for each request.
    test::WriteFile(Path("INI/PredChecks.set"), c.Settings);
    TAnswer a = Ask({Variant(9), Variant(c.PayType)});
    EXPECT_TRUE(a.Result);
    // The answer ends with a success mark after the template, which the caller has to cut off.
    EXPECT_EQ(a.Text, c.Expected + "#!OK!#");
  }
}

// ---- 35/2: the data packet ----

TEST_F(GeneralReports, DataPacketDecodesToTheRowsOfTheQuery) {
  // The casts add date, time, 64-bit and 16-bit columns to the types the table gives. The fixed
  // order lets the rows be compared one by one with a second reading.
  const std::string sql =
      "SELECT INDEXSALE, SMNUM, DATA, POKUPATEL, GSMNAME, LITER, SUMMA, NDS, CAST(DATA AS DATE) AS D,"
      " CAST(DATA AS TIME) AS T, CAST(INDEXSALE AS BIGINT) AS B, CAST(KODGSM AS SMALLINT) AS S"
      " FROM LOGTRAN WHERE INDEXSALE <= 25 OR INDEXSALE >= 900000 ORDER BY INDEXSALE";
  // The last argument picks the database; 0 is the station base.
  TAnswer a = Ask({Variant(2), Variant(sql), Variant(0)});
  ASSERT_TRUE(a.Result);
  EXPECT_EQ(a.Html, "HTML-отчет не сформирован!"_cp);
  // The packet is binary and travels in the text answer as hex digits, so it is decoded before it
  // is read.
  TDataPacket p = ReadDataPacket(HexToStr(a.Text));

  // The expected rows are read straight from the same database file, without the library, so the
  // packet is checked against an independent reading.
  auto db = test::OpenEmbedded(Path("DB/VELKMOVRA.FDB"));
  TIBDataSet ds;
  ds.SetDatabase(db.get());
  ds.SetTransaction(db->DefaultTransaction());
  ds.SetSQL(sql);
  ds.Open();
  // Must stop the test on a mismatch, because the loops below index the packet's columns by the
  // field numbers of the data set.
  ASSERT_EQ(p.Columns.size(), static_cast<std::size_t>(ds.FieldCount()));
  for (int i = 0; i < ds.FieldCount(); ++i) {
    EXPECT_EQ(p.Columns[i].Name, ds.Fields(i).FieldName());
    EXPECT_EQ(p.Columns[i].Type, ds.Fields(i).DataType()) << p.Columns[i].Name;
  }
  std::size_t row = 0;
  for (; !ds.Eof(); ds.Next(), ++row) {
    // Guards the indexing below when the packet has fewer rows than the query; surplus rows are
    // caught by the count after the loop.
    ASSERT_LT(row, p.Rows.size());
    for (int i = 0; i < ds.FieldCount(); ++i) {
      const TDbValue want = ds.Fields(i).AsValue(), got = p.Rows[row][static_cast<std::size_t>(i)];
      // Date values are fractions of a day held as floating point, so they are compared with a
      // tolerance: the difference in days times 86,400,000 is milliseconds, and it must stay under
      // half of one. A difference of 0.000000001 day is 0.0864 ms and passes. Nulls and other
      // types must be equal exactly.
      if (auto* w = std::get_if<TDbDateTime>(&want.Get())) {
        auto* g = std::get_if<TDbDateTime>(&got.Get());
        ASSERT_NE(g, nullptr);
        EXPECT_LT(std::fabs(w->Value - g->Value) * 86400000.0, 0.5) << ds.Fields(i).FieldName();
      } else {
        EXPECT_EQ(got, want) << ds.Fields(i).FieldName() << " row " << row;
      }
    }
  }
  EXPECT_EQ(row, p.Rows.size());
  // 25 rows of the fixture and the two sales added by kSetup; this also keeps the comparison from
  // passing on an empty result.
  EXPECT_EQ(row, 27u);
}

TEST_F(GeneralReports, DataPacketOfAnotherBaseIsEmpty) {
  TAnswer a = Ask({Variant(2), Variant("SELECT 1 FROM RDB$DATABASE"), Variant(2)});
  EXPECT_TRUE(a.Result);
  // Base number 2 is answered with an empty text and not with an error; the marker put in by Ask
  // must be gone.
  EXPECT_EQ(a.Text, "");
}

// Texts that are not one reading statement are refused before they run; a
// statement that passes the text check but writes is stopped by the
// read-only transaction. Either way the marker row stays.
TEST_F(GeneralReports, CallerSqlThatDoesNotOnlyReadIsRefused) {
  // Says is a piece the error must contain, and it tells which barrier stopped the statement. In
  // the q-quoted case the literal is q'{'}' and ends at the first brace with a quote, so the
  // semicolon after it really separates two statements; read with plain quote rules, it would seem
  // to lie inside a string. The last case is a proper SELECT, but its procedure deletes rows, so
  // it gets as far as the transaction.
  struct Case {
    const char* Sql;
    std::string Says;
  } cases[] = {
      {"DELETE FROM AUDIT_MARK", "SELECT"},
      {"  update AUDIT_MARK set N = 2", "SELECT"},
      {"SELECT 1 FROM RDB$DATABASE; DELETE FROM AUDIT_MARK", "SELECT"},
      {"SELECT 1 FROM RDB$DATABASE;;", "SELECT"},
      {"/* SELECT */ DELETE FROM AUDIT_MARK", "SELECT"},
      {"-- SELECT\nDELETE FROM AUDIT_MARK", "SELECT"},
      {"EXECUTE BLOCK AS BEGIN DELETE FROM AUDIT_MARK; END", "SELECT"},
      {"SELECT q'{'}' ; DELETE FROM AUDIT_MARK'", "SELECT"},
      {"SELECT 'unclosed FROM RDB$DATABASE", "Незакрытая"_cp},
      {"SELECT 1 FROM RDB$DATABASE /* open", "Незакрытая"_cp},
      {"", "SELECT"},
      {"SELECTX FROM T", "SELECT"},
      {"SELECT X FROM WIPE_MARKS", "read-only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Sql);
    TAnswer a = Ask({Variant(2), Variant(c.Sql), Variant(0)});
    EXPECT_TRUE(a.Result);
    EXPECT_EQ(a.Text.rfind("Ошибка при формировании отчета "_cp, 0), 0u) << a.Text;
    // The error names the step that failed before it gives the cause.
    EXPECT_NE(a.Text.find("ПолучениеДанныхОтПровайдера -> "_cp), std::string::npos) << a.Text;
    EXPECT_NE(a.Text.find(c.Says), std::string::npos) << a.Text;
  }
  // One look after all the cases is enough: a delete that got through in any of them would leave
  // the count at 0.
  auto db = test::OpenEmbedded(Path("DB/VELKMOVRA.FDB"));
  TIBDataSet ds;
  ds.SetDatabase(db.get());
  ds.SetTransaction(db->DefaultTransaction());
  ds.SetSQL("SELECT COUNT(*) FROM AUDIT_MARK");
  ds.Open();
  EXPECT_EQ(ds.Fields(0).AsInteger(), 1);
}

TEST_F(GeneralReports, ReadingStatementsInAllTheirFormsRun) {
  // The counterpart of the refusals above. Semicolons inside comments, literals and quoted names
  // do not separate statements, a doubled quote does not end a literal, one closing semicolon is
  // allowed even with a comment after it, and a statement may start with WITH or be in lower case.
  const char* cases[] = {
      "select 1 AS A from rdb$database",
      "  -- comment; with a separator\n SELECT ';' AS A FROM RDB$DATABASE",
      "/* a; b */ SELECT 'it''s; fine' AS A FROM RDB$DATABASE;",
      "WITH X AS (SELECT 1 AS A FROM RDB$DATABASE) SELECT A FROM X ; -- done",
      "SELECT q'{; DELETE}' AS A FROM RDB$DATABASE",
      "SELECT \"A;B\".A FROM (SELECT 1 AS A FROM RDB$DATABASE) \"A;B\"",
  };
  for (const char* sql : cases) {
    SCOPED_TRACE(sql);
    TAnswer a = Ask({Variant(2), Variant(sql), Variant(0)});
    ASSERT_TRUE(a.Result);
    TDataPacket p = ReadDataPacket(HexToStr(a.Text));
    EXPECT_EQ(p.Rows.size(), 1u) << a.Text;
  }
}

// The caller's statement of 35/2 cannot move a sequence (GEN_INDEXSALE with
// a negative step would make new sales reuse numbers): it is refused with
// the system's error text and the sequence stays where it was; a statement
// running past the limit of the settings is stopped the same way.
TEST_F(GeneralReports, CallerSqlCannotMoveSequencesNorRunWithoutEnd) {
  // GEN_ID with a step of 0 reads the sequence without moving it. Firebird keeps sequences outside
  // transaction control, so a rollback would not undo a step; that is why the value is compared
  // before and after.
  auto value = [&] {
    auto db = test::OpenEmbedded(Path("DB/VELKMOVRA.FDB"));
    TIBDataSet ds;
    ds.SetDatabase(db.get());
    ds.SetTransaction(db->DefaultTransaction());
    ds.SetSQL("SELECT GEN_ID(GEN_INDEXSALE, 0) FROM RDB$DATABASE");
    ds.Open();
    return ds.Fields(0).AsLargeInt();
  };
  const std::int64_t before = value();
  for (const char* sql : {"SELECT GEN_ID(GEN_INDEXSALE, -1000) AS N FROM RDB$DATABASE",
                          "SELECT NEXT VALUE FOR GEN_INDEXSALE AS N FROM RDB$DATABASE"}) {
    SCOPED_TRACE(sql);
    TAnswer a = Ask({Variant(2), Variant(sql), Variant(0)});
    EXPECT_TRUE(a.Result);
    EXPECT_EQ(a.Text.rfind("Ошибка при формировании отчета "_cp, 0), 0u) << Cp1251ToUtf8(a.Text);
    EXPECT_NE(a.Text.find("ПолучениеДанныхОтПровайдера -> Запрос на чтение не может менять генераторы "_cp),
              std::string::npos)
        << Cp1251ToUtf8(a.Text);
  }
  EXPECT_EQ(value(), before);
  test::MakeDirs(Path("INI"));
  // Lowers the limit to one second. The query that follows cannot end in that time: LOGTRAN has at
  // least 27 rows, so its four copies alone give 531,441 combinations, multiplied twice more by
  // the rows of RDB$FIELDS.
  test::WriteFile(Path("INI/Reports.set"), "[Reports]\r\nCallerSqlTimeout=1\r\n");
  TAnswer a = Ask({Variant(2),
                   Variant("SELECT COUNT(*) FROM LOGTRAN A, LOGTRAN B, LOGTRAN C, LOGTRAN D, RDB$FIELDS E, RDB$FIELDS F"),
                   Variant(0)});
  EXPECT_NE(a.Text.find("Запрос прерван: время его выполнения больше 1 с"_cp), std::string::npos)
      << Cp1251ToUtf8(a.Text);
  // The next request must work as usual, so stopping a statement may not leave the connection
  // unusable.
  a = Ask({Variant(2), Variant("SELECT COUNT(*) AS N FROM RDB$DATABASE"), Variant(0)});
  EXPECT_EQ(ReadDataPacket(HexToStr(a.Text)).Rows.size(), 1u) << Cp1251ToUtf8(a.Text);
}

TEST_F(GeneralReports, CallerQueriesAreCappedAtTheReportRowLimit) {
  test::MakeDirs(Path("INI"));
  // With a limit of 5, a result of exactly 5 rows passes and one of 6 is refused with an error; it
  // is not cut short, which a caller could mistake for the full result.
  test::WriteFile(Path("INI/Reports.set"), "[Reports]\r\nMaxRows=5\r\n");
  TAnswer ok = Ask({Variant(2), Variant("SELECT FIRST 5 INDEXSALE FROM LOGTRAN"), Variant(0)});
  EXPECT_EQ(ReadDataPacket(HexToStr(ok.Text)).Rows.size(), 5u);
  TAnswer over = Ask({Variant(2), Variant("SELECT FIRST 6 INDEXSALE FROM LOGTRAN"), Variant(0)});
  EXPECT_NE(over.Text.find("больше 5 строк"_cp), std::string::npos) << over.Text;
}

TEST(DataPacket, MalformedPacketsAreRefused) {
  TDataPacket p;
  p.Columns = {{"N", TFieldType::ftInteger, 0}, {"S", TFieldType::ftString, 10}};
  // The second row is all nulls, so the round trip covers missing values of both column types.
  p.Rows = {{TDbValue(1), TDbValue("ab")}, {TDbValue(), TDbValue()}};
  const std::string good = WriteDataPacket(p);
  // The whole packet must be readable first; only then does a refusal below come from the damage
  // done to it.
  TDataPacket back = ReadDataPacket(good);
  EXPECT_EQ(back.Columns, p.Columns);
  EXPECT_EQ(back.Rows, p.Rows);
  struct Case {
    const char* Name;
    std::string Bytes;
  } cases[] = {
      {"empty", ""},
      {"bad signature", "X" + good.substr(1)},
      {"cut in a row", good.substr(0, good.size() - 1)},
      {"bytes after the rows", good + "x"},
      {"row count too large", [&] {
         // The packet holds two rows and now claims more than its bytes contain. The offset is
         // tied to the packet's header and has to move with it if the layout changes.
         std::string b = good;
         b[14] = 9;
         return b;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The exact exception type matters: another one, such as an out-of-range error from a string,
    // would mean the damage was noticed by accident.
    EXPECT_THROW(ReadDataPacket(c.Bytes), EDataPacketError);
  }
}

// ---- 35/3: the web index page fragment ----

const char* const kYears =
    "SELECT EXTRACT(YEAR FROM DATA) AS \"YEAR\", MIN(EXTRACT(MONTH FROM DATA)) AS MINMONTH,"
    " MAX(EXTRACT(MONTH FROM DATA)) AS MAXMONTH FROM LOGTRAN WHERE INDEXSALE >= 900000 GROUP BY 1 ORDER BY 1";
// The column order counts, since the id field is given by its index: 0 is the sale number and 4
// the buyer's name, which has markup in sale 900001. The four named parameters are filled by the
// report from the year and month asked for.
const char* const kDocs =
    "SELECT INDEXSALE AS ID, GSMNAME, SUMMA, DATA, POKUPATEL FROM LOGTRAN WHERE INDEXSALE >= 900000"
    " AND EXTRACT(YEAR FROM DATA) BETWEEN :Year1 AND :Year2 AND EXTRACT(MONTH FROM DATA) BETWEEN :Month1 AND :Month2"
    " ORDER BY INDEXSALE";

// Lays out the parameters of 35/3 in the order the report expects. The default links stop inside
// an open quoted attribute, so the id or the year can be put right after them. Year and month are
// texts, because ALL is a value too.
std::vector<Variant> IndexParams(const std::string& docs, int idField, const std::string& years,
                                 const std::string& year, const std::string& month,
                                 const std::string& rowLink = "href=\"doc.html?Id=",
                                 const std::string& menuLink = "href=\"index.html?Year=") {
  return {Variant(3),     Variant(docs),     Variant(rowLink), Variant(idField), Variant(false),
          Variant(years), Variant(menuLink), Variant(year),    Variant(month),   Variant("ttn")};
}

TEST_F(GeneralReports, IndexPageFragment) {
  struct Case {
    const char* Golden;
    // Our own two sales are of March and May 2024, so the years query gives one row: 2024, months
    // 3 to 5. That is why month 12 shares the golden of month 5. An empty years query asks for no
    // menu, which differs from a query that finds no years.
    std::vector<Variant> Params;
  } cases[] = {
      {"index_2024_5.expected.html", IndexParams(kDocs, 0, kYears, "2024", "5")},
      // A month past the year's last month moves back to it.
      {"index_2024_5.expected.html", IndexParams(kDocs, 0, kYears, "2024", "12")},
      {"index_all.expected.html", IndexParams(kDocs, 0, kYears, "ALL", "ALL")},
      {"index_2015_empty.expected.html", IndexParams(kDocs, 0, "", "2015", "ALL")},
      {"index_all_empty.expected.html", IndexParams("SELECT 1 AS ID FROM RDB$DATABASE WHERE 1 = 0", 0, "", "ALL", "ALL")},
      {"index_no_years.expected.html",
       IndexParams(kDocs, 0, "SELECT 1 AS \"YEAR\", 1 AS MINMONTH, 1 AS MAXMONTH FROM RDB$DATABASE WHERE 1 = 0", "2024",
                   "5")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Golden);
    TAnswer a = Ask(c.Params);
    EXPECT_TRUE(a.Result);
    EXPECT_EQ(a.Text, "Доступен только в HTML-версии"_cp);
    ExpectGolden(a.Html, c.Golden);
  }
}

TEST_F(GeneralReports, IndexPageBadInputGivesTheErrorBox) {
  // Month 12 was moved back to the last month with data, but 13 and 0 are no months and are
  // refused, with or without a menu. The documents query has five columns, so index 5 is the first
  // one past the end. Index 4 is valid but points to the buyer's name, whose markup may not go
  // into a link.
  struct Case {
    const char* Name;
    std::vector<Variant> Params;
    std::string Says;
  } cases[] = {
      {"month 13", IndexParams(kDocs, 0, kYears, "2024", "13"), "Неверный номер месяца: 13"_cp},
      {"month 13 without a menu", IndexParams(kDocs, 0, "", "2024", "13"), "Неверный номер месяца: 13"_cp},
      {"month 0", IndexParams(kDocs, 0, kYears, "2024", "0"), "Неверный номер месяца: 0"_cp},
      {"year text", IndexParams(kDocs, 0, kYears, "20x4", "5"), "Неверный год: 20x4"_cp},
      {"id field past the columns", IndexParams(kDocs, 5, kYears, "2024", "5"), "Неверный номер поля идентификатора: 5"_cp},
      {"negative id field", IndexParams(kDocs, -1, kYears, "2024", "5"), "Неверный номер поля идентификатора: -1"_cp},
      {"id with markup", IndexParams(kDocs, 4, kYears, "2024", "5"), "Недопустимый символ в идентификаторе"_cp},
      {"row link leaving its attribute", IndexParams(kDocs, 0, kYears, "2024", "5", "href='x' onmouseover='y"),
       "RowLink"},
      {"menu link with a tag", IndexParams(kDocs, 0, kYears, "2024", "5", "href=\"d?Id=", "><script>"), "MenuLink"},
      {"writing documents query", IndexParams("DELETE FROM AUDIT_MARK", 0, "", "2024", "5"), "SELECT"},
      {"long column name", IndexParams("SELECT 1 AS AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA FROM RDB$DATABASE", 0, "", "", ""),
       "Ошибка запроса"_cp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TAnswer a = Ask(c.Params);
    EXPECT_TRUE(a.Result);
    EXPECT_EQ(a.Html.rfind("<div id=\"ErrorBox\"><div id=\"ErrorBoxHeader\">Генерация HTML-таблицы</div>"_cp, 0), 0u)
        << a.Html;
    EXPECT_NE(a.Html.find(c.Says), std::string::npos) << a.Html;
    // The refused menu link contains this tag, so the error box may not repeat it unescaped.
    EXPECT_EQ(a.Html.find("<script>"), std::string::npos) << a.Html;
  }
  // A failing years query leaves its message as text and the table follows.
  TAnswer a = Ask(IndexParams(kDocs, 0, "SELECT NOPE FROM LOGTRAN", "2024", "5"));
  // The arrow is escaped, as the message becomes part of the page; only the menu is lost.
  EXPECT_EQ(a.Html.rfind("Ошибка при генерации Year-строки -&gt; "_cp, 0), 0u) << a.Html;
  EXPECT_NE(a.Html.find("<table id=dtable"), std::string::npos) << a.Html;
}


// The office base, through the pool profile of the frame linked into this
// program: the borrowed connection goes back also after a failure, and the
// failure names the class and the query on one line.
TEST(GeneralReportsOffice, OfficeQueryGivesItsConnectionBack) {
  test::ScopedKoruRoot root;
  test::MakeDirs(root.path() + "/DB");
  test::MakeDirs(root.path() + "/INI");
  fs::copy_file(PreparedDb(), root.path() + "/DB/VELKMOVRA.FDB");
  BasekitUnitInit();
  IbxBasekitUnitInit();
  test::ScopedBasekitSettings settings(0, "");
  // The connection settings must be on disk before BuildOfficeDBConnection is called.
  test::WriteFile(root.path() + "/INI/cnf.set",
                  "[OFCDB]\r\nConnStr=localhost/{fbport}:" + test::FixtureDbPath(fixture::TFixtureKind::Office) + "\r\n");
  BuildOfficeDBConnection(true);
  Values().clear();
  Values()[{5, 0}] = Variant("C:\\KORU\\DB\\");
  Values()[{46, 0}] = Variant(1);
  // These hooks belong to the frame linked into this program, not to a loaded library. They are
  // reset first, so that GetValue is the only one set.
  FrameHooks() = TFrameHooks();
  FrameHooks().GetValue = Host;
  {
    TReportCreator creator;
    // Here the last argument is 1, the office base.
    TDataPacket p = ReadDataPacket(HexToStr(GetProviderDataPacket(creator, "SELECT COUNT(*) AS N FROM OFFICE", 1)));
    ASSERT_EQ(p.Rows.size(), 1u);
    EXPECT_GT(std::get<std::int64_t>(p.Rows[0][0].Get()), 0);
    try {
      // The line break in the query must come out as one space, so that the whole failure fits on
      // one line.
      GetProviderDataPacket(creator, "SELECT NOPE\r\nFROM OFFICE", 1);
      // Without this the test would pass silently if the bad query raised nothing, since the
      // checks stand in the catch block.
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      const std::string m = e.Message();
      EXPECT_EQ(m.rfind("ПолучениеДанныхОтПровайдера -> "_cp, 0), 0u) << m;
      EXPECT_NE(m.find("<#EIBInterBaseError#> SQL: SELECT NOPE FROM OFFICE"), std::string::npos) << m;
      EXPECT_EQ(m.find('\n'), std::string::npos) << m;
    }
    // Borrowed starts at -1, so a call that fills in nothing fails the check too. The creator is
    // still alive here, so a count of 0 shows that the connection was given back by the query call
    // itself, after the success as well as after the failure.
    int open = 0, borrowed = -1;
    BasekitUtils->Pool->GetSize("OfficeDB", open, borrowed);
    EXPECT_EQ(borrowed, 0);
  }
  // The hooks are global; they are reset once the creator is gone, so that later tests do not
  // inherit this host.
  FrameHooks() = TFrameHooks();
}

}  // namespace
