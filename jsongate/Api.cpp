// The request object of the JSON service: request types, the answer with its
// header, diagnostics and closing keys, the profile-aware row writers, the
// list and period parameters, and the walk over stations and departments.
#include "jsongate/Api.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"
#include "platform/win/RootPath.h"

namespace koru {
namespace {

std::mutex gRegistryMutex;
std::map<int, TRequestHandler>& Handlers() {
  static std::map<int, TRequestHandler> h;
  return h;
}
TStationPreparer gStationPreparer, gDepartmentsPreparer, gLoadGSMTable, gLoadStationGSMTable;
TAPI::TOfficeSource gOfficeSource;
TAPI::TStationOpener gStationOpener;
TAPI::TStationAttacher gStationAttacher;
TAPI::TOfficeConnector gOfficeConnector;

long ThreadId() { return static_cast<long>(::syscall(SYS_gettid)); }

bool FileExists(const std::string& windowsPath) {
  struct stat st {};
  return ::stat(MapPath(windowsPath).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string Trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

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
  std::string part = Trim(raw);
  int v;
  if (TryParseInt32(part, v)) return v;
  if (AllDigits(part) && part.size() < 40)
    throw EJsonAPIError(Format("Ошибка значения параметра: «%s»: «%s» Выход за пределы диапазона значения: %s"_cp,
                               {std::string(param), part, std::string(raw)}),
                        400);
  ListError(param, part);
}

std::string ModeName(int mode) {
  switch (mode) {
    case kModeServer: return "Сервер"_cp;
    case kModeOffice: return "Офис"_cp;
    case kModeShop: return "Магазин"_cp;
    default: return "Ошибка: "_cp + std::to_string(mode);
  }
}

// UTC offset in seconds of a local civil time, as mktime gives it.
bool MktimeOffsetOf(const TSystemTime& t, long& offset) {
  std::tm tm{};
  tm.tm_year = t.Year - 1900;
  tm.tm_mon = t.Month - 1;
  tm.tm_mday = t.Day;
  tm.tm_hour = t.Hour;
  tm.tm_min = t.Minute;
  tm.tm_sec = t.Second;
  tm.tm_isdst = -1;
  if (std::mktime(&tm) == static_cast<std::time_t>(-1) && tm.tm_year != 69) return false;
  offset = tm.tm_gmtoff;
  return true;
}

// The same, without mktime for every row: mktime reads the time-zone rules
// anew on each call. The offset found last is tried first; it is taken when
// the local time it gives back is the asked one and no change of offset lies
// within three hours around it, where mktime would have a choice to make.
//
// The instants around which that was checked are kept as one span of
// constant offset (its ends checked, two changes never lying within six
// hours of each other), stretched ahead as rows come in time order; a time
// well inside the span needs no call at all: localtime_r takes a lock of the
// whole process, which requests writing rows at once would queue on.
bool LocalOffsetOf(const TSystemTime& t, long& offset) {
  constexpr std::time_t kAround = 3 * 3600;
  thread_local long last = 0;
  thread_local bool known = false;
  thread_local std::time_t spanFrom = 0, spanTo = -1;
  // A zone set anew (TZ and tzset) makes the span a stale one.
  thread_local const char *zoneName = nullptr, *zoneSummer = nullptr;
  thread_local long zoneOffset = 0;
  if (zoneName != ::tzname[0] || zoneSummer != ::tzname[1] || zoneOffset != ::timezone) {
    zoneName = ::tzname[0];
    zoneSummer = ::tzname[1];
    zoneOffset = ::timezone;
    spanTo = spanFrom - 1;
  }
  if (known) {
    // Days from 1970-01-01 of the civil date (proleptic Gregorian).
    int y = t.Year - (t.Month <= 2 ? 1 : 0);
    long era = (y >= 0 ? y : y - 399) / 400;
    long yoe = y - era * 400;
    long doy = (153L * (t.Month + (t.Month > 2 ? -3 : 9)) + 2) / 5 + t.Day - 1;
    long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    long days = era * 146097 + doe - 719468;
    std::time_t asUtc = static_cast<std::time_t>(days) * 86400 + t.Hour * 3600L + t.Minute * 60L + t.Second;
    std::time_t u = asUtc - last;
    if (u - kAround >= spanFrom && u + kAround <= spanTo) {
      offset = last;
      return true;
    }
    std::tm tm{};
    auto offsetAt = [&](std::time_t at, std::tm& out) { return ::localtime_r(&at, &out) ? out.tm_gmtoff : LONG_MIN; };
    if (offsetAt(u, tm) == last && tm.tm_year == t.Year - 1900 && tm.tm_mon == t.Month - 1 && tm.tm_mday == t.Day &&
        tm.tm_hour == t.Hour && tm.tm_min == t.Minute && tm.tm_sec == t.Second) {
      std::tm around{};
      if (offsetAt(u - kAround, around) == last && offsetAt(u + kAround, around) == last) {
        const std::time_t from = u - kAround, to = u + kAround;
        if (from <= spanTo && to >= spanFrom) {
          spanFrom = std::min(spanFrom, from);
          spanTo = std::max(spanTo, to);
        } else {
          spanFrom = from;
          spanTo = to;
        }
        for (int step = 0; step < 4 && offsetAt(spanTo + 2 * kAround, around) == last; ++step) spanTo += 2 * kAround;
        offset = last;
        return true;
      }
    }
  }
  if (!MktimeOffsetOf(t, offset)) return false;
  if (!known || offset != last) spanTo = spanFrom - 1;
  last = offset;
  known = true;
  return true;
}

int Digits(std::string_view s, std::size_t& i, int n) {
  int v = 0;
  for (int k = 0; k < n; ++k, ++i) {
    if (i >= s.size() || s[i] < '0' || s[i] > '9') return -1;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

}  // namespace

void RegisterRequestHandler(int jtype, TRequestHandler handler) {
  std::lock_guard<std::mutex> lock(gRegistryMutex);
  Handlers()[jtype] = std::move(handler);
}
void UnregisterRequestHandler(int jtype) {
  std::lock_guard<std::mutex> lock(gRegistryMutex);
  Handlers().erase(jtype);
}
void SetStationPreparer(TStationPreparer prepare) {
  std::lock_guard<std::mutex> lock(gRegistryMutex);
  gStationPreparer = std::move(prepare);
}
void SetDepartmentsPreparer(TStationPreparer prepare) {
  std::lock_guard<std::mutex> lock(gRegistryMutex);
  gDepartmentsPreparer = std::move(prepare);
}
void SetGSMTableLoaders(TStationPreparer loadGSMTable, TStationPreparer loadStationGSMTable) {
  std::lock_guard<std::mutex> lock(gRegistryMutex);
  gLoadGSMTable = std::move(loadGSMTable);
  gLoadStationGSMTable = std::move(loadStationGSMTable);
}
void TAPI::SetDatabaseAccess(TOfficeSource office, TStationOpener station, TOfficeConnector connector,
                             TStationAttacher attacher) {
  std::lock_guard<std::mutex> lock(gRegistryMutex);
  gOfficeSource = std::move(office);
  gStationOpener = std::move(station);
  gOfficeConnector = std::move(connector);
  gStationAttacher = std::move(attacher);
}

// --- row writers -------------------------------------------------------------

namespace {
bool Enabled(std::string_view name, const TFieldSet* fields, std::string_view prefix) {
  if (!fields) return true;
  if (prefix.empty()) return fields->Contains(name);
  std::string dotted(prefix);
  dotted += '.';
  dotted += name;
  return fields->Contains(dotted);
}
}  // namespace

void WriteStrField(std::string_view name, TJsonWriter& row, std::string_view value, const TFieldSet* fields,
                   std::string_view prefix) {
  if (Enabled(name, fields, prefix)) row.Str(name, value);
}
void WriteIntField(std::string_view name, TJsonWriter& row, const TFieldSet* fields, std::int64_t value,
                   std::string_view prefix) {
  // Integers go out through the number form, as the answer's numbers do.
  if (Enabled(name, fields, prefix)) row.Num(name, static_cast<double>(value));
}
void WriteFloatField(std::string_view name, TJsonWriter& row, const TFieldSet* fields, double value,
                     std::string_view prefix) {
  if (Enabled(name, fields, prefix)) row.Num(name, value);
}
void WriteBoolField(std::string_view name, TJsonWriter& row, bool value, const TFieldSet* fields,
                    std::string_view prefix) {
  if (Enabled(name, fields, prefix)) row.Bool(name, value);
}
bool AnyFieldEnabled(std::initializer_list<std::string_view> names, const TFieldSet* fields) {
  if (!fields) return true;
  for (auto n : names)
    if (fields->Contains(n)) return true;
  return false;
}

std::string MakeErrorJson(const std::string& message, TJsonEscape mode) {
  TJsonWriter w(mode);
  w.BeginObject();
  w.Bool("Success", false);
  w.Str("ErrorMsg", message);
  w.EndObject();
  return w.TakeText();
}

// --- date-times ----------------------------------------------------------------

std::string DateTimeToIso8601(TDateTime local) {
  TSystemTime t = DecodeDateTime(local);
  long off = 0;
  LocalOffsetOf(t, off);
  char sign = off < 0 ? '-' : '+';
  long a = off < 0 ? -off : off;
  // One of these per row of a period answer: the digits are put in place
  // instead of going through the formatted print.
  char buf[32];
  char* p = buf;
  auto put = [&p](long v, int width) {
    if (v < 0) {  // no such field in a valid date-time; kept readable anyway
      *p++ = '-';
      v = -v;
    }
    char digits[20];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v > 0);
    for (int i = n; i < width; ++i) *p++ = '0';
    while (n > 0) *p++ = digits[--n];
  };
  put(t.Year, 4);
  *p++ = '-';
  put(t.Month, 2);
  *p++ = '-';
  put(t.Day, 2);
  *p++ = 'T';
  put(t.Hour, 2);
  *p++ = ':';
  put(t.Minute, 2);
  *p++ = ':';
  put(t.Second, 2);
  *p++ = '.';
  put(t.MilliSecond, 3);
  *p++ = sign;
  put(a / 3600, 2);
  *p++ = ':';
  put((a / 60) % 60, 2);
  return std::string(buf, p);
}

bool TryIso8601ToLocal(std::string_view s, TDateTime& local) {
  std::size_t i = 0;
  int y = Digits(s, i, 4);
  if (y < 0 || i >= s.size() + 1) return false;
  if (i >= s.size() || s[i++] != '-') return false;
  int mo = Digits(s, i, 2);
  if (mo < 0 || i >= s.size() || s[i++] != '-') return false;
  int d = Digits(s, i, 2);
  if (d < 0) return false;
  int h = 0, mi = 0, se = 0, ms = 0;
  if (i < s.size() && (s[i] == 'T' || s[i] == 't' || s[i] == ' ')) {
    ++i;
    h = Digits(s, i, 2);
    if (h < 0 || i >= s.size() || s[i++] != ':') return false;
    mi = Digits(s, i, 2);
    if (mi < 0) return false;
    if (i < s.size() && s[i] == ':') {
      ++i;
      se = Digits(s, i, 2);
      if (se < 0) return false;
      if (i < s.size() && (s[i] == '.' || s[i] == ',')) {
        ++i;
        std::size_t start = i;
        double frac = 0, scale = 0.1;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
          frac += (s[i] - '0') * scale;
          scale /= 10;
          ++i;
        }
        if (i == start || i - start > 9) return false;
        ms = static_cast<int>(frac * 1000.0 + 1e-9);
      }
    }
  }
  bool zoned = false;
  long offset = 0;
  if (i < s.size()) {
    if (s[i] == 'Z' || s[i] == 'z') {
      zoned = true;
      ++i;
    } else if (s[i] == '+' || s[i] == '-') {
      int sign = s[i] == '-' ? -1 : 1;
      ++i;
      int oh = Digits(s, i, 2), om = 0;
      if (oh < 0) return false;
      if (i < s.size()) {
        if (s[i] == ':') ++i;
        om = Digits(s, i, 2);
        if (om < 0) return false;
      }
      if (oh > 23 || om > 59) return false;
      zoned = true;
      offset = sign * (oh * 3600L + om * 60L);
    } else {
      return false;
    }
  }
  if (i != s.size()) return false;
  TDateTime date, time;
  if (!TryEncodeDate(y, mo, d, date)) return false;
  if (h == 24 && mi == 0 && se == 0 && ms == 0) {
    h = 0;
    date += 1;
  }
  if (!TryEncodeTime(h, mi, se, ms, time)) return false;
  if (!zoned) {
    local = date + time;
    return true;
  }
  // A zoned time: to UTC, then to the machine's local time.
  std::int64_t utcMs = DateTimeToMilliseconds(date + time) - static_cast<std::int64_t>(offset) * 1000;
  std::int64_t unixMs = utcMs - DateTimeToMilliseconds(UnixToDateTime(0));
  std::time_t secs = static_cast<std::time_t>(unixMs >= 0 ? unixMs / 1000 : -((-unixMs + 999) / 1000));
  int msRest = static_cast<int>(unixMs - static_cast<std::int64_t>(secs) * 1000);
  std::tm lt{};
  if (!::localtime_r(&secs, &lt)) return false;
  TDateTime ld, lti;
  if (!TryEncodeDate(lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, ld)) return false;
  if (!TryEncodeTime(lt.tm_hour, lt.tm_min, lt.tm_sec > 59 ? 59 : lt.tm_sec, msRest, lti)) return false;
  local = ld + lti;
  return true;
}

// --- list parameters -------------------------------------------------------------

std::string MakeListFilter(const TParamList& params, std::string_view paramName, std::string_view fieldExpr,
                           std::set<int>* numbers, TListIntervals* intervals) {
  if (numbers) numbers->clear();
  if (intervals) intervals->clear();
  std::string value = GetListValue(&params, paramName, "");
  std::string name(paramName);
  if (Trim(value).empty()) return {};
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
    if (items.size() == kMaxListItems) ListError(name, Trim(item));
    auto colon = item.find(':');
    if (colon != std::string::npos) {
      // A range with a bound left out ("1:", ":5") is named whole, not by
      // its empty bound.
      if (Trim(item.substr(0, colon)).empty() || Trim(item.substr(colon + 1)).empty()) ListError(name, Trim(item));
      int a = ListNumber(name, item.substr(0, colon));
      int b = ListNumber(name, item.substr(colon + 1));
      std::int64_t lo = a < b ? a : b, hi = a < b ? b : a;
      if (hi - lo + 1 > kMaxListRange) ListError(name, Trim(item));
      items.push_back({lo, hi, true, Trim(item)});
    } else {
      int v = ListNumber(name, item);
      items.push_back({v, v, false, Trim(item)});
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
  // The ranges, then one IN list of the single values, joined by OR.
  auto flat = [&col](std::vector<Term>::const_iterator from, std::vector<Term>::const_iterator to) {
    std::string ranges, inList;
    for (auto t = from; t != to; ++t) {
      if (t->range) {
        if (!ranges.empty()) ranges += " OR ";
        ranges += "(" + col + " BETWEEN " + std::to_string(t->lo) + " AND " + std::to_string(t->hi) + ")";
      } else {
        if (!inList.empty()) inList += ',';
        inList += std::to_string(t->lo);
      }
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
  std::string cases;
  for (std::size_t i = 0; i < terms.size(); i += per) {
    const std::size_t end = std::min(terms.size(), i + per);
    const auto from = terms.begin() + static_cast<std::ptrdiff_t>(i);
    const auto to = terms.begin() + static_cast<std::ptrdiff_t>(end);
    cases += " WHEN " + col + " <= " + std::to_string(terms[end - 1].hi) + " THEN IIF(" + flat(from, to) + ", 1, 0)";
  }
  return "(" + col + " BETWEEN " + std::to_string(terms.front().lo) + " AND " + std::to_string(terms.back().hi) +
         " AND CASE" + cases + " ELSE 0 END = 1)";
}

bool TRowListFilter::Holds(std::int64_t n) const {
  auto it = std::upper_bound(Intervals.begin(), Intervals.end(), n,
                             [](std::int64_t v, const std::pair<std::int64_t, std::int64_t>& i) { return v < i.first; });
  return it != Intervals.begin() && n <= std::prev(it)->second;
}

std::string TAPI::ListCondition(std::string_view paramName, std::string_view fieldExpr, std::string_view column) {
  TListIntervals intervals;
  std::string condition = koru::MakeListFilter(params_, paramName, fieldExpr, nullptr, &intervals);
  std::erase_if(rowFilters_, [&](const TRowListFilter& f) { return f.Column == column; });
  // The terms: a range for each interval but one or two single values.
  std::size_t terms = 0;
  for (const auto& [lo, hi] : intervals) terms += hi - lo >= 2 ? 1 : static_cast<std::size_t>(hi - lo + 1);
  if (terms <= kFlatListTerms) return condition;
  rowFilters_.push_back(TRowListFilter{std::string(column), intervals});
  return "(" + std::string(fieldExpr) + " BETWEEN " + std::to_string(intervals.front().first) + " AND " +
         std::to_string(intervals.back().second) + ")";
}

int ReadFilterTypeParam(const TParamList& params) {
  const std::string text = Trim(GetListValue(&params, "FilterType", ""));
  if (text.empty()) return 0;
  int v;
  if (!TryParseInt32(text, v))
    throw EJsonAPIError(Format("Неправильное значение параметра FilterType: %s"_cp, {Utf8ToCp1251(text)}), 400);
  return v;
}

int ReadIntParam(const TParamList& params, std::string_view name, int defaultValue) {
  const std::string text = Trim(GetListValue(&params, name, ""));
  if (text.empty()) return defaultValue;
  int v;
  if (!TryParseInt32(text, v))
    throw EJsonAPIError(
        Format("Неправильное значение параметра %s: %s"_cp, {std::string(name), Utf8ToCp1251(text)}), 400);
  return v;
}

// --- the request object --------------------------------------------------------------

TAPI::TAPI(const TRequestContext& ctx, int jtype, const TParamList& params, int maxRecords, std::string profile,
           bool debug)
    : ctx_(ctx),
      jtype_(jtype),
      params_(params),
      dataLimit_(maxRecords),
      profile_(std::move(profile)),
      debug_(debug),
      root_(JsonEscapeFromSetting(ctx.JsonEscape)),
      data_(JsonEscapeFromSetting(ctx.JsonEscape)) {
  TProfileChoice choice =
      SelectProfileFields(ctx_.ReadProfiles ? ctx_.ReadProfiles() : std::string(), profile_, jtype_);
  fields_ = std::move(choice.Fields);
  if (choice.FellBackToDefault)
    Log(Format("Профиль пользователя «%s» не найден, применен профиль «%s»"_cp, {profile_, DefaultProfileName()}));
  type_ = &RequestTypeOf(jtype_);
  root_.BeginObject();
  WriteAnswerHeader();
  if (type_->FuelTable) {
    TStationPreparer load;
    {
      std::lock_guard<std::mutex> lock(gRegistryMutex);
      load = gLoadGSMTable;
    }
    if (load) load(*this);
  }
}

TAPI::~TAPI() = default;

int SalesSlicesFor(int setting) {
  if (setting > 0) return setting;
  // Asked on every request; the count is read once (the library reads it
  // from a system file each time).
  static const unsigned processors = std::thread::hardware_concurrency();
  return processors >= 4 ? 2 : 1;
}

std::string TAPI::Param(std::string_view name) const { return Utf8ToCp1251(GetListValue(&params_, name, "")); }

void TAPI::Log(const std::string& text) const {
  if (ctx_.OnLog) ctx_.OnLog(Format("|%.6d| API: %s", {ThreadId(), text}));
}

TAPI::TOfficeDBHandle TAPI::BorrowOfficeDB() const {
  if (ctx_.AppMode != kModeOffice) return nullptr;
  TOfficeConnector connect;
  {
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    connect = gOfficeConnector;
  }
  return connect ? connect() : nullptr;
}

TAPI::TDatabaseHandle TAPI::AttachStation() const {
  if (!attacher_ || stationFile_.empty()) return nullptr;
  return attacher_(stationFile_);
}

void TAPI::CheckLimit(std::int64_t count) const {
  if (count > dataLimit_)
    throw EJsonAPIError(
        Format("За указанный период более %d записей. Такое количество (%d) невозможно передать в одном запросе"_cp,
               {dataLimit_, count}),
        406);
}

std::string TAPI::DateTimeToJson(TDateTime value) const {
  if (debug_ && ctx_.DebugLocalDate) return FormatDateTime("dd.mm.yyyy hh:nn:ss.zzz", value);
  return DateTimeToIso8601(value);
}

void TAPI::WriteAnswerHeader() {
  root_.Str("Mode", ModeName(ctx_.AppMode));
  root_.Str("RepName", type_->Name);
  root_.Str("Encoding", "UTF-8");
  root_.Str("DateTime", DateTimeToJson(Now()));
  root_.BeginObject("Request");
  for (const auto& p : params_) {
    if (!p.HasValue) {
      root_.KeyUtf8(p.Name);
      root_.Str("");
    } else {
      root_.KeyUtf8(p.Name);
      if (AnsiUpperCase(p.Name) == "PASSWORD")
        root_.Str("***");
      else
        root_.StrUtf8(p.Value);
    }
  }
  root_.EndObject();
  root_.Str("RepSource", "VELKMOVRA");
  if (debug_) root_.Str("UserProfile", profile_);
}

TJsonWriter& TAPI::Root() { return root_; }

namespace {
std::string KeyJson(TJsonEscape mode, const std::function<void(TJsonWriter&)>& write) {
  TJsonWriter w(mode);
  write(w);
  return w.TakeText();
}
}  // namespace

void TAPI::SetStr(std::string_view key, std::string_view value) {
  if (!dataStarted_) return root_.Str(key, value);
  tail_.emplace_back(std::string(key), KeyJson(root_.Escape(), [&](TJsonWriter& w) { w.Str(value); }));
}
void TAPI::SetInt(std::string_view key, std::int64_t value) {
  if (!dataStarted_) return root_.Int(key, value);
  tail_.emplace_back(std::string(key), std::to_string(value));
}
void TAPI::SetNum(std::string_view key, double value) {
  if (!dataStarted_) return root_.Num(key, value);
  tail_.emplace_back(std::string(key), JsonNumber(value));
}
void TAPI::SetBool(std::string_view key, bool value) {
  if (!dataStarted_) return root_.Bool(key, value);
  tail_.emplace_back(std::string(key), value ? "true" : "false");
}

void TAPI::StartData() {
  if (dataStarted_) return;
  dataStarted_ = true;
  if (out_) {
    if (!debug_) {
      // Nothing of the header changes any more: it goes out now and the
      // rows follow it as their readers finish.
      root_.KeyOfOuterValue("Data");
      root_.FlushTo(*out_);
      dataTarget_ = out_;
    } else {
      // The diagnostic arrays, filled during the walk, come before "Data":
      // the rows wait in a spool until the walk is over.
      dataSpool_ = std::make_unique<TJsonSpool>();
      dataTarget_ = dataSpool_.get();
    }
    data_.SetSink(dataTarget_);
  }
  data_.BeginArray();
}

void TAPI::HoldRows(const std::function<void()>& reader) {
  // Rows of a department walk inside a station are held with the station's.
  if (!dataTarget_ || holding_) return reader();
  data_.Flush();
  // A part of the answer: the answer's work on the rows (compression) goes
  // on while they are read, and they join it only when the reader returns.
  held_ = dataTarget_->NewPart();
  data_.SetSink(held_.get());
  holding_ = true;
  struct TRelease {
    bool& flag;
    ~TRelease() { flag = false; }
  } release{holding_};
  reader();
  data_.Flush();
  data_.SetSink(dataTarget_);
  dataTarget_->AppendPart(*held_);
  held_.reset();
}

void TAPI::AddSmNumField(std::string_view name, TJsonWriter& row, int indexSale) {
  AddSmNumField(name, row, indexSale, [this](const std::string& line) { Log(line); });
}

void TAPI::AddSmNumField(std::string_view name, TJsonWriter& row, int indexSale, const TLogFn& log) const {
  if (!AnyFieldEnabled({name}) || !FShift) return;
  if (auto sm = FShift->ShiftByIndexSale(indexSale))
    row.Num(name, *sm);
  else
    log(Format("AddSmNumField.FShift: Ошибка! Смена не найдена! IndexSale: %d  «%s»"_cp, {indexSale, movraName_}));
}

void TAPI::AddSmNumFieldByTime(std::string_view name, TJsonWriter& row, TDateTime time) {
  if (!AnyFieldEnabled({name}) || !FShift) return;
  if (auto sm = FShift->ShiftByTime(time))
    row.Num(name, *sm);
  else
    Log(Format("AddSmNumField.FShift: Ошибка! Смена не найдена! Date: %s  «%s»"_cp,
               {FormatDateTime("dd.mm.yyyy hh:nn:ss", time), movraName_}));
}

void TAPI::AddUserField(std::string_view name, TJsonWriter& row, TDateTime time, int client) {
  AddUserField(name, row, time, client, [this](const std::string& line) { Log(line); });
}

void TAPI::AddUserField(std::string_view name, TJsonWriter& row, TDateTime time, int client,
                        const TLogFn& log) const {
  if (!AnyFieldEnabled({name}) || !FAutenf) return;
  if (auto user = FAutenf->UserAt(time, client))
    row.Str(name, *user);
  else
    log(Format("AddUserField.FAutenf: Ошибка! Пользователь не найден! %s (%d) %s"_cp,
               {FormatDateTime("dd.mm.yyyy hh:nn:ss", time), client, movraName_}));
}

// --- diagnostics ---------------------------------------------------------------------

TJsonWriter* TAPI::NewQueryInfo(TElapsedTimer& timer) {
  if (!debug_) return nullptr;
  timer.Start();
  auto w = std::make_unique<TJsonWriter>(root_.Escape());
  w->BeginObject();
  if (!movraName_.empty()) w->Str("MOVRAName", movraName_);
  if (!department_.empty()) w->Str("Department", department_);
  queries_.push_back(std::move(w));
  return queries_.back().get();
}

void TAPI::AddQueryInfo(TJsonWriter* entry, std::int64_t rowCount, std::string_view dbFile, TElapsedTimer& timer) {
  if (!debug_ || !entry) return;
  if (!dbFile.empty()) entry->Str("DBFile", dbFile);
  entry->Int("DataCount", rowCount);
  entry->Str("QueryTime", timer.ElapsedText(false));
}

void TAPI::AddProcessInfo(TJsonWriter* entry, TElapsedTimer& timer) {
  if (!debug_ || !entry) return;
  entry->Str("ProcessTime", timer.ElapsedText(false));
  entry->Num("Memory", GetProcessMemoryCounter(1));
}

void TAPI::AddDataFileInfo(std::string_view fileName, std::int64_t count, TElapsedTimer& timer) {
  if (!debug_) return;
  auto w = std::make_unique<TJsonWriter>(root_.Escape());
  w->BeginObject();
  w->Str("MOVRAName", movraName_);
  w->Str("FileName", fileName);
  w->Bool("FileExists", FileExists(std::string(fileName)));
  w->Int("Count", count);
  w->Str("Time", timer.ElapsedText(false));
  dataFiles_.push_back(std::move(w));
}

// --- parameters of the period ---------------------------------------------------------

TDateTime TAPI::ParamDateTime(std::string_view name) const {
  std::string v = GetListValue(&params_, name, "");
  if (v.empty()) return 0;
  TDateTime t;
  if (!TryIso8601ToLocal(Trim(v), t))
    throw EJsonAPIError(Format("Неправильная дата в параметре «%s»"_cp, {std::string(name)}), 400);
  return t;
}

void TAPI::CheckDateParam(std::string_view name) const {
  bool present = false;
  for (const auto& p : params_)
    if (p.HasValue && AnsiSameText(p.Name, name)) present = true;
  if (!present) throw EJsonAPIError(Format("Отсутствует параметр: %s"_cp, {std::string(name)}), 400);
  std::string v = GetListValue(&params_, name, "");
  TDateTime t;
  if (!TryIso8601ToLocal(Trim(v), t))
    throw EJsonAPIError(Format("Неправильный параметр: %s=«%s»"_cp, {std::string(name), Utf8ToCp1251(v)}), 400);
}

void TAPI::CheckPeriodParams() const {
  CheckDateParam("BDateTime");
  CheckDateParam("EDateTime");
}

void TAPI::ReadPeriod() {
  if (type_->Period == TPeriodRule::Required || (type_->Period == TPeriodRule::UnlessIdList && FIDFilter.empty()))
    CheckPeriodParams();
  FBDateTime = ParamDateTime("BDateTime");
  FEDateTime = ParamDateTime("EDateTime");
}

void TAPI::CheckFilterType(bool rejectType3) {
  switch (FFilterType) {
    case 0:
    case 2: ReadPeriod(); break;
    case 1:
      if (type_->Period == TPeriodRule::Shifts)
        ReadPeriod();
      else
        FSmNumFilter = MakeListFilter("SmNum", "sm.SmNum", nullptr);
      break;
    case 3:
      if (rejectType3)
        throw EJsonAPIError(Format("Неправильное значение параметра FilterType: %d"_cp, {3}), 400);
      ReadPeriod();
      break;
    default:
      throw EJsonAPIError(Format("Неправильное значение параметра FilterType: %d"_cp, {FFilterType}), 400);
  }
}

// --- running the request ---------------------------------------------------------------

namespace {
// Passes the answer on, keeping its size and first bytes for the log.
class TAnswerTap final : public TJsonSink {
 public:
  explicit TAnswerTap(TJsonSink& next) : next_(next) {}
  void Write(std::string_view bytes) override {
    if (head_.size() < 50) head_.append(bytes.substr(0, 50 - head_.size()));
    size_ += bytes.size();
    next_.Write(bytes);
  }
  void Discard() override {
    head_.clear();
    size_ = 0;
    next_.Discard();
  }
  // Parts follow the header, so the head is always the header's.
  std::unique_ptr<TJsonPart> NewPart() override { return next_.NewPart(); }
  void AppendPart(TJsonPart& part) override {
    size_ += part.TextSize();
    next_.AppendPart(part);
  }
  // The answer as the log shows it: whole up to 50 bytes, else the first 47.
  std::string LogText() const {
    if (size_ <= 50) return Utf8ToCp1251(head_);
    return Utf8ToCp1251(head_.substr(0, 47)) + "...(47 of " + std::to_string(size_) + " bytes)";
  }

 private:
  TJsonSink& next_;
  std::string head_;
  std::uint64_t size_ = 0;
};
}  // namespace

void TAPI::Process(std::string& answer) {
  answer.clear();
  TJsonStringSink sink(answer);
  Process(sink);
}

void TAPI::Process(TJsonSink& sink) {
  TElapsedTimer total;
  if (ctx_.AppMode == kModeShop && type_->Shop == TShopRule::RefusedAtOnce)
    throw EJsonAPIError(
        Format("Запрос недоступен в данном режиме работы. Mode: %d; JType: %d"_cp, {ctx_.AppMode, jtype_}), 403);
  Log(Format("%d %s", {jtype_, type_->Name}));
  TRequestHandler handler;
  {
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    auto it = Handlers().find(jtype_);
    if (it != Handlers().end()) handler = it->second;
  }
  if (!handler)
    throw EJsonAPIError(Format("Обработчик запроса не подключен: %d"_cp, {jtype_}), 501);
  TAnswerTap out(sink);
  // The writers point at the sink only while it lives.
  struct TDetach {
    TAPI& api;
    ~TDetach() {
      api.out_ = api.dataTarget_ = nullptr;
      api.data_.SetSink(nullptr);
    }
  } detach{*this};
  out_ = &out;
  handler(*this);

  TElapsedTimer convert;
  if (debugArrays_) {
    for (const char* key : {"DataFiles", "Queries"}) {
      auto& list = std::string(key) == "DataFiles" ? dataFiles_ : queries_;
      root_.BeginArray(key);
      for (auto& e : list) {
        e->EndObject();
        root_.Raw(e->Text());
      }
      root_.EndArray();
    }
  }
  if (dataStarted_) {
    data_.EndArray();
    data_.Flush();
    if (dataSpool_) {
      root_.KeyOfOuterValue("Data");
      root_.FlushTo(out);
      dataSpool_->CopyTo(out);
      dataSpool_.reset();
    } else if (!dataTarget_) {
      // "Data" began before the request ran (nothing was streamed).
      root_.Raw("Data", data_.Text());
    }
    data_ = TJsonWriter(root_.Escape());
  }
  for (const auto& [key, json] : tail_) root_.Raw(key, json);
  // A settings file the walk missed outside any station (shop mode).
  if (!settingsNote_.empty()) root_.Str("ErrorMsg", settingsNote_);
  if (debug_) {
    root_.Int("DataLimit", dataLimit_);
    root_.Int("DataCount", dataCount_);
    root_.Str("ResponceTime", total.ElapsedText(true));
  }
  root_.Bool("Success", true);
  root_.EndObject();
  root_.FlushTo(out);
  Log(Format("Result «%s» (esc: %s): %s (Преобразование json в строку: %s)"_cp,
             {std::string("TJsonWriter"), ctx_.JsonEscape == 0 ? "полное"_cp : "нормальное"_cp, out.LogText(),
              convert.ElapsedText(false)}));
}

// --- the walk ------------------------------------------------------------------------

std::string TAPI::GetOfficeSQL(const std::string& filter) {
  std::string sql = "SELECT  o.MOVRANUMBER, o.MOVRANAME, o.MOVRACODE, o.DBPATH \r\nFROM OFFICE o \r\n"
                    "WHERE o.ISDELETE = 0 AND USEFORREPORTS = 1";
  if (!filter.empty()) sql += " AND " + filter;
  sql += "\r\nORDER BY o.MOVRANUMBER";
  return sql;
}

std::string TAPI::OfficeField(std::string_view name) const {
  if (!officeRow_) throw EJsonAPIError("GetFieldByName: Dataset assigned error");
  std::string up = AnsiUpperCase(name);
  for (const auto& [n, v] : officeRow_->Fields)
    if (n == up) return v;
  throw EJsonAPIError(Format("GetFieldByName: Field «%s» not found."_cp, {std::string(name)}));
}

namespace {
std::string WithDelimiter(std::string path) {
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
  return path;
}
}  // namespace

std::string TAPI::GetMOVRADBFile() const {
  switch (ctx_.AppMode) {
    case kModeServer:
    case kModeShop: return "C:\\KORU\\DB\\VELKMOVRA.FDB";
    case kModeOffice: return WithDelimiter(OfficeField("DBPATH")) + "VELKMOVRA.FDB";
    default: throw EJsonAPIError("GetMOVRADBFile: Неправильный режим работы программы"_cp, 400);
  }
}

std::string TAPI::GetPaymentsFile() const {
  switch (ctx_.AppMode) {
    case kModeServer: return "C:\\KORU\\INI\\CNF.SET";
    case kModeOffice: return WithDelimiter(OfficeField("DBPATH")) + "CNF.SET";
    default: throw EJsonAPIError("GetPaymentsFile: Неправильный режим работы программы"_cp, 400);
  }
}

std::string TAPI::GetGSMFile() const {
  switch (ctx_.AppMode) {
    case kModeServer: return "C:\\KORU\\INI\\QWGSM.SET";
    case kModeOffice: return WithDelimiter(OfficeField("DBPATH")) + "MOVRAGSM.SET";
    default: throw EJsonAPIError("GetGSMFile: Неправильный режим работы программы"_cp, 400);
  }
}

std::string TAPI::GetDepartmentsFile() const {
  switch (ctx_.AppMode) {
    case kModeServer:
    case kModeShop: return "C:\\KORU\\INI\\DEPARTMENTS.SET";
    case kModeOffice: return "C:\\KORU\\INI\\TRADEOFFICEDEPARTMENTS.SET";
    default: return "";
  }
}

void TAPI::ProcessAll(const StationReader& station, const DeptReader& dept) {
  Log(Format("ProcessAll... AppMode: %d", {ctx_.AppMode}));
  if (type_->Period != TPeriodRule::None) {
    FFilterType = ReadFilterTypeParam(params_);
    CheckFilterType(!type_->ModifiedFilter);
  }
  if (debug_) {
    if (type_->DebugPeriod && (FFilterType == 0 || FFilterType == 2) &&
        (FBDateTime > 0 || FEDateTime > 0)) {
      root_.BeginObject("Даты_запроса_в_обычном_формате"_cp);
      if (FEDateTime > 0) root_.Str("E", FormatDateTime("dd.mm.yyyy hh:nn:ss", FEDateTime));
      if (FBDateTime > 0) root_.Str("B", FormatDateTime("dd.mm.yyyy hh:nn:ss", FBDateTime));
      root_.EndObject();
    }
    debugArrays_ = true;
  }
  StartData();
  switch (ctx_.AppMode) {
    case kModeOffice: ProcessAllOfficeMOVRA(station, dept); break;
    case kModeServer:
      movraName_ = ctx_.ReadStationName ? ctx_.ReadStationName() : "МОВРА"_cp;
      ProcessMOVRA(-1, station, dept);
      break;
    case kModeShop:
      if (type_->Shop == TShopRule::Serves) {
        ProcessAllDepartments(*this, dept);
        break;
      }
      throw EJsonAPIError(Format("Запрос не предусмотрен для этого режима: %d"_cp, {ctx_.AppMode}), 406);
    default: throw EJsonAPIError(Format("Некорректный режим работы: %d"_cp, {ctx_.AppMode}), 406);
  }
}

void TAPI::ProcessAllOfficeMOVRA(const StationReader& station, const DeptReader& dept) {
  TElapsedTimer timer;
  std::string filter = MakeListFilter("MOVRA", "o.MOVRANUMBER", nullptr);
  TOfficeSource source;
  {
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    source = gOfficeSource;
  }
  if (!source) throw EJsonAPIError("ProcessAllOfficeMOVRA: нет подключения к БД офиса"_cp);
  std::vector<TOfficeRow> rows = source(*this, GetOfficeSQL(filter));
  if (debug_) SetStr("OfficeQueryTime", timer.ElapsedText(false));
  Log(Format("ProcessAllOfficeMOVRA... MOVRACount: %d MOVRANumFilter: «%s»"_cp,
             {static_cast<int>(rows.size()), Param("MOVRA")}));
  int index = 0;
  for (const auto& row : rows) {
    ++index;
    officeRow_ = &row;
    movraName_ = row.Name;
    Log(Format("ProcessAllOfficeMOVRA: MOVRA №%d: «%s» (%d из %d)"_cp,
               {row.Number, movraName_, index, static_cast<int>(rows.size())}));
    ProcessMOVRA(row.Number, station, dept);
  }
  officeRow_ = nullptr;
}

namespace {

// Whether the text holds a multi-byte UTF-8 sequence and nothing that is not
// UTF-8 (or begins with its byte-order mark): Windows-1251 letters rarely
// form one.
bool LooksLikeUtf8(const std::string& t) {
  if (t.size() >= 3 && t.compare(0, 3, "\xEF\xBB\xBF") == 0) return true;
  bool multi = false;
  for (std::size_t i = 0; i < t.size();) {
    const auto c = static_cast<unsigned char>(t[i]);
    std::size_t n = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 9;
    if (n == 9 || (n == 1 && c < 0xC2) || i + n >= t.size() + (n ? 0 : 1)) return false;
    for (std::size_t k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(t[i + k]) & 0xC0) != 0x80) return false;
    multi = multi || n > 0;
    i += n + 1;
  }
  return multi;
}

}  // namespace

bool TAPI::CheckSettingsFile(const std::string& windowsPath) {
  if (windowsPath.empty()) return false;
  const std::string native = MapPath(windowsPath);
  std::string problem;
  std::error_code ec;
  const bool exists = std::filesystem::is_regular_file(native, ec);
  if (!exists) {
    problem = Format("Отсутствует файл настроек: %s"_cp, {windowsPath});
  } else {
    std::ifstream in(native, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.find_first_not_of(" \t\r\n") == std::string::npos)
      problem = Format("Файл настроек пуст: %s"_cp, {windowsPath});
    else if (LooksLikeUtf8(text))
      problem = Format("Файл настроек записан в UTF-8, а не в Windows-1251: %s"_cp, {windowsPath});
  }
  if (!problem.empty()) {
    Log(problem);
    if (settingsNote_.find(problem) == std::string::npos)
      settingsNote_ += (settingsNote_.empty() ? "" : "; ") + problem;
  }
  return exists;
}

void TAPI::ProcessMOVRA(int number, const StationReader& station, const DeptReader& dept) {
  std::string file;
  try {
    file = GetMOVRADBFile();
    movraNum_ = number;
    Log(Format("ProcessMOVRA: MOVRA №%d: «%s» %s"_cp, {number, movraName_, file}));
    TJsonWriter& row = BeginRow();
    WriteStrField("MOVRAName", row, movraName_);
    if (number > -1) WriteIntField("MOVRANum", row, number);
    if (station) {
      if (!FileExists(file)) {
        const std::string missing = Format("ProcessMOVRA: ОШИБКА!!! Отсутствует файл БД: %s"_cp, {file});
        Log(missing);
        // In office mode the row tells a client that the station has no
        // data because its database is missing, not because it sold nothing.
        if (ctx_.AppMode == kModeOffice) row.Str("ErrorMsg", missing);
      } else {
        RunStationReader(file, station, dept);
        if (!settingsNote_.empty()) row.Str("ErrorMsg", settingsNote_);
      }
      settingsNote_.clear();
    }
    EndRow();
  } catch (const std::exception& e) {
    db_ = nullptr;
    // The station's context goes into the message; a status the failure
    // carries (the record limit's 406) is kept, every other failure is 500.
    throw EJsonAPIError(Format("ProcessMOVRA: «%s» DB: %s"_cp, {ExceptionMessage(e), file}), StatusOf(e));
  }
}

void TAPI::RunStationReader(const std::string& file, const StationReader& station, const DeptReader& dept) {
  TStationOpener opener;
  TStationPreparer prepare, loadStationGSM;
  {
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    opener = gStationOpener;
    attacher_ = gStationAttacher;
    prepare = gStationPreparer;
    loadStationGSM = gLoadStationGSMTable;
  }
  auto body = [&](TIBDatabase* db) {
    db_ = db;
    stationFile_ = file;
    FShift.reset();
    FAutenf.reset();
    if (prepare) prepare(*this);
    data_.BeginArray("Data");
    FGSMTable.clear();
    if (GSMTbl && loadStationGSM) {
      // The office's common table, read once for the request, serves every
      // station; only a station's own table is read afresh here.
      if (!GSMOneTbl) FGSMTableText.clear();
      loadStationGSM(*this);
      std::size_t start = 0;
      while (start < FGSMTableText.size()) {
        std::size_t end = FGSMTableText.find('\n', start);
        std::string line = FGSMTableText.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) FGSMTable.push_back(line);
        start = end == std::string::npos ? FGSMTableText.size() : end + 1;
      }
    }
    HoldRows([&] { station(*this, dept); });
    data_.EndArray();
    FGSMTable.clear();
    db_ = nullptr;
    stationFile_.clear();
  };
  if (!opener) {
    // Without a database layer the readers still run, with no connection.
    body(nullptr);
    return;
  }
  opener(*this, file, body);
}

void TAPI::ProcessAllDepartments(TAPI& api, const DeptReader& dept) {
  std::string file = api.GetDepartmentsFile();
  api.Log(Format("ProcessAllDepartments... File: %s", {file}));
  TElapsedTimer timer;
  int count = 0;
  if (api.CheckSettingsFile(file)) {
    std::set<int> codes;
    api.MakeListFilter("DEP", "", &codes);
    std::vector<TDepartment> deps = api.GetDepartmentsList();
    count = static_cast<int>(deps.size());
    api.Log(Format("ProcessAllDepartments: DepartmentCount: %d; DepartmentFilter: «%s»"_cp, {count, api.Param("DEP")}));
    auto passes = [&](const TDepartment& d) { return codes.empty() || (d.Code && codes.count(*d.Code)); };
    bool any = false;
    for (const auto& d : deps) any = any || passes(d);
    if (any) {
      TStationPreparer prepare;
      {
        std::lock_guard<std::mutex> lock(gRegistryMutex);
        prepare = gDepartmentsPreparer;
      }
      if (prepare) prepare(api);
    }
    for (int i = 0; i < count; ++i) {
      const TDepartment& d = deps[static_cast<std::size_t>(i)];
      api.Log(Format("ProcessAllDepartments: Department: %d «%s» (code: %s) (%d из %d)"_cp,
                     {i, d.Name, d.Code ? std::to_string(*d.Code) : std::string("-"), i + 1, count}));
      if (!passes(d)) continue;
      TJsonWriter& row = api.BeginRow();
      api.WriteStrField("DepName", row, d.Name);
      if (d.Code) api.WriteIntField("DepCode", row, *d.Code);
      if (dept) {
        api.department_ = d.Name;
        std::string folder = d.Folder;
        while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
        auto slash = folder.find_last_of("\\/");
        std::string last = slash == std::string::npos ? folder : folder.substr(slash + 1);
        api.depDBFile_ = folder + "\\" + last + ".FDB";
        api.Log("ProcessAllDepartments: Запускаем функцию обработки отдела..."_cp);
        api.data_.BeginArray("Data");
        api.HoldRows([&] { dept(api); });
        api.data_.EndArray();
        // As a station without its database: the row says why it has no
        // data, so that a client tells it from a department that sold nothing.
        if (!api.departmentNote_.empty()) row.Str("ErrorMsg", api.departmentNote_);
        api.departmentNote_.clear();
        api.department_.clear();
        api.depDBFile_.clear();
      }
      api.EndRow();
      // Without a department reader the departments are the rows.
      if (!dept) api.AddDataCount(1);
    }
  }
  api.AddDataFileInfo(file, count, timer);
}

}  // namespace koru
