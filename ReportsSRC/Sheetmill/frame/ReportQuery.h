// TReportQuery: the one way a builder reads its database. The statement is
// the builder's own text with :NAME parameters bound from values (outside
// values never go into the text), run in a read-only transaction of its own,
// fetched forward only, and capped at the request's report row limit:
//   TReportQuery q(creator.StationDb(), "SELECT NAME, SUMMA FROM LOGTRAN WHERE SMNUM = :SM", {{"SM", smNum}},
//                  creator.Context().RowCap());
//   for (q.Open(); !q.Eof(); q.Next()) jet.Add("Name", q.Field("NAME").AsString());
// A builder that walks its rows back and forth (First again, RecNo jumps,
// RecordCount before the walk) asks for TFetch::Buffered; the cap holds
// there too.
#pragma once

#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/DB.h"

namespace koru {

class TIBDatabase;
class TIBDataSet;
class TField;
class TParam;

class TReportQuery {
 public:
  using TParams = std::vector<std::pair<std::string, TDbValue>>;
  // The rows a query may read: the request's report row limit
  // (TReportContext::RowCap), or None: no cap, for bare rows the builder
  // reduces itself (it then caps what it makes of them).
  struct TRowCap {
    int Rows;
    static const TRowCap None;
  };
  // Forward: only the current row is kept. Buffered: the rows read are kept,
  // for First, SetRecNo and RecordCount over them.
  enum class TFetch { Forward, Buffered };
  // Raises EDatabaseError for a parameter the statement lacks.
  TReportQuery(TIBDatabase& db, const std::string& sql, const TParams& params, TRowCap cap,
               TFetch fetch = TFetch::Forward);
  TReportQuery(TIBDatabase& db, const std::string& sql, TRowCap cap, TFetch fetch = TFetch::Forward)
      : TReportQuery(db, sql, {}, cap, fetch) {}
  ~TReportQuery();
  TReportQuery(const TReportQuery&) = delete;
  TReportQuery& operator=(const TReportQuery&) = delete;

  // A parameter to bind before Open (again after Close, for the next value);
  // raises EDatabaseError for a name the statement lacks.
  TParam& ParamByName(const std::string& name);

  // Opens the query on its first row.
  void Open();
  void Close();
  bool Eof() const;
  // The next row; a row past the report row limit raises ECallerSqlError
  // ("Запрос возвращает больше N строк").
  void Next();
  // Back to the first row (Buffered; Forward only before the first Next).
  void First();
  // Reads every row (Buffered), under the same cap.
  void FetchAll();
  // The current row's number from 1, and (Buffered) a jump to another row.
  int RecNo() const;
  void SetRecNo(int recNo);
  // The rows read so far (Forward: the current one included).
  int RecordCount() const;

  TField& Field(const std::string& name);
  TField& FieldByName(const std::string& name) { return Field(name); }
  TField* FindField(const std::string& name);
  TField& Fields(int i);
  int FieldCount() const;
  // Rows read so far, the current one included.
  int Rows() const { return rows_; }
  TIBDataSet& DataSet() { return *ds_; }

 private:
  void Count(int rows);

  std::unique_ptr<TIBDataSet> ds_;
  int limit_ = 0, rows_ = 0;
  bool buffered_ = false;
};

inline const TReportQuery::TRowCap TReportQuery::TRowCap::None{std::numeric_limits<int>::max()};

}  // namespace koru
