// The goods that customers returned in the station's trade departments,
// listed inside the pay-type groups of the refund check report. Each
// department keeps its own database; it is opened once for the report and
// its returns of the period are read in two statements, then taken per pay
// code from memory.

#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"
#include "ReportsSRC/Sheetmill/engine/RepGen.h"
#include "ReportsSRC/Sheetmill/frame/BuilderKit.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/reports/movement/MovementReports.h"
#include "ReportsSRC/Sheetmill/reports/movement/RefundReport.h"
#include "platform/db/IBDatabase.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"
#include "platform/win/RootPath.h"

namespace koru::movement {

namespace {

// The statements' common conditions; the cash desk as the refunds take it.
std::string Where(const TRefundState& st, const char* typeColumn) {
  // The type column differs between the two statements: the count filters on the document, the
  // goods lines on the motion row. :Client appears in the text only when ByClient is set, so
  // BindPeriod has to test the same flag. BETWEEN includes both ends of the period.
  return std::string("WHERE (d.Data BETWEEN :DATE1 AND :DATE2) \r\n") + "  AND (" + typeColumn + " = 3)" +
         (st.ByClient ? "\r\n  AND (d.CLIENTNUM = :Client) " : "");
}

// Must run before Open. An EndTime of 0 marks an open shift and is bound as the present moment;
// bound as it stands, it would end the period before it began.
void BindPeriod(const TRefundState& st, TIBDataSet& q) {
  q.ParamByName("DATE1").SetAsDateTime(st.BegTime);
  q.ParamByName("DATE2").SetAsDateTime(st.EndTime == 0 ? Now() : st.EndTime);
  if (st.ByClient) q.ParamByName("Client").SetAsInteger(st.Client);
}

// Fills Documents and Lines of one department from its own database. The connection lives only for
// this call and is declared before the queries, so they are destroyed first. The values are copied
// into dep, which needs no connection afterwards.
void ReadDepartment(const TRefundState& st, TDepartmentReturns& dep) {
  std::unique_ptr<TIBDatabase> db;
  try {
    db = OpenDepartmentDatabase(dep.Name, dep.Folder);
  } catch (const EDepartmentDatabaseMissing&) {
    // A missing database passes through with its own type, so a caller can tell it from other
    // failures. The handler has to stand before the general one, which would turn it into a frame
    // error.
    throw;
  } catch (const std::exception& e) {
    throw EReportFrameError(Format("Не открывается база данных отдела \"%s\" (%s): %s"_cp, {dep.Name, dep.File, std::string(e.what())}));
  }
  TReportQuery count(*db,
                     "SELECT p.GsmVO, COUNT(*) AS CNT\r\n"
                     "FROM Documents d\r\n"
                     "  LEFT JOIN SaleDoc sd ON sd.ID_Doc=d.ID_Doc\r\n"
                     "  LEFT JOIN Payment p ON p.ID = sd.Payment\r\n" +
                         Where(st, "d.\"TYPE\"") + "\r\nGROUP BY p.GsmVO",
                     st.RowCap);
  BindPeriod(st, count.DataSet());
  count.Open();
  // The group with a NULL pay code is dropped, since no pay-type group of the report could show
  // it.
  for (; !count.Eof(); count.Next())
    if (!count.Fields(0).IsNull()) dep.Documents[count.Fields(0).AsInteger()] = count.Fields(1).AsInteger();
  count.Close();
  // A batch counted 0 keeps its purchase price instead of a division by zero.
  TReportQuery rows(
      *db,
      "SELECT d.Data, c.Name AS CatName, g.Name AS TovarName, p.GsmVO, \r\n"
      "  IIF(b.ZSUMMA > 0 AND b.\"COUNT\" <> 0, CAST(b.ZSUMMA / b.\"COUNT\" AS DOUBLE PRECISION), b.ZPRICE) AS ZPRICE,"
      " gm.RPrice, gm.PPrice, gm.\"COUNT\", sd.LNR_CardNum AS CardNumber\r\n"
      "FROM Documents d\r\n"
      "  LEFT JOIN SaleDoc sd ON sd.ID_Doc=d.ID_Doc\r\n"
      "  LEFT JOIN Payment p ON p.ID = sd.Payment\r\n"
      "  LEFT JOIN GoodsMotion gm ON gm.ID_Doc=d.ID_Doc\r\n"
      "  LEFT JOIN Batches b ON b.ID_P = gm.ID_P\r\n"
      "  LEFT JOIN Goods g ON g.ID_Goods = b.ID_Goods\r\n"
      "  LEFT JOIN Category c ON c.ID_Category = g.ID_Category\r\n" +
          Where(st, "gm.\"TYPE\"") + "\r\nORDER BY d.Data",
      st.RowCap);
  // The second statement has its own parameters, so the period and cash desk are bound again, from
  // the same state as for the count.
  BindPeriod(st, rows.DataSet());
  rows.Open();
  TField& data = rows.FieldByName("DATA");
  TField& cat = rows.FieldByName("CATNAME");
  TField& goods = rows.FieldByName("TOVARNAME");
  TField& code = rows.FieldByName("GSMVO");
  TField& price = rows.FieldByName("RPRICE");
  TField& n = rows.FieldByName("COUNT");
  // Lines without a pay code are left out just as in the count. The statement sorts by date and
  // push_back keeps that order, so every pay code's list is in time order too.
  for (; !rows.Eof(); rows.Next()) {
    if (code.IsNull()) continue;
    // The braces fill TGoodsReturn by position: date, category, goods, count, price. The last two
    // are both doubles, so swapping them would still compile.
    dep.Lines[code.AsInteger()].push_back({data.AsDateTime(), cat.AsString(), goods.AsString(), n.AsFloat(), price.AsFloat()});
  }
  rows.Close();
}

// Runs once per report, on the first call from either public function. The flag is set before the
// loop, so an exception on the way is not followed by a second attempt.
void ReadReturns(TRefundState& st) {
  if (st.ReturnsRead) return;
  st.ReturnsRead = true;
  for (const std::string& line : st.Departments) {
    // Only the first equals sign splits the line: "Shop=D1" gives the name Shop and the folder D1.
    // Without one, the whole line is the name and the folder is empty.
    const std::size_t eq = line.find('=');
    TDepartmentReturns dep;
    dep.Name = line.substr(0, eq);
    const std::string folder = eq == std::string::npos ? std::string() : line.substr(eq + 1);
    // The folder is checked before a file name is made from it and before the database is opened.
    CheckDepartmentFolder(dep.Name, folder);
    dep.Folder = folder;
    dep.File = DepartmentDatabaseFile(folder);
    ReadDepartment(st, dep);
    // A department joins the list only after both its statements were read, so Returns holds no
    // half-filled entries.
    st.Returns.push_back(std::move(dep));
  }
}

}  // namespace

// Adds up the counts of the departments: 2 in one, 3 in another and no entry in a third give 5.
// The report uses this to decide whether a pay type without refunds still gets a group. The first
// call may open every department database, so the period and cash-desk scope must be set in the
// state before it.
int CountTovarBackDocs(TRefundState& st, std::int32_t payCode) {
  if (!st.GoodsReturns || st.Departments.empty()) return 0;
  ReadReturns(st);
  int n = 0;
  for (const TDepartmentReturns& d : st.Returns) {
    auto it = d.Documents.find(payCode);
    if (it != d.Documents.end()) n += it->second;
  }
  return n;
}

// Continues the group that the caller has begun: the counter runs on from the last refund row and
// the amounts are added to GroupTotal. It therefore has to run after the refund rows and before
// the group's totals are written. GoodsReturns is not tested here; the caller does that.
void AddTovarBackRows(TRefundState& st, std::int32_t payCode) {
  if (st.Departments.empty()) return;
  ReadReturns(st);
  TRepGen& gen = st.Out->Text();
  THTML_Jet& jet = st.Out->Html();
  // The template's parameters hold the names of the variables that take the category, the goods
  // and the department, so each template chooses which of them it shows.
  const std::string catVar = jet.Params.Values("PrintCategory"), goodsVar = jet.Params.Values("PrintTovar"),
                    depVar = jet.Params.Values("PrintDepName");
  const std::string& litres = st.LitreFormat;
  const std::string goodsWord = "Товар"_cp;
  for (const TDepartmentReturns& d : st.Returns) {
    auto it = d.Lines.find(payCode);
    if (it == d.Lines.end()) continue;
    for (const TGoodsReturn& r : it->second) {
      // Taken as count times price, so 2 pieces at 50 add 100. Refund receipts, by contrast, carry
      // negative sums and are subtracted to reach the same positive total.
      const double amount = r.Count * r.RPrice;
      ++st.Counter;
      gen.SetVar("NN", Format("%3d", {st.Counter}));
      gen.SetVar("Data", FormatDateTime("dd.mm.yyyy", r.Data));
      gen.SetVar("Time", FormatDateTime("hh:nn:ss", r.Data));
      gen.SetVar("Trk", goodsWord);
      gen.SetVar("Kolvo", Format("%7.2n", {r.Count}, st.Formats));
      gen.SetVar("Price", Format("%7.2n", {r.RPrice}, st.Formats));
      gen.SetVar("Summa", Format("%9.2n", {amount}, st.Formats));
      gen.SetVar("GSM", goodsWord);
      // The text line is printed from the variables set so far; the HTML line is built separately
      // and closed by EndLine below. Both must happen once per goods line, or the two forms
      // differ.
      gen.PrintRepeat();
      jet.AddInteger("NN", st.Counter);
      jet.AddDateTime("Data", "dd.mm.yyyy", r.Data);
      jet.AddDateTime("Time", "hh:nn:ss", r.Data);
      // A parameter the template does not define names no variable.
      if (!catVar.empty()) jet.AddText(catVar, r.Category);
      if (!goodsVar.empty()) jet.AddText(goodsVar, r.Goods);
      if (!depVar.empty()) jet.AddText(depVar, d.Name);
      jet.AddFloat("Kolvo", litres, r.Count);
      jet.AddMoney("Price", "", r.RPrice);
      jet.AddMoney("Summa", "", amount);
      st.GroupTotal += amount;
      jet.EndLine();
    }
  }
}

}  // namespace koru::movement
