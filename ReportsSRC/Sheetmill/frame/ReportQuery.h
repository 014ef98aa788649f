// TReportQuery: the one way a builder reads its database. The statement is
// the builder's own text with :NAME parameters bound from values (outside
// values never go into the text), run in a read-only transaction of its own,
// fetched forward only, and capped at the request's report row limit:
//   TReportQuery q(*creator.DB, "SELECT NAME, SUMMA FROM LOGTRAN WHERE SMNUM = :SM", {{"SM", smNum}});
//   for (q.Open(); !q.Eof(); q.Next()) jet.Add("Name", q.Field("NAME").AsString());
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/DB.h"

namespace koru {

class TIBDatabase;
class TIBDataSet;
class TField;

class TReportQuery {
 public:
  using TParams = std::vector<std::pair<std::string, TDbValue>>;
  // Request: the rows are capped at the request's report row limit. None:
  // no cap, for bare rows the builder reduces itself (it then caps what it
  // makes of them).
  enum class TRowCap { Request, None };
  // Raises EDatabaseError for a parameter the statement lacks.
  TReportQuery(TIBDatabase& db, const std::string& sql, const TParams& params = {}, TRowCap cap = TRowCap::Request);
  ~TReportQuery();
  TReportQuery(const TReportQuery&) = delete;
  TReportQuery& operator=(const TReportQuery&) = delete;

  // Opens the query on its first row.
  void Open();
  bool Eof() const;
  // The next row; a row past the report row limit raises ECallerSqlError
  // ("Запрос возвращает больше N строк").
  void Next();
  TField& Field(const std::string& name);
  TField* FindField(const std::string& name);
  // Rows read so far, the current one included.
  int Rows() const { return rows_; }
  TIBDataSet& DataSet() { return *ds_; }

 private:
  std::unique_ptr<TIBDataSet> ds_;
  int limit_ = 0, rows_ = 0;
};

}  // namespace koru
