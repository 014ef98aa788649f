// Fuel receptions (type 102): the receipts and pump-outs of PRX of each
// station database with the waybill, the tank truck, the tank state before
// and after the operation and its result, one row per operation.
#include <algorithm>
#include <memory>

#include "jsongate/Api.h"
#include "jsongate/ApiRequests.h"
#include "jsongate/SysInfo.h"
#include "platform/db/IBDataSet.h"
#include "platform/db/IBDatabase.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"

namespace koru {

namespace {

// PRX has no date column of its own: the period is taken over the begin time
// of the operation (its tank side's when PRXSILO has it), the shift filters
// over the operation's shift. The dates and the SmNum list's numbers go in
// as bound parameters (the list's through FListParams).
struct TReceptionFilter {
  // Complete bracketed expression that ReceptionsSql appends after AND. It names :BegDate and
  // :EndDate exactly when Bounded is true, so the two have to be set together.
  std::string Condition;
  bool Bounded = false;
  // Meaningful only when Bounded is set. Both ends belong to the period, because the conditions
  // use BETWEEN.
  TDateTime Beg = 0, End = 0;
};

// Runs twice for a station's query, once for the SQL text and once for the parameter values. It
// reads the context without changing it, so both calls agree as long as the filter type and period
// stay the same between them.
TReceptionFilter ReceptionFilter(const TAPI& api) {
  TReceptionFilter f;
  switch (api.FFilterType) {
    case 0:
      f.Condition = "(COALESCE(ps.BEGTIME, p.BEGTIME) BETWEEN :BegDate AND :EndDate)";
      f.Bounded = true;
      f.Beg = api.FBDateTime;
      f.End = api.FEDateTime;
      break;
    case 1:
      // SMLOG is left-joined, so a reception without a shift row has a null SMNUM and fails this
      // test. With an empty number filter the condition is just (sm.SMNUM > 0), which keeps the
      // receptions of every logged shift.
      f.Condition = "(sm.SMNUM > 0" + (api.FSmNumFilter.empty() ? std::string() : " AND " + api.FSmNumFilter) + ")";
      break;
    case 2:
      // The shifts begun on the asked days.
      f.Condition = "(sm.SMNUM > 0 AND sm.BEGTIME BETWEEN :BegDate AND :EndDate)";
      f.Bounded = true;
      // The time of day is dropped from both ends. A period from 5 March 14:00 to 6 March 09:00
      // becomes 5 March 00:00 to 6 March 23:59:59.999. The millisecond taken off keeps out a shift
      // begun exactly at midnight on 7 March, which BETWEEN would otherwise include.
      f.Beg = DateOf(api.FBDateTime);
      f.End = DateOf(api.FEDateTime) + 1 - kOneMs;
      break;
    default:
      throw EJsonAPIError(
          Format("Параметр FilterType с таким значением (%d) не поддерживается!"_cp, {api.FFilterType}), 500);
  }
  return f;
}

// Tells whether a nested object is worth opening. Without a field selection the answer is yes;
// otherwise the selection must hold the object's own name or one dotted member, so "TTNInfo.Num"
// alone is enough for "TTNInfo".
bool AnyMemberEnabled(const TAPI& api, std::string_view object, std::initializer_list<std::string_view> members) {
  if (!api.Fields()) return true;
  if (api.Fields()->Contains(object)) return true;
  for (std::string_view m : members)
    if (api.Fields()->Contains(std::string(object) + "." + std::string(m))) return true;
  return false;
}

// Volume and density fall back from PRXSILO to PRX separately: with FACTL 5000, no FACTPLOTN in
// PRXSILO and 0.75 in PRX, MassFact is 3750. Without a PRXSILO row the TYPEOPER test is not true,
// so Prihod comes from PRX unchanged. The column aliases are the names TReceptionWriter looks up,
// so a renamed alias has to change there too.
std::string ReceptionsSql(TAPI& api) {
  // Replaces whatever condition the context held before; the WHERE clause below reads it back from
  // this field.
  api.FDateFilter = ReceptionFilter(api).Condition;
  return std::string("SELECT FIRST :Limit\r\n") +
             "p.SmNum, p.OpNum, COALESCE(ps.BEGTIME, p.BEGTIME) AS BegTime, "
             "COALESCE(ps.ENDTIME, p.ENDTIME) AS EndTime\r\n"
             ", p.Prim, p.GSMName, COALESCE(ps.SILONUM, s.SILONUM + 1) AS SiloNum, p.CarVolTTN * p.UdVes AS MassTTN, "
             "p.\"AUTO\"\r\n"
             ", p.CarVolTTN, COALESCE(ps.FACTL, p.FACT1) AS VolumeFact, p.CarVolFact, p.CarTemperFact\r\n"
             ", COALESCE(ps.FACTL, p.FACT1) * COALESCE(ps.FACTPLOTN, p.FACTPLOTN) AS MassFact, "
             "p.CarVolFact * p.CarUdVesFact AS CarMassa\r\n"
             ", p.UdVes, COALESCE(ps.FACTPLOTN, p.FACTPLOTN) AS DenFact, p.CarUdVesFact, p.Temper\r\n"
             ", p.CarName, IIF(ps.TYPEOPER = 1, 0, p.Prihod) AS Prihod, "
             "IIF(p.TTNDATA > '2000-01-01', p.TTNDATA, NULL) AS TTNDATE\r\n"
             ", p.TTNNUM, p.CONTR_ID, p.NAMESLIV, p.CARSECTION, p.\"OPERATOR\"\r\n"
             ", ps.DensityBefore, ps.TemperBefore, ps.VOLUMEBEFORE, ps.PressureBefore, ps.SILOLEVELBEFORE\r\n"
             ", ps.DensityAfter, ps.TemperAfter, ps.VOLUMEAFTER, ps.PressureAfter, ps.SILOLEVELAFTER\r\n"
             "FROM PRX p\r\n"
             "LEFT JOIN SMSILO s ON s.SMNUM = p.SMNUM AND s.SiloName = p.SiloName\r\n"
             "LEFT JOIN PRXSILO ps ON p.OPNUM = ps.OPNUM\r\n"
             "LEFT JOIN SMLOG sm ON sm.SMNUM = p.SMNUM\r\n"
             "WHERE p.PRIHOD IN (1, 0) " +
             (api.FDateFilter.empty() ? std::string() : "AND " + api.FDateFilter) + "\r\nORDER BY p.SmNum, p.OpNum";
}

void BindReceptionPeriod(TAPI& api, TIBDataSet& q) {
  const TReceptionFilter filter = ReceptionFilter(api);
  // The shift-number filter has no :BegDate or :EndDate in its text, so there is nothing to bind
  // here.
  if (!filter.Bounded) return;
  q.ParamByName("BegDate").SetAsDateTime(filter.Beg);
  q.ParamByName("EndDate").SetAsDateTime(filter.End);
}

// The writer of a reception's row over the open query, its fields found once.
struct TReceptionWriter {
  struct TTankState {
    // Pointers to fields of the query, not owned. TankState fills them by position, so a changed
    // order here would mix up the measurements without a compile error.
    TField *Level, *Volume, *Plotn, *Temper, *Press;
  };
  // The context and the query are held by reference and must outlive the writer. They stay
  // declared first because members are initialised in declaration order and the initialisers below
  // use both.
  TAPI& api;
  TIBDataSet& Q;
  // These lists repeat the member names that Write and writeTankState emit. A member added there
  // but not here would be lost when a request selects it alone.
  const bool wantTTN = AnyMemberEnabled(api, "TTNInfo", {"Num", "Date", "Volume", "Massa", "Plotn", "Temper"});
  const bool wantCar = AnyMemberEnabled(api, "CarInfo", {"Name", "Section", "Volume", "Massa", "Plotn", "Temper"});
  const bool wantBefore = AnyMemberEnabled(api, "TankStateBefore", {"Level", "Volume", "Plotn", "Temper", "Press"});
  const bool wantAfter = AnyMemberEnabled(api, "TankStateAfter", {"Level", "Volume", "Plotn", "Temper", "Press"});
  TField& begTime = Q.FieldByName("BEGTIME");
  TField& endTime = Q.FieldByName("ENDTIME");
  TField& gsm = Q.FieldByName("GSMNAME");
  TField& smNum = Q.FieldByName("SMNUM");
  TField& opNum = Q.FieldByName("OPNUM");
  TField& silo = Q.FieldByName("SILONUM");
  TField& oper = Q.FieldByName("OPERATOR");
  TField& prim = Q.FieldByName("PRIM");
  TField& contr = Q.FieldByName("CONTR_ID");
  TField& prihod = Q.FieldByName("PRIHOD");
  TField& autoOp = Q.FieldByName("AUTO");
  TField& ttnDate = Q.FieldByName("TTNDATE");
  TField& ttnNum = Q.FieldByName("TTNNUM");
  TField& carVolTTN = Q.FieldByName("CARVOLTTN");
  TField& massTTN = Q.FieldByName("MASSTTN");
  TField& udVes = Q.FieldByName("UDVES");
  TField& temper = Q.FieldByName("TEMPER");
  TField& carName = Q.FieldByName("CARNAME");
  TField& carSection = Q.FieldByName("CARSECTION");
  TField& carVol = Q.FieldByName("CARVOLFACT");
  TField& carMassa = Q.FieldByName("CARMASSA");
  TField& carPlotn = Q.FieldByName("CARUDVESFACT");
  TField& carTemper = Q.FieldByName("CARTEMPERFACT");
  TField& volFact = Q.FieldByName("VOLUMEFACT");
  TField& massFact = Q.FieldByName("MASSFACT");
  TField& denFact = Q.FieldByName("DENFACT");
  const TTankState before = TankState("BEFORE"), after = TankState("AFTER");

  // Builds the column names from a prefix and the suffix: "BEFORE" gives SILOLEVELBEFORE,
  // VOLUMEBEFORE and so on, matching the aliases in ReceptionsSql.
  TTankState TankState(const char* when) {
    auto f = [&](const char* name) { return &Q.FieldByName(name + std::string(when)); };
    return TTankState{f("SILOLEVEL"), f("VOLUME"), f("DENSITY"), f("TEMPER"), f("PRESSURE")};
  }
  // The key serves both as the object's name and as the parent name passed with each member.
  // Values are not tested for null here, so the object is opened even for an operation without a
  // PRXSILO row.
  void writeTankState(TJsonWriter& row, const char* key, const TTankState& t) {
    row.BeginObject(key);
    api.WriteFloatField("Level", row, t.Level->AsFloat(), key);
    api.WriteFloatField("Volume", row, t.Volume->AsFloat(), key);
    api.WriteFloatField("Plotn", row, t.Plotn->AsFloat(), key);
    api.WriteFloatField("Temper", row, t.Temper->AsFloat(), key);
    api.WriteFloatField("Press", row, t.Press->AsFloat(), key);
    row.EndObject();
  }
  // Writes the record the query stands on and does not move the query. The row's own object is
  // neither opened nor closed here; that is left to the caller.
  void Write(TJsonWriter& row) {
    // A begin or end time is left out when neither PRXSILO nor PRX has one.
    if (!begTime.IsNull()) api.WriteStrField("BegTime", row, api.DateTimeToJson(begTime.AsDateTime()));
    if (!endTime.IsNull()) api.WriteStrField("EndTime", row, api.DateTimeToJson(endTime.AsDateTime()));
    api.WriteStrField("GSMName", row, GetGSMTableName(api, gsm.AsString()));
    api.WriteIntField("SmNum", row, smNum.AsInteger());
    api.WriteIntField("OpNum", row, opNum.AsInteger());
    api.WriteIntField("TankNum", row, silo.AsInteger());
    api.WriteStrField("Operator", row, oper.AsString());
    api.WriteStrField("Description", row, prim.AsString());
    api.WriteIntField("Contragent", row, contr.AsInteger());

    row.BeginObject("OperationInfo");
    // Values 1 and 2 set IsAuto and 4 sets IsMove, so the two flags are never both true; any other
    // value leaves both false.
    const int a = autoOp.AsInteger();
    // Prihod is the computed column, so an operation with TYPEOPER 1 gives false here even when
    // PRX itself holds 1.
    api.WriteBoolField("Direction", row, prihod.AsInteger() == 1, "OperationInfo");
    api.WriteBoolField("IsAuto", row, a == 1 || a == 2, "OperationInfo");
    api.WriteBoolField("IsMove", row, a == 4, "OperationInfo");
    row.EndObject();

    // The query turns a waybill date not later than the start of 2000 into null, so such a row
    // loses the whole object, even when its number and volume are filled in.
    if (wantTTN && !ttnDate.IsNull()) {
      row.BeginObject("TTNInfo");
      api.WriteStrField("Num", row, ttnNum.AsString(), "TTNInfo");
      api.WriteStrField("Date", row, api.DateTimeToJson(ttnDate.AsDateTime()), "TTNInfo");
      api.WriteFloatField("Volume", row, carVolTTN.AsFloat(), "TTNInfo");
      api.WriteFloatField("Massa", row, massTTN.AsFloat(), "TTNInfo");
      api.WriteFloatField("Plotn", row, udVes.AsFloat(), "TTNInfo");
      api.WriteFloatField("Temper", row, temper.AsFloat(), "TTNInfo");
      row.EndObject();
    }
    // Depends only on the field selection, unlike the waybill, which also needs a date.
    if (wantCar) {
      row.BeginObject("CarInfo");
      api.WriteStrField("Name", row, carName.AsString(), "CarInfo");
      api.WriteStrField("Section", row, carSection.AsString(), "CarInfo");
      api.WriteFloatField("Volume", row, carVol.AsFloat(), "CarInfo");
      api.WriteFloatField("Massa", row, carMassa.AsFloat(), "CarInfo");
      api.WriteFloatField("Plotn", row, carPlotn.AsFloat(), "CarInfo");
      api.WriteFloatField("Temper", row, carTemper.AsFloat(), "CarInfo");
      row.EndObject();
    }
    if (wantBefore) writeTankState(row, "TankStateBefore", before);
    if (wantAfter) writeTankState(row, "TankStateAfter", after);

    // Opened without a check of the field selection, as OperationInfo is; the choice is left to
    // the member writes.
    row.BeginObject("PrxResult");
    api.WriteFloatField("Volume", row, volFact.AsFloat(), "PrxResult");
    api.WriteFloatField("Massa", row, massFact.AsFloat(), "PrxResult");
    api.WriteFloatField("Plotn", row, denFact.AsFloat(), "PrxResult");
    row.EndObject();
  }
};

// The initialisers look up the columns, so the query has to be open by now. The shared pointer
// lets copies of the returned function use one writer. Moving the writer to the heap is harmless,
// since its pointers lead to the query's fields and not into itself.
TRowWriter ReceptionRows(TAPI& api, TIBDataSet& q) {
  auto w = std::make_shared<TReceptionWriter>(TReceptionWriter{.api = api, .Q = q});
  return [w](TJsonWriter& row) { w->Write(row); };
}

void ReadReceptions(TAPI& api, const TAPI::DeptReader&) {
  ReadStation(api, {.Reader = "GetReceptions",
                    .Sql = ReceptionsSql,
                    .Bind = BindReceptionPeriod,
                    .Limit = TStationLimit::EachRow,
                    .Rows = ReceptionRows});
  // Reached also when the station had no connection and no rows were written, but not when the
  // reading raised an error.
  api.Log(Format("GetReceptions: %s"_cp, {"••• "_cp + GetMemoryUsageText(2 | 64)}));
}

}  // namespace

void GetReceptions(TAPI& api) {
  // Checked before the walk over the stations begins, so a wrong type fails without reading any of
  // them.
  if (api.JType() != 102) throw EJsonAPIError("GetReceptions: Неправильный вызов функции"_cp, 500);
  api.ProcessAll(ReadReceptions, nullptr);
}

}  // namespace koru
