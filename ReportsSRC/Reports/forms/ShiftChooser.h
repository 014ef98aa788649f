// The decisions of the shift chooser that need no window: the shift or
// operation range of a selection, the current shift, the gaps in the shift
// numbering, the quick search by typed digits, the order of the dispenser
// buttons and the "CarName" filter of the car list. The window itself is
// qt/SmenaListFrm.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ReportsSRC/Reports/client/HostApi.h"
#include "platform/rtl/DateTime.h"

namespace koru {

// The modal result of the current-shift button.
inline constexpr int kCurrentShiftResult = 5;
// The report kind whose chooser takes scanned card numbers.
inline constexpr int kCardReportKind = 4;

struct TShiftRow {
  int SmNum = 0;
  TDateTime BegTime = 0, EndTime = 0;
};
struct TShiftRange {
  int BegSmNum = 0, EndSmNum = 0;
  TDateTime BegTime = 0, EndTime = 0;
  bool operator==(const TShiftRange&) const = default;
};

// The range of a choice: the current row alone when fewer than two rows are
// selected; otherwise the smaller and larger shift number of the first and
// the last selected row (dataset order) with the earliest and latest of their
// four times. Rows between them are not read.
TShiftRange ShiftRangeOf(const TShiftRow& current, const std::vector<TShiftRow>& selectedInOrder);
// The same for operation numbers.
std::pair<int, int> OpNumRangeOf(int current, const std::vector<int>& selectedInOrder);
// The current shift: both times 0, the number from the second getter's code
// 5 (0 without a getter or when it answers nothing usable).
TShiftRange CurrentShiftRange(TGetValue2Proc getValue2);
// The second getter's code 0: whether the current-shift button is offered.
bool OfferCurrentShift(TGetValue2Proc getValue2);

// Which shift numbers are followed, in the listed order, by a number that
// differs by more than 1. Made once when the chooser opens, so painting a
// cell is one look-up.
class TShiftGaps {
 public:
  TShiftGaps() = default;
  explicit TShiftGaps(const std::vector<int>& smNumsInOrder);
  bool IsGap(int smNum) const;

 private:
  std::unordered_map<int, bool> gap_;  // the first row of each number decides
};

// The quick search: the index of the first row whose number begins with the
// typed digits, -1 when none does (or nothing was typed).
int FindShiftByDigits(const std::vector<int>& smNumsInOrder, const std::string& digits);

// Order of dispenser names: by the numbers their texts end with when both
// end in digits, else alphabetically without letter case (-1, 0, 1).
int CompareTrkNames(const std::string& a, const std::string& b);
// The dispenser texts that are not blank, in button order.
std::vector<std::string> TrkButtonNames(const std::vector<std::string>& trkTexts);

// The car list's filter: the base filter alone for "Все", otherwise the base
// followed by " and CarName = " and the quoted car name.
std::string CarNameFilter(const std::string& baseFilter, const std::string& item);

}  // namespace koru
