// The parameter dialogs' decisions: the keeper and discount card requests,
// the banknote dialog's choice and settings, the period dialogs' times.
#include "ReportsSRC/Reports/forms/ReportDialogs.h"

#include <gtest/gtest.h>

#include "Library/ConfUtils.h"
#include "ReportsSRC/Reports/forms/BanknotesParam.h"
#include "ReportsSRC/Reports/forms/PeriodChoosers.h"
#include "support/TestEnv.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"

namespace koru {
namespace {

// A whole date with no time part, so a fraction added to it is a time on that day: kDay + 0.5 is
// noon on 15 March 2026, and kDay - 2 + 0.3 is a morning two days earlier.
const TDateTime kDay = EncodeDate(2026, 3, 15);

TEST(KeeperMove, RequestNeedsAKeeperAndAnOrderedPeriod) {
  const TKeeperItem keeper{"Склад"_cp, 42};
  // Begin and end are equal on purpose: a period of zero length is accepted, and only an end
  // before the begin is refused.
  const TDateTime begin = JoinDateTime(kDay, 0.25), end = JoinDateTime(kDay, 0.25);
  EXPECT_EQ(KeeperMoveParams(&keeper, begin, end),
            VarArrayOf({Variant(15), Variant(42), Variant::Date(begin), Variant::Date(end)}));
  try {
    // The period is valid here, so the error can only come from the missing keeper.
    KeeperMoveParams(nullptr, begin, end);
    FAIL();
  } catch (const EDialogInputError& e) {
    EXPECT_EQ(std::string(e.what()), "Хранитель не выбран!"_cp);
  }
  try {
    // One second before the begin is already refused; with the equal times above, this fixes the
    // limit of the check.
    KeeperMoveParams(&keeper, begin, begin - 1.0 / kSecsPerDay);
    FAIL();
  } catch (const EDialogInputError& e) {
    EXPECT_EQ(std::string(e.what()), "Задан недопустимый период!"_cp);
  }
  // Only the filter and the sort by the first column are pinned; the rest of the statement may
  // change without failing here.
  EXPECT_NE(KeeperListStatement().find("WHERE ct.CTYPE = 6 AND c.ISDELETE = 0 ORDER BY 1"), std::string::npos);
}

TEST(JoinDateTime, DaysOfOneAndTimeOfTheOther) {
  // The first argument gives only its whole days and the second only its fraction: the 0.9 and the
  // 1 of 1.5 are both dropped, leaving kDay + 0.5.
  EXPECT_DOUBLE_EQ(JoinDateTime(kDay + 0.9, 1.5), kDay + 0.5);
  EXPECT_DOUBLE_EQ(JoinDateTime(kDay, 0), kDay);
}

TEST(DiscountCards, CardsAsTypedAndTickedStations) {
  const std::vector<std::pair<std::string, bool>> stations{{"A", true}, {"B", false}, {"C", true}};
  // The card text is passed on untouched, leading space and line break included. Each ticked
  // station is followed by a line break, the last one too, so A and C give "A\r\nC\r\n".
  EXPECT_EQ(DiscountCardParams(2, false, " 12*\r\n3?4", false, stations),
            VarArrayOf({Variant(1), Variant(2), Variant(" 12*\r\n3?4"), Variant("A\r\nC\r\n")}));
  // Each "all" flag replaces its own element by "*", whatever was typed and although station B is
  // not ticked.
  EXPECT_EQ(DiscountCardParams(0, true, "ignored", true, stations),
            VarArrayOf({Variant(1), Variant(0), Variant("*"), Variant("*")}));
  // No ticked station gives an empty text, not "*", so "none" stays distinct from "all".
  EXPECT_EQ(DiscountCardParams(0, true, "", false, {{"A", false}}),
            VarArrayOf({Variant(1), Variant(0), Variant("*"), Variant("")}));
  bool removed = false;
  EXPECT_EQ(WithoutCardQuotes("12'3\"4", removed), "1234");
  EXPECT_TRUE(removed);
  // The flag is still true from the call before, so this also proves that the function resets it
  // when there is nothing to remove.
  EXPECT_EQ(WithoutCardQuotes("1234*", removed), "1234*");
  EXPECT_FALSE(removed);
  EXPECT_EQ(CardQuotesError(), "Символы (\") и (') в номере карты недопустимы!"_cp);
}

class Banknotes : public ::testing::Test {
 protected:
  // The body runs after both members are constructed, so the INI folder is made under the test's
  // root before any test calls Load or Save.
  Banknotes() { test::MakeDirs(root_ / "INI"); }
  test::ScopedKoruRoot root_;
  TBanknotesParam p_;
};

TEST_F(Banknotes, ShiftRangeCurrentShiftAndEncashment) {
  p_.Load(kDay);
  EXPECT_EQ(p_.InfoLabel(), "");
  // With a closed range, the times come from the range itself; the kDay + 0.9 passed last does not
  // become the period's end.
  p_.ApplyShiftChoice(1, false, TShiftRange{12, 15, kDay - 2 + 0.3, kDay + 0.7}, 0, kDay + 0.9);
  EXPECT_EQ(p_.InfoLabel(), "Смены: 12 - 15"_cp);
  EXPECT_DOUBLE_EQ(p_.GetBeginDateTime(), kDay - 2 + 0.3);
  EXPECT_DOUBLE_EQ(p_.GetEndDateTime(), kDay + 0.7);
  EXPECT_EQ(p_.RequestParams()[3], Variant(12));
  EXPECT_EQ(p_.RequestParams()[4], Variant(15));

  // Equal first and last numbers switch the label to the singular form with one number.
  p_.ApplyShiftChoice(1, false, TShiftRange{14, 14, kDay + 0.1, kDay + 0.2}, 0, kDay + 0.9);
  EXPECT_EQ(p_.InfoLabel(), "Смена: 14"_cp);

  // For the current shift, the empty range is ignored and the begin comes from the fourth
  // argument. The end reads 0 because the shift is still open, although kDay + 0.8 was passed.
  p_.ApplyShiftChoice(kCurrentShiftResult, false, TShiftRange{}, kDay + 0.3, kDay + 0.8);
  EXPECT_EQ(p_.InfoLabel(), "Текущая смена"_cp);
  EXPECT_DOUBLE_EQ(p_.GetBeginDateTime(), kDay + 0.3);
  EXPECT_EQ(p_.GetEndDateTime(), 0);
  const Variant req = p_.RequestParams();
  EXPECT_EQ(req[0], Variant(static_cast<unsigned char>(32)));
  EXPECT_EQ(req[2], Variant::Date(0));
  EXPECT_EQ(req[3], Variant(0));

  // "Выбор" over an empty list changes nothing.
  p_.ApplyShiftChoice(1, true, TShiftRange{1, 1, 1, 1}, 0, 0);
  EXPECT_EQ(p_.InfoLabel(), "Текущая смена"_cp);

  // The first encashment has no earlier one: the period begins at 0.
  p_.ApplyEncashment(0, kDay + 0.5);
  EXPECT_EQ(p_.InfoLabel(), "Инкассация"_cp);
  EXPECT_TRUE(p_.HasEncashmentPeriod());
  EXPECT_EQ(p_.GetBeginDateTime(), 0);
  // Choosing an encashment drops an earlier shift choice; -1 means that no shift is chosen.
  EXPECT_EQ(p_.BeginSmena(), -1);
}

TEST_F(Banknotes, HandEditsAwayFromTheChoiceForgetIt) {
  p_.ApplyShiftChoice(1, false, TShiftRange{12, 15, kDay + 0.25, kDay + 1.75}, 0, 0);
  p_.BeginTimeEdited(0.25);  // the same time again keeps the choice
  // The chosen end is kDay + 1.75, whose day is kDay + 1, so this edit changes nothing and the
  // choice stays.
  p_.EndDateEdited(kDay + 1);
  EXPECT_EQ(p_.InfoLabel(), "Смены: 12 - 15"_cp);
  // The begin's day really changes here, from kDay to kDay - 1. Editing one side resets both shift
  // numbers and the label.
  p_.BeginDateEdited(kDay - 1);
  EXPECT_EQ(p_.InfoLabel(), "");
  EXPECT_EQ(p_.BeginSmena(), -1);
  EXPECT_EQ(p_.EndSmena(), -1);

  p_.ApplyEncashment(kDay, kDay + 2.5);
  p_.EndTimeEdited(0.5);  // the encashment's own end
  EXPECT_EQ(p_.InfoLabel(), "Инкассация"_cp);
  p_.EndTimeEdited(0.6);
  EXPECT_FALSE(p_.HasEncashmentPeriod());
}

TEST_F(Banknotes, SettingsKeepTheShownPeriodAndOptions) {
  const std::string file = CnfFileName("Reports");
  p_.Load(EncodeDate(2026, 3, 31) + 0.5);
  // Defaults: one month back (the day clamped) up to now, every option on.
  EXPECT_DOUBLE_EQ(p_.GetBeginDateTime(), EncodeDate(2026, 2, 28) + 0.5);
  EXPECT_TRUE(p_.ShowGroup1 && p_.ShowGroup2 && p_.ShowPages);

  p_.ApplyShiftChoice(kCurrentShiftResult, false, TShiftRange{}, kDay + 0.25, kDay + 0.75);
  p_.ShowGroup2 = false;
  p_.Save();
  // The options are stored as 1 and 0; the default of -1 tells a missing key from a stored 0.
  EXPECT_EQ(ConfReadInteger(file, kBanknotesSection, "ShowGroup2", -1), 0);
  EXPECT_EQ(ConfReadInteger(file, kBanknotesSection, "ShowPages", -1), 1);

  TBanknotesParam next;
  // The time passed in lies five days later, so a value taken from the defaults instead of the
  // file would be noticed.
  next.Load(kDay + 5);
  EXPECT_DOUBLE_EQ(next.GetBeginDateTime(), kDay + 0.25);
  // The current shift's request ends at 0, the shown end is what is kept.
  EXPECT_NEAR(next.GetEndDateTime(), kDay + 0.75, 1.0 / kSecsPerDay);
  EXPECT_FALSE(next.ShowGroup2);

  // A stored text that is no date falls back to the time given to Load, as a missing key does.
  ConfWriteString(file, kBanknotesSection, "EndDateTime", "not a date");
  next.Load(kDay + 5);
  EXPECT_DOUBLE_EQ(next.GetEndDateTime(), kDay + 5);
}

Variant g_station;
// Answers only value 13, so a key built from another id could not contain the station "A" expected
// below.
void StationGetter(Variant& result, std::int32_t id, std::int32_t) {
  if (id != 13) throw Exception("no value");
  result = g_station;
}

TEST(PeriodChoosers, EndTimesTodayBoxAndStationKey) {
  // The flag chooses whether the day's last second is filled up to its last millisecond or ends at
  // 0 milliseconds.
  EXPECT_DOUBLE_EQ(PeriodEndTime(true), EncodeTime(23, 59, 59, 999));
  EXPECT_DOUBLE_EQ(PeriodEndTime(false), EncodeTime(23, 59, 59, 0));

  const TDateTime now = kDay + 0.5;
  TPeriodPickers p{kDay - 1, 0.25, kDay - 1, 0.75};
  EXPECT_FALSE(TodayBoxTicked(p, now));
  ApplyToday(p, now);
  EXPECT_TRUE(TodayBoxTicked(p, now));
  p.EndTime = 0.4;  // already past today
  EXPECT_FALSE(TodayBoxTicked(p, now));
  // An end equal to the current time still counts as today; 0.4 above was refused because it lies
  // before 0.5.
  p.EndTime = 0.5;
  EXPECT_TRUE(TodayBoxTicked(p, now));
  // The begin must be midnight: one second later unticks the box.
  p.BegTime = 1.0 / kSecsPerDay;
  EXPECT_FALSE(TodayBoxTicked(p, now));

  g_station = Variant("A");
  EXPECT_EQ(BegSmNumKey(&StationGetter), "41426567536D4E756D");
  g_station = Variant("");
  // An empty station name and a missing getter share one fallback key.
  EXPECT_EQ(BegSmNumKey(&StationGetter), BegSmNumKey(nullptr));
  EXPECT_EQ(BegSmNumKey(nullptr).substr(0, 10), "CCCEC2D0C0");  // "МОВРА" in Windows-1251
}

}  // namespace
}  // namespace koru
