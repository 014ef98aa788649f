// The builders' read query.
#include "ReportsSRC/Sheetmill/frame/ReportQuery.h"

#include <limits>

#include "ReportsSRC/Sheetmill/frame/CallerSql.h"
#include "platform/db/IBDataSet.h"

namespace koru {

TReportQuery::TReportQuery(TIBDatabase& db, const std::string& sql, const TParams& params, TRowCap cap)
    : ds_(ReadOnlyQuery(db, sql)),
      limit_(cap == TRowCap::Request ? CallerQueryRowLimit() : std::numeric_limits<int>::max()) {
  ds_->UniDirectional = true;
  for (const auto& [name, value] : params) ds_->ParamByName(name) = value;
}

TReportQuery::~TReportQuery() = default;

void TReportQuery::Open() {
  ds_->Open();
  rows_ = ds_->Eof() ? 0 : 1;
}

bool TReportQuery::Eof() const { return ds_->Eof(); }

void TReportQuery::Next() {
  ds_->Next();
  if (ds_->Eof()) return;
  if (++rows_ > limit_) RaiseTooManyRows(limit_);
}

TField& TReportQuery::Field(const std::string& name) { return ds_->FieldByName(name); }

TField* TReportQuery::FindField(const std::string& name) { return ds_->FindField(name); }

}  // namespace koru
