// The menu handlers' requests beyond what the request check pins: the shift
// report's sections array and its order, the settings a failing reader
// leaves, the journal filters over a real client dataset, the operation
// range of the shift journals, the card mask, the captions of short pay-type
// lists and the dispenser names of the hidden items.
#include "ReportsSRC/Reports/forms/MenuRequests.h"
#include "ReportsSRC/Reports/forms/ShiftHandlers.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "Library/AbstractPayment.h"
#include "platform/db/ClientDataSet.h"
#include "platform/rtl/Cp1251.h"

namespace koru {
namespace {

struct TSettings {
  std::map<std::string, std::int32_t> Ints;
  std::map<std::string, std::string> Texts;
  std::string FailAt;  // a key whose reading raises
  TRepPropReader Reader() const {
    TRepPropReader r;
    r.Exists = [this](const std::string&, const std::string& k) { return Ints.count(k) > 0; };
    r.Integer = [this](const std::string&, const std::string& k, std::int32_t d) {
      if (k == FailAt) throw std::runtime_error("settings unreadable at " + k);
      auto it = Ints.find(k);
      return it == Ints.end() ? d : it->second;
    };
    r.String = [this](const std::string&, const std::string& k, const std::string& d) {
      auto it = Texts.find(k);
      return it == Texts.end() ? d : it->second;
    };
    return r;
  }
};

// The triples of a sections array as "position/part/file" and "" for the
// trailing empty element.
std::vector<std::string> Triples(const Variant& sections) {
  std::vector<std::string> out;
  const int high = VarArrayHighBound(sections, 1);
  for (int i = 0; i + 2 < high + 1; i += 3)
    out.push_back(std::to_string(sections.Get({i}).AsInteger()) + "/" + std::to_string(sections.Get({i + 1}).AsInteger()) +
                  "/" + sections.Get({i + 2}).AsString());
  EXPECT_TRUE(VarIsClear(sections.Get({high}))) << "the last element stays empty";
  EXPECT_EQ(high % 3, 0);
  return out;
}

TEST(ShiftSections, UsedEntriesSortedByPositionWithTheirFolders) {
  TSettings s;
  s.Ints = {{"Rep0_0", 2}, {"Rep4_0", 1}, {"Rep4_1", -1}, {"Rep5_1", 3}, {"Rep7_0", 2}, {"RoundRVal", 2}};
  s.Texts = {{"RepPath0_0", "Smena2.FRM"}, {"WebRepPath0_0", "D:\\Forms\\Smena2.htm"}, {"RepPath4_0", ""},
             {"WebRepPath4_0", "tank.htm"}, {"RepPath7_0", "seven.frm"}};
  const TShiftSections got = GetShiftReportSections(s.Reader());
  // Part 5 ends at its missing first entry; 4_1 is switched off; part 7 has
  // the same position as part 0 and stays after it.
  EXPECT_EQ(Triples(got.Sections),
            (std::vector<std::string>{"1/4/", "1/104/C:\\KORU\\FORMS\\WEBREP\\tank.htm",
                                      "2/0/C:\\KORU\\FORMS\\REPORT\\Smena2.FRM", "2/100/D:\\Forms\\Smena2.htm",
                                      "2/7/C:\\KORU\\FORMS\\REPORT\\seven.frm", "2/107/"}));
  EXPECT_EQ(got.RoundRVal, 2);
  EXPECT_EQ(got.SiloReportSortField, 0);
  // Nothing switched on: one empty element.
  const TShiftSections none = GetShiftReportSections(TSettings{}.Reader());
  EXPECT_EQ(VarArrayHighBound(none.Sections, 1), 0);
  EXPECT_TRUE(VarIsClear(none.Sections.Get({0})));
}

TEST(ShiftSections, AReaderFailingMidwayEndsTheReading) {
  TSettings s;
  s.Ints = {{"Rep0_0", 2}, {"Rep4_0", 1}};
  s.FailAt = "Rep4_0";
  EXPECT_THROW(GetShiftReportSections(s.Reader()), std::runtime_error);
}

TDbValue I(long long v) { return TDbValue(v); }

TEST(FuelJournals, FiltersOverTheJournalRows) {
  TClientDataSet d;
  for (const char* name : {"OpNum", "Prihod", "AUTO", "COR"}) d.FieldDefs.push_back({name, TFieldType::ftInteger, 0});
  d.CreateDataSet();
  const std::vector<std::vector<TDbValue>> rows = {
      {I(1), I(1), I(0), I(0)}, {I(2), I(1), I(0), I(1)}, {I(3), I(0), I(0), TDbValue()},
      {I(4), I(1), I(4), I(0)}, {I(5), I(0), I(4), I(1)}};
  for (const auto& r : rows) {
    d.Append();
    for (std::size_t i = 0; i < r.size(); ++i) d.Fields(static_cast<int>(i)).SetValue(r[i]);
    d.Post();
  }
  const auto shown = [&](int kind, std::int32_t hv56) {
    d.SetFilter(FuelJournalFilter(kind, hv56));
    d.SetFiltered(true);
    std::string ops;
    for (d.First(); !d.Eof(); d.Next()) ops += std::to_string(d.FieldByName("OpNum").AsInteger());
    return ops;
  };
  EXPECT_EQ(shown(kReceiptJournal, 0), "12");
  EXPECT_EQ(shown(kReceiptJournal, 1), "1");  // corrections hidden
  EXPECT_EQ(shown(kPumpOutJournal, 0), "3");
  EXPECT_EQ(shown(kPumpOutJournal, 2), "3");  // a row without the flag is no correction
  EXPECT_EQ(shown(kTransferJournal, 0), "45");
  EXPECT_EQ(shown(kTransferJournal, 1), "4");
}

TEST(FuelJournals, ShiftOperationRange) {
  using R = std::pair<std::int32_t, std::int32_t>;
  const std::vector<TPrxRow> rows = {{9, 10.5, 1}, {8, 10.4, 0}, {7, 10.3, 1}, {6, 9.0, 1}};
  // The journal as the server lists it: a later operation with a smaller
  // number first, then two pump-outs sharing a begin time, greatest first
  // (the first and the last row would give 5..4, no operation at all).
  const std::vector<TPrxRow> shared = {{4, 20.5, 0}, {104, 20.25, 0}, {5, 20.25, 0}, {60, 20.1, 1}};
  struct TCase {
    const std::vector<TPrxRow>* Rows;
    double Beg, End;
    bool Receipts;
    R Want;
  } cases[] = {
      {&rows, 10.0, 11.0, true, {7, 9}},
      {&rows, 10.0, 11.0, false, {8, 8}},
      {&rows, 12.0, 13.0, false, {1, 0}},
      {&shared, 20.0, 21.0, false, {4, 104}},
      {&shared, 20.25, 20.25, false, {5, 104}}, // both ends of the range count
      {&shared, 20.0, 21.0, true, {60, 60}},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(FuelShiftOpRange(*c.Rows, c.Beg, c.End, c.Receipts), c.Want) << c.Beg << ".." << c.End;
  EXPECT_EQ(FuelShiftRequest(false, false, {1, 0}).Params, VarArrayOf({Variant(1), Variant(0)}));
}

TEST(Captions, ShortPayTypeListsAndCardMasks) {
  TPayTypes three;
  three.Count = 3;
  three.Names = VarArrayOf({Variant("a"), Variant("b"), Variant("c")});
  EXPECT_EQ(PeriodStatementCaption(0, three), "ОТПУСК ПО \"\" ЗА ВЫБРАННЫЙ ПЕРИОД"_cp);
  EXPECT_THROW(PeriodStatementCaption(5, three), Exception);

  // A host list whose fifth pay type is no statement: the caption names the
  // statement pay type (kind 4, flag set first), wherever it stands.
  struct TPay {
    const char* Name;
    int Code;
    bool Flag;
  };
  auto list = [](std::vector<TPay> pays) {
    TPayTypes p;
    p.Count = static_cast<int>(pays.size());
    p.Names = VarArrayCreate({0, p.Count - 1}, varOleStr);
    p.Table = VarArrayCreate({0, p.Count - 1, 0, 4}, varOleStr);
    for (int i = 0; i < p.Count; ++i) {
      p.Names.Put({i}, Variant(std::string(pays[i].Name)));
      p.Table.Put({i, kPayTypeName}, Variant(std::string(pays[i].Name)));
      p.Table.Put({i, kPayTypeCode}, Variant(std::to_string(pays[i].Code)));
      p.Table.Put({i, kPayTypeFlag}, Variant(pays[i].Flag));
    }
    return p;
  };
  const std::string nal = "Наличные"_cp, ved = "Ведомость"_cp, ved2 = "Ведомость 2"_cp, cards = "Топливные карты"_cp;
  struct TCase {
    TPayTypes Pays;
    std::string Want;
  } cases[] = {
      {list({{nal.c_str(), 0, true}, {ved.c_str(), 104, true}, {"a", 1, true}, {"b", 2, true}, {cards.c_str(), 7, true}}),
       ved},
      {list({{ved2.c_str(), 4, false}, {ved.c_str(), 104, true}, {"a", 1, true}, {"b", 2, true}, {cards.c_str(), 7, true}}),
       ved},
      {list({{ved2.c_str(), 4, false}, {"a", 1, true}}), ved2},
      {list({{nal.c_str(), 0, true}, {"a", 1, true}, {"b", 2, true}, {"c", 3, true}, {cards.c_str(), 7, true}}), ""},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(PeriodStatementCaption(0, c.Pays), "ОТПУСК ПО \""_cp + c.Want + "\" ЗА ВЫБРАННЫЙ ПЕРИОД"_cp);
    EXPECT_EQ(StatementShiftCaption(c.Pays), "СМЕННЫЙ ОТПУСК ПО \""_cp + c.Want + "\"");
  }
  EXPECT_THROW(ShiftRangeReportKind(23), Exception);
  EXPECT_EQ(ShiftRangeReportKind(22).ChooserCaption, "Выберите смену для отчета \"Отливы без сдачи\""_cp);
  EXPECT_EQ(CardMask("*12*3*"), "%12%3%");
  EXPECT_EQ(CardMask("12'3\"A"), "12'3\"A");
  EXPECT_EQ(CardReportCaption(""), "Отливы по пластиковым картам"_cp);
  EXPECT_EQ(CardReportCaption("%1234"), "Отливы по номеру карты"_cp);
  EXPECT_EQ(BonusReportRequest({}, {}, Variant(0)).Caption, "СМЕННЫЙ ОТЧЕТ ПО БОНУСАМ И СКИДКАМ"_cp);
}

// A card report that could list nothing is refused before it is asked, in
// the generator's words: no pay type chosen, and no discount-card sections
// (which the "Дальнобойщик" report never has). The box names the report
// whose settings hold the pay types: the card report's own, or the
// "Дальнобойщик" report's.
TEST(Captions, CardReportWithoutPayTypesIsRefusedBeforeItIsAsked) {
  const std::string lead = "Не выбран ни один вид оплаты для формирования отчета. Выберите виды оплаты в свойствах отчёта "_cp;
  const std::string cardRefusal = lead + "\"Отчет по отливам\""_cp,
                    truckerRefusal = lead + "«Отчет по картам \"Дальнобойщик\"»"_cp;
  const Variant none = VarArrayCreate({0, -1}, varInteger), some = VarArrayOf({Variant(1)});
  struct Case {
    int Kind;
    bool Codes, Discount, Refused;
  } cases[] = {{kTruckerReport, false, false, true}, {kTruckerReport, false, true, true},
               {kCardReport, false, false, true},    {kCardReport, false, true, false},
               {kTruckerReport, true, false, false}, {kCardReport, true, false, false}};
  for (const Case& c : cases) {
    TCardOptions o;
    o.Kind = c.Kind;
    o.Pays.Codes = c.Codes ? some : none;
    o.Discount = c.Discount;
    const std::string& refusal = c.Kind == kTruckerReport ? truckerRefusal : cardRefusal;
    EXPECT_EQ(CardReportRefusal(o), c.Refused ? refusal : std::string()) << c.Kind << " " << c.Codes << " " << c.Discount;
  }
  TCardOptions unset;  // no codes at all
  unset.Kind = kTruckerReport;
  EXPECT_EQ(CardReportRefusal(unset), truckerRefusal);
}

TEST(Dispensers, HiddenItemNamesAndTheListStatement) {
  EXPECT_EQ(HiddenTrkName("ТРК #12"_cp), "12");
  EXPECT_EQ(HiddenTrkName("ТРК №12"_cp), "12");
  EXPECT_EQ(HiddenTrkName("ТРК #1&2&"_cp), "12&");
  EXPECT_EQ(HiddenTrkName("ТРК #"_cp), "");
  EXPECT_EQ(HiddenTrkName("ТРК"_cp), "");
  EXPECT_EQ(DeleteFirstAmpersand("&a&b"), "a&b");
  EXPECT_EQ(DeleteFirstAmpersand("ab"), "ab");
  EXPECT_EQ(DispenserListSql(false, false, 0), "SELECT DISTINCT Trk FROM Trk WHERE (OP1=999) ORDER BY Trk");
  const std::string station = DispenserListSql(true, false, 45000.5);
  EXPECT_NE(station.find("UNION ALL\r\nSELECT DISTINCT Trk FROM Trk WHERE \"TIME\" > '2023-03-12 12:00:00.000' AND OP1 = 999"),
            std::string::npos)
      << station;
  EXPECT_EQ(DispenserListSql(true, true, 45000.5).find("UNION"), std::string::npos);
}

}  // namespace
}  // namespace koru
