// Copies of query rows into client datasets (see ClientDataSetCopy.h).
#include "ReportsSRC/Sheetmill/frame/ClientDataSetCopy.h"

#include <atomic>
#include <chrono>
#include <memory>

#include "Library/Tools.h"
#include "platform/db/ClientDataSet.h"
#include "platform/db/IBDataSet.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"

namespace koru {

namespace {

// Counts copies started in this process, from any thread. It only grows, which keeps provider
// names distinct even when two copies fall in the same millisecond.
std::atomic<std::int32_t> g_providerCounter{0};

// The cast keeps the low 32 bits, so the value wraps after about 49.7 days; the counter part of
// the name still tells two providers apart.
double TickCountMs() {
  using namespace std::chrono;
  return static_cast<double>(
      static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count()));
}

}  // namespace

std::int32_t ProviderCount() { return g_providerCounter.load(); }

void CopyToClientDataSet(TIBDataSet& DataSet, TClientDataSet& Target) {
  // The owner check stands inside the try, so its error gets the same context as a failed Open.
  try {
    // The client dataset finds its provider among its owner's components.
    if (!Target.Owner()) throw EDatabaseError("the client dataset has no owner to find its provider by");
    const std::int32_t n = ++g_providerCounter;
    // The unique_ptr destroys the provider when the block ends, which is after Open has fetched
    // through it.
    auto provider = std::make_unique<TDataSetProvider>(Target.Owner());
    provider->SetName(Format("VidErivaroProvider_%.0f_%.0f", {TickCountMs(), static_cast<double>(n)}));
    provider->DataSet = &DataSet;
    Target.ProviderName = provider->Name();
    Target.Open();
  } catch (...) {
    RaiseWrapped("ЗаполнениеКлиентДатаСета"_cp);
  }
}

void CopyDataSetStructure(TIBDataSet& DataSet, TClientDataSet& Target) {
  if (!DataSet.Active()) DataSet.Open();
  Target.Close();
  // Old definitions go first, since push_back below would add to them.
  Target.FieldDefs.clear();
  for (int i = 0; i < DataSet.FieldCount(); ++i) {
    TField& f = DataSet.Fields(i);
    Target.FieldDefs.push_back(TFieldDef{f.FieldName(), f.DataType(), f.Size()});
  }
  Target.CreateDataSet();
}

}  // namespace koru
