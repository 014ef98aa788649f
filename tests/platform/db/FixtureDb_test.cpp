// The demo's dated data: closed shifts two a day up to the given moment, the
// open shift's sales after them, every sale inside its shift, each sale's
// fuelling in the dispensers' history, and the few receipts, resets and
// scanned documents in the last shifts, where the report dialogs open; and
// every kind of record the reports show.
#include "platform/db/mkdb/FixtureDb.h"

#include <cmath>
#include <cstdio>

#include <gtest/gtest.h>

#include "platform/db/IBDataSet.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/DateTime.h"
#include "support/FbTestEnv.h"
#include "support/TestEnv.h"

using namespace koru;
using namespace koru::fixture;

namespace {
// Runs a query that gives one number, in a transaction of its own that is over before the value is
// returned, so no cursor or transaction is left to hinder closing the database. NULL becomes -1,
// so a minimum or maximum over no rows fails the checks that want a count or a lower bound.
double One(TIBDatabase& db, const std::string& sql) {
  TIBTransaction tr;
  tr.SetDefaultDatabase(&db);
  tr.StartTransaction();
  TIBDataSet q;
  q.SetDatabase(&db);
  q.SetTransaction(&tr);
  q.SetSQL(sql);
  q.Open();
  // The value has to be taken before Close, because the fields of a closed dataset cannot be read.
  const double v = q.Fields(0).IsNull() ? -1 : q.Fields(0).AsFloat();
  q.Close();
  tr.Commit();
  return v;
}
}  // namespace

TEST(FixtureDb, DatedDataEndsAtTheMoment) {
  const std::string path = test::ScratchDbPath("dated");
  TFixtureOptions o;
  o.Shifts = 20;
  o.LogTranRows = 200;
  // Times are day counts with the hour as a fraction, the same form that the queries get by
  // subtracting 30 December 1899 from a timestamp.
  const double day = EncodeDate(2026, 3, 15), h8 = 8.0 / 24.0, second = 1.0 / 86400;
  // Twenty shifts at two a day go back ten days: shift 1 begins on 5 March at 08:00 and shift 20
  // ends on 15 March at 07:59:59. Shift 21 is the open one.
  o.Until = day + 10.0 / 24;  // 10:00, two hours into the day shift
  CreateFixtureDb(path, o);
  auto db = test::OpenEmbedded(path);
  // The tolerance of 1e-6 day is about 0.09 seconds, enough for rounding in the timestamps but far
  // less than the one second that separates the end of a shift from the next begin.
  EXPECT_NEAR(One(*db, "SELECT MIN(BEGTIME - CAST('1899-12-30' AS TIMESTAMP)) FROM SMLOG"), day - 10 + h8, 1e-6);
  EXPECT_NEAR(One(*db, "SELECT MAX(ENDTIME - CAST('1899-12-30' AS TIMESTAMP)) FROM SMLOG"), day + h8 - second, 1e-6);
  // Every sale lies inside its shift; the open shift's between its begin and the moment.
  EXPECT_EQ(One(*db, "SELECT COUNT(*) FROM LOGTRAN l JOIN SMLOG s ON s.SMNUM = l.SMNUM"
                     " WHERE l.DATA < s.BEGTIME OR l.DATA > s.ENDTIME"), 0);
  EXPECT_EQ(One(*db, "SELECT COUNT(*) FROM LOGTRAN WHERE SMNUM = 21"), 10);
  // The lower bound is the open shift's begin, 08:00, and the maximum over all sales then has to
  // stay at or before 10:00.
  EXPECT_GE(One(*db, "SELECT MIN(DATA - CAST('1899-12-30' AS TIMESTAMP)) FROM LOGTRAN WHERE SMNUM = 21"), day + h8);
  EXPECT_LE(One(*db, "SELECT MAX(DATA - CAST('1899-12-30' AS TIMESTAMP)) FROM LOGTRAN"), o.Until);
  EXPECT_EQ(One(*db, "SELECT COUNT(*) FROM HISTAUTENF WHERE DATA > '2026-03-15 08:00:00'"), 5);
  EXPECT_EQ(One(*db, "SELECT MAX(SMNUM) FROM RESETTRK"), 21);
  // A sale and its fuelling must agree in number, time and litres to be counted. The expected 210
  // is the 200 rows asked for plus the ten of the open shift.
  EXPECT_EQ(One(*db, "SELECT COUNT(*) FROM TRK t JOIN LOGTRAN l ON l.INDEXSALE = t.INDEXSALE"
                     " WHERE t.OPERATION = 0 AND t.\"TIME\" = l.DATA AND t.LITERS = l.LITER"), 210);
  // Each query gives the earliest shift that has such rows. With 21 as the open shift, a minimum
  // of 15 keeps them within the last six closed shifts and the open one. Limit changes carry no
  // shift number, so their shift is found by time.
  for (const char* sql : {"SELECT MIN(SMNUM) FROM PRX", "SELECT MIN(SMNUM) FROM RESETTRK",
                          "SELECT MIN(SMNUM) FROM VDLIMITS l JOIN VDLIMITSHISTORY h ON h.LID = l.ID"
                          " JOIN SMLOG s ON h.DATAAPPLY BETWEEN s.BEGTIME AND s.ENDTIME"})
    EXPECT_GE(One(*db, sql), 15) << sql;
  // Scanned documents are placed by date, not by shift: the oldest may lie at most three days
  // before midnight of the last day.
  EXPECT_GE(One(*db, "SELECT MIN(DATA - CAST('1899-12-30' AS TIMESTAMP)) FROM SCANDOCUMENTS"), day - 3);
}

// Without a last day the fixtures keep their fixed calendar and no history.
TEST(FixtureDb, UndatedDataKeepsTheFixedCalendar) {
  auto db = test::OpenEmbedded(test::FixtureDbPath(TFixtureKind::Station));
  // No Until is given for this shared fixture, so its first shift has to begin where ShiftBegin(1)
  // puts it, whatever day the test runs on.
  EXPECT_NEAR(One(*db, "SELECT MIN(BEGTIME - CAST('1899-12-30' AS TIMESTAMP)) FROM SMLOG"), ShiftBegin(1), 1e-6);
  // Fuellings tied to a sale number belong to the dated data only, so none may appear here.
  EXPECT_EQ(One(*db, "SELECT COUNT(*) FROM TRK WHERE INDEXSALE IS NOT NULL"), 0);
}

// The dated data holds every kind the menus' reports show, tied together as
// a station's own records are, and nothing after the moment.
TEST(FixtureDb, DatedDataHasEveryKindTheReportsShow) {
  const std::string path = test::ScratchDbPath("dated-kinds");
  TFixtureOptions o;
  o.Shifts = 20;
  o.LogTranRows = 200;
  const double day = EncodeDate(2026, 3, 15);
  o.Until = day + 10.0 / 24;
  CreateFixtureDb(path, o);
  auto db = test::OpenEmbedded(path);
  // The open shift's begin and the moment as SQL literals. They repeat the day and the 10:00 set
  // in the options above, so the two have to be changed together.
  const std::string open = "'2026-03-15 08:00:00'", until = "'2026-03-15 10:00:00'";
  // Each query returns one number that is compared exactly. Where 0 is expected, the query counts
  // the rows that break a rule; SIGN(COUNT(*)) with 1 asks only that some exist; other numbers are
  // exact counts. A rule that counts breaches also holds for an empty table, which is why several
  // of them are paired with a query that asks for rows.
  struct TCase {
    const char* What;
    std::string Sql;
    double Expected;
  };
  // A nozzle's litres sold in the shifts before, through or of its row's
  // shift (the can's pours, pay type 5, are no sales).
  auto litres = [](const char* shifts) {
    // Builds a subquery that depends on the alias t of the outer SMTRK row; the argument is the
    // comparison operator, "<", "<=" or "=". MOD by 100 drops pay type 105 as well as 5. COALESCE
    // makes a nozzle without sales count as 0 instead of NULL.
    return std::string("COALESCE((SELECT SUM(l.LITER) FROM LOGTRAN l WHERE l.TRKNUM = t.TRKNUM AND l.PISTOLET ="
                       " t.PISTOLET AND l.GSMNAME = t.GSMNAME AND MOD(l.VIDOPL, 100) <> 5 AND l.SMNUM ") + shifts +
                       " t.SMNUM), 0)";
  };
  // The measuring can's litres of a nozzle in the shifts before or through its row's.
  auto can = [](const char* shifts) {
    // Takes the same operators as the lambda above, but gives NULL when no earlier row exists, as
    // for "<" in the first shift, so the caller has to turn that into 0.
    return std::string("(SELECT SUM(c.TRKSMENAM) FROM SMTRK c WHERE c.TRKINDEX = t.TRKINDEX AND c.PISTOLET ="
                       " t.PISTOLET AND c.SMNUM ") + shifts + " t.SMNUM)";
  };
  // The expected counter is a start value for the nozzle plus all it gave out and poured into the
  // can. Dispenser 1 with nozzle 1 starts at 100000 * (2 - 2 + 1) = 100000, dispenser 2 with
  // nozzle 2 at 100000 * (4 - 2 + 2) = 400000. "<" gives the counter at the begin of a shift and
  // "<=" the one at its end.
  auto counter = [&litres, &can](const char* shifts) {
    return "(100000.0 * (2 * t.TRKINDEX - 2 + t.PISTOLET) + " + litres(shifts) + " + COALESCE(" + can(shifts) + ", 0))";
  };
  // IS DISTINCT FROM treats NULL as a value, so a missing partner row counts as a breach where <>
  // would pass over it. Sums of litres get a small tolerance, except TRKSMENA, which must equal
  // the engine's own sum. A card operation carries its sale's number in the last six digits of its
  // ID, and a refund's ID is its sale's plus 1000000: the refund 1000057 would belong to operation
  // 57.
  const TCase cases[] = {
      {"cash, statement, coupon and fuel-card sales in the open shift",
       "SELECT COUNT(DISTINCT VIDOPL) FROM LOGTRAN WHERE SMNUM = 21 AND VIDOPL IN (0, 2, 9, 104)", 4},
      {"every coupon use: a coupon sale naming the coupon, issued before it in the sale's shift",
       "SELECT COUNT(*) FROM COUPONLOG g WHERE NOT EXISTS (SELECT 1 FROM LOGTRAN l JOIN COUPONLIST c ON c.ID = g.ID"
       " JOIN SMLOG s ON s.SMNUM = l.SMNUM WHERE l.INDEXSALE = g.INDEXSALE AND l.VIDOPL = 9 AND l.POKUPATEL"
       " CONTAINING c.ID AND c.CDATE <= g.USEDATE AND c.CDATE >= s.BEGTIME AND c.USELITRE = g.USELITRE)"
       " AND g.USEDATE < " + open, 0},
      {"coupons of the open shift with litres not poured",
       "SELECT SIGN(COUNT(*)) FROM COUPONLIST WHERE CDATE >= " + open + " AND LITRE - USELITRE > 0.01", 1},
      {"waybill lines: statement sales of the waybill's consignee",
       "SELECT COUNT(*) FROM TTNDETAIL d JOIN TTN t ON t.TTN_ID = d.TTN_ID LEFT JOIN LOGTRAN l ON l.INDEXSALE ="
       " d.INDEXSALE WHERE l.VIDOPL IS DISTINCT FROM 104 OR l.IDCNT <> CAST(t.GP_ID AS VARCHAR(20))", 0},
      {"waybills, one in the open shift", "SELECT COUNT(*) FROM TTN WHERE TTNDATE >= " + open, 1},
      {"waybills of the last eight shifts and the open one, each with its lines",
       "SELECT COUNT(*) FROM TTN t WHERE EXISTS (SELECT 1 FROM TTNDETAIL d WHERE d.TTN_ID = t.TTN_ID)", 9},
      {"transfers, each out of one tank and into another",
       "SELECT COUNT(*) FROM PRX p WHERE p.\"AUTO\" = 4 AND (SELECT COUNT(DISTINCT TYPEOPER) FROM PRXSILO s"
       " WHERE s.OPNUM = p.OPNUM AND s.FACTL = p.FACT1) = 2", 7},
      {"transfer of the open shift", "SELECT COUNT(*) FROM PRX WHERE \"AUTO\" = 4 AND SMNUM = 21", 1},
      {"terminal refunds still to be made in the open shift",
       "SELECT COUNT(*) FROM BACKCARD WHERE DATA >= " + open + " AND COALESCE(STATUS, 0) = 0", 2},
      {"a change deposit in every closed shift",
       "SELECT COUNT(DISTINCT SMNUM) FROM KKMOPER WHERE OPTYPE = 0 AND SMNUM BETWEEN 1 AND 20", 20},
      {"the open shift's collection filed under shift 0",
       "SELECT COUNT(*) FROM KKMOPER WHERE SMNUM = 0 AND OPTYPE = 1 AND DATA >= " + open, 1},
      {"discounts made with a discount card",
       "SELECT SIGN(COUNT(*)) FROM LOGTRANDSC WHERE DSCTYPE = 4 AND DSCPARAM IS NOT NULL", 1},
      {"only pay codes of the workplace's pay-type list",
       "SELECT COUNT(*) FROM LOGTRAN WHERE VIDOPL NOT IN (0, 1, 104, 9, 2, 5, 8)", 0},
      {"the tax rate of every sale, not its amount", "SELECT COUNT(*) FROM LOGTRAN WHERE NDS <> 20", 0},
      {"every sale from a nozzle and a tank of its fuel, as the shift tables list them",
       "SELECT COUNT(*) FROM LOGTRAN l WHERE NOT EXISTS (SELECT 1 FROM SMTRK t WHERE t.SMNUM = 1 AND"
       " t.TRKNUM = l.TRKNUM AND t.PISTOLET = l.PISTOLET AND t.GSMNAME = l.GSMNAME AND t.SILONUM = l.SILONUM)"
       " OR NOT EXISTS (SELECT 1 FROM SMSILO s WHERE s.SMNUM = 1 AND s.SILONUM = l.SILONUM AND"
       " s.GSMNAME = l.GSMNAME)", 0},
      {"the closed shifts' sales per tank and pay type are the sales log's",
       "SELECT COUNT(*) FROM SILOVO v WHERE v.SMNUM > 20 OR v.VIDOPL >= 0 AND v.SUMMA IS DISTINCT FROM (SELECT SUM(l.SUMMA)"
       " FROM LOGTRAN l WHERE l.SMNUM = v.SMNUM AND l.SILONUM = v.SILONUM AND l.GSMNAME = v.GSMNAME AND l.VIDOPL ="
       " v.VIDOPL)", 0},
      {"what left a tank otherwise than sold is its outflow line of pay code -1, of what the journal's out lines (and"
       " the pump-outs without a tank line) took from it, with no money and no check",
       "SELECT COUNT(*) FROM SMSILO s WHERE s.SMNUM <= 20 AND ABS(COALESCE((SELECT SUM(v.LITRE) FROM SILOVO v WHERE"
       " v.SMNUM = s.SMNUM AND v.SILONUM = s.SILONUM AND v.VIDOPL = -1 AND v.SUMMA = 0 AND v.CHECKTYPE = 6), 0) -"
       " COALESCE((SELECT SUM(COALESCE(ps.FACTL, p.FACT1)) FROM PRX p LEFT JOIN PRXSILO ps ON ps.OPNUM = p.OPNUM WHERE"
       " p.SMNUM = s.SMNUM AND COALESCE(ps.SILONAME, p.SILONAME) = s.SILONAME AND (ps.TYPEOPER = 1 OR ps.OPNUM IS NULL"
       " AND p.PRIHOD = 0)), 0)) > 0.001 OR (SELECT COUNT(*) FROM SILOVO v WHERE v.SMNUM = s.SMNUM AND v.SILONUM ="
       " s.SILONUM AND v.VIDOPL < 0) > 1", 0},
      {"moves out of tanks among the outflow lines", "SELECT SIGN(COUNT(*)) FROM SILOVO WHERE VIDOPL = -1", 1},
      {"a transfer is a move that takes fuel in (PRIHOD 1), its out line of type 1",
       "SELECT COUNT(*) FROM PRX p WHERE p.\"AUTO\" = 4 AND (p.PRIHOD <> 1 OR NOT EXISTS (SELECT 1 FROM PRXSILO ps"
       " WHERE ps.OPNUM = p.OPNUM AND ps.TYPEOPER = 1))", 0},
      {"the can's pours numbered and timed among their shift's sales: the log's numbers run with its shifts and"
       " times, with no number missing",
       "SELECT COUNT(*) FROM LOGTRAN a JOIN LOGTRAN b ON b.INDEXSALE = a.INDEXSALE + 1 WHERE b.SMNUM < a.SMNUM OR"
       " b.DATA < a.DATA", 0},
      {"no sale number missing", "SELECT MAX(INDEXSALE) - COUNT(*) FROM LOGTRAN", 0},
      {"a closed shift's pours lie within its numbers and hours, each before one of its sales when it sold any",
       "SELECT COUNT(*) FROM LOGTRAN l JOIN SMLOG g ON g.SMNUM = l.SMNUM WHERE l.VIDOPL = 5 AND (l.INDEXSALE NOT BETWEEN"
       " g.INDEXSALE_BEG AND g.INDEXSALE_END OR l.DATA NOT BETWEEN g.BEGTIME AND g.ENDTIME OR EXISTS (SELECT 1 FROM"
       " LOGTRAN s WHERE s.SMNUM = l.SMNUM AND s.VIDOPL <> 5) AND NOT EXISTS (SELECT 1 FROM LOGTRAN s WHERE s.SMNUM ="
       " l.SMNUM AND s.VIDOPL <> 5 AND s.INDEXSALE > l.INDEXSALE))", 0},
      {"a sale naming a counterparty (a bank-card sale apart) names it again as its second one",
       "SELECT COUNT(*) FROM LOGTRAN WHERE IDCNT IS NOT NULL AND VIDOPL <> 1 AND ID2CNT IS DISTINCT FROM CAST(IDCNT AS"
       " INTEGER)", 0},
      {"bank-card sales of both buyer statuses, a private person (1) and a company (2)",
       "SELECT COUNT(DISTINCT ID2CNT) FROM LOGTRAN WHERE VIDOPL = 1 AND ID2CNT IN (1, 2)", 2},
      {"every bank-card sale of one of them", "SELECT COUNT(*) FROM LOGTRAN WHERE VIDOPL = 1 AND COALESCE(ID2CNT, 0) NOT IN (1, 2)", 0},
      {"every nozzle's counters go on from shift to shift by the litres it gave out and poured into the can",
       "SELECT COUNT(*) FROM SMTRK a JOIN SMTRK b ON b.TRKINDEX = a.TRKINDEX AND b.PISTOLET = a.PISTOLET AND"
       " b.SMNUM = a.SMNUM + 1 WHERE ABS(b.BEGCOUNTER - a.ENDCOUNTER) > 0.001 OR"
       " ABS(a.ENDCOUNTER - a.BEGCOUNTER - a.TRKSMENA - a.TRKSMENAM) > 0.001 OR"
       " ABS(a.TRKSMENA - COALESCE((SELECT SUM(l.LITER) FROM LOGTRAN l WHERE l.SMNUM = a.SMNUM AND"
       " l.TRKNUM = a.TRKNUM AND l.PISTOLET = a.PISTOLET AND MOD(l.VIDOPL, 100) <> 5), 0)) > 0.001", 0},
      {"the can's pours booked in the sales log too: one line of pay type 5 a nozzle and shift that poured, of"
       " the can's litres, from the nozzle's tank, with no money and no check",
       "SELECT COUNT(*) FROM SMTRK t WHERE t.SMNUM <= 20 AND (SELECT COUNT(*) FROM LOGTRAN l WHERE l.SMNUM ="
       " t.SMNUM AND l.TRKNUM = t.TRKNUM AND l.PISTOLET = t.PISTOLET AND l.GSMNAME = t.GSMNAME AND l.SILONUM ="
       " t.SILONUM AND l.VIDOPL = 5 AND ABS(l.LITER - t.TRKSMENAM) < 0.0001 AND l.SUMMA = 0 AND NOT EXISTS (SELECT 1"
       " FROM BCHECK b WHERE b.INDEXSALE = l.INDEXSALE)) <> IIF(t.TRKSMENAM <> 0, 1, 0) OR (SELECT COUNT(*) FROM"
       " LOGTRAN l WHERE l.SMNUM = t.SMNUM AND l.TRKNUM = t.TRKNUM AND l.PISTOLET = t.PISTOLET AND l.VIDOPL = 5)"
       " <> IIF(t.TRKSMENAM <> 0, 1, 0)", 0},
      {"pours into the can in the closed shifts", "SELECT SIGN(COUNT(*)) FROM LOGTRAN WHERE VIDOPL = 5 AND SMNUM <= 20", 1},
      {"the can's pours on the check type of no check, in neither the cash nor the non-cash sales",
       "SELECT COUNT(*) FROM SILOVO WHERE (VIDOPL IN (5, -1)) <> (CHECKTYPE = 6)", 0},
      {"every sale from the keeper's stock names a counterparty that exists (the keeper report's counterparty column)",
       "SELECT COUNT(*) FROM LOGTRAN l WHERE l.KEEPER_ID IS NOT NULL AND NOT EXISTS (SELECT 1 FROM CONTRAGENT c"
       " WHERE c.CONTR_ID = l.ID2CNT AND COALESCE(c.ISDELETE, 0) = 0)", 0},
      {"sales from the keeper's stock", "SELECT SIGN(COUNT(*)) FROM LOGTRAN WHERE KEEPER_ID IS NOT NULL", 1},
      {"every nozzle's counters are the sales log's litres and the can's before and through the shift from its"
       " hundred thousand; its litres given out to the last bit of the engine's own sums of the log",
       "SELECT COUNT(*) FROM SMTRK t WHERE ABS(t.BEGCOUNTER - " + counter("<") + ") > 0.0001" +
           " OR ABS(t.ENDCOUNTER - " + counter("<=") + ") > 0.0001 OR t.TRKSMENA IS DISTINCT FROM " + litres("=") +
           " OR t.TRKBEG IS DISTINCT FROM t.BEGCOUNTER OR t.BEGELCOUNTER IS DISTINCT FROM t.BEGCOUNTER"
           " OR t.TRKEND IS DISTINCT FROM t.ENDCOUNTER OR t.ENDELCOUNTER IS DISTINCT FROM t.ENDCOUNTER"
           " OR ABS(t.ELCOUNTER - t.TRKSMENA - t.TRKSMENAM) > 0.0001",
       0},
      {"only cash sold on the cash check type",
       "SELECT COUNT(*) FROM SILOVO WHERE IIF(CHECKTYPE = 0, 1, 0) <> IIF(VIDOPL = 0, 1, 0)", 0},
      {"every closed shift's cash sale has its checks, which net to the sale's money",
       "SELECT COUNT(*) FROM LOGTRAN l WHERE l.VIDOPL = 0 AND l.SMNUM <= 20 AND l.SUMMA IS DISTINCT FROM"
       " (SELECT SUM(b.SUMMA) FROM BCHECK b WHERE b.INDEXSALE = l.INDEXSALE AND b.KA = 0)", 0},
      {"every sale has its checks on its pay type's check type, which net to the sale's money",
       "SELECT COUNT(*) FROM LOGTRAN l WHERE l.SUMMA IS DISTINCT FROM (SELECT SUM(b.SUMMA) FROM BCHECK b WHERE"
       " b.INDEXSALE = l.INDEXSALE AND b.KA = 0 AND b.VIDOPL = l.VIDOPL AND b.CHECKTYPE = (SELECT MAX(v.CHECKTYPE)"
       " FROM SILOVO v WHERE v.VIDOPL = l.VIDOPL)) AND MOD(l.VIDOPL, 100) <> 5", 0},
      {"a nozzle's row is numbered by its dispenser, two nozzles to a dispenser",
       "SELECT COUNT(*) FROM SMTRK WHERE TRKINDEX <> TRKNUM OR TRKINDEX NOT BETWEEN 1 AND 4", 0},
      {"each tank takes in, by the waybill and as measured, the receipts of its shift's journal, and what a"
       " transfer moved into it as measured",
       "SELECT COUNT(*) FROM SMSILO s WHERE ABS(COALESCE(s.SILOPRX, 0) - COALESCE((SELECT SUM(IIF(p.PRIHOD = 1 AND"
       " p.\"AUTO\" <> 4, p.CARVOLTTN, ps.FACTL)) FROM PRX p LEFT JOIN PRXSILO ps ON ps.OPNUM = p.OPNUM WHERE (ps.TYPEOPER = 0 OR"
       " ps.OPNUM IS NULL AND p.PRIHOD = 1) AND COALESCE(p.COR, 0) = 0 AND p.SMNUM = s.SMNUM AND"
       " COALESCE(ps.SILONAME, p.SILONAME) = s.SILONAME), 0)) > 0.001"
       " OR ABS(s.SILOENDL - (s.SILOBEGL - s.SILORASHL + COALESCE(s.PRXFACT, 0))) > 0.001 OR s.SILOENDL > s.MAXVOLUME", 0},
      {"receipts into the closed shifts' tanks", "SELECT SIGN(COUNT(*)) FROM SMSILO WHERE SILOPRX > 0", 1},
      {"a journal row with tank lines measures what its lines took in (a receipt) or out (a pump-out, a transfer)",
       "SELECT COUNT(*) FROM PRX p WHERE EXISTS (SELECT 1 FROM PRXSILO ps WHERE ps.OPNUM = p.OPNUM) AND"
       " ABS(p.FACT1 - COALESCE((SELECT SUM(ps.FACTL) FROM PRXSILO ps WHERE ps.OPNUM = p.OPNUM AND"
       " ps.TYPEOPER = IIF(p.PRIHOD = 1, 0, 1)), 0)) > 0.001", 0},
      {"a tank line's level gauge reads its tank's volume: more fuel in a tank, a higher level, none unread",
       "WITH m AS (SELECT COALESCE(ps.SILONAME, p.SILONAME) AS T, ps.VOLUMEBEFORE AS V, ps.SILOLEVELBEFORE AS L FROM"
       " PRXSILO ps JOIN PRX p ON p.OPNUM = ps.OPNUM UNION ALL SELECT COALESCE(ps.SILONAME, p.SILONAME), ps.VOLUMEAFTER,"
       " ps.SILOLEVELAFTER FROM PRXSILO ps JOIN PRX p ON p.OPNUM = ps.OPNUM) SELECT (SELECT COUNT(*) FROM m a JOIN m b"
       " ON b.T = a.T AND b.V > a.V WHERE b.L <= a.L) + (SELECT COUNT(*) FROM m WHERE L IS NULL OR L <= 0 OR V <= 0)"
       " FROM RDB$DATABASE", 0},
      {"a tank line's level rises by what it took in and falls by what it gave out",
       "SELECT COUNT(*) FROM PRXSILO WHERE IIF(TYPEOPER = 0, 1, -1) * (SILOLEVELAFTER - SILOLEVELBEFORE) <= 0 OR"
       " ABS(VOLUMEAFTER - VOLUMEBEFORE - IIF(TYPEOPER = 0, 1, -1) * FACTL) > 0.001", 0},
      {"the journal's operations name the shift's operator (the open shift's is the last closed one's) and have"
       " their tolerance, half a per cent of the waybill, and balance",
       "SELECT COUNT(*) FROM PRX p WHERE p.\"OPERATOR\" IS DISTINCT FROM (SELECT g.\"OPERATOR\" FROM SMLOG g WHERE"
       " g.SMNUM = (SELECT MAX(h.SMNUM) FROM SMLOG h WHERE h.SMNUM <= p.SMNUM)) OR p.DOPUSK IS DISTINCT FROM"
       " ROUND(p.CARVOLTTN * 0.005, 2) OR p.DELTA IS NULL", 0},
      {"a receipt's waybill is dated at most a day before the fuel came",
       "SELECT COUNT(*) FROM PRX WHERE PRIHOD = 1 AND TTNDATA IS NOT NULL AND (TTNDATA > BEGTIME OR TTNDATA < BEGTIME - 1)", 0},
      {"the book masses of the tanks at their densities",
       "SELECT COUNT(*) FROM SMSILO WHERE ABS(SILOENDCALCKG - SILOENDCALCL * UDVESEND) > 0.001 OR"
       " ABS(SILOBEGCALCKG - SILOBEGCALCL * UDVESBEG) > 0.001", 0},
      {"waybill lines count tonnes at a price per tonne, with the volume in litres",
       std::string("SELECT COUNT(*) FROM TTNDETAIL WHERE UNIT <> '") + "т"_cp + "' OR ABS(MASSA * SFPRICE - SFSUMMA) > 0.01 * SFSUMMA"
       " OR ABS(\"COUNT\" * PRICE - SUMMA) > 0.01 * SUMMA OR ABS(VOLUME * UDVES / 1000 - MASSA) > 0.0001", 0},
      {"the till's money of every sale (but a fuelling without change): the litres at the price, to the kopeck,"
       " halves up",
       std::string("SELECT COUNT(*) FROM LOGTRAN l WHERE l.SUMMA <> ROUND(CAST(l.LITER AS NUMERIC(15, 2)) * l.GSMPRICE, 2)"
                   " AND MOD(l.VIDOPL, 100) <> 5 AND NOT EXISTS (SELECT 1 FROM LOGTRANDSC d WHERE d.INDEXSALE = l.INDEXSALE AND d.DSCNAME = '") +
           "ОТЛИВБЕЗСДАЧИ"_cp + "')",
       0},
      {"fuel-card sales name their card", "SELECT COUNT(*) FROM LOGTRAN WHERE VIDOPL = 2 AND POKUPATEL NOT SIMILAR TO '[0-9]{16}'", 0},
      {"the card operations of a fuel-card sale net to its litres and money",
       "SELECT COUNT(*) FROM LOGTRAN l WHERE l.VIDOPL = 2 AND ABS((SELECT SUM(IIF(c.TYP = 5, -c.KOLVO, c.KOLVO)) FROM"
       " TYCARDMOVRAOPERATIONS c WHERE MOD(c.ID, 1000000) = l.INDEXSALE) - l.LITER) > 0.001 OR l.VIDOPL = 2 AND (SELECT"
       " SUM(IIF(c.TYP = 5, -c.SUMMA, c.SUMMA)) FROM TYCARDMOVRAOPERATIONS c WHERE MOD(c.ID, 1000000) = l.INDEXSALE) <>"
       " l.SUMMA",
       0},
      {"card refunds, each after its sale on the same card, fuel and price",
       "SELECT COUNT(*) FROM TYCARDMOVRAOPERATIONS r WHERE r.TYP = 5 AND NOT EXISTS (SELECT 1 FROM"
       " TYCARDMOVRAOPERATIONS c WHERE c.ID = r.ID - 1000000 AND c.TYP = 4 AND c.CARD = r.CARD AND c.GSM = r.GSM AND"
       " c.PRICE = r.PRICE AND c.DAT <= r.DAT AND c.KOLVO > r.KOLVO)",
       0},
      {"some card refunds", "SELECT SIGN(COUNT(*)) FROM TYCARDMOVRAOPERATIONS WHERE TYP = 5", 1},
      {"the keeper's receipts name their driver",
       "SELECT COUNT(*) FROM PRX WHERE KEEPER_ID = 6 AND (PRIM IS NULL OR PRIM NOT IN (SELECT NAME FROM VDDRIVER))", 0},
      {"the keeper's fuel received before any of it is poured",
       "SELECT COUNT(*) FROM LOGTRAN l WHERE l.KEEPER_ID = 6 AND NOT EXISTS (SELECT 1 FROM PRX p WHERE p.KEEPER_ID = 6"
       " AND p.PRIHOD = 1 AND p.GSMNAME = l.GSMNAME AND p.ENDTIME < l.DATA)",
       0},
      {"the limits' changes are top-ups", "SELECT COUNT(*) FROM VDLIMITSHISTORY WHERE CHANGEONL <= 0 OR CHANGEONS <= 0", 0},
      {"a limit holds the balance after its last change less the sales after it, down to zero",
       "SELECT COUNT(*) FROM VDLIMITS l WHERE l.LITERS > (SELECT FIRST 1 h.BALANCEL FROM VDLIMITSHISTORY h WHERE"
       " h.LID = l.ID ORDER BY h.DATAAPPLY DESC) OR l.LITERS < 0 OR l.SUMMA < 0",
       0},
      {"two production runs, each taking fuel into production and putting its product back",
       "SELECT COUNT(*) FROM (SELECT PRODUCTION_ID FROM PRODUCTIONPRX GROUP BY PRODUCTION_ID HAVING"
       " MIN(STAGE) = 1 AND MAX(STAGE) = 2)",
       2},
      {"nothing after the moment",
       "SELECT (SELECT COUNT(*) FROM COUPONLIST WHERE CDATE > " + until + ") + (SELECT COUNT(*) FROM COUPONLOG"
       " WHERE USEDATE > " + until + ") + (SELECT COUNT(*) FROM TTN WHERE TTNDATE > " + until + ") + (SELECT"
       " COUNT(*) FROM PRX WHERE ENDTIME > " + until + ") + (SELECT COUNT(*) FROM BACKCARD WHERE DATA > " + until +
       ") + (SELECT COUNT(*) FROM KKMOPER WHERE DATA > " + until + ") FROM RDB$DATABASE", 0},
  };
  // All the queries only read, so their order does not matter and one failure does not stop the
  // rest. The text of the case is printed because every case fails at this same line.
  for (const TCase& c : cases) EXPECT_EQ(One(*db, c.Sql), c.Expected) << c.What;
  // Closed here because the variable is given the office database next.
  db->Close();

  const std::string office = test::ScratchDbPath("dated-kinds-office");
  // The options are reused, so the office gets the same moment as the station and the bounds
  // written above hold for it too.
  o.Kind = TFixtureKind::Office;
  // The workplace's own station and another one.
  o.StationPaths = {"C:\\KORU\\DB\\", "C:\\KORU\\DB\\ST2\\"};
  CreateFixtureDb(office, o);
  db = test::OpenEmbedded(office);
  // The office names the workplace's own station as its host values do.
  const std::string values = test::ReadFile(test::SourceDir() + "/standins/host/HostValues.set");
  // The searched text is six characters long, counting the line break, so adding 6 lands on the
  // first character of the value. The leading line break keeps an entry such as 113 from matching.
  const std::size_t at = values.find("\n13=s:") + 6;
  // The value runs to the end of its line, with either kind of line break, and is put in quotes to
  // go straight into the SQL.
  const std::string own = "'" + values.substr(at, values.find_first_of("\r\n", at) - at) + "'";
  // The length includes the two quotes, so more than 8 means a value of at least seven characters.
  // ASSERT stops the test here, as the queries below mean nothing without the name.
  ASSERT_GT(own.size(), 8u);
  // The path is the first entry of StationPaths and the name comes from the host values; exactly
  // one row has to carry both.
  EXPECT_EQ(One(*db, "SELECT COUNT(*) FROM OFFICE WHERE DBPATH = 'C:\\KORU\\DB\\' AND MOVRANAME = " + own), 1);
  // Discount-card rows may name just the two stations passed in the options, the workplace's own
  // and the second one.
  EXPECT_EQ(One(*db, "SELECT COUNT(*) FROM DSCCARDS WHERE MOVRANAME NOT IN (" + own + ", '" + "АЗС №2"_cp + "')"), 0);
  // Some row has to be no older than the day before the moment, so that a period of the latest
  // days is not empty.
  EXPECT_EQ(One(*db, "SELECT SIGN(COUNT(*)) FROM DSCCARDS WHERE DAT >= '2026-03-14 00:00:00'"), 1);
  EXPECT_EQ(One(*db, "SELECT COUNT(*) FROM DSCCARDS WHERE DAT > " + until), 0);
  for (const char* t : {"TY_LOGTRAN_BK", "TY_LOGTRAN_DK"}) {
    // Two distinct values of ISBACK mean that both sales and refunds are present. The join leaves
    // out rows without a card, so rows of both kinds must belong to known cards.
    EXPECT_EQ(One(*db, std::string("SELECT COUNT(DISTINCT ISBACK) FROM ") + t + " l JOIN TY_CARD c ON c.ID = l.CARD_ID"), 2) << t;
    // The buyer column holds the card's number (issuer, emission, the card's
    // eight digits); a refund keeps the litres and money as sold.
    EXPECT_EQ(One(*db, std::string("SELECT COUNT(*) FROM ") + t + " l JOIN TY_CARD c ON c.ID = l.CARD_ID WHERE"
                  " l.POKUPATEL <> '700' || CAST(c.NEMITENT AS VARCHAR(4)) || '001' || LPAD(CAST(c.ID AS VARCHAR(8)), 8, '0') OR l.LITER <= 0 OR l.SUMMA <= 0"), 0)
        << t;
  }
}

// Just after midnight the night shift is still open and the reports by
// period open on the new day: the data made then holds, between local
// midnight and the moment (never after it), the statement buyer's sales of
// both its cars and drivers (the statement, counterparty, car, driver and
// decreasing-limit reports read them) and logins at the station and the
// office (the login history).
TEST(FixtureDb, DatedDataMadeJustAfterMidnightHasTodaysRows) {
  const double day = EncodeDate(2026, 12, 17), second = 1.0 / 86400;
  // Midnight itself, half a minute and five minutes after it: the less of the day has gone, the
  // less room there is to place today's rows without passing the moment.
  for (const double at : {0.0, 30 * second, 5 * 60 * second}) {
    const double until = day + at;
    // Rounding is needed because a day fraction times 86400 may come out just below the whole
    // second, which a plain cast would cut to one less.
    SCOPED_TRACE(std::to_string(static_cast<int>(std::lround(at / second))) + " s after midnight");
    const std::string station = test::ScratchDbPath("dated-midnight-station"),
                      office = test::ScratchDbPath("dated-midnight-office");
    TFixtureOptions o;
    o.Shifts = 40;
    o.LogTranRows = 800;
    o.Until = until;
    // Each round of the loop writes to the same two scratch paths, so the files of the round
    // before have to be replaced.
    o.Overwrite = true;
    CreateFixtureDb(station, o);
    // A fresh set of options, so that the station's shift and row counts do not carry over to the
    // office.
    TFixtureOptions of;
    of.Kind = TFixtureKind::Office;
    of.StationPaths = {"C:\\KORU\\DB\\"};
    of.Until = until;
    of.Overwrite = true;
    CreateFixtureDb(office, of);
    // The day as the dialogs give it, and the moment.
    char moment[64];
    // The added 1e-7 day is about 9 milliseconds. It keeps a row stamped exactly at the moment
    // inside the period when the fraction is rounded on its way through the database; without it
    // the midnight round could lose its rows.
    std::snprintf(moment, sizeof moment, "CAST('1899-12-30' AS TIMESTAMP) + %.10f", until + 1e-7);
    // BETWEEN includes both ends, so in the midnight round a row at exactly 00:00:00 still counts
    // as today's.
    const std::string today = " BETWEEN CAST('2026-12-17 00:00:00' AS TIMESTAMP) AND " + std::string(moment);
    const std::string after = " > " + std::string(moment);
    auto db = test::OpenEmbedded(station);
    // Integer division makes this the remainder by 100: 104 - 104 / 100 * 100 = 4, so pay types 4
    // and 104 both match. The condition is kept as a prefix to which the car and driver checks are
    // added.
    const std::string statement = "SELECT COUNT(*) FROM LOGTRAN WHERE VIDOPL - VIDOPL / 100 * 100 = 4 AND IDCNT = 1 AND DATA" + today;
    // Two sales are the least that can cover both cars and both drivers, which the four checks
    // below ask for one at a time.
    EXPECT_GE(One(*db, statement), 2);
    EXPECT_GE(One(*db, statement + " AND IDCAR = 1"), 1);
    EXPECT_GE(One(*db, statement + " AND IDCAR = 2"), 1);
    EXPECT_GE(One(*db, statement + " AND IDDRV = 1"), 1);
    EXPECT_GE(One(*db, statement + " AND IDDRV = 2"), 1);
    EXPECT_GE(One(*db, "SELECT COUNT(*) FROM HISTAUTENF WHERE DATA" + today), 1);
    // Each decreasing limit changed today.
    EXPECT_EQ(One(*db, "SELECT COUNT(DISTINCT h.LID) FROM VDLIMITSHISTORY h JOIN VDLIMITS l ON l.ID = h.LID"
                       " WHERE h.CHANGETYPE = 1 AND h.DATAAPPLY" + today), 2);
    // The night shift keeps its sales before midnight too, all in order,
    // the can's pours of the closed shifts among them.
    EXPECT_GE(One(*db, "SELECT COUNT(*) FROM LOGTRAN WHERE SMNUM = 41 AND DATA < '2026-12-17 00:00:00'"), 1);
    // Neighbouring sale numbers are compared by time, so sales placed after midnight must also
    // carry the higher numbers.
    EXPECT_EQ(One(*db, "SELECT COUNT(*) FROM LOGTRAN a JOIN LOGTRAN b ON b.INDEXSALE = a.INDEXSALE + 1"
                       " WHERE b.DATA < a.DATA"), 0);
    // Each entry is a table and a column, split at the dot to build the query. TIME is a reserved
    // word in Firebird, so it keeps its quotes.
    for (const char* column : {"LOGTRAN.DATA", "HISTAUTENF.DATA", "BCHECK.DATA", "TRK.\"TIME\"", "VDLIMITSHISTORY.DATAAPPLY"}) {
      const std::string c = column;
      EXPECT_EQ(One(*db, "SELECT COUNT(*) FROM " + c.substr(0, c.find('.')) + " WHERE " + c.substr(c.find('.') + 1) + after), 0)
          << column;
    }
    // Lets go of the station file before the next round of the loop replaces it; the office
    // connection ends with the loop body.
    db.reset();
    auto odb = test::OpenEmbedded(office);
    // The office must have three logins of today even when the day has only just begun.
    EXPECT_GE(One(*odb, "SELECT COUNT(*) FROM HISTAUTENF WHERE DATA" + today), 3);
    EXPECT_EQ(One(*odb, "SELECT COUNT(*) FROM HISTAUTENF WHERE DATA" + after), 0);
  }
}

// Made at any moment, however little of the day or of the shift has gone
// (exactly at midnight or at a shift's begin among them), the dated data
// have the rows where the dialogs open: today's card fuellings of both card
// books and a discount-card sale at the office, the open shift's logins at
// the station; and none after the moment.
TEST(FixtureDb, DatedDataHasTheDefaultPeriodsRowsAtAnyMoment) {
  const double second = 1.0 / 86400, h8 = 8.0 / 24, h20 = 20.0 / 24;
  struct TMoment {
    const char* What;
    double At;
  };
  // The two days test the calendar as well: going back from 1 January crosses into the year
  // before, and 29 February exists only in a leap year.
  const double leap = EncodeDate(2028, 2, 29), newYear = EncodeDate(2027, 1, 1);
  // The exact 08:00 and 20:00 are the hardest for the open shift, which has then lasted no time at
  // all; the last moment lies ten seconds before the day ends.
  const TMoment moments[] = {
      {"1 January, midnight exactly", newYear},
      {"08:00 exactly", leap + h8},
      {"08:00:30", leap + h8 + 30 * second},
      {"20:00 exactly", leap + h20},
      {"23:59:50 of a leap day", leap + 1 - 10 * second},
  };
  auto stamp = [](double at) {
    char s[64];
    // Ten decimals of a day are about 0.01 milliseconds, much finer than the margin added to the
    // moment below.
    std::snprintf(s, sizeof s, "CAST('1899-12-30' AS TIMESTAMP) + %.10f", at);
    return std::string(s);
  };
  for (const TMoment& m : moments) {
    SCOPED_TRACE(m.What);
    // The small addition, about 0.09 milliseconds, keeps a midnight that came out a hair too low
    // from being taken for the day before.
    const double day = std::floor(m.At + 1e-9);
    // The open shift began at 20:00 today, at 08:00 today or at 20:00 yesterday, whichever is the
    // latest that is not after the moment. At 08:00 exactly the day shift has just opened; at
    // midnight the night shift dates from the evening before. The same small addition guards the
    // exact hours against rounding.
    const double openBegin = m.At + 1e-9 >= day + h20 ? day + h20 : m.At + 1e-9 >= day + h8 ? day + h8 : day - 1 + h20;
    // All three conditions use the moment with its 9 millisecond margin, so a row exactly at it
    // counts as inside the period and not as after it.
    const std::string moment = stamp(m.At + 1e-7), after = " > " + moment,
                      today = " BETWEEN " + stamp(day) + " AND " + moment,
                      shift = " BETWEEN " + stamp(openBegin) + " AND " + moment;
    const std::string station = test::ScratchDbPath("dated-moment-station"), office = test::ScratchDbPath("dated-moment-office");
    TFixtureOptions o;
    o.Shifts = 40;
    o.LogTranRows = 800;
    o.Until = m.At;
    // Needed because all five moments write to the same two files.
    o.Overwrite = true;
    CreateFixtureDb(station, o);
    TFixtureOptions of;
    of.Kind = TFixtureKind::Office;
    of.StationPaths = {"C:\\KORU\\DB\\"};
    of.Until = m.At;
    of.Overwrite = true;
    CreateFixtureDb(office, of);
    auto db = test::OpenEmbedded(station);
    // The shift and the day are separate periods: at midnight the shift is four hours old while
    // the day holds a single instant, and at 23:59:50 the day is the longer one. Both have to
    // contain logins.
    EXPECT_GE(One(*db, "SELECT COUNT(*) FROM HISTAUTENF WHERE DATA" + shift), 2);
    EXPECT_GE(One(*db, "SELECT COUNT(*) FROM HISTAUTENF WHERE DATA" + today), 1);
    EXPECT_EQ(One(*db, "SELECT COUNT(*) FROM HISTAUTENF WHERE DATA" + after), 0);
    // The station connection is closed here, so its file is free when the next moment writes over
    // it.
    db.reset();
    auto odb = test::OpenEmbedded(office);
    for (const char* t : {"TY_LOGTRAN_BK", "TY_LOGTRAN_DK"}) {
      const std::string table = t;
      // Only real sales count here, as a day with nothing but refunds would not show a fuelling.
      EXPECT_GE(One(*odb, "SELECT COUNT(*) FROM " + table + " WHERE ISBACK = 0 AND DATA" + today), 1) << t;
      EXPECT_EQ(One(*odb, "SELECT COUNT(*) FROM " + table + " WHERE DATA" + after), 0) << t;
      // In the order of their numbers: a refund after the sale it gives back.
      EXPECT_EQ(One(*odb, "SELECT COUNT(*) FROM " + table + " a JOIN " + table + " b ON b.ID = a.ID + 1 WHERE b.DATA < a.DATA"), 0)
          << t;
    }
    // The discount-card sale has to fall on the day itself, a tighter demand than the two-day
    // window in the test of report kinds.
    EXPECT_GE(One(*odb, "SELECT COUNT(*) FROM DSCCARDS WHERE DAT" + today), 1);
    EXPECT_EQ(One(*odb, "SELECT COUNT(*) FROM DSCCARDS WHERE DAT" + after), 0);
    EXPECT_GE(One(*odb, "SELECT COUNT(*) FROM HISTAUTENF WHERE DATA" + today), 3);
    EXPECT_EQ(One(*odb, "SELECT COUNT(*) FROM HISTAUTENF WHERE DATA" + after), 0);
  }
}
