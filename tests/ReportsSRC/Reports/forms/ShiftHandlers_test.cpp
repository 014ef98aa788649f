// The shift-chooser handlers' requests: which numbers go as text and which
// as integers, whose operator is sent, the open shift's forms, the returns
// report's options and its wrapper, the statement report's caption.
#include "ReportsSRC/Reports/forms/ShiftHandlers.h"

#include <gtest/gtest.h>

#include "Library/AbstractPayment.h"
#include "platform/rtl/Cp1251.h"

namespace koru {
namespace {

// The times lie on different days, so a request that mixes up begin and end, or takes another
// time, does not match.
const TDateTime kBeg = EncodeDate(2026, 3, 1) + 0.25, kEnd = EncodeDate(2026, 3, 3) + 0.75;

// Three closed shifts 101..103 chosen; the current row is 103, whose operator
// is not the chosen shift's (no single shift was chosen).
TShiftChoice Range() { return {false, {101, 103, kBeg, kEnd}, 103, "Петров"_cp, "", ""}; }
// With a single shift chosen, the operator is filled in for the current row and for the chosen
// shift alike; in Range only the current row has one.
TShiftChoice One() { return {false, {102, 102, kBeg, kEnd}, 102, "Иванов"_cp, "Иванов"_cp, "Иванов"_cp}; }
// An open shift has its number in the range but times of 0, no current row and no operator.
TShiftChoice Open() { return {true, {57, 57, 0, 0}, 0, "", "", ""}; }

// The flags and the codes are separate arrays of different lengths, so a request that swaps them
// is noticed.
TPayTypeChoice Pays() { return {VarArrayOf({Variant(1), Variant(0)}), VarArrayOf({Variant(4)})}; }

TEST(ShiftHandlers, NumbersOperatorsAndTimesAsEachReportTakesThem) {
  // The statement caption takes the fifth name, at index 4; the first four are fillers that must
  // not show up in it.
  TPayTypes names;
  names.Names = VarArrayOf({Variant("a"), Variant("b"), Variant("c"), Variant("d"), Variant("Ведомость"_cp)});
  names.Count = 5;
  struct TCase {
    const char* what;
    TShiftReportRequest got;
    std::uint8_t func;
    Variant params;
  };
  const Variant flags = Pays().Flags, codes = Pays().Codes;
  // The pairs for closed and open shifts matter most: the statement changes both its function
  // number and its parameters, terminal returns keep one layout for both, and the returns report
  // keeps function 34 but leaves out times, shift numbers and operator. An operator is sent for a
  // range only where the report goes by the current row, as contracts and returns do.
  const TCase cases[] = {
      {"statement, a range: numbers as text, no operator", StatementShiftRequest(Range(), Pays(), names), 14,
       VarArrayOf({Variant::Date(kBeg), Variant::Date(kEnd), Variant("101"), Variant(""), Variant("103"), flags,
                   Variant(""), codes})},
      {"statement, one shift: its operator", StatementShiftRequest(One(), Pays(), names), 14,
       VarArrayOf({Variant::Date(kBeg), Variant::Date(kEnd), Variant("102"), Variant("Иванов"_cp), Variant("102"), flags,
                   Variant(""), codes})},
      {"statement, the open shift", StatementShiftRequest(Open(), Pays(), names), 16, VarArrayOf({flags, codes})},
      {"terminal returns: numbers as integers", TerminalReturnsRequest(Range()), 19,
       VarArrayOf({Variant(101), Variant::Date(kBeg), Variant::Date(kEnd), Variant(""), Variant(103)})},
      {"terminal returns, the open shift", TerminalReturnsRequest(Open()), 19,
       VarArrayOf({Variant(57), Variant::Date(0), Variant::Date(0), Variant(""), Variant(57)})},
      {"restarts, the open shift: times 0 and its number twice", RestartsRequest(Open()), 35,
       VarArrayOf({Variant(static_cast<unsigned char>(11)), Variant::Date(0), Variant::Date(0), Variant(57), Variant(57)})},
      {"meter", MeterRequest(Range()), 35, VarArrayOf({Variant(static_cast<unsigned char>(10)), Variant(101), Variant(103)})},
      {"contracts: the current row's shift, the range in the times", ContractsShiftRequest(Range(), Pays()), 25,
       VarArrayOf({Variant::Date(kBeg), Variant::Date(kEnd), Variant("103"), Variant("Петров"_cp), flags, codes})},
      {"contracts of the open shift", CurrentShiftContractsRequest(Pays()), 26,
       VarArrayOf({Variant(static_cast<unsigned char>(0)), flags, codes})},
      {"returns, closed shifts: the current row's operator", ReturnsReportRequest(Range(), flags, 5, Variant(3), 1), 34,
       VarArrayOf({flags, Variant(5), Variant(3), Variant::Date(kBeg), Variant::Date(kEnd), Variant(101),
                   Variant("Петров"_cp), Variant(103), Variant(1)})},
      {"returns, the open shift", ReturnsReportRequest(Open(), flags, 4, Variant(), 1), 34,
       VarArrayOf({flags, Variant(4), Variant(), Variant(1)})},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(c.got.Func, c.func) << c.what;
    // This must stop the test on a different length, because the loop below reads both arrays up
    // to the expected bound.
    ASSERT_EQ(VarArrayHighBound(c.got.Params, 1), VarArrayHighBound(c.params, 1)) << c.what;
    for (int i = 0; i <= VarArrayHighBound(c.params, 1); ++i) {
      // The type is checked apart from the value: a shift number sent as the text "101" and one
      // sent as the integer 101 are different requests, and a comparison of values alone might not
      // tell them apart.
      EXPECT_EQ(c.got.Params[i].VType(), c.params[i].VType()) << c.what << ", element " << i;
      EXPECT_EQ(c.got.Params[i], c.params[i]) << c.what << ", element " << i;
    }
  }
  EXPECT_EQ(StatementShiftRequest(One(), Pays(), names).Caption, "СМЕННЫЙ ОТПУСК ПО \"Ведомость\""_cp);
  // The array still holds five names; Count decides, so the name is left empty instead of being
  // read past the valid part.
  names.Count = 3;  // fewer than five names
  EXPECT_EQ(StatementShiftCaption(names), "СМЕННЫЙ ОТПУСК ПО \"\""_cp);
}

TEST(ShiftHandlers, ReturnsOptionsAndTheWrapperThatDependsOnTheProbe) {
  // The lowest bit is set only when the second argument is exactly 1: 4 becomes 5, 5 stays 5
  // instead of becoming 6, and a 2 leaves 0 unchanged.
  EXPECT_EQ(ReturnsReportOptions(4, 1), 5);
  EXPECT_EQ(ReturnsReportOptions(4, 0), 4);
  EXPECT_EQ(ReturnsReportOptions(5, 1), 5);
  EXPECT_EQ(ReturnsReportOptions(0, 2), 0);
  const Variant p = VarArrayOf({Variant(1), Variant(2)});
  const Variant codes = VarArrayOf({Variant(0), Variant(4)});
  // The original request becomes the first element as a whole, and the codes follow inside an
  // array of their own. Both levels of nesting are part of the format.
  EXPECT_EQ(WrapReturnsParams(p, codes, "OK"), VarArrayOf({p, VarArrayOf({codes})}));
  // Any answer but the exact "OK" leaves the request as it was. Letter case and a trailing space
  // count, and so does an empty answer.
  for (const std::string& other : {std::string(), std::string("ok"), std::string("OK "), "Ошибка"_cp})
    EXPECT_EQ(WrapReturnsParams(p, codes, other), p) << other;
  // The number is sent as an unsigned byte, and the request is an array even with this single
  // element.
  EXPECT_EQ(ReturnsProbeParams(), VarArrayOf({Variant(static_cast<unsigned char>(14))}));
}

}  // namespace
}  // namespace koru
