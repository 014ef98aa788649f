// The per-station lookups of the period requests: the period filter and the
// shift list of a station database, and the fuel-name replacement table.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

#include "Library/SafeIniFiles.h"
#include "Library/Tools.h"
#include "jsongate/Api.h"
#include "jsongate/ApiRequests.h"
#include "platform/db/IBDataSet.h"
#include "platform/db/IBDatabase.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StrUtils.h"
#include "platform/win/RootPath.h"

namespace koru {

namespace {

// Milliseconds stay in the text because the checks that print it can turn on differences that
// small.
std::string StampText(TDateTime t) { return FormatDateTime("yyyy.mm.dd hh:nn:ss.zzz", t); }

// Equal within a millisecond, as the run-time library compares date-times.
bool SameTime(TDateTime a, TDateTime b) { return std::abs(a - b) < kOneMs / 2; }

}  // namespace

// The name comes from the current size of FDateParams: PD0, then PD1. Clearing the list restarts
// the numbering, so SQL text built on the old names must be dropped with it. The list holds the
// bare name; the colon is for the SQL text.
std::string AddPeriodParam(TAPI& api, TDateTime t) {
  std::string name = "PD" + std::to_string(api.FDateParams.size());
  api.FDateParams.emplace_back(name, MillisecondsToDateTime(DateTimeToMilliseconds(t)));
  return ":" + name;
}

// The SQL text must be set first, since parameters are looked up in it by name. Those the text
// does not use are passed over, so one set can serve different statements.
void BindRequestParams(const TAPI& api, TIBDataSet& q) {
  for (const auto& [name, value] : api.FDateParams)
    if (TParam* p = q.FindParam(name)) p->SetAsDateTime(value);
  for (const auto& [name, value] : api.FListParams)
    if (TParam* p = q.FindParam(name)) p->SetAsInteger(value);
}

// The text is set in a dataset with no database just to learn which parameters it names. Names and
// values are appended in step, in the order of FListParams; the period bounds in FDateParams are
// not handed out.
void RequestParamsOf(const TAPI& api, const std::string& sql, std::vector<std::string>& names,
                     std::vector<Variant>& values) {
  TIBDataSet parsed;
  parsed.SetSQL(sql);
  for (const auto& [name, value] : api.FListParams)
    if (parsed.FindParam(name)) {
      names.push_back(name);
      values.emplace_back(static_cast<long long>(value));
    }
}

// --- shift list ------------------------------------------------------------------------

void TShiftList::Add(int num, int indexSaleBeg, TDateTime begTime, TDateTime endTime, int indexSaleEnd,
                     std::string op1, std::string op2, std::string op3, std::string op4) {
  // A shift of zero length is refused like a reversed one.
  if (!(endTime > begTime) || SameTime(endTime, begTime))
    throw EJsonAPIError(Format("TShiftList.Add: Ошибка №%d (%s <= %s)"_cp, {num, StampText(endTime), StampText(begTime)}),
                        500);
  if (!items_.empty()) {
    TShift& last = items_.back();
    // Find takes both ends of a shift as inside it, so a shared moment would belong to two shifts.
    // If one shift ends at 08:00:00.000 and the next begins then, the earlier is cut to
    // 07:59:59.999 and the moment goes to the later. A real overlap is an error.
    if (SameTime(last.EndTime, begTime))
      last.EndTime -= kOneMs;
    else if (last.EndTime > begTime)
      throw EJsonAPIError(
          Format("TShiftList.Add: Ошибка добавления смены: №%d (Начало смены: %s меньше окончания предыдущей: %s) "_cp,
                 {num, StampText(begTime), StampText(last.EndTime)}),
          500);
  }
  items_.push_back(TShift{num, begTime, endTime, indexSaleBeg, indexSaleEnd, std::move(op1), std::move(op2),
                          std::move(op3), std::move(op4)});
}

// Binary search, which works because Add keeps the shifts ascending and apart. A time in a gap
// between shifts gives nullptr.
const TShift* TShiftList::Find(TDateTime time) const {
  std::size_t lo = 0, hi = items_.size();
  while (lo < hi) {
    std::size_t mid = (lo + hi) / 2;
    const TShift& s = items_[mid];
    if (time < s.BegTime && !SameTime(time, s.BegTime))
      hi = mid;
    else if (time > s.EndTime && !SameTime(time, s.EndTime))
      lo = mid + 1;
    else
      return &s;
  }
  return nullptr;
}

// The same search over sale indexes, both ends included. It relies on the index ranges rising
// along with the shift times; Add compares only the times.
const TShift* TShiftList::FindByIndexSale(int indexSale) const {
  std::size_t lo = 0, hi = items_.size();
  while (lo < hi) {
    std::size_t mid = (lo + hi) / 2;
    const TShift& s = items_[mid];
    if (indexSale < s.IndexSaleBeg)
      hi = mid;
    else if (indexSale > s.IndexSaleEnd)
      lo = mid + 1;
    else
      return &s;
  }
  return nullptr;
}

std::optional<int> TShiftList::ShiftByIndexSale(int indexSale) const {
  if (const TShift* s = FindByIndexSale(indexSale)) return s->Num;
  return std::nullopt;
}
std::optional<int> TShiftList::ShiftByTime(TDateTime time) const {
  if (const TShift* s = Find(time)) return s->Num;
  return std::nullopt;
}

// --- period filter ----------------------------------------------------------------------

std::string DateColumnOf(const TAPI& api) {
  // An empty result means the request type has no date column, and GetShiftInfo then builds no
  // period condition for filter types 0 and 3.
  const TRequestType& t = api.Type();
  if (api.FFilterType == 3 && t.ModifiedColumn) return t.ModifiedColumn;
  return t.DateColumn ? t.DateColumn : "";
}

// Sets FDateFilter with its parameters and, where shifts are needed, FShift. Types 0 and 3 filter
// by the asked period; types 1 and 2 derive the period from the shifts found and overwrite
// FBDateTime and FEDateTime, which GetAuthenticationInfo reads next.
void GetShiftInfo(TAPI& api, const std::string& column) {
  try {
    // A condition no row meets stands until a real one replaces it, so types 1 and 2 select
    // nothing when no shift is found or the database is not connected.
    api.FDateFilter = "1=2";
    api.FDateParams.clear();
    const int ft = api.FFilterType;
    // The shift bounds found for one station must not become the asked
    // period of the next one: each station starts from the request's days.
    if (ft == 2) {
      api.FBDateTime = api.ParamDateTime("BDateTime");
      api.FEDateTime = api.ParamDateTime("EDateTime");
    }
    const TShiftRule shifts = api.Type().Shifts;
    // The period's bounds are bound parameters, typed as the column is, so
    // that the engine converts nothing for each row compared with them.
    auto literal = [&api](TDateTime t) { return AddPeriodParam(api, t); };
    if ((ft == 0 || ft == 3) && !column.empty())
      api.FDateFilter = column + " BETWEEN " + literal(api.FBDateTime) + " AND " + literal(api.FEDateTime);
    // Shifts are read for two reasons: the SmNum field is to be output, or the period itself comes
    // from shifts (types 1 and 2) and no FIDFilter is set.
    const bool wanted = (shifts != TShiftRule::None && api.AnyFieldEnabled({"SmNum"})) ||
                        (shifts == TShiftRule::SmNumAndPeriod && api.FIDFilter.empty() && (ft == 1 || ft == 2));
    if (!wanted) return;
    TElapsedTimer timer;
    timer.Start();
    // Dropped before the connection check, so that a station without a connection or shifts does
    // not keep the previous station's list.
    api.FShift.reset();
    int count = 0;
    if (!api.DB() || !api.DB()->Connected()) {
      api.Log("GetShiftInfo: ОШИБКА!!! Отсутствует соединение с БД!"_cp);
    } else {
      std::string sql = "SELECT * FROM SMLOG sm WHERE SMNUM > 0\r\n";
      switch (ft) {
        case 0:
        // An overlap test: for a period of 10:00 to 12:00, a shift from 08:00 to 20:00 is taken
        // although it begins before and ends after.
        case 3: sql += "AND (ENDTIME >= :BegDate AND BEGTIME <= :EndDate)"; break;
        // Without a shift number condition all shifts are read. With one, its parameters get their
        // values from BindRequestParams below.
        case 1:
          if (!api.FSmNumFilter.empty()) sql += "AND " + api.FSmNumFilter;
          break;
        case 2: sql += "AND (BEGTIME BETWEEN :BegDate AND :EndDate)"; break;
        default:
          throw EJsonAPIError(Format("Параметр FilterType с таким значением (%d) не поддерживается!"_cp, {ft}), 500);
      }
      // Ascending order is needed twice: TShiftList::Add refuses a shift that begins before the
      // previous one ends, and First and Last below must give the outer bounds.
      sql += "\r\nORDER BY BEGTIME";
      TIBDataSet q;
      q.SetDatabase(api.DB());
      q.SetTransaction(api.DB()->DefaultTransaction());
      q.SetSQL(sql);
      BindRequestParams(api, q);
      if (ft == 0 || ft == 3) {
        q.ParamByName("BegDate").SetAsDateTime(api.FBDateTime);
        q.ParamByName("EndDate").SetAsDateTime(api.FEDateTime);
      } else if (ft == 2) {
        q.ParamByName("BegDate").SetAsDateTime(DateOf(api.FBDateTime));
        // Type 2 counts whole days by the shift's start: for the 3rd to the 5th, from the 3rd
        // 00:00:00.000 to the 5th 23:59:59.999.
        q.ParamByName("EndDate").SetAsDateTime(DateOf(api.FEDateTime) + 1 - kOneMs);
      }
      q.Open();
      // All rows are fetched before counting, since RecordCount covers only the rows fetched so
      // far.
      q.FetchAll();
      count = q.RecordCount();
      if (count > 0) {
        TField& num = q.FieldByName("SMNUM");
        TField& beg = q.FieldByName("BEGTIME");
        TField& end = q.FieldByName("ENDTIME");
        TField& ib = q.FieldByName("INDEXSALE_BEG");
        TField& ie = q.FieldByName("INDEXSALE_END");
        TField& o1 = q.FieldByName("OPERATOR");
        TField& o2 = q.FieldByName("OPERATOR2");
        TField& o3 = q.FieldByName("OPERATOR3");
        TField& o4 = q.FieldByName("OPERATOR4");
        if (ft == 1 || ft == 2) {
          q.First();
          api.FBDateTime = beg.AsDateTime();
          q.Last();
          api.FEDateTime = end.AsDateTime();
          api.FDateFilter = column + " BETWEEN " + literal(api.FBDateTime) + " AND " + literal(api.FEDateTime);
          // One span would also take in shifts that were not asked for, so type 1 starts the
          // condition afresh. Text and parameters are cleared together to keep the PD names
          // matched; FBDateTime and FEDateTime keep the outer bounds.
          if (ft == 1) {
            api.FDateFilter.clear();
            api.FDateParams.clear();
          }
        }
        // Built aside and handed to FShift at the end, so an error from Add leaves FShift empty
        // rather than half filled.
        auto list = std::make_unique<TShiftList>();
        int prevNum = 0;
        TDateTime prevEnd = 0;
        bool first = true;
        for (q.First(); !q.Eof(); q.Next()) {
          const int n = num.AsInteger();
          list->Add(n, ib.AsInteger(), beg.AsDateTime(), end.AsDateTime(), ie.AsInteger(), o1.AsString(),
                    o2.AsString(), o3.AsString(), o4.AsString());
          // Shifts with consecutive numbers share one range, which closes when the number jumps.
          // Shifts 5, 6 and 9 give (column BETWEEN :PD0 AND :PD1) OR (column BETWEEN :PD2 AND
          // :PD3): start of 5, end of 6, start of 9, end of 9.
          if (ft == 1 && (first || n != prevNum + 1)) {
            if (!first) api.FDateFilter += " " + literal(prevEnd) + ") OR";
            api.FDateFilter += " (" + column + " BETWEEN " + literal(beg.AsDateTime()) + " AND";
          }
          prevNum = n;
          prevEnd = end.AsDateTime();
          first = false;
        }
        // Closes the last range; one is open here because count is above zero.
        if (ft == 1) api.FDateFilter += " " + literal(prevEnd) + ")";
        api.FShift = std::move(list);
      }
    }
    if (api.Context().DetailedLog)
      api.Log(Format("GetShiftInfo: %s (%d rec)", {timer.ElapsedText(false), count}));
  } catch (const std::exception& e) {
    // Every failure leaves with status 500, whatever status it was thrown with.
    throw EJsonAPIError(ExceptionMessage(e), 500);
  }
}

// --- login history ------------------------------------------------------------------------

void TAutenfList::Add(const std::string& name, TDateTime date, bool debug,
                      const std::function<std::string(TDateTime)>& stamp) {
  if (!items_.empty()) {
    TAutenfState& last = items_.back();
    // Logins at the same moment become one entry with the names joined, as in "A, B", which keeps
    // the dates strictly ascending for the search in FindEarlier.
    if (SameTime(last.Date, date)) {
      if (last.Name != name) last.Name += ", " + name;
      return;
    }
    if (last.Date > date)
      throw EJsonAPIError(Format("TAutenfList.Add: Ошибка добавления: AName: \"%s\" (%s >= %s) %s"_cp,
                                 {name, StampText(date), StampText(last.Date), last.Name}),
                          500);
  }
  items_.push_back(TAutenfState{date, debug && stamp ? name + " " + stamp(date) : name});
}

// With logins at 08:00 and 14:00, a time of 10:00 gives the first, 14:00 the second, and 07:00
// also the first, as nothing earlier is known. Only an empty list gives nullptr.
const TAutenfState* TAutenfList::FindEarlier(TDateTime date) const {
  if (items_.empty()) return nullptr;
  // The first login later than Date; the one before it is in force.
  auto later = std::upper_bound(items_.begin(), items_.end(), date, [](TDateTime d, const TAutenfState& s) {
    return s.Date > d && !SameTime(s.Date, d);
  });
  if (later == items_.begin()) return &items_.front();
  return &*(later - 1);
}

void TAutenf::Add(int num, const std::string& name, TDateTime date, bool debug,
                  const std::function<std::string(TDateTime)>& stamp) {
  try {
    // Workplace num is kept at index num - 1, and the lists are grown up to it: number 3 on an
    // empty object creates 1, 2 and 3. The ones skipped stay empty and find no login.
    if (num < 1) throw EJsonAPIError(Format("номер рабочего места меньше 1: %d"_cp, {num}), 500);
    while (static_cast<int>(lists_.size()) < num) lists_.emplace_back(static_cast<int>(lists_.size()) + 1);
    lists_[static_cast<std::size_t>(num - 1)].Add(name, date, debug, stamp);
  } catch (const std::exception& e) {
    throw EJsonAPIError(Format("TAutenf.Add: ANum: %d  %s", {num, ExceptionMessage(e)}), 500);
  }
}

const TAutenfState* TAutenf::Find(int num, TDateTime date) const {
  if (num < 1 || num > static_cast<int>(lists_.size())) return nullptr;
  return lists_[static_cast<std::size_t>(num - 1)].FindEarlier(date);
}

std::optional<std::string> TAutenf::UserAt(TDateTime time, int client) const {
  if (const TAutenfState* s = Find(client, time)) return s->Name;
  return std::nullopt;
}

void GetAuthenticationInfo(TAPI& api) {
  // Logins serve only the User field, so the query is spared when that field is not asked for.
  if (!api.Type().Logins || !api.AnyFieldEnabled({"User"})) return;
  try {
    TElapsedTimer timer;
    timer.Start();
    api.FAutenf.reset();
    int count = 0;
    if (!api.DB() || !api.DB()->Connected()) {
      api.Log("GetAuthenticationInfo: ОШИБКА!!! Отсутствует соединение с БД!"_cp);
    } else {
      // Per workplace: the login in force when the period begins (else its
      // first login) and every later one up to the period's end. Only the
      // period's logins are read, and for each workplace the logins of the
      // last moment before it (a grouped read over the time index).
      TIBDataSet q;
      q.SetDatabase(api.DB());
      q.SetTransaction(api.DB()->DefaultTransaction());
      // The first part takes logins from BDate on, the second strictly before it, so none is read
      // twice. ORDER BY 2, 3 sorts by workplace and time, the order TAutenfList::Add demands.
      q.SetSQL(
          "SELECT h.USRNAME AS USERNAME, h.CLIENT, h.DATA, h.COMPNAME\r\n"
          "FROM HISTAUTENF h\r\n"
          "WHERE h.ISOK = 0 AND h.CLIENT IS NOT NULL AND h.DATA >= :BDate AND h.DATA <= :EDate\r\n"
          "UNION ALL\r\n"
          "SELECT h.USRNAME, h.CLIENT, h.DATA, h.COMPNAME\r\n"
          "FROM (SELECT b.CLIENT, MAX(b.DATA) AS LAST_DATA FROM HISTAUTENF b\r\n"
          "      WHERE b.ISOK = 0 AND b.DATA < :BDate GROUP BY b.CLIENT) l\r\n"
          "JOIN HISTAUTENF h ON h.CLIENT = l.CLIENT AND h.DATA = l.LAST_DATA AND h.ISOK = 0\r\n"
          "WHERE l.LAST_DATA <= :EDate\r\n"
          "ORDER BY 2, 3");
      // After filter types 1 and 2 these may be the shift bounds set by GetShiftInfo rather than
      // the asked dates.
      q.ParamByName("BDate").SetAsDateTime(api.FBDateTime);
      q.ParamByName("EDate").SetAsDateTime(api.FEDateTime);
      q.Open();
      TField& user = q.FieldByName("USERNAME");
      TField& client = q.FieldByName("CLIENT");
      TField& date = q.FieldByName("DATA");
      TField& comp = q.FieldByName("COMPNAME");
      const bool withComp = api.Context().UserWithCompName || api.Debug();
      auto stamp = [&api](TDateTime t) { return api.DateTimeToJson(t); };
      auto list = std::make_unique<TAutenf>();
      for (; !q.Eof(); q.Next()) {
        ++count;
        const std::string name = withComp ? user.AsString() + " (" + comp.AsString() + ")" : user.AsString();
        // A login without a workplace number cannot be tied to any sale.
        if (client.IsNull() || client.AsInteger() < 1) {
          api.Log(Format("GetAuthenticationInfo: пропущен вход без номера рабочего места: CLIENT: %s; %s; «%s» «%s»"_cp,
                         {client.IsNull() ? std::string("NULL") : client.AsString(), StampText(date.AsDateTime()),
                          user.AsString(), api.MOVRAName()}));
          continue;
        }
        list->Add(client.AsInteger(), name, date.AsDateTime(), api.Debug(), stamp);
      }
      q.Close();
      // With no usable login FAutenf stays empty, the same as without a connection.
      if (!list->Lists().empty()) api.FAutenf = std::move(list);
    }
    if (api.Context().DetailedLog)
      api.Log(Format("GetAuthenticationInfo: %s (%d rec)", {timer.ElapsedText(false), count}));
  } catch (const std::exception& e) {
    // Unlike GetShiftInfo, the status of the original error is kept.
    throw EJsonAPIError(ExceptionMessage(e), StatusOf(e));
  }
}

// --- fuel-name replacement table ---------------------------------------------------------

namespace {

const char* const kReportsSet = "C:\\KORU\\INI\\REPORTS.SET";

// The table is one line in the file with entries parted by "|"; they become lines of the form
// name=replacement, which GetGSMTableName splits. Without the file the table is empty.
std::string ReadGSMNames(const std::string& owner) {
  std::string file = MapPath(kReportsSet);
  if (!std::filesystem::exists(file)) return {};
  TSafeIniFile ini(file);
  std::string text = Trim(ini.ReadString("REPORTS", "GSMNames2" + StrToHex(owner), ""));
  for (char& c : text)
    if (c == '|') c = '\n';
  return text;
}

bool ReadReportsBool(const std::string& key, bool def) {
  std::string file = MapPath(kReportsSet);
  if (!std::filesystem::exists(file)) return def;
  TSafeIniFile ini(file);
  return ini.ReadBool("REPORTS", key, def);
}

}  // namespace

// Loads the table here only when one serves all stations; otherwise LoadStationGSMTable loads it
// for each. The choice is read only in office mode, where one table is the default; other modes
// use station tables.
void LoadGSMTable(TAPI& api) {
  api.GSMTbl = ReadReportsBool("GSMTbl", false);
  if (!api.GSMTbl) return;
  api.GSMOneTbl = api.AppMode() == kModeOffice ? ReadReportsBool("GSMOneTbl", true) : false;
  if (api.GSMOneTbl) api.FGSMTableText = ReadGSMNames("ВСЕ МОВРА"_cp);
}

void LoadStationGSMTable(TAPI& api) {
  if (api.GSMTbl && !api.GSMOneTbl) api.FGSMTableText = ReadGSMNames(api.MOVRAName());
}

// Falls back to the given name when replacement is off, no line matches or the replacement is
// blank. The first matching line decides, ignoring case: "a=B" turns "A" into "B", while "a="
// leaves "A" as it is.
std::string GetGSMTableName(const TAPI& api, const std::string& name) {
  if (!api.GSMTbl) return name;
  for (const std::string& line : api.FGSMTable) {
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    if (AnsiSameText(line.substr(0, eq), name)) {
      std::string v = Trim(line.substr(eq + 1));
      if (!v.empty()) return v;
      break;
    }
  }
  return name;
}

// The order matters: the login query takes its period from FBDateTime and FEDateTime, which
// GetShiftInfo may replace.
void PrepareStation(TAPI& api) {
  GetShiftInfo(api, DateColumnOf(api));
  GetAuthenticationInfo(api);
}

}  // namespace koru
