// The goods batches of the trade departments (type 104): each batch with its
// goods, quantity, balance, purchase sum or price, markup, VAT, expiry date
// and supplier, on request grouped under the documents that brought them in.
#include "jsongate/Api.h"
#include "jsongate/ApiRequests.h"
#include "jsongate/ApiShopOps.h"
#include "platform/db/IBDataSet.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"

namespace koru {
namespace {

using namespace shopops;

// Answers one request by running one query per trade department. GetBatchList checks the request
// type, builds the ID filter once and has the Type list checked, then ProcessAll calls GetBatches
// for the departments. GetBatches hands ReadShopDepartment two callbacks: one turns the
// department's period into the SQL text kept in api.FSQL, the other is WriteBatches, which turns
// the opened query into JSON rows. FIDFilter must therefore be set before the walk starts, since
// the first callback reads it for each department.
constexpr const char* kBatchesReader = "GetBatches";

// Conditions are appended as text, so both filters and the period must arrive as finished SQL
// conditions or, for the filters, empty. The column aliases must match the names WriteBatches
// looks up. A batch with ZSUMMA 150 comes back with ZPRICE NULL, one with ZSUMMA 0 comes back with
// ZSUMMA NULL and its ZPRICE filled.
std::string BatchesSQL(const std::string& typeFilter, const std::string& idFilter, const std::string& period) {
  // A batch carries its purchase sum when that is above 0, else its price.
  const char* lines[] = {
      "SELECT FIRST :Limit DISTINCT",
      "b.ID_P, b.ID_DOC, b.ID_GOODS, b.\"TYPE\", b.\"COUNT\", b.OSTATOK, b.NDS, b.USEDATE, b.MARKUP, b.ID_SENDER, "
      "IIF(b.ZSUMMA > 0, b.ZSUMMA, NULL) AS ZSUMMA",
      ", IIF((b.ZSUMMA IS NULL) OR (b.ZSUMMA = 0), b.ZPRICE, NULL) AS ZPRICE",
      ", d.\"TYPE\" AS DOCTYPE, d.NUMBER, d.DATA AS DOCDATE, d.MODIFYDATE, d.CLIENTNUM, d.NOTE, d.CLIENTADDR",
      ", g.KOD, c.NAME AS CATEG, g.NAME, g.RPRICE, g.ID_CATEGORY, sp.NAME AS SUPPLIER",
      "FROM BATCHES b",
      "LEFT JOIN DOCUMENTS d ON b.ID_DOC = d.ID_DOC",
      "LEFT JOIN GOODS g ON g.ID_GOODS = b.ID_GOODS",
      "LEFT JOIN CATEGORY c ON c.ID_CATEGORY = g.ID_CATEGORY",
      "LEFT JOIN SUPPLIER sp ON d.ID_SENDER = sp.ID AND d.\"TYPE\"=0",
      "WHERE 0 = 0",
  };
  std::string sql;
  for (const char* l : lines) sql += std::string(l) + "\r\n";
  // The text so far ends in WHERE 0 = 0, so what follows can begin with AND whether or not there
  // is a type filter.
  sql += (typeFilter.empty() ? std::string() : " AND " + typeFilter) + "\r\n";
  // An ID filter takes the place of the period: batches asked for by ID are found whatever their
  // document's date. The type filter applies in both cases.
  sql += (!idFilter.empty() ? " AND " + idFilter : "AND (" + period + ")") + "\r\n";
  sql += "ORDER BY b.ID_P";
  return sql;
}

void WriteBatches(TAPI& api, TIBDataSet& q) {
  const std::string reader(kBatchesReader);
  api.Log(Format("%s: Данные получены: %s rec"_cp, {reader, FormatThousands(q.RecordCount())}));
  // Fields are looked up once, and the same references are read again after each q.Next().
  TField& id = q.FieldByName("ID_P");
  TField& doc = q.FieldByName("ID_DOC");
  TField& goods = q.FieldByName("ID_GOODS");
  TField& type = q.FieldByName("TYPE");
  TField& count = q.FieldByName("COUNT");
  TField& balance = q.FieldByName("OSTATOK");
  TField& nds = q.FieldByName("NDS");
  TField& use = q.FieldByName("USEDATE");
  TField& markup = q.FieldByName("MARKUP");
  TField& sender = q.FieldByName("ID_SENDER");
  TField& zsum = q.FieldByName("ZSUMMA");
  TField& zprice = q.FieldByName("ZPRICE");
  TField& docType = q.FieldByName("DOCTYPE");
  TField& number = q.FieldByName("NUMBER");
  TField& docDate = q.FieldByName("DOCDATE");
  TField& modify = q.FieldByName("MODIFYDATE");
  TField& kkm = q.FieldByName("CLIENTNUM");
  TField& note = q.FieldByName("NOTE");
  TField& addr = q.FieldByName("CLIENTADDR");
  // An optional field is left out, not written as 0 or an empty string, when the request does not
  // enable it or the column is NULL.
  auto optional = [&](TField& f, const char* name) { return api.AnyFieldEnabled({name}) && !f.IsNull(); };
  TDocGroups docs(api, DocMode(api));
  for (; !q.Eof(); q.Next()) {
    docs.Row(doc.AsInteger(), [&](TJsonWriter& d) {
      api.WriteIntField("DocID", d, doc.AsInteger());
      api.WriteStrField("DocNum", d, number.AsString());
      api.WriteIntField("DocType", d, docType.AsInteger());
      api.WriteStrField("DocDate", d, api.DateTimeToJson(docDate.AsDateTime()));
      api.WriteStrField("Modify", d, api.DateTimeToJson(modify.AsDateTime()));
      api.WriteIntField("KKM", d, kkm.AsInteger());
      if (optional(note, "Note")) api.WriteStrField("Note", d, note.AsString());
      if (optional(addr, "ClientAddr")) api.WriteStrField("ClientAddr", d, addr.AsString());
      api.AddUserField("User", d, docDate.AsDateTime(), kkm.AsInteger());
      api.AddSmNumFieldByTime("SmNum", d, docDate.AsDateTime());
    });
    // The writer is asked for anew on each row, after docs.Row has run, and not kept from before
    // the loop.
    TJsonWriter& row = api.Current();
    row.BeginObject();
    api.WriteIntField("ID", row, id.AsInteger());
    api.WriteIntField("GoodsID", row, goods.AsInteger());
    api.WriteIntField("Type", row, type.AsInteger());
    api.WriteFloatField("Count", row, count.AsFloat());
    if (optional(zprice, "ZPrice")) api.WriteFloatField("ZPrice", row, zprice.AsFloat());
    if (optional(zsum, "ZSum")) api.WriteFloatField("ZSum", row, zsum.AsFloat());
    api.WriteFloatField("Markup", row, markup.AsFloat());
    api.WriteFloatField("Balance", row, balance.AsFloat());
    if (optional(use, "Use")) api.WriteStrField("Use", row, api.DateTimeToJson(use.AsDateTime()));
    // AsCurrency gives an integer in ten-thousandths, so 105000 is written as 10.5. The cast to
    // double comes before the division and keeps the fraction.
    api.WriteFloatField("Nds", row, static_cast<double>(nds.AsCurrency()) / 10000.0);
    if (optional(sender, "SuppId")) api.WriteIntField("SuppId", row, sender.AsInteger());
    row.EndObject();
    api.AddDataCount();
  }
  // Runs once after the last row, and also when the query gave no rows.
  docs.Finish();
  api.Log(Format("%s: %s", {reader, "••• "_cp + GetMemoryUsageText(2 | 64)}));
}

void GetBatches(TAPI& api) {
  ReadShopDepartment(
      api, kBatchesReader, "d.DATA",
      [&api](const std::string& period) {
        const std::string types = api.ListCondition("Type", "b.\"TYPE\"", "TYPE");
        // Built anew on each call because the period is handed in by ReadShopDepartment, while the
        // ID filter stays the same for the whole request.
        api.FSQL = BatchesSQL(types, api.FIDFilter, period);
      },
      WriteBatches);
}

}  // namespace

void GetBatchList(TAPI& api) {
  if (api.JType() != 104) throw EJsonAPIError("GetBatchList: Неправильный вызов функции"_cp, 500);
  // The same condition serves all departments of the walk; when it is empty, BatchesSQL falls back
  // to the period.
  api.FIDFilter = api.ListCondition("ID", "b.ID_P", "ID_P");
  api.MakeListFilter("Type", "b.\"TYPE\"", nullptr);  // a malformed list fails before any database is read
  CheckShopModeFilter(api);
  api.ProcessAll(TAPI::ProcessAllDepartments, GetBatches);
}

}  // namespace koru
