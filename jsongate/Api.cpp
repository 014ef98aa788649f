// The request object of the JSON service: the answer with its header,
// diagnostics and closing keys, the profile-aware row writers, the period
// parameters and the run of a request. Its list parameters are in
// ApiLists.cpp, its walk over stations and departments in ApiWalk.cpp.
#include "jsongate/Api.h"
#include "jsongate/ApiInternal.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <thread>

#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/InputFiles.h"
#include "platform/win/RootPath.h"

namespace koru {
namespace api_internal {

long ThreadId() { return static_cast<long>(::syscall(SYS_gettid)); }

std::string Trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

}  // namespace api_internal

namespace {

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
  char buf[32];
  return std::string(buf, FormatIso8601(local, buf));
}

std::size_t FormatIso8601(TDateTime local, char (&buf)[32]) {
  TSystemTime t = DecodeDateTime(local);
  long off = 0;
  LocalOffsetOf(t, off);
  char sign = off < 0 ? '-' : '+';
  long a = off < 0 ? -off : off;
  // One of these per row of a period answer: the digits are put in place
  // instead of going through the formatted print.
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
  return static_cast<std::size_t>(p - buf);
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

// --- the request object --------------------------------------------------------------

TAPI::TAPI(const TRequestContext& ctx, int jtype, const TParamList& params, int maxRecords, std::string profile,
           bool debug)
    : ctx_(ctx),
      types_(ctx.Types ? *ctx.Types : RequestTypes()),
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
  type_ = &RequestTypeOf(types_, jtype_);
  root_.BeginObject();
  WriteAnswerHeader();
  if (type_->FuelTable && ctx_.LoadGSMTable) ctx_.LoadGSMTable(*this);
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
  if (ctx_.OnLog) ctx_.OnLog(Format("|%.6d| API: %s", {api_internal::ThreadId(), text}));
}

TAPI::TOfficeDBHandle TAPI::BorrowOfficeDB() const {
  if (ctx_.AppMode != kModeOffice) return nullptr;
  return ctx_.ConnectOffice ? ctx_.ConnectOffice() : nullptr;
}

TAPI::TDatabaseHandle TAPI::AttachStation() const {
  if (!CanAttachStation()) return nullptr;
  return ctx_.AttachStation(stationFile_);
}

void TAPI::CheckLimit(std::int64_t count, int status) const {
  if (count > dataLimit_)
    throw EJsonAPIError(
        Format("За указанный период более %d записей. Такое количество (%d) невозможно передать в одном запросе"_cp,
               {dataLimit_, count}),
        status);
}

std::string TAPI::DateTimeToJson(TDateTime value) const {
  if (debug_ && ctx_.DebugLocalDate) return FormatDateTime("dd.mm.yyyy hh:nn:ss.zzz", value);
  return DateTimeToIso8601(value);
}

std::string_view TAPI::DateTimeToJson(TDateTime value, TJsonDateText& room) const {
  if (debug_ && ctx_.DebugLocalDate) {
    room.Other = FormatDateTime("dd.mm.yyyy hh:nn:ss.zzz", value);
    return room.Other;
  }
  return {room.Buf, FormatIso8601(value, room.Buf)};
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

// For the debug entry of the shop operations and batches readers (their
// processing time and memory), which do not write it yet.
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
  w->Bool("FileExists", IsRegularFile(MapPath(std::string(fileName))));
  w->Int("Count", count);
  w->Str("Time", timer.ElapsedText(false));
  dataFiles_.push_back(std::move(w));
}

// --- parameters of the period ---------------------------------------------------------

TDateTime TAPI::ParamDateTime(std::string_view name) const {
  std::string v = GetListValue(&params_, name, "");
  if (v.empty()) return 0;
  TDateTime t;
  if (!TryIso8601ToLocal(api_internal::Trim(v), t))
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
  if (!TryIso8601ToLocal(api_internal::Trim(v), t))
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
  void Take(std::string& text) override {
    if (head_.size() < 50) head_.append(std::string_view(text).substr(0, 50 - head_.size()));
    size_ += text.size();
    next_.Take(text);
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
  if (!type_->Handler)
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
  type_->Handler(*this);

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
  if (!settingsNote_.empty()) root_.Str(kDataWarningKey, settingsNote_);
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

}  // namespace koru
