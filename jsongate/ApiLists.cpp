// The list parameters of a request ("1,3,5:7") as SQL conditions, and the
// integer parameters FilterType and the like.
#include "jsongate/Api.h"
#include "jsongate/ApiInternal.h"

#include <algorithm>
#include <cmath>

#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"

namespace koru {

namespace {

bool AllDigits(std::string_view s) {
  std::size_t i = (!s.empty() && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
  if (i >= s.size()) return false;
  for (; i < s.size(); ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

[[noreturn]] void ListError(std::string_view param, const std::string& part) {
  throw EJsonAPIError(Format("Ошибка значения параметра: «%s»: «%s»"_cp, {std::string(param), part}), 400);
}

// One list item as a 32-bit integer, parsed whole after trimming.
int ListNumber(std::string_view param, std::string_view raw) {
  std::string part = api_internal::Trim(raw);
  int v;
  if (TryParseInt32(part, v)) return v;
  if (AllDigits(part) && part.size() < 40)
    throw EJsonAPIError(Format("Ошибка значения параметра: «%s»: «%s» Выход за пределы диапазона значения: %s"_cp,
                               {std::string(param), part, std::string(raw)}),
                        400);
  ListError(param, part);
}

}  // namespace

// --- list parameters -------------------------------------------------------------

std::string MakeListFilter(const TParamList& params, std::string_view paramName, std::string_view fieldExpr,
                           std::set<int>* numbers, TListParams& bound, TListIntervals* intervals) {
  if (numbers) numbers->clear();
  if (intervals) intervals->clear();
  std::string value = GetListValue(&params, paramName, "");
  std::string name(paramName);
  if (api_internal::Trim(value).empty()) return {};
  value = Utf8ToCp1251(value);
  struct Interval {
    std::int64_t lo, hi;
    bool written;  // holds a range as the client wrote it
    std::string item;
  };
  std::vector<Interval> items;
  std::size_t start = 0;
  while (start <= value.size()) {
    std::size_t comma = value.find(',', start);
    std::string item = value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    start = comma == std::string::npos ? value.size() + 1 : comma + 1;
    if (items.size() == kMaxListItems) ListError(name, api_internal::Trim(item));
    auto colon = item.find(':');
    if (colon != std::string::npos) {
      // A range with a bound left out ("1:", ":5") is named whole, not by
      // its empty bound.
      if (api_internal::Trim(item.substr(0, colon)).empty() || api_internal::Trim(item.substr(colon + 1)).empty()) ListError(name, api_internal::Trim(item));
      int a = ListNumber(name, item.substr(0, colon));
      int b = ListNumber(name, item.substr(colon + 1));
      std::int64_t lo = a < b ? a : b, hi = a < b ? b : a;
      if (hi - lo + 1 > kMaxListRange) ListError(name, api_internal::Trim(item));
      items.push_back({lo, hi, true, api_internal::Trim(item)});
    } else {
      int v = ListNumber(name, item);
      items.push_back({v, v, false, api_internal::Trim(item)});
    }
  }
  std::stable_sort(items.begin(), items.end(), [](const Interval& x, const Interval& y) { return x.lo < y.lo; });
  std::vector<Interval> merged;
  for (auto& it : items) {
    if (!merged.empty() && it.lo <= merged.back().hi + 1) {
      Interval& m = merged.back();
      m.hi = std::max(m.hi, it.hi);
      m.written = m.written || it.written;
    } else {
      merged.push_back(it);
    }
  }
  // The terms of the condition in ascending order: a range, or a run of
  // single values.
  struct Term {
    std::int64_t lo, hi;
    bool range;
  };
  std::vector<Term> terms;
  std::size_t rangeCount = 0, valueCount = 0;
  std::int64_t setSize = 0;
  for (const auto& m : merged) {
    if (intervals) intervals->emplace_back(m.lo, m.hi);
    const bool range = m.written || m.hi - m.lo >= 2;
    if (range) {
      if (++rangeCount > kMaxListRanges) ListError(name, m.item);
      terms.push_back({m.lo, m.hi, true});
    } else {
      for (std::int64_t n = m.lo; n <= m.hi; ++n) {
        if (++valueCount > kMaxListValues) ListError(name, m.item);
        terms.push_back({n, n, false});
      }
    }
    if (numbers) {
      setSize += m.hi - m.lo + 1;
      if (setSize > kMaxListRange) ListError(name, m.item);
      for (std::int64_t n = m.lo; n <= m.hi; ++n) numbers->insert(static_cast<int>(n));
    }
  }
  const std::string col(fieldExpr);
  // Every value goes to the statement as a parameter of its own, named on
  // from those the request already holds.
  auto param = [&bound](std::int64_t v) {
    // Named as TAPI::AddIntParam names them.
    std::string name = "PL" + std::to_string(bound.size());
    bound.emplace_back(name, v);
    return ":" + name;
  };
  // The ranges, then one IN list of the single values, joined by OR; the
  // parameters are named in the order of the text.
  auto flat = [&col, &param](std::vector<Term>::const_iterator from, std::vector<Term>::const_iterator to) {
    std::string ranges, inList;
    for (auto t = from; t != to; ++t) {
      if (!t->range) continue;
      if (!ranges.empty()) ranges += " OR ";
      const std::string lo = param(t->lo);
      ranges += "(" + col + " BETWEEN " + lo + " AND " + param(t->hi) + ")";
    }
    for (auto t = from; t != to; ++t) {
      if (t->range) continue;
      if (!inList.empty()) inList += ',';
      inList += param(t->lo);
    }
    std::string filter = ranges;
    if (!inList.empty()) {
      if (!filter.empty()) filter += " OR ";
      filter += "(" + col + " IN (" + inList + "))";
    }
    return filter;
  };
  if (terms.size() <= kFlatListTerms) {
    std::string filter = flat(terms.begin(), terms.end());
    if (filter.find("OR") != std::string::npos) filter = "(" + filter + ")";
    return filter;
  }
  // A long list: the database tests every term of an OR and every value of an
  // IN list in turn for each row it reads, which for lists at the bound costs
  // far more than the rows themselves. The terms are cut into about sqrt(n)
  // ascending buckets, chosen by the bucket's upper end, so that a row meets
  // about 2 sqrt(n) comparisons instead of n; the overall span in front lets
  // an index on the column narrow the rows read.
  const std::size_t per = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(terms.size()))));
  const std::string lo = param(terms.front().lo);
  std::string condition = "(" + col + " BETWEEN " + lo + " AND " + param(terms.back().hi) + " AND CASE";
  for (std::size_t i = 0; i < terms.size(); i += per) {
    const std::size_t end = std::min(terms.size(), i + per);
    const auto from = terms.begin() + static_cast<std::ptrdiff_t>(i);
    const auto to = terms.begin() + static_cast<std::ptrdiff_t>(end);
    condition += " WHEN " + col + " <= " + param(terms[end - 1].hi);
    condition += " THEN IIF(" + flat(from, to) + ", 1, 0)";
  }
  return condition + " ELSE 0 END = 1)";
}

std::string TAPI::AddIntParam(std::int64_t value) {
  std::string name = "PL" + std::to_string(FListParams.size());
  FListParams.emplace_back(name, value);
  return ":" + name;
}

bool TRowListFilter::Holds(std::int64_t n) const {
  auto it = std::upper_bound(Intervals.begin(), Intervals.end(), n,
                             [](std::int64_t v, const std::pair<std::int64_t, std::int64_t>& i) { return v < i.first; });
  return it != Intervals.begin() && n <= std::prev(it)->second;
}

std::string TAPI::ListCondition(std::string_view paramName, std::string_view fieldExpr, std::string_view column) {
  TListIntervals intervals;
  CheckListOfRow(paramName);
  const std::size_t first = FListParams.size();
  std::string condition = koru::MakeListFilter(params_, paramName, fieldExpr, nullptr, FListParams, &intervals);
  std::erase_if(rowFilters_, [&](const TRowListFilter& f) { return f.Column == column; });
  // The terms: a range for each interval but one or two single values.
  std::size_t terms = 0;
  for (const auto& [lo, hi] : intervals) terms += hi - lo >= 2 ? 1 : static_cast<std::size_t>(hi - lo + 1);
  if (terms <= kFlatListTerms) return condition;
  FListParams.resize(first);  // the long condition is not used, nor its values
  rowFilters_.push_back(TRowListFilter{std::string(column), intervals});
  const std::string lo = AddIntParam(intervals.front().first);
  return "(" + std::string(fieldExpr) + " BETWEEN " + lo + " AND " + AddIntParam(intervals.back().second) + ")";
}

int ReadFilterTypeParam(const TParamList& params) {
  const std::string text = api_internal::Trim(GetListValue(&params, "FilterType", ""));
  if (text.empty()) return 0;
  int v;
  if (!TryParseInt32(text, v))
    throw EJsonAPIError(Format("Неправильное значение параметра FilterType: %s"_cp, {Utf8ToCp1251(text)}), 400);
  return v;
}

int ReadIntParam(const TParamList& params, std::string_view name, int defaultValue) {
  const std::string text = api_internal::Trim(GetListValue(&params, name, ""));
  if (text.empty()) return defaultValue;
  int v;
  if (!TryParseInt32(text, v))
    throw EJsonAPIError(
        Format("Неправильное значение параметра %s: %s"_cp, {std::string(name), Utf8ToCp1251(text)}), 400);
  return v;
}

}  // namespace koru
