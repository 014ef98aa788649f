// Copies of query rows into in-memory client datasets for the report
// builders: the whole result through a dataset provider, or only the
// structure, for a table that someone else fills.
#pragma once

#include <cstdint>

namespace koru {

class TIBDataSet;
class TClientDataSet;

// Opens Target on every row of DataSet through a provider of a name unique in
// the process ("VidErivaroProvider_<ticks>_<counter>") made among the
// components of Target's owner; Target keeps the rows after the provider is
// gone. Any failure is raised again with the context
// "ЗаполнениеКлиентДатаСета" and its class name.
void CopyToClientDataSet(TIBDataSet& DataSet, TClientDataSet& Target);
// The providers made so far in this process.
std::int32_t ProviderCount();

// Makes Target an empty open dataset with the fields of DataSet (opened when
// it is not); no row is read.
void CopyDataSetStructure(TIBDataSet& DataSet, TClientDataSet& Target);

}  // namespace koru
