// The builders' read query.
#include "ReportsSRC/Sheetmill/frame/ReportQuery.h"

#include "ReportsSRC/Sheetmill/frame/CallerSql.h"
#include "platform/db/IBDataSet.h"

namespace koru {

// Wraps one read-only dataset and enforces a row cap while the caller walks it. Parameters are
// bound here or through ParamByName, Open starts the row count, and Next, FetchAll and SetRecNo
// pass their position to Count, which raises once the cap is exceeded.
TReportQuery::TReportQuery(TIBDatabase& db, const std::string& sql, const TParams& params, TRowCap cap, TFetch fetch)
    : ds_(ReadOnlyQuery(db, sql)),
      limit_(cap.Rows),
      buffered_(fetch == TFetch::Buffered) {
  ds_->UniDirectional = !buffered_;
  for (const auto& [name, value] : params) ds_->ParamByName(name) = value;
}

TReportQuery::~TReportQuery() = default;

TParam& TReportQuery::ParamByName(const std::string& name) { return ds_->ParamByName(name); }

void TReportQuery::Open() {
  ds_->Open();
  rows_ = ds_->Eof() ? 0 : 1;
}

void TReportQuery::Close() { ds_->Close(); }

bool TReportQuery::Eof() const { return ds_->Eof(); }

void TReportQuery::Count(int rows) {
  // rows_ is a high-water mark, so rows revisited after First are not counted again. With a limit
  // of 100, row 100 passes and row 101 raises.
  if (rows <= rows_) return;
  rows_ = rows;
  if (rows_ > limit_) RaiseTooManyRows(limit_);
}

void TReportQuery::Next() {
  ds_->Next();
  if (ds_->Eof()) return;
  // A buffered walk may have gone back, so the dataset's own position is used, not rows_ + 1.
  Count(buffered_ ? ds_->RecNo() : rows_ + 1);
}

void TReportQuery::First() { ds_->First(); }

void TReportQuery::FetchAll() {
  ds_->FetchAll();
  Count(ds_->RecordCount());
}

int TReportQuery::RecNo() const { return buffered_ ? ds_->RecNo() : rows_; }

void TReportQuery::SetRecNo(int recNo) {
  ds_->SetRecNo(recNo);
  Count(ds_->RecNo());
}

int TReportQuery::RecordCount() const { return ds_->RecordCount(); }

TField& TReportQuery::Field(const std::string& name) { return ds_->FieldByName(name); }

TField* TReportQuery::FindField(const std::string& name) { return ds_->FindField(name); }

TField& TReportQuery::Fields(int i) { return ds_->Fields(i); }

int TReportQuery::FieldCount() const { return ds_->FieldCount(); }

}  // namespace koru
