// Pieces shared by the goods-operations (103) and batches (104) readers: the
// department frame with its failure context, the shop-mode period, document
// grouping, and the in-memory copy of a result that the service folding
// edits in place.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jsongate/Api.h"
#include "jsongate/ApiRequests.h"
#include "platform/db/DB.h"

namespace koru {

class TIBDatabase;

namespace shopops {

// "Doc": document mode, on when the parameter is present (bare or with a
// value) and its value is not "0".
bool DocMode(const TAPI& api);

// Refuses the shift-based FilterTypes (1, 2) in shop mode, where there is no
// station database to take shifts from; a request with an identifier list
// (FIDFilter) ignores the period and is let through.
void CheckShopModeFilter(const TAPI& api);

// Reads one department for a reader of these types: the request's identifier
// list, else its period, chooses the rows (neither: nothing is read).
// PeriodColumn is the column of the period that shop mode builds from the
// dates itself (the walk sets it from the station in the other modes);
// BuildSql receives the period condition and sets FSQL. A failure of the reader
// carries the department database in its message ("DB: «%s»: %s").
void ReadShopDepartment(TAPI& api, const char* reader, const std::string& periodColumn,
                        const std::function<void(const std::string& period)>& buildSql,
                        const TDeptRowWriter& writeRows);

// A value held to four decimal places (nearest, ties to even), as floating.
double Fixed4(double value);

// Document mode: a document object opens whenever a row's document differs
// from the previous row's; its lines go into its "Data" array.
class TDocGroups {
 public:
  TDocGroups(TAPI& api, bool on) : api_(api), on_(on) {}
  ~TDocGroups() = default;
  // Before the line object of a row: opens a new document (WriteDoc writes
  // its members) when the document changes.
  void Row(int docId, const std::function<void(TJsonWriter&)>& writeDoc);
  // Closes the open document.
  void Finish();

 private:
  TAPI& api_;
  bool on_;
  bool open_ = false;
  int doc_ = 0;
};

// An editable copy of a query result: every column of every row, in the
// query's order (a date-only column is kept as its text form). Column names
// are upper case; a name given twice finds the first.
class TMemTable {
 public:
  struct TRow {
    std::vector<TDbValue> V;
    bool Deleted = false;
  };
  static TMemTable CopyOf(TIBDataSet& q);

  int Col(std::string_view name) const;  // -1 when absent
  int ColumnCount() const { return static_cast<int>(names_.size()); }
  std::vector<TRow> Rows;

 private:
  std::vector<std::string> names_;
};

// Typed reads of a copied value: a null integer or float reads as 0, a null
// text as ''.
bool IsNull(const TDbValue& v);
std::int64_t AsInt(const TDbValue& v);
double AsFloat(const TDbValue& v);
std::string AsText(const TDbValue& v);
TDateTime AsDateTime(const TDbValue& v);

// One quantity of a component taken off its line by the folding.
struct TTakenComponent {
  int SrvId = 0;
  int DocId = 0;
  int GoodsId = 0;
  std::string Name;
  double Count = 0;
  std::optional<double> ZPrice;
  double RPrice = 0, PPrice = 0;
};

// Folds the service lines of Rows (sorted by document and goods) in place:
// the component quantities each service line used are taken off their lines
// (a line that reaches 0 is deleted) and their value at the three prices is
// added to the service line. With Taken, every quantity taken is recorded
// there. Compositions come from the department database DB. Raises with the
// message of the case that cannot be folded.
inline constexpr int kMaxFoldedServices = 1500;
void FoldingServices(TMemTable& rows, std::vector<TTakenComponent>* taken, TIBDatabase& db,
                     const std::function<void(const std::string&)>& log, const std::string& nameField,
                     const std::string& docField, const std::string& countField, const std::string& dateField);

}  // namespace shopops
}  // namespace koru
