// Writing a provider delta: the update, insert and delete statements built
// from one changed record, with the table and column names in double quotes
// and every value bound as a parameter. Names come only from the table's
// metadata (a delta naming a column the table lacks is refused), UPDATE and
// DELETE must hit exactly one row, and a record that would change a key or
// assign nothing is refused.
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/Provider.h"

namespace koru {

class TIBDatabase;
class TIBTransaction;

// The message of an UPDATE or DELETE that found no row, or more than one.
inline constexpr const char* kRecordNotFound = "record not found or changed";

// Column names of a table (upper case), read from the system tables.
class TTableColumns {
 public:
  TTableColumns() = default;
  explicit TTableColumns(std::set<std::string> names) : names_(std::move(names)) {}
  // Raises EDatabaseError when the table has no columns (does not exist).
  static TTableColumns Read(TIBDatabase& db, TIBTransaction& tr, const std::string& table);
  bool Has(const std::string& upperName) const { return names_.count(upperName) != 0; }

 private:
  std::set<std::string> names_;
};

// A statement and the values of its parameters, in the order they appear.
struct TProviderStatement {
  std::string SQL;
  std::vector<std::pair<std::string, TDbValue>> Params;
};

// The statement texts (lines joined by CR LF). Raise EDatabaseError for a
// record that cannot be written (see above).
TProviderStatement BuildProviderUpdate(const std::string& table, const std::vector<std::string>& keyFields,
                                       const TDeltaRecord& delta, const std::vector<std::string>& updateFields,
                                       const TTableColumns& columns);
TProviderStatement BuildProviderInsert(const std::string& table, const TDeltaRecord& delta,
                                       const TTableColumns& columns);
TProviderStatement BuildProviderDelete(const std::string& table, const std::vector<std::string>& keyFields,
                                       const TDeltaRecord& delta, bool softDelete, const TTableColumns& columns);
// The waybill delete: flags the row as deleted, detached from its sale and
// not applied.
TProviderStatement BuildWaybillDelete(const TDeltaRecord& delta);

// Build, bind, execute on the transaction; commit when autoCommit (rolled
// back on failure then). Errors leave as the same class with the context
// "ИзменениеЗаписиИзПровайдера", "ВставкаЗаписиИзПровайдера" or
// "УдалениеЗаписи" in front. columns: read from the database when null.
void ApplyProviderUpdate(TIBDatabase& db, TIBTransaction& tr, bool autoCommit, const std::string& table,
                         const std::vector<std::string>& keyFields, const TDeltaRecord& delta,
                         const std::vector<std::string>& updateFields, const TTableColumns* columns = nullptr);
void ApplyProviderInsert(TIBDatabase& db, TIBTransaction& tr, bool autoCommit, const std::string& table,
                         const TDeltaRecord& delta, const TTableColumns* columns = nullptr);
void ApplyProviderDelete(TIBDatabase& db, TIBTransaction& tr, bool autoCommit, const std::string& table,
                         const std::vector<std::string>& keyFields, const TDeltaRecord& delta, bool softDelete,
                         const TTableColumns* columns = nullptr);
// The delete of a row that has no key of its own: every row whose
// valueFields all equal the record's old values (nulls equal to nulls) goes,
// so that identical rows are removed as one; at least one row must go.
TProviderStatement BuildValuesDelete(const std::string& table, const std::vector<std::string>& valueFields,
                                     const TDeltaRecord& delta, const TTableColumns& columns);
void ApplyValuesDelete(TIBDatabase& db, TIBTransaction& tr, bool autoCommit, const std::string& table,
                       const std::vector<std::string>& valueFields, const TDeltaRecord& delta,
                       const TTableColumns* columns = nullptr);
// The database's error passes on unchanged.
void ApplyWaybillDelete(TIBDatabase& db, TIBTransaction& tr, bool autoCommit, const TDeltaRecord& delta);

}  // namespace koru
