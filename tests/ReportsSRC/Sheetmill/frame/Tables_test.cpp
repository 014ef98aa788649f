// Report titles, the export and field tables, the parameter readers, the
// request wrapper and the registry stand-in.
#include <gtest/gtest.h>

#include "ReportsSRC/Sheetmill/frame/CommonRepConsts.h"
#include "ReportsSRC/Sheetmill/frame/ReportFormats.h"
#include "support/TestEnv.h"
#include "platform/rtl/Cp1251.h"
#include "platform/win/Registry.h"

using namespace koru;

TEST(ReportTables, GetReportRecordExamples) {
  struct Case { int kind, sub; std::string title, exportTitle; } cases[] = {
      {48, 0, "Неизвестный отчет"_cp, "Экспорт отливов"_cp},
      {20, 0, "Неизвестный отчет 20"_cp, "Неизвестный экспорт 20"_cp},
      {35, 33, "GetReportName: tr35: Неизвестный отчет: 33"_cp, "Неизвестный экспорт"_cp},
      {35, 14, " - Тест отчета по возвратам"_cp, "Неизвестный экспорт"_cp},
      {56, 0, "Неизвестный отчет"_cp, "GetReportName: tr56: Неизвестный отчет: 0"_cp},
      {56, 9, "Неизвестный отчет"_cp, "Топливное решение Сбербанк"_cp},
      {107, 5, "Отчет по бонусам Спасибо от Сбербанка"_cp, "Неизвестный экспорт"_cp},
      {200, 0, "Неизвестный отчет 200"_cp, "Неизвестный экспорт 200"_cp},
  };
  for (const Case& c : cases) {
    TReportRecord r = GetReportRecord(static_cast<std::uint8_t>(c.kind), c.sub);
    EXPECT_EQ(r.Kind, c.kind);
    EXPECT_EQ(r.SubKind, c.sub);
    EXPECT_EQ(r.Title, c.title) << c.kind << "/" << c.sub;
    EXPECT_EQ(r.ExportTitle, c.exportTitle) << c.kind << "/" << c.sub;
  }
}

TEST(ReportTables, ExportAndFieldTables) {
  ASSERT_EQ(ExportList().size(), 11u);
  EXPECT_EQ(ExportList()[0].Name, "RsxFName");
  EXPECT_EQ(ExportList()[10].Caption, "Топливное решение Сбербанк"_cp);
  ASSERT_EQ(FieldList().size(), 146u);
  EXPECT_NO_THROW(CheckFieldList(FieldList()));
  EXPECT_EQ(FieldList()[137].FieldName, "SUMMA");
  EXPECT_EQ(FieldList()[137].Description, "Сумма чека. Если SUMMA < 0, значит пробит чек возврата"_cp);
  EXPECT_EQ(FieldList()[145].FieldName, "KKMFN");
  std::vector<TFieldRecord> bad = FieldList();
  bad[3].FieldType = 9;
  try {
    CheckFieldList(bad);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(),
              "Tabrix.dll: В модуле CommonRepConsts неправильно заполнен массив FieldList!!!\r\nОшибка в индексе: 3 Массив(FieldType: 9 FieldName: VidOpl  Description: )"_cp);
  }
  std::string n;
  GetSubVidOplName("Q", n);
  EXPECT_EQ(n, "QR код"_cp);
  GetSubVidOplName("q", n);
  EXPECT_EQ(n, "q");
  GetSubVidOplName("QR", n);
  EXPECT_EQ(n, "QR");
}

TEST(ReportTables, SafeParamReaders) {
  Variant p = VarArrayOf({Variant(7), Variant("5"), Variant(5.0), Variant(static_cast<short>(4))});
  EXPECT_EQ(SafeGetIntegerParam(p, 0, -1), 7);
  EXPECT_EQ(SafeGetIntegerParam(p, 1, -1), -1);
  EXPECT_EQ(SafeGetIntegerParam(p, 2, -1), -1);
  EXPECT_EQ(SafeGetIntegerParam(p, 3, -1), 4);
  EXPECT_EQ(SafeGetIntegerParam(p, 4, -1), -1);
  try {
    SafeGetIntegerParam(Variant(3), 0, -1);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "SafeGetIntegerParam: Variant is not an array");
  }
  Variant v;
  SafeGetVariantParam(p, 9, Variant("d"), v);
  EXPECT_EQ(v.AsString(), "d");
  SafeGetVariantParam(p, 1, Variant("d"), v);
  EXPECT_EQ(v.AsString(), "5");
}

TEST(ReportFormats, WrapperAndAnswer) {
  EXPECT_TRUE(IsNewCallRequest(VarArrayOf({Variant(), Variant("#GetReportNewCall#"), Variant(1)})));
  EXPECT_FALSE(IsNewCallRequest(VarArrayOf({Variant(), Variant("#getreportnewcall#"), Variant(1)})));
  EXPECT_FALSE(IsNewCallRequest(VarArrayOf({Variant(), Variant(5), Variant(1)})));
  EXPECT_FALSE(IsNewCallRequest(VarArrayOf({Variant(), Variant("#GetReportNewCall#")})));
  EXPECT_FALSE(IsNewCallRequest(Variant("#GetReportNewCall#")));
  std::string a, t, h;
  JoinReportAnswer("text", "", a);
  EXPECT_EQ(a, "text#RepDelimiter#");
  SplitReportAnswer("a#RepDelimiter#b#RepDelimiter#c", t, h);
  EXPECT_EQ(t, "a");
  EXPECT_EQ(h, "b#RepDelimiter#c");
  SplitReportAnswer("only", t, h);
  EXPECT_EQ(t, "only");
  EXPECT_EQ(h, "");
  ResetAltDataModeForTests();
  EXPECT_FALSE(AltDataModeSet());
  SetAltDataMode(0);
  EXPECT_TRUE(AltDataModeSet());
  EXPECT_TRUE(StickyAltDataMode());
  SetAltDataMode(5);
  EXPECT_TRUE(AltDataModeSet());
  EXPECT_FALSE(StickyAltDataMode());
  ResetAltDataModeForTests();
}

TEST(Registry, TypedValuesInTheStore) {
  test::ScopedKoruRoot root;
  TRegistry reg(HKEY_LOCAL_MACHINE_NAME);
  EXPECT_FALSE(reg.OpenKeyReadOnly("SOFTWARE\\X"));
  ASSERT_TRUE(reg.OpenKey("SOFTWARE\\X", true));
  reg.WriteInteger("N", -12);
  reg.WriteString("S", "Смена"_cp);
  reg.WriteFloat("F", 45000.25);
  TRegistry r2(HKEY_LOCAL_MACHINE_NAME);
  ASSERT_TRUE(r2.OpenKeyReadOnly("SOFTWARE\\X"));
  EXPECT_EQ(r2.ReadInteger("N"), -12);
  EXPECT_EQ(r2.ReadString("S"), "Смена"_cp);
  EXPECT_EQ(r2.ReadFloat("F"), 45000.25);
  EXPECT_FALSE(r2.ValueExists("Z"));
  try {
    r2.ReadInteger("S");
    FAIL();
  } catch (const ERegistryException& e) {
    EXPECT_EQ(e.Message(), "Invalid data type for 'S'");
  }
  EXPECT_THROW(r2.ReadFloat("N"), ERegistryException);
}
