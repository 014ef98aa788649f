// Dataset reader and record index (see DataStoreUtils.h).
#include "Library/DataStoreUtils.h"

#include <unordered_map>

#include "Library/ObjectHolders.h"
#include "Library/Tools.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"

namespace koru {

// Reads fields by name through a cache and groups record numbers under composite text keys.
// Binding a dataset only empties the cache; the first FieldByName on the open dataset fills three
// parallel arrays, where one index means one field. Those arrays hold field pointers, so
// SetDataSet must be called again if the dataset's field objects are replaced. CreateMultiRecIndex
// works apart from the reader and moves the dataset's cursor.
void TSmartDataSetReader::SetDataSet(TIBDataSet* ds) {
  DataSets.assign(1, ds);
  Fields.clear();
  Names.clear();
  Hashes.clear();
}

TField& TSmartDataSetReader::FieldByName(const std::string& fieldName) {
  if (DataSets.empty()) throw Exception("Need call function SetDataSet()");
  TIBDataSet* d = DataSets[0];
  if (!d->Active()) throw Exception("Need open DataSet");
  if (Names.empty()) {
    const int n = d->FieldCount();
    Fields.resize(static_cast<std::size_t>(n));
    Names.resize(static_cast<std::size_t>(n));
    Hashes.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      Fields[static_cast<std::size_t>(i)] = &d->Fields(i);
      Names[static_cast<std::size_t>(i)] = AnsiUpperCase(d->Fields(i).FieldName());
      Hashes[static_cast<std::size_t>(i)] = StrHash(Names[static_cast<std::size_t>(i)]);
    }
  }
  const std::string key = AnsiUpperCase(fieldName);
  const std::uint32_t h = StrHash(key);
  // The hash weeds out most names cheaply; the name comparison settles collisions.
  for (std::size_t i = 0; i < Hashes.size(); ++i)
    if (Hashes[i] == h && Names[i] == key) return *Fields[i];
  return d->FieldByName(key);
}

void TDataSetIndexator::CreateMultiRecIndex(TIBDataSet& ds, const std::vector<std::string>& keyFields,
                                            TObjectDictionary& index) {
  try {
    std::unordered_map<std::string, TField*> fieldMap;
    // Unlike the reader, this look-up is case-sensitive. emplace keeps the first of duplicate
    // names.
    for (int i = 0; i < ds.FieldCount(); ++i) fieldMap.emplace(ds.Fields(i).FieldName(), &ds.Fields(i));
    ds.First();
    while (!ds.Eof()) {
      std::string key;
      bool anyValue = false;
      for (const std::string& name : keyFields) {
        // Values "A", "", "B" give "A::B", while "", "A", "B" give "A:B".
        if (!key.empty()) key += ':';
        auto it = fieldMap.find(name);
        // Checked per record, so an empty dataset raises nothing for an unknown field.
        if (it == fieldMap.end()) throw Exception(Format("Field %s not found", {name}));
        std::string value = it->second->AsString();
        if (!value.empty()) anyValue = true;
        key += value;
      }
      if (!anyValue) key.clear();
      if (!key.empty()) {
        TObject* found = nullptr;
        if (!index.LocateItem(key, found) || !found) {
          found = new TIntValArrayWrapper();
          index.SetItem(key, found);
        }
        // The cast is unchecked: index must hold only TIntValArrayWrapper objects. Numbers are
        // appended in reading order.
        static_cast<TIntValArrayWrapper*>(found)->Values.Add(ds.RecNo());
      }
      ds.Next();
    }
  } catch (const Exception& e) {
    WrapException(e, "TDataSetIndexator.CreateMultiRecIndex", true)->Raise();
  }
}

}  // namespace koru
