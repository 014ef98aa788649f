// The frame of the station readers, and the writer of the lists whose rows
// are their query's columns, one field each.
#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

#include "jsongate/Api.h"
#include "jsongate/ApiRequests.h"
#include "platform/db/IBDataSet.h"
#include "platform/db/IBDatabase.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StrUtils.h"

namespace koru {

namespace {

// Turns query rows into JSON by a list of columns, and runs the reading of a station around that.
// ReadStationWith is the outer frame, which checks the connection and records time and row count;
// ReadStation fills it with one query: build the SQL, bind, open, check the limit, write the rows.
// The row writer comes from query.Rows, which ColumnRowWriter can supply, and WriteColumnRows does
// the same for a dataset its caller has opened. Both end in WriteColumn, where the column's kind
// decides the JSON type and whether a NULL is left out.
void WriteColumn(TAPI& api, TJsonWriter& row, const TColumn& c, TField& f) {
  switch (c.Kind) {
    case TColumnKind::Int: api.WriteIntField(c.Name, row, f.AsInteger()); break;
    case TColumnKind::IntWhenSet:
      if (!f.IsNull()) api.WriteIntField(c.Name, row, f.AsInteger());
      break;
    case TColumnKind::Str: api.WriteStrField(c.Name, row, f.AsString()); break;
    case TColumnKind::StrWhenSet:
      if (!f.IsNull()) api.WriteStrField(c.Name, row, f.AsString());
      break;
    // Written for every row: NULL and any number other than 1 give false.
    case TColumnKind::Bool: api.WriteBoolField(c.Name, row, !f.IsNull() && f.AsInteger() == 1); break;
    case TColumnKind::Float: api.WriteFloatField(c.Name, row, f.AsFloat()); break;
    case TColumnKind::FloatWhenSet:
      if (!f.IsNull()) api.WriteFloatField(c.Name, row, f.AsFloat());
      break;
    case TColumnKind::Money: api.WriteFloatField(c.Name, row, static_cast<double>(f.AsCurrency()) / 10000.0); break;
    // A NULL date is left out, although the kind has no WhenSet in its name.
    case TColumnKind::Date:
      if (!f.IsNull()) api.WriteStrField(c.Name, row, api.DateTimeToJson(f.AsDateTime()));
      break;
    case TColumnKind::Code: {
      if (f.IsNull()) break;
      const std::string text = Trim(f.AsString());
      int value = 0;
      auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
      // A number is written only when the whole trimmed text is one that fits an int. "42 " gives
      // 42, while "12A" stops before its end and "3000000000" is out of range, so both go out as
      // strings, as does a blank code.
      if (ec == std::errc() && p == text.data() + text.size() && !text.empty())
        api.WriteIntField(c.Name, row, value);
      else
        api.WriteStrField(c.Name, row, text);
      break;
    }
  }
}

}  // namespace

TRowWriterMaker ColumnRowWriter(std::vector<TColumn> columns) {
  return [columns = std::move(columns)](TAPI& api, TIBDataSet& q) -> TRowWriter {
    std::vector<TField*> fields;
    fields.reserve(columns.size());
    // Needs the query already open; ReadStation calls the maker after q.Open().
    for (const auto& c : columns) fields.push_back(&q.FieldByName(c.Field));
    // The writer refers to the column list inside the maker and to the fields of q, so it must not
    // outlive either. ReadStation keeps both until its loop ends.
    return [&api, &columns, fields = std::move(fields)](TJsonWriter& row) {
      for (std::size_t i = 0; i < columns.size(); ++i) WriteColumn(api, row, columns[i], *fields[i]);
    };
  };
}

// Writes from the current row to the end and checks no limit itself.
void WriteColumnRows(TAPI& api, TIBDataSet& q, const std::vector<TColumn>& columns) {
  std::vector<TField*> fields;
  fields.reserve(columns.size());
  for (const auto& c : columns) fields.push_back(&q.FieldByName(c.Field));
  for (; !q.Eof(); q.Next()) {
    TJsonWriter& row = api.BeginRow();
    for (std::size_t i = 0; i < columns.size(); ++i) WriteColumn(api, row, columns[i], *fields[i]);
    api.EndRow();
    api.AddDataCount();
  }
}

// --- the station readers' frame -------------------------------------------------

void ReadStationWith(TAPI& api, const char* reader, const std::function<std::int64_t()>& read) {
  TElapsedTimer timer;
  TJsonWriter* info = api.NewQueryInfo(timer);
  // A missing connection is logged, not thrown: read is not called, and the response time is still
  // written.
  if (!api.DB() || !api.DB()->Connected()) {
    api.Log(Format("%s: ОШИБКА!!! Отсутствует соединение с БД!"_cp, {std::string(reader)}));
  } else {
    const std::int64_t rows = read();
    api.AddQueryInfo(info, rows, api.GetMOVRADBFile(), timer);
  }
  if (info) info->Str("ResponceTime", timer.ElapsedText(false));
}

void ReadStation(TAPI& api, const TStationQuery& query) {
  ReadStationWith(api, query.Reader, [&]() -> std::int64_t {
    api.FSQL = query.Sql(api);
    TIBDataSet q;
    q.SetDatabase(api.DB());
    q.SetTransaction(api.DB()->DefaultTransaction());
    q.SetSQL(api.FSQL);
    // Asks for one row more than the answer has room for, so that an overflow shows. With a limit
    // of 1000 and 400 rows already counted it is 601; the max keeps it from going below 0.
    q.ParamByName("Limit").SetAsInteger(std::max(0, api.DataLimit() + 1 - api.DataCount()));
    BindRequestParams(api, q);
    if (query.Bind) query.Bind(api, q);
    const bool eachRow = query.Limit == TStationLimit::EachRow;
    // One pass over the bounded query: a row beyond the limit fails the
    // station before it is written, and the rows before it stay out of the
    // answer (the walk holds a station's rows until its reader returns).
    q.UniDirectional = eachRow;
    q.Open();
    if (!eachRow) {
      // RecordCount is complete only after all rows are fetched. In the example above, 601 + 400 =
      // 1001 exceeds 1000 before any row is written. First then goes back to the start, which a
      // one-way dataset could not do.
      q.FetchAll();
      api.CheckLimit(static_cast<std::int64_t>(q.RecordCount()) + api.DataCount(), 416);
      q.First();
    }
    const TRowWriter write = query.Rows(api, q);
    std::int64_t rows = 0;
    for (; !q.Eof(); q.Next(), ++rows) {
      if (eachRow) api.CheckRowLimit();
      TJsonWriter& row = api.BeginRow();
      write(row);
      api.EndRow();
      api.AddDataCount();
    }
    // Counts this station's rows only, unlike DataCount, which also holds those counted before.
    return rows;
  });
}

TAPI::StationReader StationReader(TStationQuery query) {
  // The closure owns the query description, so the reader can be called for one station after
  // another; the department reader it is passed is ignored.
  return [query = std::move(query)](TAPI& api, const TAPI::DeptReader&) { ReadStation(api, query); };
}

}  // namespace koru
