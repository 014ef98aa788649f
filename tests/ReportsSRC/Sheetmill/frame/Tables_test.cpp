// Report titles, the export and field tables, the parameter readers, the
// request wrapper and the registry stand-in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <iterator>

#include "ReportsSRC/Common/CommonRepConsts.h"
#include "ReportsSRC/Common/ReportRecords.h"
#include "ReportsSRC/Sheetmill/frame/ReportFormats.h"
#include "support/TestEnv.h"
#include "platform/rtl/Cp1251.h"
#include "platform/win/Registry.h"

using namespace koru;

// A sub-number of 35 that no record gives: one past the highest below 1000.
int UnusedSub35() {
  // Starting from 0 makes the answer 1 when no sub-number lies between 1 and 999. Numbers from
  // 1000 up are passed over, so a record such as 35/1000 does not push the result beyond them.
  int top = 0;
  for (int s : rq::records::kSubNumbers)
    if (s < 1000 && s > top) top = s;
  return top + 1;
}

// A report number that no record gives, counting down from below: the
// highest below `below` (far above the numbers the records and the exports
// take, so that a new report does not take it from a test).
int UnusedNumber(int below) {
  // The bound itself is excluded: UnusedNumber(128) tries 127 first, then 126, and returns the
  // first number missing from kNumbers.
  for (int n = below - 1; n > 0; --n)
    if (std::find(std::begin(rq::records::kNumbers), std::end(rq::records::kNumbers), n) == std::end(rq::records::kNumbers))
      return n;
  // Reached only when every number from 1 to below - 1 is taken; 0 then means that none was found,
  // since 0 itself is not looked up.
  return 0;
}

TEST(ReportTables, GetReportRecordExamples) {
  // The bounds keep both numbers within a byte (at most 127 and 254), so the cast to std::uint8_t
  // in the loop does not change them.
  const int unused = UnusedSub35(), unusedNumber = UnusedNumber(128), unusedHigh = UnusedNumber(255);
  // A row expects both titles of one request, because a number can be known to one table and
  // unknown to the other: 48 has an export title only. The unknown text also varies: 35 puts the
  // sub-number into its report title, 56 puts it into its export title, and a number unknown to
  // both tables is itself appended to each.
  struct Case { int kind, sub; std::string title, exportTitle; } cases[] = {
      {48, 0, "Неизвестный отчет"_cp, "Экспорт отливов"_cp},
      {unusedNumber, 0, "Неизвестный отчет "_cp + std::to_string(unusedNumber),
       "Неизвестный экспорт "_cp + std::to_string(unusedNumber)},
      {35, unused, "GetReportName: tr35: Неизвестный отчет: "_cp + std::to_string(unused), "Неизвестный экспорт"_cp},
      // A record without a title (a fixed answer only) has the unknown one.
      {35, 1000, "GetReportName: tr35: Неизвестный отчет: 1000"_cp, "Неизвестный экспорт"_cp},
      {35, 0, "GetReportName: tr35: Неизвестный отчет: 0"_cp, "Неизвестный экспорт"_cp},
      {35, 22, "Отливы без сдачи"_cp, "Неизвестный экспорт"_cp},
      {35, 14, " - Тест отчета по возвратам"_cp, "Неизвестный экспорт"_cp},
      {56, 0, "Неизвестный отчет"_cp, "GetReportName: tr56: Неизвестный отчет: 0"_cp},
      {56, 9, "Неизвестный отчет"_cp, "Топливное решение Сбербанк"_cp},
      {107, 5, "Отчет по бонусам Спасибо от Сбербанка"_cp, "Неизвестный экспорт"_cp},
      {unusedHigh, 0, "Неизвестный отчет "_cp + std::to_string(unusedHigh),
       "Неизвестный экспорт "_cp + std::to_string(unusedHigh)},
  };
  for (const Case& c : cases) {
    TReportRecord r = GetReportRecord(static_cast<std::uint8_t>(c.kind), c.sub);
    EXPECT_EQ(r.Kind, c.kind);
    EXPECT_EQ(r.SubKind, c.sub);
    EXPECT_EQ(r.Title, c.title) << c.kind << "/" << c.sub;
    EXPECT_EQ(r.ExportTitle, c.exportTitle) << c.kind << "/" << c.sub;
  }
}

TEST(ReportTables, ExportTable) {
  // An assertion, not an expectation, because the lines below index up to element 10 and must not
  // run on a shorter list.
  ASSERT_EQ(ExportList().size(), 11u);
  EXPECT_EQ(ExportList()[0].Name, "RsxFName");
  EXPECT_EQ(ExportList()[5].Caption, "Отчет по приходу"_cp);
  EXPECT_EQ(ExportList()[10].Name, "ExportToplSber");
  EXPECT_EQ(ExportList()[10].Caption, "Топливное решение Сбербанк"_cp);
}

TEST(ReportTables, FieldTableRows) {
  const std::vector<TFieldRecord>& f = FieldList();
  ASSERT_EQ(f.size(), 146u);
  EXPECT_NO_THROW(CheckFieldList(f));
  // The export field names in row order.
  const std::string names =
      "SmNum, Data, Pokupatel, VidOpl, GSMName, KodGsm, Liter, GSMPrice, BasePrice, Summa, BaseSumma, Plotn, INN, Cnt, Driver, PListNum, INDEXSALE, SILONUM, TRKNUM, NKKM, GPINN, GPNAME, IDCnt, IDCar, IDDrv, TRKDENS, KKMNUM, Massa, DscParam, MOVRAName, Operator, SubVidOpl, KA, OpNum, BegTime, EndTime, NNum, VolumeTTN, MassTTN, DenTTN, TempTTN, VolumeFact, DenFact, TempFact, CarName, Prihod, VolumeCar, MassFact, MassCar, DenCar, TTNDATA, TTNNUM, SUPPLIER, NAMESLIV, MOVRAName, Operator, CarSection, DensBef, DensAft, TempBef, TempAft, PressBef, PressAft, VIDOPLNUM, VIDOPLNAME, CHECKTYPE, DSCNAME, DSCTYPE, DSCPARAM, DSCVAL, DSCVALTYPE, ID, GSMNAME, CDATE, USEDATE, LITRE, SUMMA, USELITRE, MASSA, USESUMMA, BALANCELIT, BALANCESUM, BEGTIME, ENDTIME, OPERATOR, NOMERREZ, GSMNAME, KODGSM, LITER, PLOTN, EMKOST, LEVEL, CALCLITER, TEMPER, BEGLITER, POSTUPL, OTPUSK, OTKACHL, NAME, DATA, EVENT, CALCL, FACTL, FACT20L, UDVES, UDVES20, DELTAVOLUME, DELTAPLOTN, WASSER, TEMPER, TEMPER2, MASSA, MASSAPROD, MASSAPF, FILLPROCENT, BEGTIME, ENDTIME, OPERATOR, TRKINDEX, PISTOLET, GSMNAME, SILONUM, GSMPRICE, TRKBEG, TRKEND, TRKSMENA, TRKBEG2, TRKEND2, TRKSMENAM, TRKBEGEL, TRKENDEL, OPERATOR2, OPERATOR3, DATA, GSMNAME, LITER, GSMPRICE, SUMMA, VIDOPL, NKKM, FDNUMBER, FDDATE, FDPRIZNAK, FNNUM, KKMSN, KKMFN";
  std::vector<std::string> want;
  // p is the start of a name and q its end; adding 2 steps over the comma and the space. For "A,
  // B" the pairs are 0 and 1, then 3 and 4, and p becomes 6, past the size of 4, which ends the
  // loop.
  for (std::size_t p = 0, q; p <= names.size(); p = q + 2) {
    q = names.find(", ", p);
    // The last name has no separator after it. Left at npos, q + 2 would wrap round to 1 and the
    // walk would start over without end.
    if (q == std::string::npos) q = names.size();
    want.push_back(names.substr(p, q - p));
  }
  // Guards want[i] below: a name missing from the text would otherwise be read past the end of the
  // vector.
  ASSERT_EQ(want.size(), f.size());
  // A type as a table definition writes it, and a description on every row.
  auto typeOk = [](const std::string& t) {
    // CHAR(?) has to be accepted here, since the digit scan below would refuse its question mark.
    if (t == "INTEGER" || t == "FLOAT" || t == "DATE" || t == "CHAR(?)") return true;
    // The shortest sized form, such as CHAR(1), has 7 characters, so empty parentheses are
    // refused. The prefix test comes first, which means back() is not called on an empty string.
    if (t.rfind("CHAR(", 0) != 0 || t.back() != ')' || t.size() < 7) return false;
    // Scans from the first character after the opening parenthesis and stops before the closing
    // one. A comma may not come first: CHAR(10,2) passes, CHAR(,2) does not.
    for (std::size_t i = 5; i + 1 < t.size(); ++i)
      if (!(std::isdigit(static_cast<unsigned char>(t[i])) || (t[i] == ',' && i > 5))) return false;
    return true;
  };
  for (std::size_t i = 0; i < f.size(); ++i) {
    // A row's FieldType must equal its position, the rule that the damaged copy further down
    // breaks.
    EXPECT_EQ(f[i].FieldType, i);
    EXPECT_EQ(f[i].FieldName, want[i]) << "row " << i;
    EXPECT_TRUE(typeOk(f[i].SQLType)) << "row " << i << ": " << f[i].SQLType;
    EXPECT_FALSE(f[i].Description.empty()) << "row " << i;
  }
  // Rows are picked by index because names repeat in the list: SUMMA, GSMNAME and OPERATOR each
  // stand in several places.
  struct Row { int i; const char* name; const char* type; std::string description; } rows[] = {
      {0, "SmNum", "INTEGER", "Номер смены"_cp},
      {2, "Pokupatel", "CHAR(100)", "Номер карты либо номер автомобиля"_cp},
      {11, "Plotn", "FLOAT", "Плотность ГСМ, г/см3 (для Мерника = 0)"_cp},
      {32, "KA", "INTEGER", "Специальный признак"_cp},
      {45, "Prihod", "INTEGER", "=1, если это приход; =0, если это откачка"_cp},
      {67, "DSCTYPE", "INTEGER", "Тип скидки: 1 базовая; 2 ручная; 3 терминальная; 4 дисконтная карта; 5 фиксированная цена;"_cp},
      {70, "DSCVALTYPE", "INTEGER", "Единица измерения скидки (0-литры, 1-проценты, 2-рубли)"_cp},
      {100, "EVENT", "INTEGER", "Номер события 0..6 см.Документацию"_cp},
      {137, "SUMMA", "FLOAT", "Сумма чека. Если SUMMA < 0, значит пробит чек возврата"_cp},
      {139, "NKKM", "INTEGER", "Номер рабочего места (1 — Сервер; 2 — Клиент)"_cp},
  };
  for (const Row& r : rows) {
    const TFieldRecord& x = f[static_cast<std::size_t>(r.i)];
    EXPECT_EQ(x.FieldName, r.name) << r.i;
    EXPECT_EQ(x.SQLType, r.type) << r.i;
    EXPECT_EQ(x.Description, r.description) << r.i;
  }
  // The start-up check names the first row out of place.
  std::vector<TFieldRecord> bad = f;
  bad[3].FieldType = 9;
  bad[3].Description = "Вид"_cp;
  // A second misplaced row after row 3. The message expected below mentions index 3 alone, so the
  // check has to stop at the first mismatch.
  bad[7].FieldType = 1;
  try {
    CheckFieldList(bad);
    FAIL();
  } catch (const Exception& e) {
    // The values 9 and "Вид" were set in the copy while VidOpl was left as it was, so a match
    // shows that the message is built from the row at fault. The two spaces before Description
    // belong to the text.
    EXPECT_EQ(e.Message(),
              "Tabrix.dll: В модуле CommonRepConsts неправильно заполнен массив FieldList!!!\r\nОшибка в индексе: 3 Массив(FieldType: 9 FieldName: VidOpl  Description: Вид)"_cp);
  }
}

TEST(ReportTables, SubVidOplNames) {
  // Codes match whole and by letter case: "Q" has a name, while "q" and "QR" come back unchanged,
  // as does any code here without a name.
  struct Case { const char* code; std::string name; } cases[] = {
      {"Q", "QR код"_cp}, {"B", "СБП QR"_cp}, {"D", "магн.полоса"_cp}, {"q", "q"}, {"QR", "QR"}, {"", ""}, {"Z", "Z"},
  };
  for (const Case& c : cases) {
    // A value that no case expects, so a call that leaves the output alone fails, even for the
    // empty code.
    std::string n = "old";
    GetSubVidOplName(c.code, n);
    EXPECT_EQ(n, c.name) << c.code;
  }
}

TEST(ReportTables, SafeParamReaders) {
  const Variant inner = VarArrayOf({Variant(1)});
  // Eight elements, indexes 0 to 7, with one type each apart from the empty last one; index 8 in
  // the cases is therefore the first past the end.
  const Variant p = VarArrayOf({Variant(7), Variant("5"), Variant(5.0), Variant(static_cast<short>(4)),
                                Variant(static_cast<unsigned char>(5)), Variant(5u), inner, Variant()});
  // Only a 16- or 32-bit integer element is taken; other elements and
  // indexes past the end give the default.
  struct Case { int index; int want; } cases[] = {
      {0, 7}, {1, -1}, {2, -1}, {3, 4}, {4, -1}, {5, -1}, {6, -1}, {7, -1}, {8, -1}, {100, -1},
  };
  // The default of -1 equals no element, so a fallback cannot be mistaken for a value that was
  // read.
  for (const Case& c : cases) EXPECT_EQ(SafeGetIntegerParam(p, c.index, -1), c.want) << c.index;

  Variant v;
  SafeGetVariantParam(p, 9, Variant("d"), v);
  EXPECT_EQ(v.AsString(), "d");
  // The variant reader hands over the text element that the integer reader answers with its
  // default.
  SafeGetVariantParam(p, 1, Variant("d"), v);
  EXPECT_EQ(v.AsString(), "5");
  // A parameter that is not an array gives the default here, whereas the integer reader throws for
  // the same value.
  SafeGetVariantParam(Variant(3), 0, Variant("d"), v);
  EXPECT_EQ(v.AsString(), "d");

  // A parameter that is not an array, or an array without element 0 (its
  // elements numbered from 1).
  Variant from1 = VarArrayCreate({1, 2}, varVariant);
  from1.Put({1}, Variant(3));
  struct Bad { Variant params; std::string message; } bad[] = {
      {Variant(3), "SafeGetIntegerParam: Variant is not an array"},
      {Variant("x"), "SafeGetIntegerParam: Variant is not an array"},
      {from1, "SafeGetIntegerParam: Variant or safe array index out of bounds"},
  };
  for (const Bad& b : bad) {
    try {
      // Index 0 lies below the lower bound of from1. Unlike an index past the end, that is an
      // error and not a reason for the default.
      SafeGetIntegerParam(b.params, 0, -1);
      ADD_FAILURE() << b.message;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), b.message);
    }
  }
  EXPECT_EQ(SafeGetIntegerParam(from1, 1, -1), 3);
  // The variant reader is equally strict about an index below the lower bound, although it
  // forgives a parameter that is not an array.
  EXPECT_THROW(SafeGetVariantParam(from1, 0, Variant("d"), v), EVariantBadIndexError);
}

TEST(ReportFormats, WrapperAndAnswer) {
  // The marker counts only as a string in element 1 of an array that has a third element; the four
  // refusals below each break one of these conditions or the marker's letter case.
  EXPECT_TRUE(IsNewCallRequest(VarArrayOf({Variant(), Variant("#GetReportNewCall#"), Variant(1)})));
  EXPECT_FALSE(IsNewCallRequest(VarArrayOf({Variant(), Variant("#getreportnewcall#"), Variant(1)})));
  EXPECT_FALSE(IsNewCallRequest(VarArrayOf({Variant(), Variant(5), Variant(1)})));
  EXPECT_FALSE(IsNewCallRequest(VarArrayOf({Variant(), Variant("#GetReportNewCall#")})));
  EXPECT_FALSE(IsNewCallRequest(Variant("#GetReportNewCall#")));
  std::string a, t, h;
  // The delimiter is written even when the second part is empty.
  JoinReportAnswer("text", "", a);
  EXPECT_EQ(a, "text#RepDelimiter#");
  // The cut is made at the first delimiter, so a later one stays inside the second part.
  SplitReportAnswer("a#RepDelimiter#b#RepDelimiter#c", t, h);
  EXPECT_EQ(t, "a");
  EXPECT_EQ(h, "b#RepDelimiter#c");
  // h still holds the rest of the previous split, so the empty result shows that the call clears
  // it.
  SplitReportAnswer("only", t, h);
  EXPECT_EQ(t, "only");
  EXPECT_EQ(h, "");
  // The mode outlives a call, so the test resets it before its first check and again at the end,
  // leaving nothing set for tests that run later.
  ResetAltDataModeForTests();
  EXPECT_FALSE(AltDataModeSet());
  SetStickyAltDataModeFromCode(0);
  EXPECT_TRUE(AltDataModeSet());
  EXPECT_TRUE(StickyAltDataMode());
  // Being set and being on are separate: code 0 turned the mode on, and code 5 turns it off while
  // it still counts as set.
  SetStickyAltDataModeFromCode(5);
  EXPECT_TRUE(AltDataModeSet());
  EXPECT_FALSE(StickyAltDataMode());
  ResetAltDataModeForTests();
}

TEST(Registry, TypedValuesInTheStore) {
  test::ScopedKoruRoot root;
  TRegistry reg(HKEY_LOCAL_MACHINE_NAME);
  // A read-only open does not create the key; the next line does so by passing true.
  EXPECT_FALSE(reg.OpenKeyReadOnly("SOFTWARE\\X"));
  ASSERT_TRUE(reg.OpenKey("SOFTWARE\\X", true));
  reg.WriteInteger("N", -12);
  reg.WriteString("S", "Смена"_cp);
  reg.WriteFloat("F", 45000.25);
  // A second object reads while the first is still open, so the values must be visible outside the
  // object that wrote them.
  TRegistry r2(HKEY_LOCAL_MACHINE_NAME);
  ASSERT_TRUE(r2.OpenKeyReadOnly("SOFTWARE\\X"));
  EXPECT_EQ(r2.ReadInteger("N"), -12);
  EXPECT_EQ(r2.ReadString("S"), "Смена"_cp);
  // 45000.25 has an exact binary form, so plain equality holds if the store keeps full precision.
  EXPECT_EQ(r2.ReadFloat("F"), 45000.25);
  EXPECT_FALSE(r2.ValueExists("Z"));
  try {
    // Reading text as a number is refused with an error naming the value; no conversion is tried.
    r2.ReadInteger("S");
    FAIL();
  } catch (const ERegistryException& e) {
    EXPECT_EQ(e.Message(), "Invalid data type for 'S'");
  }
  // An integer is not widened to a float either: the stored type has to match the reader.
  EXPECT_THROW(r2.ReadFloat("N"), ERegistryException);
}
