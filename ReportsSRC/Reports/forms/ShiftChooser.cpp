// The shift chooser's decisions (see ShiftChooser.h).
#include "ReportsSRC/Reports/forms/ShiftChooser.h"

#include <algorithm>
#include <cstdlib>

#include "platform/com/Variant.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/StrUtils.h"

namespace koru {

// Turns the rows, getter answers and typed text of the shift chooser into plain results: ranges,
// an offer flag, row indexes, a button order and a filter string. The functions share no state and
// can be called in any order; only TShiftGaps holds data, a map filled by its constructor and then
// read by IsGap. The range functions look only at the first and last selected row, so the caller
// must pass the selection in list order. Both getter functions ask through AskSecond and turn an
// exception into a default answer.
TShiftRange ShiftRangeOf(const TShiftRow& current, const std::vector<TShiftRow>& selected) {
  TShiftRange r;
  if (selected.size() < 2) {
    r.BegSmNum = r.EndSmNum = current.SmNum;
    r.BegTime = current.BegTime;
    r.EndTime = current.EndTime;
    return r;
  }
  const TShiftRow& a = selected.front();
  const TShiftRow& b = selected.back();
  r.BegSmNum = std::min(a.SmNum, b.SmNum);
  r.EndSmNum = std::max(a.SmNum, b.SmNum);
  // The list may run in either direction, so all four times are compared. Selecting shift 7 first
  // and shift 5 last gives 5 to 7, from the start of 5 to the end of 7.
  r.BegTime = std::min({a.BegTime, a.EndTime, b.BegTime, b.EndTime});
  r.EndTime = std::max({a.BegTime, a.EndTime, b.BegTime, b.EndTime});
  return r;
}

std::pair<int, int> OpNumRangeOf(int current, const std::vector<int>& selected) {
  if (selected.size() < 2) return {current, current};
  return {std::min(selected.front(), selected.back()), std::max(selected.front(), selected.back())};
}

namespace {
Variant AskSecond(TGetValue2Proc getValue2, std::int32_t code) {
  Variant v;
  // Without a getter the variant stays clear, which both callers take as no answer.
  if (getValue2) getValue2(v, code);
  return v;
}
}  // namespace

TShiftRange CurrentShiftRange(TGetValue2Proc getValue2) {
  TShiftRange r;
  try {
    const Variant v = AskSecond(getValue2, 5);
    if (!VarIsClear(v)) r.BegSmNum = v.AsInteger();
  } catch (...) {
    r.BegSmNum = 0;
  }
  r.EndSmNum = r.BegSmNum;
  return r;
}

bool OfferCurrentShift(TGetValue2Proc getValue2) {
  try {
    const Variant v = AskSecond(getValue2, 0);
    return !VarIsClear(v) && v.AsBoolean();
  } catch (...) {
    return false;
  }
}

TShiftGaps::TShiftGaps(const std::vector<int>& nums) {
  for (std::size_t i = 0; i < nums.size(); ++i) {
    // The difference is taken in long long because two int values can lie further apart than an
    // int can hold. The last row has no successor and is no gap: 5, 6, 9 marks only 6.
    const bool gap = i + 1 < nums.size() && std::llabs(static_cast<long long>(nums[i + 1]) - nums[i]) > 1;
    gap_.emplace(nums[i], gap);  // keeps the first row of a repeated number
  }
}

bool TShiftGaps::IsGap(int smNum) const {
  const auto it = gap_.find(smNum);
  return it != gap_.end() && it->second;
}

int FindShiftByDigits(const std::vector<int>& nums, const std::string& digits) {
  if (digits.empty()) return -1;
  // The search position 0 limits the match to the start of the number, so "12" finds 120 but not
  // 312.
  for (std::size_t i = 0; i < nums.size(); ++i)
    if (std::to_string(nums[i]).rfind(digits, 0) == 0) return static_cast<int>(i);
  return -1;
}

namespace {
// The number a text ends with; -1 without trailing digits or when too long.
long long TrailingNumber(const std::string& s) {
  std::size_t start = s.size();
  while (start > 0 && s[start - 1] >= '0' && s[start - 1] <= '9') --start;
  // Eighteen digits always fit a long long, so the conversion below cannot overflow.
  if (start == s.size() || s.size() - start > 18) return -1;
  return std::stoll(s.substr(start));
}
}  // namespace

int CompareTrkNames(const std::string& a, const std::string& b) {
  const long long na = TrailingNumber(a), nb = TrailingNumber(b);
  // The text before the numbers is ignored here: "A2" comes before "B10", and "A3" equals "B3".
  if (na >= 0 && nb >= 0) return na < nb ? -1 : (na > nb ? 1 : 0);
  const int c = AnsiCompareText(a, b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::vector<std::string> TrkButtonNames(const std::vector<std::string>& texts) {
  std::vector<std::string> names;
  for (const auto& t : texts)
    if (!Trim(t).empty()) names.push_back(t);
  // The stable sort keeps the incoming order of names that compare equal, such as "A3" and "B3".
  std::stable_sort(names.begin(), names.end(),
                   [](const std::string& x, const std::string& y) { return CompareTrkNames(x, y) < 0; });
  return names;
}

std::string CarNameFilter(const std::string& baseFilter, const std::string& item) {
  if (item == "Все"_cp) return baseFilter;
  // Without a base filter a leading "and" would not parse.
  if (Trim(baseFilter).empty()) return "CarName = " + QuotedStr(item);
  return baseFilter + " and CarName = " + QuotedStr(item);
}

}  // namespace koru
