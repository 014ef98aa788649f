// Faster and shorter reading of query results: TSmartDataSetReader reads
// typed field values of one bound dataset by name through a cache of
// upper-case names and their hashes; TDataSetIndexator builds, in one pass,
// an index from a composite key to the numbers of the records that carry it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/db/IBDataSet.h"
#include "platform/rtl/Dictionaries.h"

namespace koru {

struct TSmartDataSetReader {
  std::vector<TIBDataSet*> DataSets;
  std::vector<TField*> Fields;
  std::vector<std::string> Names;
  std::vector<std::uint32_t> Hashes;

  // Binds the reader to ds and empties the cache.
  void SetDataSet(TIBDataSet* ds);
  // Raises "Need call function SetDataSet()" unbound, "Need open DataSet"
  // when the dataset is closed, and the dataset's own error for a name it
  // lacks. The cache is built on the first look-up after SetDataSet.
  TField& FieldByName(const std::string& fieldName);
  std::string ReadString(const std::string& fieldName) { return FieldByName(fieldName).AsString(); }
  int ReadInteger(const std::string& fieldName) { return FieldByName(fieldName).AsInteger(); }
  double ReadFloat(const std::string& fieldName) { return FieldByName(fieldName).AsFloat(); }
  double ReadDateTime(const std::string& fieldName) { return FieldByName(fieldName).AsDateTime(); }
  std::int64_t ReadCurrency(const std::string& fieldName) { return FieldByName(fieldName).AsCurrency(); }
};

class TDataSetIndexator {
 public:
  // For every record of ds (from the first; ds ends after its last record),
  // the key of the text values of keyFields joined by ":" (an empty value
  // before the first non-empty one adds no ":"; all empty: no key) gets the
  // record's number appended to a TIntValArrayWrapper in index. Errors are
  // raised again with the context "TDataSetIndexator.CreateMultiRecIndex";
  // index keeps what was added before.
  static void CreateMultiRecIndex(TIBDataSet& ds, const std::vector<std::string>& keyFields,
                                  TObjectDictionary& index);
};

}  // namespace koru
