// The shift chooser's decisions: ranges of a selection, the current shift,
// gaps, quick search, dispenser order and the car filter.
#include "ReportsSRC/Reports/forms/ShiftChooser.h"

#include <gtest/gtest.h>

#include "platform/com/Variant.h"
#include "platform/db/ClientDataSet.h"
#include "platform/rtl/Cp1251.h"

namespace koru {
namespace {

TEST(ShiftRange, OneRowOrTheBoundariesOfTheSelection) {
  // Each row is the shift number, its opening time and its closing time.
  const TShiftRow r101{101, 10.25, 10.75}, r103{103, 12.25, 12.75}, r105{105, 14.25, 14.5};
  EXPECT_EQ(ShiftRangeOf(r103, {}), (TShiftRange{103, 103, 12.25, 12.75}));
  // A single selected row does not count: the result is the current row 103, not the selected 105.
  EXPECT_EQ(ShiftRangeOf(r103, {r105}), (TShiftRange{103, 103, 12.25, 12.75}));
  // Clicked 105 then 101, the grid keeps them in dataset order either way;
  // the middle row is not read.
  EXPECT_EQ(ShiftRangeOf(r103, {r105, r103, r101}), (TShiftRange{101, 105, 10.25, 14.5}));
  EXPECT_EQ(ShiftRangeOf(r103, {r101, r105}), (TShiftRange{101, 105, 10.25, 14.5}));
  // A shift whose closing time lies before its opening (clock set back).
  const TShiftRow odd{7, 5.5, 5.25};
  // The times are the lowest and highest of both boundary rows' openings and closings. Among 5.5,
  // 5.25, 6.0 and 6.5 the begin is therefore 5.25, the closing time of shift 7.
  EXPECT_EQ(ShiftRangeOf(odd, {odd, TShiftRow{8, 6.0, 6.5}}), (TShiftRange{7, 8, 5.25, 6.5}));
  EXPECT_EQ(OpNumRangeOf(40, {}), std::make_pair(40, 40));
  // With several rows selected the current 40 plays no part, and the two ends are put in ascending
  // order.
  EXPECT_EQ(OpNumRangeOf(40, {50, 41, 30}), std::make_pair(30, 50));
}

Variant g_second[6];
// Uses the code as an index into g_second; the tests fill slot 5 with the shift number and slot 0
// with whether a shift is open.
void SecondGetter(Variant& result, std::int32_t code) { result = g_second[code]; }

TEST(ShiftRange, CurrentShiftComesFromTheSecondGetter) {
  // The number arrives as text and must be converted. An open shift has no times, so both stay 0.
  g_second[5] = Variant(std::string("77"));
  g_second[0] = Variant(true);
  EXPECT_EQ(CurrentShiftRange(&SecondGetter), (TShiftRange{77, 77, 0, 0}));
  EXPECT_TRUE(OfferCurrentShift(&SecondGetter));
  EXPECT_EQ(CurrentShiftRange(nullptr), (TShiftRange{0, 0, 0, 0}));
  EXPECT_FALSE(OfferCurrentShift(nullptr));
  // Text that is no number gives shift 0 instead of an exception, and an empty answer counts as no
  // open shift.
  g_second[5] = Variant(std::string("no number"));
  g_second[0] = Variant();
  EXPECT_EQ(CurrentShiftRange(&SecondGetter).BegSmNum, 0);
  EXPECT_FALSE(OfferCurrentShift(&SecondGetter));
}

TEST(ShiftGaps, TheShiftBeforeAJumpIsMarked) {
  // From 8 to 10 a number is skipped, so 8, the row before the jump, is marked.
  const TShiftGaps up({7, 8, 10});
  EXPECT_FALSE(up.IsGap(7));
  EXPECT_TRUE(up.IsGap(8));
  EXPECT_FALSE(up.IsGap(10));  // the last row has no next row
  // In descending order the row before the jump is 10, so the mark depends on the list's order and
  // not on the smaller number.
  const TShiftGaps down({10, 8, 7});
  EXPECT_TRUE(down.IsGap(10));
  EXPECT_FALSE(down.IsGap(8));
  EXPECT_FALSE(down.IsGap(7));
  EXPECT_FALSE(TShiftGaps().IsGap(1));
  EXPECT_FALSE(up.IsGap(99));
}

TEST(ShiftSearch, FirstShiftBeginningWithTheDigits) {
  // Deliberately unsorted: "12" finds 120 at index 1 because the first row with that prefix wins,
  // even over the exact match at index 2.
  const std::vector<int> nums{5, 120, 12, 3};
  struct Case {
    const char* digits;
    int index;
  } cases[] = {{"1", 1}, {"12", 1}, {"3", 3}, {"9", -1}, {"", -1}, {"1200", -1}};
  for (const auto& c : cases) EXPECT_EQ(FindShiftByDigits(nums, c.digits), c.index) << c.digits;
}

TEST(TrkNames, NaturalOrderOfTrailingNumbers) {
  // The trailing number is compared as a number, so 2 comes before 10. Empty and blank names are
  // left out.
  EXPECT_EQ(TrkButtonNames({"ТРК 10"_cp, "ТРК 2"_cp, "  ", "ТРК 1"_cp, ""}),
            (std::vector<std::string>{"ТРК 1"_cp, "ТРК 2"_cp, "ТРК 10"_cp}));
  EXPECT_EQ(TrkButtonNames({"бета"_cp, "Альфа"_cp, "ВЕГА"_cp}),
            (std::vector<std::string>{"Альфа"_cp, "бета"_cp, "ВЕГА"_cp}));
  struct Case {
    std::string a, b;
    int result;
  } cases[] = {{"A10", "B9", 1},  {"x2", "x2", 0},      {"a", "B", -1},
               {"A", "a", 0},     {"7", "A", -1},       {"99999999999999999999", "1", 1}};
  // Trailing numbers weigh more than the letters before them: A10 comes after B9. Letter case is
  // ignored, and the twenty-digit number, too large for a 64-bit integer, must still compare
  // correctly.
  for (const auto& c : cases) EXPECT_EQ(CompareTrkNames(c.a, c.b), c.result) << c.a << " " << c.b;
}

TEST(CarFilter, FilterParsesAndSelectsTheCar) {
  EXPECT_EQ(CarNameFilter("SmNum = 5", "Все"_cp), "SmNum = 5");
  EXPECT_EQ(CarNameFilter("SmNum = 5", "O'Neil"), "SmNum = 5 and CarName = 'O''Neil'");
  // Without a filter to extend, no leading "and" may appear.
  EXPECT_EQ(CarNameFilter("", "A1"), "CarName = 'A1'");
  // The texts really filter a dataset, quotes inside the name included.
  TClientDataSet ds;
  ds.FieldDefs = {{"SmNum", TFieldType::ftInteger}, {"CarName", TFieldType::ftString, 20}};
  ds.CreateDataSet();
  // Only the first row matches both conditions; the second has another car and the third another
  // shift, so a count of 1 proves that both are applied.
  for (auto [n, car] : std::vector<std::pair<int, std::string>>{{5, "O'Neil"}, {5, "A1"}, {6, "O'Neil"}}) {
    ds.Append();
    ds.FieldByName("SmNum").SetAsInteger(n);
    ds.FieldByName("CarName").SetAsString(car);
    ds.Post();
  }
  ds.SetFilter(CarNameFilter("SmNum = 5", "O'Neil"));
  ds.SetFiltered(true);
  EXPECT_EQ(ds.RecordCount(), 1);
}

}  // namespace
}  // namespace koru
