// The goods operations of the trade departments (type 103): the goods-motion
// lines of the documents with their batches, prices and VAT, on request the
// documents' counterparties, primary documents and reasons, grouped under
// their documents, and with services folded into single lines.
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "jsongate/Api.h"
#include "jsongate/ApiRequests.h"
#include "jsongate/ApiShopOps.h"
#include "platform/db/IBDataSet.h"
#include "platform/db/IBDatabase.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"
#include "platform/win/RootPath.h"

namespace koru {
namespace shopops {

// --- shared pieces -------------------------------------------------------------------

bool DocMode(const TAPI& api) {
  // An absent parameter is ruled out first: the "" default of the next line differs from "0" and
  // would otherwise count as document mode.
  if (!ListHasName(api.Params(), "Doc")) return false;
  return GetListValue(&api.Params(), "Doc", "") != "0";
}

void CheckShopModeFilter(const TAPI& api) {
  if (api.AppMode() != kModeShop || !api.FIDFilter.empty()) return;
  // The type is taken from the request's parameters, so the check can run before the departments
  // are walked.
  const int ft = ReadFilterTypeParam(api.Params());
  if (ft == 1 || ft == 2)
    throw EJsonAPIError(Format("Неправильное значение параметра FilterType: %d"_cp, {ft}), 400);
}

// Settles the period, lets buildSql turn it into FSQL, then hands writeRows to ReadDepartment. The
// SQL must be in place before ReadDepartment is called.
void ReadShopDepartment(TAPI& api, const char* reader, const std::string& periodColumn,
                        const std::function<void(const std::string& period)>& buildSql,
                        const TDeptRowWriter& writeRows) {
  const std::string name(reader);
  api.Log(Format("%s... Trade DB: «%s» FFilterType: %d"_cp, {name, api.DepDBFile(), api.FFilterType}));
  // The walk sets the period from the station's database; shop mode has
  // none, so the period comes straight from the dates of the request.
  std::string period = api.FDateFilter;
  // Skipped when a period is already set or the caller passes no column. One date above 0 is
  // enough to build the range; the other bound then goes in as it stands.
  if (period.empty() && api.AppMode() == kModeShop && !periodColumn.empty() &&
      (api.FBDateTime > 0 || api.FEDateTime > 0)) {
    // The list starts afresh, so bounds left by an earlier call cannot join the two added below.
    api.FDateParams.clear();
    period = periodColumn + " BETWEEN " + AddPeriodParam(api, api.FBDateTime) + " AND " +
             AddPeriodParam(api, api.FEDateTime);
  }
  // With no rows chosen this counts as a normal end, not an error: the closing message is logged
  // and buildSql is never called. Builders can therefore rely on an identifier list or a period
  // being present.
  if (api.FIDFilter.empty() && period.empty()) {
    api.Log(name + ": Обработка закончена."_cp);
    return;
  }
  // Stands outside the try, so an error raised while the query is being built keeps its own text
  // and status and gets no database prefix.
  buildSql(period);
  try {
    ReadDepartment(api, reader, writeRows);
  } catch (const std::exception& e) {
    // The error is wrapped, but its status is carried over through StatusOf, so the added database
    // name does not change the answer's code.
    throw EJsonAPIError(Format("DB: «%s»: %s"_cp, {api.DepDBFile(), ExceptionMessage(e)}), StatusOf(e));
  }
  api.Log(name + ": Обработка закончена."_cp);
}

// Scales, rounds to an integer and scales back: 12.34567 becomes 123456.7, then 123457, then
// 12.3457. On a tie, 0.03125 gives 312.5, then 312, and so 0.0312.
double Fixed4(double value) { return std::nearbyint(value * 10000.0) / 10000.0; }

// Compares with the previous document only, so rows must arrive grouped by document: the sequence
// 5, 7, 5 would write document 5 twice. The open_ test is needed because doc_ starts at 0, which
// could equal the first identifier.
void TDocGroups::Row(int docId, const std::function<void(TJsonWriter&)>& writeDoc) {
  if (!on_ || (open_ && docId == doc_)) return;
  Finish();
  TJsonWriter& doc = api_.BeginRow();
  writeDoc(doc);
  // The array is left open on purpose: line objects are written into it through api.Current()
  // until Finish closes it.
  doc.BeginArray("Data");
  open_ = true;
  doc_ = docId;
}

// Closes in the reverse order of Row, the array before its object. Calling it with nothing open is
// harmless, which the first Row relies on. The destructor does not call it, so the caller must do
// so after the last row.
void TDocGroups::Finish() {
  if (!open_) return;
  api_.Current().EndArray();
  api_.EndRow();
  open_ = false;
}

// Rewinds the query and reads it to its end, so the data set stands at Eof afterwards. Column
// types are looked up once, before the rows.
TMemTable TMemTable::CopyOf(TIBDataSet& q) {
  TMemTable t;
  const int n = q.FieldCount();
  std::vector<bool> asText(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    TField& f = q.Fields(i);
    t.names_.push_back(AnsiUpperCase(f.FieldName()));
    // Time-only columns are turned into text as well. Such a value must be read with AsText, since
    // AsFloat and AsDateTime give 0 for text.
    asText[static_cast<std::size_t>(i)] = f.DataType() == TFieldType::ftDate || f.DataType() == TFieldType::ftTime;
  }
  for (q.First(); !q.Eof(); q.Next()) {
    TRow row;
    row.V.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      TField& f = q.Fields(i);
      // A null is copied as a null and not as empty text, so IsNull still tells the two apart in
      // the copy.
      if (asText[static_cast<std::size_t>(i)] && !f.IsNull())
        row.V.emplace_back(f.AsString());
      else
        row.V.push_back(f.AsValue());
    }
    t.Rows.push_back(std::move(row));
  }
  return t;
}

// Upper-cases the name asked for to match the stored ones, so the lookup ignores case. It is a
// linear search; callers that go through many rows should keep the index, as TOpsColumns does.
int TMemTable::Col(std::string_view name) const {
  const std::string upper = AnsiUpperCase(std::string(name));
  for (std::size_t i = 0; i < names_.size(); ++i)
    if (names_[i] == upper) return static_cast<int>(i);
  return -1;
}

bool IsNull(const TDbValue& v) { return v.IsNull(); }

// The conversions differ by stored type. A double goes to the nearest integer, so 1.9999 gives 2,
// while a currency drops its fraction: Scaled 19999 gives 1. A date gives its whole day number,
// and text that is not a 32-bit integer gives 0.
std::int64_t AsInt(const TDbValue& v) {
  struct {
    std::int64_t operator()(std::monostate) const { return 0; }
    std::int64_t operator()(std::int64_t x) const { return x; }
    std::int64_t operator()(double x) const { return static_cast<std::int64_t>(std::nearbyint(x)); }
    std::int64_t operator()(TCurrency x) const { return x.Scaled / 10000; }
    std::int64_t operator()(const std::string& x) const {
      int out = 0;
      return TryParseInt32(x, out) ? out : 0;
    }
    std::int64_t operator()(TDbDateTime x) const { return static_cast<std::int64_t>(x.Value); }
    std::int64_t operator()(bool x) const { return x ? 1 : 0; }
  } visit;
  return std::visit(visit, v.Get());
}

// Text reads as 0 here even when it holds a number, unlike in AsInt. A currency is kept in
// ten-thousandths, so Scaled 125000 gives 12.5.
double AsFloat(const TDbValue& v) {
  struct {
    double operator()(std::monostate) const { return 0; }
    double operator()(std::int64_t x) const { return static_cast<double>(x); }
    double operator()(double x) const { return x; }
    double operator()(TCurrency x) const { return static_cast<double>(x.Scaled) / 10000.0; }
    double operator()(const std::string&) const { return 0; }
    double operator()(TDbDateTime x) const { return x.Value; }
    double operator()(bool x) const { return x ? 1 : 0; }
  } visit;
  return std::visit(visit, v.Get());
}

// Types without a branch of their own, such as currency and bool, pass through AsFloat; a true
// value therefore comes out as the text of 1.
std::string AsText(const TDbValue& v) {
  if (auto* s = std::get_if<std::string>(&v.Get())) return *s;
  if (v.IsNull()) return {};
  if (auto* i = std::get_if<std::int64_t>(&v.Get())) return std::to_string(*i);
  if (auto* d = std::get_if<TDbDateTime>(&v.Get())) return DateTimeToStr(d->Value);
  return FloatToStr(AsFloat(v));
}

// A plain number is taken as a date serial as it stands; null and text give 0.
TDateTime AsDateTime(const TDbValue& v) {
  if (auto* d = std::get_if<TDbDateTime>(&v.Get())) return d->Value;
  return AsFloat(v);
}

}  // namespace shopops

// --- type 103 ---------------------------------------------------------------------------

namespace {

using namespace shopops;

constexpr const char* kShopOpsReader = "GetShopOperations";

// Each flag switches on a set of columns in OperationsSQL together with the joins that supply
// them; the two must stay in step, or the query names a table it has not joined.
struct TOpsWanted {
  bool Counterparties, Original, Reason;
};

// One enabled field of a group brings in the whole group's columns. WriteDocument then tests each
// field separately before writing it.
TOpsWanted Wanted(const TAPI& api) {
  return {api.AnyFieldEnabled({"SuppID", "SendID", "RecipID"}), api.AnyFieldEnabled({"OrigNum", "OrigDate"}),
          api.AnyFieldEnabled({"Reason"})};
}

// The query of the goods operations; Condition is the identifier list or
// the period with its modification lag, TypeFilter the operation types.
std::string OperationsSQL(const TOpsWanted& w, const std::string& typeFilter, const std::string& idFilter,
                          const std::string& period) {
  std::vector<std::string> l;
  // The aliases are what TOpsColumns looks up. DOCDATE and DOCTYPE keep the document's date and
  // type apart from DATA and TYPE of the goods line.
  l.push_back(
      "SELECT FIRST :Limit  d.ID_DOC, d.NUMBER, d.Data AS DOCDATE, d.BOX, d.NOTE, s.LNR_CardNum, d.ClientNum, "
      "p.GsmVO, p.ID AS VO, d.MODIFYDATE, d.\"TYPE\" AS DOCTYPE");
  // The purchase price is worked out from the batch total when there is one: ZSUMMA 500 over a
  // count of 40 gives 12.5. A zero or null total falls back to the stored ZPRICE.
  l.push_back(
      " , d.SALEID, gm.ID_GOODS, gm.DATA, gm.\"COUNT\", IIF(b.ZSUMMA > 0, CAST(b.ZSUMMA / b.\"COUNT\" AS DOUBLE "
      "PRECISION), b.ZPRICE) AS ZPRICE, gm.PPrice, gm.RPrice, gm.\"TYPE\", c.\"NAME\" AS CATEGORY, g.\"NAME\"");
  // The order inside COALESCE matters for type 8, where both sides can be found: the supplier is
  // the batch's sender before the document's, and the sender is the storehouse before the
  // supplier.
  if (w.Counterparties)
    l.push_back(" , COALESCE(ssp.ID, ss.ID) AS SUPPID, COALESCE(sr.ID, shr.ID) AS RECIPID, COALESCE(shs.ID, ss.ID) AS "
                "SENDERID");
  if (w.Original) l.push_back(" , rd.DOCNUMBER AS ORIGNUM, rd.DOCDATA AS ORIGDATA ");
  l.push_back(", s.ID_DOC_PRIMARY, d.CLIENTADDR, gm.ID_SERVICE, s.SUBVIDOPL, gm.ID_P, ID_SERVICE, b.NDS AS ZNDS, g.NDS");
  if (w.Reason) l.push_back(", r.DESCRIPTION AS REASON ");
  l.push_back("FROM DOCUMENTS d");
  // The type test belongs in ON: in WHERE it would drop documents of the other types instead of
  // leaving their columns null.
  if (w.Original) l.push_back("LEFT JOIN RECEIPTDOC rd ON (d.ID_DOC = rd.ID_DOC) AND (d.\"TYPE\" = 0)");
  l.push_back("LEFT JOIN GOODSMOTION gm ON d.ID_DOC = gm.ID_Doc");
  l.push_back("LEFT JOIN BATCHES b ON b.ID_P = gm.ID_P");
  l.push_back("LEFT JOIN DOCUMENTS dp ON b.ID_DOC=dp.ID_DOC");
  l.push_back("LEFT JOIN GOODS g ON g.ID_Goods = b.ID_GOODS");
  l.push_back("LEFT JOIN SALEDOC s ON s.ID_DOC = d.ID_DOC");
  l.push_back("LEFT JOIN PAYMENT p ON p.ID = s.PAYMENT");
  l.push_back("LEFT JOIN CATEGORY c ON c.ID_CATEGORY = g.ID_Category");
  // The document type decides which table an identifier belongs to. Type 4 takes its recipient
  // from STOREHOUSE and gets no supplier or sender; type 8 takes its sender from STOREHOUSE and
  // gets no recipient; other types look up both sides in SUPPLIER.
  if (w.Counterparties) {
    l.push_back("LEFT JOIN SUPPLIER sr ON (d.\"TYPE\" NOT IN (4,8)) AND (sr.ID = d.ID_RECIPIENT) AND (sr.SUPTYPE = 0)");
    l.push_back("LEFT JOIN SUPPLIER ss ON (d.\"TYPE\" <> 4) AND (d.ID_SENDER = ss.ID) AND (ss.SUPTYPE = 0)");
    l.push_back("LEFT JOIN SUPPLIER ssp ON (d.\"TYPE\" = 8) AND (b.ID_SENDER = ssp.ID) AND (ssp.SUPTYPE = 0)");
    l.push_back("LEFT JOIN STOREHOUSE shr ON (d.\"TYPE\" = 4) AND (shr.ID = d.ID_RECIPIENT)");
    l.push_back("LEFT JOIN STOREHOUSE shs ON (d.\"TYPE\" = 8) AND (d.ID_SENDER = shs.ID)");
  }
  if (w.Reason) l.push_back("LEFT JOIN REASONS r ON (d.\"TYPE\" = 40) AND (d.ID_REASON = r.ID_REASON)");
  // Also removes documents without goods lines, which the left join would keep with a null count.
  // It opens the WHERE clause, so each later condition can begin with AND.
  l.push_back("WHERE gm.\"COUNT\" > 0");
  l.push_back(typeFilter.empty() ? std::string() : " AND " + typeFilter);
  // An identifier list replaces the period, lag included. The early return in ReadShopDepartment
  // keeps the parentheses from being empty.
  l.push_back(!idFilter.empty() ? " AND " + idFilter : "AND (" + period + ")");
  // Ordering by ID_DOC within the date keeps the lines of one document together, as TDocGroups
  // requires.
  l.push_back("ORDER BY d.DATA, d.ID_DOC, ID_GOODS");
  std::string sql;
  for (std::size_t i = 0; i < l.size(); ++i) {
    if (i) sql += "\r\n";
    sql += l[i];
  }
  return sql;
}

// Column positions of the operations result, found once per department.
struct TOpsColumns {
  int DocId, BaseId, DocNum, DocType, DocDate, Modify, VO, SubVO, VOGSM, Card, KKM, Note, ClientAddr, Reason, SuppId,
      SendId, RecipId, OrigNum, OrigDate;
  int Goods, Batch, Service, Name, Date, Type, Count, ZPrice, PPrice, RPrice, Nds, ZNds;
  explicit TOpsColumns(const TMemTable& t) {
    auto need = [&](const char* name) {
      int c = t.Col(name);
      // Fails before a row is written; a -1 kept for a required column would index outside the
      // row.
      if (c < 0) throw EDatabaseError(Format("%s: Field '%s' not found", {std::string(kShopOpsReader), std::string(name)}));
      return c;
    };
    DocId = need("ID_DOC"), BaseId = need("ID_DOC_PRIMARY"), DocNum = need("NUMBER"), DocType = need("DOCTYPE");
    DocDate = need("DOCDATE"), Modify = need("MODIFYDATE"), VO = need("VO"), SubVO = need("SUBVIDOPL");
    VOGSM = need("GSMVO"), Card = need("LNR_CARDNUM"), KKM = need("CLIENTNUM"), Note = need("NOTE");
    ClientAddr = need("CLIENTADDR");
    // Columns of the optional joins: present only when the profile asks for them.
    Reason = t.Col("REASON"), SuppId = t.Col("SUPPID"), SendId = t.Col("SENDERID"), RecipId = t.Col("RECIPID");
    OrigNum = t.Col("ORIGNUM"), OrigDate = t.Col("ORIGDATA");
    Goods = need("ID_GOODS"), Batch = need("ID_P"), Service = need("ID_SERVICE"), Name = need("NAME");
    Date = need("DATA"), Type = need("TYPE"), Count = need("COUNT"), ZPrice = need("ZPRICE");
    PPrice = need("PPRICE"), RPrice = need("RPRICE"), Nds = need("NDS"), ZNds = need("ZNDS");
  }
};

// Called once per opened document, with the first of its rows that is written, so everything here
// comes from that row.
void WriteDocument(TAPI& api, TJsonWriter& doc, const TOpsColumns& c, const TMemTable::TRow& r) {
  auto v = [&](int col) -> const TDbValue& { return r.V[static_cast<std::size_t>(col)]; };
  // The column test must come first: an absent column has index -1, and v(-1) would read outside
  // the row.
  auto optional = [&](int col, const char* name) { return col >= 0 && api.AnyFieldEnabled({name}) && !IsNull(v(col)); };
  api.WriteIntField("DocID", doc, AsInt(v(c.DocId)));
  // A null base document leaves the field out, rather than writing the 0 that AsInt would give.
  if (!IsNull(v(c.BaseId))) api.WriteIntField("BaseID", doc, AsInt(v(c.BaseId)));
  api.WriteStrField("DocNum", doc, AsText(v(c.DocNum)));
  api.WriteIntField("DocType", doc, AsInt(v(c.DocType)));
  api.WriteStrField("DocDate", doc, api.DateTimeToJson(AsDateTime(v(c.DocDate))));
  api.WriteStrField("Modify", doc, api.DateTimeToJson(AsDateTime(v(c.Modify))));
  api.WriteIntField("VO", doc, AsInt(v(c.VO)));
  api.WriteIntField("SubVO", doc, AsInt(v(c.SubVO)));
  api.WriteIntField("VOGSM", doc, AsInt(v(c.VOGSM)));
  api.WriteStrField("Card", doc, AsText(v(c.Card)));
  api.WriteIntField("KKM", doc, AsInt(v(c.KKM)));
  if (optional(c.Note, "Note")) api.WriteStrField("Note", doc, AsText(v(c.Note)));
  if (optional(c.ClientAddr, "ClientAddr")) api.WriteStrField("ClientAddr", doc, AsText(v(c.ClientAddr)));
  if (optional(c.Reason, "Reason")) api.WriteStrField("Reason", doc, AsText(v(c.Reason)));
  if (optional(c.SuppId, "SuppId")) api.WriteIntField("SuppId", doc, AsInt(v(c.SuppId)));
  // This is the type of the goods line, not DOCTYPE; the document's first written line decides
  // whether SendId appears.
  const std::int64_t lineType = AsInt(v(c.Type));
  if ((lineType == 8 || lineType == 38) && optional(c.SendId, "SendId"))
    api.WriteIntField("SendId", doc, AsInt(v(c.SendId)));
  if (optional(c.RecipId, "RecipId")) api.WriteIntField("RecipId", doc, AsInt(v(c.RecipId)));
  if (optional(c.OrigNum, "OrigNum")) api.WriteStrField("OrigNum", doc, AsText(v(c.OrigNum)));
  // AsText copes with both forms a date can have in the copy: a date-only column is text already,
  // a timestamp is formatted.
  if (optional(c.OrigDate, "OrigDate")) api.WriteStrField("OrigDate", doc, AsText(v(c.OrigDate)));
  const TDateTime docDate = AsDateTime(v(c.DocDate));
  api.AddUserField("User", doc, docDate, static_cast<int>(AsInt(v(c.KKM))));
  api.AddSmNumFieldByTime("SmNum", doc, docDate);
}

void WriteLine(TAPI& api, TJsonWriter& line, const TOpsColumns& c, const TMemTable::TRow& r) {
  auto v = [&](int col) -> const TDbValue& { return r.V[static_cast<std::size_t>(col)]; };
  api.WriteIntField("ID", line, AsInt(v(c.Goods)));
  api.WriteIntField("BatchID", line, AsInt(v(c.Batch)));
  // Service identifiers are negative. A null reads as 0, so ordinary goods lines carry no SrvID.
  if (AsInt(v(c.Service)) < 0) api.WriteIntField("SrvID", line, AsInt(v(c.Service)));
  api.WriteStrField("Name", line, AsText(v(c.Name)));
  api.WriteStrField("Date", line, api.DateTimeToJson(AsDateTime(v(c.Date))));
  api.WriteIntField("Type", line, AsInt(v(c.Type)));
  api.WriteFloatField("Count", line, AsFloat(v(c.Count)));
  api.WriteFloatField("ZPrice", line, AsFloat(v(c.ZPrice)));
  // The line's purchase-side price goes out as "RPrice" and its retail
  // price as "PPrice", as the clients of this answer read them.
  api.WriteFloatField("RPrice", line, Fixed4(AsFloat(v(c.PPrice))));
  api.WriteFloatField("PPrice", line, Fixed4(AsFloat(v(c.RPrice))));
  api.WriteFloatField("RNDS", line, Fixed4(AsFloat(v(c.Nds))));
  api.WriteFloatField("ZNDS", line, Fixed4(AsFloat(v(c.ZNds))));
}

// Finds the components by binary search, so taken must be sorted by document and then service, as
// WriteOperations leaves it. A service with nothing recorded gets no "Data" array at all.
void WriteComponents(TAPI& api, TJsonWriter& line, const std::vector<TTakenComponent>& taken, int docId,
                     int serviceId) {
  auto less = [](const TTakenComponent& a, std::pair<int, int> key) {
    return std::make_pair(a.DocId, a.SrvId) < key;
  };
  auto it = std::lower_bound(taken.begin(), taken.end(), std::make_pair(docId, serviceId), less);
  if (it == taken.end() || it->DocId != docId || it->SrvId != serviceId) return;
  line.BeginArray("Data");
  // Equal keys lie side by side. With (5,-3), (5,-1), (5,-1), (7,-3) and the key (5,-1), the
  // search lands on the second entry and the loop stops at the fourth.
  for (; it != taken.end() && it->DocId == docId && it->SrvId == serviceId; ++it) {
    line.BeginObject();
    api.WriteIntField("ID", line, it->GoodsId);
    api.WriteStrField("Name", line, it->Name);
    api.WriteFloatField("Count", line, it->Count);
    // A component without a known purchase price goes out as 0.
    api.WriteFloatField("ZPrice", line, it->ZPrice.value_or(0));
    // The two prices cross over here just as in WriteLine, so components and lines read alike.
    api.WriteFloatField("RPrice", line, Fixed4(it->PPrice));
    api.WriteFloatField("PPrice", line, Fixed4(it->RPrice));
    line.EndObject();
  }
  line.EndArray();
}

void WriteOperations(TAPI& api, TIBDataSet& q) {
  const std::string reader(kShopOpsReader);
  api.Log(Format("%s: Данные получены: %s rec"_cp, {reader, FormatThousands(q.RecordCount())}));
  TElapsedTimer timer;
  timer.Start();
  // A value above 0 folds the services; 2 also lists the components taken under each service line.
  const int fold = ReadIntParam(api.Params(), "FoldSrv", 0);
  // Folding changes counts and prices and marks rows deleted, so it works on a copy and not on the
  // query.
  TMemTable rows = TMemTable::CopyOf(q);
  const TOpsColumns c(rows);
  std::vector<TTakenComponent> taken;
  if (fold > 0 && !rows.Rows.empty()) {
    api.Log(reader + ": Сворачивание услуг..."_cp);
    auto key = [&](const TMemTable::TRow& r) {
      return std::make_pair(AsInt(r.V[static_cast<std::size_t>(c.DocId)]),
                            AsInt(r.V[static_cast<std::size_t>(c.Goods)]));
    };
    // FoldingServices needs the rows by document and goods. This replaces the query's date order,
    // so a folded answer runs by document identifier. Being stable, the sort keeps lines of the
    // same goods in their earlier order.
    std::stable_sort(rows.Rows.begin(), rows.Rows.end(),
                     [&](const TMemTable::TRow& a, const TMemTable::TRow& b) { return key(a) < key(b); });
    FoldingServices(rows, fold == 2 ? &taken : nullptr, *q.Database(),
                    [&api](const std::string& line) { api.Log(line); }, "NAME", "ID_DOC", "COUNT", "DOCDATE");
    // Prepares the list for the binary search in WriteComponents, keeping the order of recording
    // within one service.
    std::stable_sort(taken.begin(), taken.end(), [](const TTakenComponent& a, const TTakenComponent& b) {
      return std::make_pair(a.DocId, a.SrvId) < std::make_pair(b.DocId, b.SrvId);
    });
  }
  TDocGroups docs(api, DocMode(api));
  for (const TMemTable::TRow& r : rows.Rows) {
    // Skipped before docs.Row, so a document whose lines are all deleted is never opened.
    if (r.Deleted) continue;
    const int docId = static_cast<int>(AsInt(r.V[static_cast<std::size_t>(c.DocId)]));
    docs.Row(docId, [&](TJsonWriter& doc) { WriteDocument(api, doc, c, r); });
    // Fetched after docs.Row, which may just have closed one document and opened the next.
    TJsonWriter& line = api.Current();
    line.BeginObject();
    WriteLine(api, line, c, r);
    const int goods = static_cast<int>(AsInt(r.V[static_cast<std::size_t>(c.Goods)]));
    if (fold == 2 && goods < 0) WriteComponents(api, line, taken, docId, goods);
    line.EndObject();
    // Counts goods lines, not documents, in either mode.
    api.AddDataCount();
  }
  docs.Finish();
  api.Log(Format("%s: %s", {reader, "••• "_cp + GetMemoryUsageText(2 | 64)}));
}

// FilterType 3 selects by modification date instead of document date. The column chosen here
// matters when ReadShopDepartment has to build the period itself.
void ReadOperations(TAPI& api) {
  const std::string column = api.FFilterType == 3 ? "d.MODIFYDATE" : "d.DATA";
  ReadShopDepartment(
      api, kShopOpsReader, column,
      [&api](const std::string& period) {
        std::string condition = period;
        const int lag = ReadIntParam(api.Params(), "ModifyDiff", 0);
        // Keeps documents changed at least that many minutes after their own date: with ModifyDiff
        // 30, one dated 10:00 and modified at 10:20 is left out, one modified at 10:30 stays.
        if (api.FFilterType == 3 && !condition.empty() && lag > 0)
          condition += " AND (DATEDIFF(MINUTE, d.DATA, d.MODIFYDATE) >= " + api.AddIntParam(lag) + ")";
        const std::string types = api.ListCondition("Type", "gm.\"TYPE\"", "TYPE");
        api.FSQL = OperationsSQL(Wanted(api), types, api.FIDFilter, condition);
      },
      WriteOperations);
}

}  // namespace

void GetShopOperations(TAPI& api) {
  if (api.JType() != 103) throw EJsonAPIError("GetShopOperations: Неправильный вызов функции"_cp, 500);
  // Must be set before CheckShopModeFilter, which lets a request with an identifier list through.
  api.FIDFilter = api.ListCondition("DocID", "d.ID_DOC", "ID_DOC");
  // A malformed list or number fails before any database is read.
  api.MakeListFilter("Type", "gm.\"TYPE\"", nullptr);
  // The results of these two calls are dropped; WriteOperations and ReadOperations read the
  // parameters again for their own use.
  ReadIntParam(api.Params(), "FoldSrv", 0);
  ReadIntParam(api.Params(), "ModifyDiff", 0);
  CheckShopModeFilter(api);
  api.ProcessAll(TAPI::ProcessAllDepartments, ReadOperations);
}

}  // namespace koru
