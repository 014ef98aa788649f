// The journal of tank operations: which optional columns PRX and PRXSILO
// have, the one statement over PRX, PRXSILO and CONTRAGENT that asks only for
// columns that exist, and the entry of the receipt, pump-out and transfer
// reports, which runs it and hands the rows to the builder.
#include <set>
#include <string_view>

#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "ReportsSRC/Sheetmill/reports/movement/MovementReports.h"
#include "platform/rtl/Cp1251.h"
#include "Library/Basekit.h"

namespace koru {

namespace movement {

namespace {

// Used when PRX has silo level columns of its own. COALESCE takes the PRXSILO value first and
// falls back to PRX when the operation has no such row or its value is NULL. SILONUM must stay the
// fourth column in both base texts, because PrxStatement sorts by column number 4. The trailing
// blank lets the optional column pieces be appended directly.
const char* const kBaseWithSiloLevel =
    "SELECT p.OPNUM, p.\"DATE\", p.SMNUM, COALESCE(ps.SILONUM, p.SILONUM) AS SILONUM, p.CARVOLTTN, "
    "COALESCE(ps.SILONAME, p.SILONAME) AS SILONAME, p.OPERATOR, p.GSMNAME, COALESCE(ps.BEGTIME, p.BEGTIME) AS BEGTIME, "
    "COALESCE(ps.ENDTIME, p.ENDTIME) AS ENDTIME, COALESCE(ps.SILOLEVELBEFORE, p.SILOLEVELBEFORE) AS SILOLEVELBEFORE, "
    "COALESCE(ps.SILOLEVELAFTER, p.SILOLEVELAFTER) AS SILOLEVELAFTER, COALESCE(ps.FACTL, p.FACT1) AS FACT1, p.DOPUSK, "
    "p.DELTA, p.UDVES, p.TEMPER, p.PRIM, COALESCE(ps.FACTPLOTN, p.FACTPLOTN) AS FACTPLOTN, p.COR, p.PRIHOD, "
    "p.CARVOLFACT, p.CARUDVESFACT, p.CARTEMPERFACT, p.\"AUTO\", p.CARNAME, p.TTNDATA, p.CONTR_ID, p.TTNNUM, "
    "c.NAME AS CONTRNAME, c.FULLNAME AS CONTRFULLNAME, c.INN ";

// Used when PRX has no SILOLEVELBEFORE. Silo number, name and levels then come from PRXSILO alone
// and are NULL for an operation without a PRXSILO row; times, FACT1 and FACTPLOTN still fall back
// to PRX.
const char* const kBaseSiloOnly =
    "SELECT p.OPNUM, p.\"DATE\", p.SMNUM, ps.SILONUM AS SILONUM, p.CARVOLTTN, ps.SILONAME AS SILONAME, p.OPERATOR, "
    "p.GSMNAME, COALESCE(ps.BEGTIME, p.BEGTIME) AS BEGTIME, COALESCE(ps.ENDTIME, p.ENDTIME) AS ENDTIME, "
    "ps.SILOLEVELBEFORE AS SILOLEVELBEFORE, ps.SILOLEVELAFTER AS SILOLEVELAFTER, COALESCE(ps.FACTL, p.FACT1) AS FACT1, "
    "p.DOPUSK, p.DELTA, p.UDVES, p.TEMPER, p.PRIM, COALESCE(ps.FACTPLOTN, p.FACTPLOTN) AS FACTPLOTN, p.COR, p.PRIHOD, "
    "p.CARVOLFACT, p.CARUDVESFACT, p.CARTEMPERFACT, p.\"AUTO\", p.CARNAME, p.TTNDATA, p.CONTR_ID, p.TTNNUM, "
    "c.NAME AS CONTRNAME, c.FULLNAME AS CONTRFULLNAME, c.INN ";

}  // namespace

// PRX is required in every case, PRXSILO only when PRX has CONTR_ID, since the statement joins it
// only then. The flags returned here decide both the columns PrxStatement asks for and the
// variables the text form sets, so a new optional column needs its flag in both places.
TPrxSchema ProbePrxSchema(TSchemaProbe& schema) {
  if (!schema.HasTable("PRX")) throw EReportFrameError("В базе данных станции нет таблицы PRX"_cp);
  auto prx = [&schema](const char* column) { return schema.HasColumn("PRX", column); };
  TPrxSchema s;
  s.HasContrId = prx("CONTR_ID");
  s.HasNameSliv = prx("NAMESLIV");
  s.HasKeeperId = prx("KEEPER_ID");
  s.HasMassFromTtn = prx("MASSAFROMTTN");
  s.HasSiloLevelInPrx = prx("SILOLEVELBEFORE");
  s.HasCarMeasures = prx("CARTYPE") && prx("CARSECTION");
  s.HasSenderId = prx("SENDER_ID");
  if (s.HasContrId) {
    if (!schema.HasTable("PRXSILO")) throw EReportFrameError("В базе данных станции нет таблицы PRXSILO"_cp);
    s.HasTypeOper = schema.HasColumn("PRXSILO", "TYPEOPER");
    s.HasDensity = schema.HasColumn("PRXSILO", "DENSITYBEFORE");
  }
  return s;
}

// Collects the statement as lines in the order SQL needs: columns, joins, conditions, sorting. A
// bound of -1 on either side switches from the operation range to the shift: 10 and 20 give OpNum
// 10 to 20 inclusive, while 10 and -1 ignore the 10 and take currentShift together with the rows
// of shift 0. With isTransfer set, isReceipt has no effect.
std::string PrxStatement(const TPrxSchema& s, std::int32_t begOpNum, std::int32_t endOpNum, bool isReceipt,
                         bool isTransfer, std::int32_t currentShift, bool altDataMode) {
  std::vector<std::string> lines;
  if (s.HasContrId) {
    std::string first = s.HasSiloLevelInPrx ? kBaseWithSiloLevel : kBaseSiloOnly;
    if (s.HasNameSliv) first += " , p.NAMESLIV ";
    if (s.HasKeeperId) first += " , p.KEEPER_ID, kp.NAME AS KPNAME, kp.FULLNAME AS KPFULLNAME, kp.INN AS KPINN ";
    if (s.HasMassFromTtn) first += " , p.MASSAFROMTTN ";
    if (s.HasTypeOper) first += " , ps.TYPEOPER ";
    if (s.HasDensity)
      first += " , ps.DensityBefore , ps.DensityAfter , ps.TemperBefore , ps.TemperAfter , ps.PressureBefore , "
               "ps.PressureAfter ";
    if (s.HasCarMeasures) first += " , p.CARMASSAFACT , p.CARHEIGHTFACT , p.CARTYPE , p.CARSECTION ";
    if (s.HasSenderId) first += " , p.SENDER_ID, ks.NAME AS SNAME, ks.FULLNAME AS SFULLNAME, ks.INN AS SINN  ";
    lines.push_back(first);
    lines.push_back("FROM Prx p");
    // The left joins keep an operation that has no silo row or no counterparty. An operation with
    // several PRXSILO rows comes out as several journal rows.
    lines.push_back("LEFT JOIN PRXSILO ps ON p.OPNUM=ps.OPNUM");
    lines.push_back("LEFT JOIN CONTRAGENT c ON p.CONTR_ID=c.CONTR_ID");
    // The aliases kp and ks also occur in the column list under the same two flags; a join and its
    // columns must be switched on together, or the statement names an unknown alias.
    if (s.HasKeeperId) lines.push_back("LEFT JOIN CONTRAGENT kp ON p.KEEPER_ID=kp.CONTR_ID");
    if (s.HasSenderId) lines.push_back("LEFT JOIN CONTRAGENT ks ON p.SENDER_ID=ks.CONTR_ID");
  } else {
    // Without CONTR_ID there are no joins, so aliases such as CONTRNAME do not come from this
    // statement and their field pointers depend on what PRX itself holds.
    lines.push_back("SELECT p.* FROM Prx p");
  }
  // The numbers are integers of our own writing, never text from outside.
  if (begOpNum == -1 || endOpNum == -1)
    lines.push_back("WHERE (p.SmNum = " + std::to_string(currentShift) + " or p.SmNum = 0) ");
  else
    lines.push_back("WHERE p.OpNum >= " + std::to_string(begOpNum) + " and p.OpNum <= " + std::to_string(endOpNum));
  // AUTO 4 separates transfers from the other two journals, so no operation shows up in both. A
  // NULL in AUTO satisfies neither comparison.
  if (isTransfer) {
    lines.push_back(" and p.\"AUTO\" = 4");
  } else {
    lines.push_back(isReceipt ? " and p.Prihod = 1" : " and p.Prihod = 0");
    lines.push_back(" and p.\"AUTO\" <> 4");
  }
  // A NULL in COR counts as 0 and stays in; rows with another COR value appear only in the
  // alternative data mode.
  if (!altDataMode) lines.push_back(" and COALESCE(p.COR, 0) = 0");
  lines.push_back("ORDER BY p.GsmName, p.OPNUM");
  // These pieces begin with a comma because they continue the ORDER BY line above. Column 4 is
  // SILONUM as computed by the base texts; under SELECT p.* the position is not fixed, so there
  // the column is sorted by name. For transfers TYPEOPER goes before the silo, in descending
  // order.
  if (s.HasContrId) {
    if (isTransfer && s.HasTypeOper) lines.push_back(", ps.TYPEOPER DESC");
    lines.push_back(", 4");
  } else if (s.HasSiloLevelInPrx) {
    lines.push_back(", p.SILONUM");
  }
  std::string sql;
  for (std::size_t i = 0; i < lines.size(); ++i) sql += (i ? "\r\n" : "") + lines[i];
  return sql;
}

}  // namespace movement

// Probes the schema first, as the statement can be written only from its flags. The data set stays
// open until the builder has written both texts, because the builder reads the rows from it.
std::string CreatePrxReport(TReportCreator& creator, std::int32_t begOpNum, std::int32_t endOpNum, bool isReceipt,
                            bool isTransfer) {
  using namespace movement;
  TIBDatabase& db = creator.StationDb();
  const TPrxSchema schema = ProbePrxSchema(creator.Schema());
  std::int32_t shift = 0;
  // The open shift is looked up only when PrxStatement will use it; with two real bounds the 0 is
  // passed on and ignored.
  if (begOpNum == -1 || endOpNum == -1) shift = OpenShiftNumber(creator.Context());
  TReportQuery q(db, PrxStatement(schema, begOpNum, endOpNum, isReceipt, isTransfer, shift, creator.Context().AltData()), {},
                 creator.Context().RowCap(), TReportQuery::TFetch::Buffered);
  q.DataSet().SetName("PrxQ");
  q.Open();
  // The builder needs the row count before it writes the first column.
  TimedFetchAll(q.DataSet());
  q.FetchAll();  // the row cap over what was read
  std::string text, html;
  BuildPrxReport(creator.Context(), q.DataSet(), schema, isReceipt, isTransfer, text, html);
  q.Close();
  return AnswerTextAndHtml(creator, std::move(text), std::move(html));
}

}  // namespace koru
