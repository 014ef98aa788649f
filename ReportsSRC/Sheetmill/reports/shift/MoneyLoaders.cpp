// The readers of the money section's data: check sums per cash register,
// the cash-register operations journal, and the goods sold through the cash
// registers' goods sections of the trade departments.
#include "ReportsSRC/Sheetmill/frame/BuilderKit.h"
#include "ReportsSRC/Sheetmill/reports/shift/MoneyData.h"

#include <cmath>
#include <map>
#include <optional>
#include <vector>

#include "Library/HostCallbacks.h"
#include "Library/Tools.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "ReportsSRC/Sheetmill/reports/shift/CloseSmenaRep.h"
#include "platform/db/IBDataSet.h"
#include "platform/db/IBDatabase.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/StrUtils.h"
#include "platform/win/RootPath.h"

namespace koru {

namespace {

std::unique_ptr<TReportQuery> StationQuery(TCloseSmenaRep& rep, const std::string& sql) {
  return std::make_unique<TReportQuery>(rep.Creator().StationDb(), sql, rep.Context().RowCap());
}

// The codes of the host's cash pay types (kind value 0), always led by -1.
std::string CashPayTypeCodes() {
  std::string list = "(-1";
  Variant objects;
  try {
    objects = AskHost(HostValue::PayTypeObjects);
  } catch (const std::exception& e) {
    ReportsLog(2, "LoadBCheckSums -> " + std::string(e.what()));
  }
  if (objects.IsArray()) {
    for (int i = VarArrayLowBound(objects, 1); i <= VarArrayHighBound(objects, 1); ++i) {
      const Variant item = objects[i];
      if (item[1].AsInteger() == 0) list += "," + std::to_string(item[0].AsInteger());
    }
  }
  return list + ")";
}


// A scaled number's units at its scale (NUMERIC(15,2): hundredths), as the
// engine adds them up; false for a type whose sum is not exact.
bool ExactUnits(TField& f, std::int64_t& units) {
  switch (f.DataType()) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftLargeint:
      units = f.IsNull() ? 0 : f.AsLargeInt();
      return true;
    case TFieldType::ftBCD: {
      if (f.Scale() > 4) return false;
      std::int64_t ten = 1;
      for (int i = f.Scale(); i < 4; ++i) ten *= 10;
      units = f.IsNull() ? 0 : f.AsCurrency() / ten;
      return true;
    }
    default:
      return false;
  }
}

// The closed shifts' cash per register from the nozzle and pay-type rows the
// report read for its shifts (TCloseSmenaRep::ShiftRows): the
// receipt lines of the shifts with their sales' tanks, each line counted
// once for every nozzle row of its shift that matches it (once when none
// does) and every cash pay-type row of the shift for the sale's tank, else
// the nozzle's. The lines come through the shift's sale numbers and the
// sales' key; the sums are the engine's to the last digit (the units of the
// check sums added exactly). False when the check sums are of a type whose
// sum the engine rounds as it adds.
bool CashByRegisterFromShiftRows(TCloseSmenaRep& rep, std::int32_t beg, std::int32_t end, const std::string& kkm,
                                 const std::string& ka, std::map<int, double>& sums) {
  TReportQuery q(rep.Creator().StationDb(),
                 "SELECT sm.SMNUM, " + kkm + " AS NKKM, b.SUMMA, b.VIDOPL, b.TRKINDEX, b.\"NUMBER\", lt.SILONUM\r\n"
                 "FROM SMLOG sm\r\n"
                 "JOIN BCHECK b ON (b.INDEXSALE BETWEEN sm.INDEXSALE_BEG AND sm.INDEXSALE_END)\r\n"
                 "LEFT JOIN LOGTRAN lt ON lt.INDEXSALE=b.INDEXSALE\r\n"
                 "WHERE (sm.SMNUM BETWEEN :SmBeg AND :SmEnd) " + ka + " AND (sm.INDEXSALE_BEG > 0)",
                 TReportQuery::TParams{{"SmBeg", beg}, {"SmEnd", end}}, TReportQuery::TRowCap::None);
  q.Open();
  TIBDataSet& d = q.DataSet();
  TField &sm = d.Fields(0), &nkkm = d.Fields(1), &summa = d.Fields(2), &vidOpl = d.Fields(3), &trkIndex = d.Fields(4),
         &number = d.Fields(5), &saleSilo = d.Fields(6);
  std::int64_t units = 0;
  if (!ExactUnits(summa, units)) return false;
  std::int64_t unit = 1;
  if (summa.DataType() == TFieldType::ftBCD)
    for (int i = 0; i < summa.Scale(); ++i) unit *= 10;
  std::map<int, std::int64_t> total;
  for (; !d.Eof(); d.Next()) {
    ExactUnits(summa, units);
    const std::int32_t shift = sm.AsInteger();
    // The tank of each count of the line: the sale's, else the nozzle row's.
    const std::optional<std::int64_t> own =
        saleSilo.IsNull() ? std::nullopt : std::optional<std::int64_t>(saleSilo.AsLargeInt());
    std::vector<std::optional<std::int64_t>> tanks;
    if (!trkIndex.IsNull() && !number.IsNull())
      if (auto it = rep.ShiftRows().nozzleTanks.find({shift, trkIndex.AsLargeInt() + 1, number.AsLargeInt()});
          it != rep.ShiftRows().nozzleTanks.end())
        for (const std::optional<std::int64_t>& tank : it->second) tanks.push_back(own ? own : tank);
    if (tanks.empty()) tanks.push_back(own);
    for (const std::optional<std::int64_t>& tank : tanks) {
      if (!tank || vidOpl.IsNull()) continue;
      auto it = rep.ShiftRows().cashPayRows.find({shift, *tank, vidOpl.AsLargeInt()});
      if (it == rep.ShiftRows().cashPayRows.end()) continue;
      total[nkkm.AsInteger()] += units * it->second;  // a check without a sum adds none
    }
  }
  q.Close();
  for (const auto& [reg, u] : total) sums[reg] += static_cast<double>(u) / static_cast<double>(unit);
  return true;
}

}  // namespace

void AddRecSumma(TNdsList& list, const std::string& key, double count, double zSum, double rSum) {
  C_Rec_Summa& r = list.Get(key);
  r.Count += count;
  r.ZSum += zSum;
  r.RSum += rSum;
  ++r.TCount;
}

double DeptSum(const TDeptSums& sums, const std::string& key) {
  auto it = sums.find(key);
  return it == sums.end() || !std::isfinite(it->second) ? 0.0 : it->second;
}

std::map<int, double> LoadBCheckSums(TCloseSmenaRep& rep, std::int32_t beg, std::int32_t end) {
  // Older station databases have neither the register sub-number nor the
  // special-sale flag: every check is then register 1's, and none is left out.
  const bool hasKKM = rep.Creator().Schema().HasColumn("BCHECK", "KKM");
  const bool dropKA = rep.UseAltData() || !rep.Creator().Schema().HasColumn("BCHECK", "KA");
  const std::string kkm = hasKKM ? "COALESCE(b.KKM, 0) + 1" : "1";
  const std::string ka = dropKA ? " " : " AND (b.KA = 0) ";
  std::unique_ptr<TReportQuery> q;
  if (rep.IsCurrent()) {
    std::int32_t b = 0, e = 0;
    // The open shift's log row, wherever the dataset stands.
    if (rep.SmLogData() && rep.SmLogData()->Active()) {
      if (!rep.LocateShift(beg)) rep.SmLogData()->First();
      if (!rep.SmLogData()->Eof()) {
        b = rep.SmLogData()->FieldByName("INDEXSALE_BEG").AsInteger();
        e = rep.SmLogData()->FieldByName("INDEXSALE_END").AsInteger();
      }
    }
    q = StationQuery(rep, "SELECT " + kkm + " AS NKKM, SUM(b.SUMMA) AS NALSUMMA\r\nFROM BCHECK b\r\nWHERE (b.VIDOPL in " +
                              CashPayTypeCodes() + ")\r\n" + ka + "    AND (b.INDEXSALE between :B and :E)\r\nGROUP BY 1");
    q->ParamByName("B").SetAsInteger(b);
    q->ParamByName("E").SetAsInteger(e);
  } else if (rep.ShiftRows().read && beg >= rep.ShiftRows().from && end <= rep.ShiftRows().to) {
    std::map<int, double> sums;
    if (CashByRegisterFromShiftRows(rep, beg, end, kkm, ka, sums)) return sums;
  }
  if (!q) {
    // The cash of a receipt line is its sum once for every nozzle row of its
    // shift that matches it (once when none does) and every cash pay-type
    // row of the shift for the sale's tank, else the nozzle's. Nozzle and
    // pay-type rows have no index: joined to the lines as outer joins, each
    // table would be read whole for every line. So the lines' outer join to
    // the nozzle rows is made of inner joins: each line once for every
    // matching nozzle row, and once more on its own, kept only when no
    // nozzle row matched it (RDB$DB_KEY tells the lines apart). Inner joins
    // read each table once, into a hash table; the shift's number joined as
    // "sm.SMNUM+0" keeps the engine from looking the shift up for every
    // nozzle row instead.
    const std::string lines =
        "            FROM SMLOG sm\r\n"
        "            JOIN BCHECK b ON (b.INDEXSALE BETWEEN sm.INDEXSALE_BEG AND sm.INDEXSALE_END)\r\n";
    const std::string sale = "            LEFT JOIN LOGTRAN lt ON lt.INDEXSALE=b.INDEXSALE\r\n";
    const std::string where =
        "            WHERE (sm.SMNUM BETWEEN :SmBeg AND :SmEnd) " + ka + " AND (sm.INDEXSALE_BEG > 0)\r\n";
    q = StationQuery(
        rep, "SELECT NKKM, SUM(q.SUMMA) AS NALSUMMA\r\nFROM\r\n    (\r\n    SELECT l.NKKM, l.SUMMA\r\n    FROM\r\n"
             "        (\r\n        SELECT u.NKKM, u.SUMMA, u.SMNUM, u.SILONUM, u.VIDOPL, u.HIT,\r\n"
             "               SUM(u.HIT) OVER (PARTITION BY u.SMNUM, u.LINE) AS HITS\r\n        FROM\r\n"
             "            (\r\n            SELECT sm.SMNUM, b.RDB$DB_KEY AS LINE, " +
                 kkm +
                 " AS NKKM, b.SUMMA, b.VIDOPL,\r\n"
                 "                   COALESCE(lt.SILONUM, tr.SILONUM) AS SILONUM, 1 AS HIT\r\n" +
                 lines +
                 "            JOIN SMTRK tr ON tr.SMNUM=sm.SMNUM+0 AND tr.TRKINDEX=b.TRKINDEX+1 AND "
                 "tr.PISTOLET=b.NUMBER\r\n" +
                 sale + where + "            UNION ALL\r\n            SELECT sm.SMNUM, b.RDB$DB_KEY, " + kkm +
                 ", b.SUMMA, b.VIDOPL, lt.SILONUM, 0\r\n" + lines + sale + where +
                 "            ) u\r\n        ) l\r\n"
                 "    JOIN SILOVO vo ON (vo.SMNUM=l.SMNUM) AND (vo.SILONUM=l.SILONUM) AND (vo.VIDOPL=l.VIDOPL)\r\n"
                 "    WHERE (vo.CHECKTYPE=0) AND (l.HIT = 1 OR l.HITS = 0)\r\n    ) q\r\nGROUP BY NKKM");
    q->ParamByName("SmBeg").SetAsInteger(beg);
    q->ParamByName("SmEnd").SetAsInteger(end);
  }
  std::map<int, double> sums;
  q->Open();
  for (; !q->Eof(); q->Next()) sums[q->Fields(0).AsInteger()] += FloatOf(q->Fields(1));
  q->Close();
  return sums;
}

TKKMOperSums::TKKMOperSums(TCloseSmenaRep& rep) : HasTable_(rep.HasKKMOper()), IsCurrent_(rep.IsCurrent()) {
  if (!HasTable_) return;
  if (rep.KKMOperQuery() && rep.KKMOperQuery()->DataSet().Active()) {
    TIBDataSet& q = rep.KKMOperQuery()->DataSet();
    for (q.First(); !q.Eof(); q.Next()) {
      const int sm = q.FieldByName("SMNUM").AsInteger();
      queryShifts_[sm] = true;
      query_[{sm, q.FieldByName("KKM").AsInteger(), q.FieldByName("OPTYPE").AsInteger()}] +=
          FloatOf(q.FieldByName("SUMMA"));
    }
  }
  if (rep.KKMOperData() && rep.KKMOperData()->Active()) {
    TClientDataSet& d = *rep.KKMOperData();
    for (d.First(); !d.Eof(); d.Next()) {
      const int sm = d.FieldByName("SMNUM").AsInteger(), op = d.FieldByName("OPTYPE").AsInteger();
      if (op == 2 || op == 4) goodsShifts_[sm] = true;
      TClientField& sum = d.FieldByName("SUMMA");
      data_[{sm, d.FieldByName("KKM").AsInteger(), op}] += sum.IsNull() ? 0.0 : sum.AsFloat();
    }
  }
}

bool TKKMOperSums::LoadKKMOperSums(std::int32_t smNum, std::int32_t kkm, double& received, double& handedOver) const {
  received = handedOver = 0;
  if (!HasTable_) return false;
  if (IsCurrent_) smNum = 0;
  if (!queryShifts_.count(smNum)) return false;
  if (auto it = query_.find({smNum, kkm, 0}); it != query_.end()) received = it->second;
  if (auto it = query_.find({smNum, kkm, 1}); it != query_.end()) handedOver = it->second;
  return true;
}

bool TKKMOperSums::HasGoodsOperations(std::int32_t smNum) const { return HasTable_ && goodsShifts_.count(smNum) > 0; }

double TKKMOperSums::GoodsSum(std::int32_t smNum, std::int32_t kkm) const {
  auto it = data_.find({smNum, kkm, 4});
  return it == data_.end() ? 0.0 : it->second;
}

void LoadGoodsSalesByKKMSection(TCloseSmenaRep& rep, TDeptSums& deptSums, TNdsList& ndsList) {
  try {
    deptSums.clear();
    for (const std::string& line : rep.TovarDepList()) {
      const std::size_t eq = line.find('=');
      const std::string name = line.substr(0, eq), folder = eq == std::string::npos ? line : line.substr(eq + 1);
      std::unique_ptr<TIBDatabase> db;
      try {
        db = OpenDepartmentDatabase(name, folder);
      } catch (const EDepartmentDatabaseMissing&) {
        continue;
      }
      // The cash kind of a payment is its TYPE (0 cash); a batch's purchase
      // sum over no quantity falls back to its purchase price. Bare goods
      // rows, summed here: no report row cap on them.
      TReportQuery q(
          *db,
          "SELECT gm.\"TYPE\", gm.\"COUNT\" AS Kolvo, (gm.\"COUNT\" * gm.RPrice) AS RSumma,\r\n"
          "c.KKMSection, p.GsmVO AS Payment, p.\"TYPE\" AS VOType, b.NDS, (gm.\"COUNT\" * IIF(b.ZSUMMA > 0 AND "
          "b.\"COUNT\" <> 0, CAST(b.ZSUMMA / b.\"COUNT\" AS DOUBLE PRECISION), b.ZPRICE)) AS ZSumma\r\n"
          "FROM Documents d\r\n"
          "LEFT JOIN GoodsMotion gm ON gm.ID_Doc=d.ID_Doc\r\n"
          "LEFT JOIN SaleDoc sd ON sd.ID_Doc=d.ID_Doc\r\n"
          "LEFT JOIN Payment p ON p.ID = sd.Payment\r\n"
          "LEFT JOIN Batches b ON b.ID_P=gm.ID_P\r\n"
          "LEFT JOIN Goods g ON g.ID_Goods=b.ID_Goods\r\n"
          "LEFT JOIN Category c ON c.ID_Category=g.ID_Category\r\n"
          "WHERE (d.Data BETWEEN :BDate AND :EDate) AND (d.\"TYPE\" IN (2,3))",
          TReportQuery::TRowCap::None);
      q.ParamByName("BDate").SetAsDateTime(rep.BegTime());
      q.ParamByName("EDate").SetAsDateTime(rep.EndTime());
      q.Open();
      for (; !q.Eof(); q.Next()) {
        const std::string s = std::to_string(q.FieldByName("KKMSECTION").AsInteger());
        const std::string p = std::to_string(q.FieldByName("PAYMENT").AsInteger());
        double rSum = FloatOf(q.FieldByName("RSUMMA")), kolvo = FloatOf(q.FieldByName("KOLVO")),
               zSum = FloatOf(q.FieldByName("ZSUMMA"));
        // A return takes back the retail sum, the quantity and the purchase
        // sum alike, so that the VAT rows are not overstated.
        if (q.FieldByName("TYPE").AsInteger() == 3) {
          rSum = -rSum;
          kolvo = -kolvo;
          zSum = -zSum;
        }
        const bool cash = !q.FieldByName("VOTYPE").IsNull() && q.FieldByName("VOTYPE").AsInteger() == 0;
        const std::string k = cash ? "Н"_cp : "Б"_cp;
        deptSums[s + "_" + p] += rSum;
        deptSums[s + "_" + p + "К"_cp] += kolvo;
        deptSums[s + "_" + p + "C"] += 1;
        deptSums[s + "_" + k] += rSum;
        deptSums[s + "_" + k + "C"] += 1;
        deptSums[s + "_" + k + "К"_cp] += kolvo;
        // Halves to even, as the runtime's rounding does.
        const long rate = std::lrint(FloatOf(q.FieldByName("NDS")) * 10);
        const std::string r = "NDS" + std::to_string(rate);
        AddRecSumma(ndsList, r, kolvo, zSum, rSum);
        AddRecSumma(ndsList, r + "VO" + p, kolvo, zSum, rSum);
        AddRecSumma(ndsList, r + (cash ? "NAL" : "BNAL"), kolvo, zSum, rSum);
      }
      q.Close();
    }
  } catch (...) {
    RaiseWrapped("ПрочитатьСуммыДляТоваровПоСекциямККМ"_cp);
  }
}

}  // namespace koru
