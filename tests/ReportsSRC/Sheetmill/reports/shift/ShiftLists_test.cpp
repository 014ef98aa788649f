// The shift report's data load and data lists on the shift fixture: keys,
// money rules, the alternative data mode's revisions, counters over a range,
// the pay-type list, and the older station layout without optional columns
// or the KKMOPER table.
#include <gtest/gtest.h>

#include <algorithm>

#include "ShiftTestEnv.h"
#include "platform/db/IBDataSet.h"

using namespace koru;
using namespace shifttest;

namespace {

std::vector<std::string> Keys(const TStringList& l) {
  std::vector<std::string> k;
  for (int i = 0; i < l.Count(); ++i) k.push_back(Cp1251ToUtf8(l[i]));
  return k;
}
template <class T>
T& Obj(const TStringList& l, const std::string& utf8Key) {
  const int i = l.IndexOf(Utf8ToCp1251(utf8Key));
  if (i < 0) throw std::runtime_error("no key " + utf8Key);
  return *static_cast<T*>(l.GetObject(i));
}
double Money(TCurrency c) { return static_cast<double>(c.Scaled) / 10000; }

class ShiftLists : public ::testing::Test {
 protected:
  std::unique_ptr<TCloseSmenaRep> Load(int beg, int end, const TShiftSettings& s, bool optional = true) {
    if (!env_ || optional != optional_) {
      env_.reset();
      env_ = std::make_unique<TShiftEnv>(optional);
      optional_ = optional;
    }
    creator_ = env_->Creator();
    UseSettings(*creator_, s);
    auto rep = std::make_unique<TCloseSmenaRep>(*creator_, beg, end, Variant(), -1, "", false, Variant(), Variant());
    rep->LoadShiftData();
    return rep;
  }
  std::unique_ptr<TShiftEnv> env_;
  bool optional_ = true;
  std::unique_ptr<TReportCreator> creator_;
};

}  // namespace

TEST_F(ShiftLists, GradesByNameOrByPrice) {
  auto rep = Load(12, 14, Settings());
  rep->BuildGsmList();
  EXPECT_EQ(Keys(*rep->GsmList()), (std::vector<std::string>{"АИ-92"_utf8, "ДТ"_utf8}));
  auto& ai = Obj<TGSMInfo_2>(*rep->GsmList(), "АИ-92"_utf8);
  EXPECT_DOUBLE_EQ(ai.GsmPrice, 45.5);  // the first row's price
  // Shift 13's revised sale sold nothing outside the alternative mode.
  EXPECT_EQ(Keys(ai.Items), (std::vector<std::string>{"0-0", "2-1", "3-0"}));
  // Shift 12 and the two equal rows of shift 14 add to one item.
  auto& card = Obj<TSaleItem>(ai.Items, "2-1");
  EXPECT_DOUBLE_EQ(card.Litre, 20);
  EXPECT_DOUBLE_EQ(card.Kg, 15);
  EXPECT_DOUBLE_EQ(Money(card.Summa), 910);
  EXPECT_DOUBLE_EQ(Money(card.PriceSumma), 10 * 45.5 + 10 * 46.1);

  rep = Load(12, 14, Settings(false, 0, true));
  rep->BuildGsmList();
  EXPECT_EQ(Keys(*rep->GsmList()), (std::vector<std::string>{"АИ-92=45,50"_utf8, "АИ-92=46,10"_utf8, "ДТ=55,00"_utf8}));
}

TEST_F(ShiftLists, MoneyRuleFollowsRepSmType) {
  struct {
    int type;
    double summa;
  } cases[] = {{0, 4550 + 2275}, {1, 150 * 45.5}, {2, 0}};
  for (const auto& c : cases) {
    auto rep = Load(12, 13, Settings(false, c.type));
    rep->BuildGsmList();
    auto& cash = Obj<TSaleItem>(Obj<TGSMInfo_2>(*rep->GsmList(), "АИ-92"_utf8).Items, "0-0");
    EXPECT_DOUBLE_EQ(Money(cash.Summa), c.summa) << "RepSmType " << c.type;
    EXPECT_DOUBLE_EQ(Money(cash.PriceSumma), 150 * 45.5) << "RepSmType " << c.type;
  }
}

TEST_F(ShiftLists, AlternativeDataAddsRevisions) {
  auto rep = Load(12, 14, Settings(true));
  rep->BuildGsmList();
  auto& items = Obj<TGSMInfo_2>(*rep->GsmList(), "АИ-92"_utf8).Items;
  // Shift 13's revised sale counts, and makes its outflow revision (7 l) void.
  auto& revised = Obj<TSaleItem>(items, "3-0");
  EXPECT_DOUBLE_EQ(revised.Litre, 4);
  EXPECT_DOUBLE_EQ(Money(revised.Summa), 182);
  // Shift 14 has no revised sale: its outflow revision of 10 l at density
  // 0.75 joins the cash item.
  auto& cash = Obj<TSaleItem>(items, "0-0");
  EXPECT_DOUBLE_EQ(cash.Litre, 150 + 10);
  EXPECT_DOUBLE_EQ(cash.Kg, 112.5 + 7.5);
  EXPECT_DOUBLE_EQ(Money(cash.Summa), 4550 + 2275 + 461);
  EXPECT_EQ(cash.VidOpl, 0);

  // Outside the alternative mode neither counts.
  rep = Load(12, 14, Settings(false));
  rep->BuildGsmList();
  auto& plain = Obj<TGSMInfo_2>(*rep->GsmList(), "АИ-92"_utf8).Items;
  EXPECT_DOUBLE_EQ(Obj<TSaleItem>(plain, "0-0").Litre, 150);
  EXPECT_DOUBLE_EQ(Obj<TSaleItem>(plain, "3-0").Litre, 0);
}

TEST_F(ShiftLists, PayTypeListAndReceiptTypes) {
  auto rep = Load(12, 14, Settings());
  // Pay types sold first, in order, then the other known ones.
  EXPECT_EQ(rep->PayTypeList(), (std::vector<std::string>{"0", "2", "3", "1", "104"}));
  rep->BuildGsmListByPayType({1, 2, 3, 4, 5, 7, 8});
  EXPECT_FALSE(rep->GsmListByPayType()) << "nothing to build without the grades";
  rep->BuildGsmList();
  rep->BuildGsmListByPayType({1, 2, 3, 4, 5, 7, 8});
  // ДТ was sold for cash only (receipt type 0): an empty item of type 6.
  auto& dt = Obj<TSaleItem>(Obj<TGSMInfo_2>(*rep->GsmListByPayType(), "ДТ"_utf8).Items, "0");
  EXPECT_EQ(dt.CheckType, 6);
  EXPECT_DOUBLE_EQ(dt.Litre, 0);
  auto& card = Obj<TSaleItem>(Obj<TGSMInfo_2>(*rep->GsmListByPayType(), "АИ-92"_utf8).Items, "2");
  EXPECT_EQ(card.CheckType, 1);
  EXPECT_DOUBLE_EQ(card.Litre, 20);
}

TEST_F(ShiftLists, NozzlesOverARange) {
  auto rep = Load(12, 14, Settings());
  rep->FillTrkList();
  std::vector<std::string> keys = Keys(*rep->TrkList());
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"1_1_АИ-92"_utf8, "2_2_ДТ"_utf8}));
  auto& n = Obj<TTRKInfo>(*rep->TrkList(), "1_1_АИ-92"_utf8);
  EXPECT_DOUBLE_EQ(n.TrkBeg, 1000);  // the first shift's
  EXPECT_DOUBLE_EQ(n.TrkEnd, 1300);  // the last shift's
  EXPECT_DOUBLE_EQ(n.TrkSmena, 300);
  EXPECT_DOUBLE_EQ(n.TrkSmenaKgCalc, 300 * 0.75);
  EXPECT_DOUBLE_EQ(n.TrkSmenaM, 5);
  EXPECT_DOUBLE_EQ(n.GsmPrice, 46.1);
  EXPECT_DOUBLE_EQ(n.TrkSumma, 100 * 45.5 + 150 * 45.5 + 50 * 46.1);
  EXPECT_DOUBLE_EQ(n.Excess, 1);  // shift 12's electronic counter ran 1 l ahead
  // The nozzle on a tank without a row: logged, no mass.
  auto& lost = Obj<TTRKInfo>(*rep->TrkList(), "2_2_ДТ"_utf8);
  EXPECT_DOUBLE_EQ(lost.TrkSmenaKgCalc, 0);
  EXPECT_TRUE(Logged(4, "FillTrkList -> Не найден резервуар №7. Вероятно, была нарушена целостность данных для смены №12."_cp));
  // The alternative mode adds the corrections.
  rep = Load(12, 14, Settings(true));
  rep->FillTrkList();
  EXPECT_DOUBLE_EQ(Obj<TTRKInfo>(*rep->TrkList(), "1_1_АИ-92"_utf8).TrkSmena, 302);
}

TEST_F(ShiftLists, TanksOverARange) {
  auto rep = Load(12, 14, Settings());
  rep->FillSiloList();
  EXPECT_EQ(Keys(*rep->SiloList()), (std::vector<std::string>{"1_АИ-92"_utf8, "2_ДТ"_utf8}));
  auto& t = Obj<TSiloInfo>(*rep->SiloList(), "1_АИ-92"_utf8);
  EXPECT_DOUBLE_EQ(t.BegL, 1000);
  EXPECT_DOUBLE_EQ(t.EndL, 1830);
  EXPECT_DOUBLE_EQ(t.BegKg, 750);  // litres x density without SILOBEGKG values
  EXPECT_DOUBLE_EQ(t.Prx, 1000);
  EXPECT_DOUBLE_EQ(t.RashL, 160);
  EXPECT_DOUBLE_EQ(t.GsmPrice, 46.1);
  EXPECT_DOUBLE_EQ(t.SurplusL, (-100 + 110) + (-50 + 50) + (980 - 990));
  EXPECT_DOUBLE_EQ(Obj<TSaleItem>(t.Items, "0-0").Litre, 150);
  // The alternative mode gives every tank a cash line in every shift.
  rep = Load(12, 14, Settings(true));
  rep->FillSiloList();
  EXPECT_EQ(Keys(Obj<TSiloInfo>(*rep->SiloList(), "2_ДТ"_utf8).Items), (std::vector<std::string>{"0-0"}));
  EXPECT_EQ(Keys(Obj<TSiloInfo>(*rep->SiloList(), "1_АИ-92"_utf8).Items), (std::vector<std::string>{"0-0", "2-1", "3-0"}));
}

TEST_F(ShiftLists, OlderStationLayout) {
  // No optional columns, no KKMOPER table, no report settings file: the
  // lists build with the missing values at 0.
  auto rep = Load(12, 14, Settings(true), false);
  EXPECT_FALSE(rep->HasKKMOper());
  EXPECT_EQ(rep->KKMOperData(), nullptr);
  EXPECT_FALSE(rep->PutTovarSalesToFinReport());
  EXPECT_TRUE(rep->KKMSectionNames().empty());
  rep->BuildGsmList();
  rep->FillSiloList();
  rep->FillTrkList();
  EXPECT_EQ(Obj<TTRKInfo>(*rep->TrkList(), "1_1_АИ-92"_utf8).Trk2End, 0);
  EXPECT_FALSE(Obj<TSiloInfo>(*rep->SiloList(), "1_АИ-92"_utf8).IsBuffer);
  EXPECT_EQ(rep->GsmList()->Count(), 2);
}

TEST_F(ShiftLists, SettingsAndCashOperations) {
  auto rep = Load(12, 12, Settings());
  ASSERT_TRUE(rep->HasKKMOper());
  EXPECT_EQ(rep->KKMOperData()->RecordCount(), 2);  // the two operation types of shift 12
  test::WriteFile(*env_ / "INI/Reports.set",
                  "[REPORTS]\r\nPutTovarSalesToFinReport=1\r\nKKMSectionNames=313DCCE0F1EBEE0D0A\r\n");
  rep = Load(12, 12, Settings());
  EXPECT_TRUE(rep->PutTovarSalesToFinReport());
  EXPECT_EQ(rep->KKMSectionNames(), (std::vector<std::string>{"1=Масло"_cp}));
}

TEST_F(ShiftLists, TheOpenShiftsTablesComeFromTheHost) {
  env_ = std::make_unique<TShiftEnv>();
  creator_ = env_->Creator();
  std::vector<int> kinds;
  creator_->SaveCurrentData = [&](std::int32_t kind, TClientDataSet& t) {
    kinds.push_back(kind);
    if (kind != 3) return;
    t.Append();
    t.FieldByName("SMNUM").SetAsInteger(kOpenShift);
    t.FieldByName("SILONUM").SetAsInteger(0);
    t.FieldByName("GSMNAME").SetAsString("АИ-95"_cp);
    t.FieldByName("GSMPRICE").SetAsCurrency(500000);
    t.Post();
  };
  TCloseSmenaRep rep(*creator_, -1, -1, Variant(), -1, "", false, Variant(), Variant());
  rep.LoadShiftData();
  EXPECT_EQ(kinds, (std::vector<int>{1, 2, 3, 6, 7}));
  EXPECT_TRUE(rep.IsCurrent());
  EXPECT_EQ(rep.BegSmena(), kOpenShift);
  EXPECT_EQ(rep.EndSmena(), kOpenShift);
  // The open shift's cash operations are kept under shift 0.
  ASSERT_NE(rep.KKMOperQuery(), nullptr);
  EXPECT_EQ(rep.KKMOperQuery()->ParamByName("bSmNum").Value(), TDbValue(0LL));
  rep.BuildGsmList();
  EXPECT_EQ(Keys(*rep.GsmList()), (std::vector<std::string>{"АИ-95"_utf8}));
}
