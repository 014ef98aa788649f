// The shift report object: construction, the data load of the shift range
// (closed shifts from the station database, the open shift from the host)
// and the cleanup.
#include "ReportsSRC/Sheetmill/reports/shift/CloseSmenaRep.h"

#include <algorithm>

#include "Library/ConfUtils.h"
#include "Library/HostCallbacks.h"
#include "Library/Tools.h"
#include "ReportsSRC/Sheetmill/frame/BuilderKit.h"
#include "ReportsSRC/Sheetmill/frame/ClientDataSetCopy.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "platform/db/IBDataSet.h"
#include "platform/db/IBDatabase.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/DateTime.h"

namespace koru {

namespace {

// The shift tables read for the range: the same select for each, by shift.
constexpr const char* kRangeWhere = " WHERE SmNum BETWEEN :BEGSM AND :ENDSM ORDER BY SmNum";

}  // namespace

// Loads the tables of a shift range into memory datasets that the report's sections can then read
// without going back to the station database. LoadShiftData drives it: it drops earlier data,
// prepares the queries, reads settings and decides whether the range is the open shift. That
// decision, kept in isCurrent_, selects the source: the host's callback fills empty copies of the
// tables for an open shift, and the queries' rows are copied otherwise. The shift bounds may
// change on the way, since a request for the open shift ends up holding its real number.
const TReportContext& TCloseSmenaRep::Context() const { return creator_.Context(); }
bool TCloseSmenaRep::UseAltData() const { return Context().AltData(); }

// Only stores the request; no table is read until LoadShiftData. A begSmena of -1 asks for the
// open shift.
TCloseSmenaRep::TCloseSmenaRep(TReportCreator& creator, std::int32_t begSmena, std::int32_t endSmena,
                               const Variant& sections, std::int32_t kkmNo, const std::string& departmentPath,
                               bool fromOffice, const Variant& vidOplFlags, const Variant& vidOplList)
    : begSmena_(begSmena),
      endSmena_(endSmena),
      sections_(sections),
      vidOplFlags_(vidOplFlags),
      vidOplList_(vidOplList),
      kkmNo_(kkmNo),
      departmentPath_(departmentPath),
      fromOffice_(fromOffice),
      creator_(creator) {}

TCloseSmenaRep::~TCloseSmenaRep() = default;

// Gives false when the shift log is not loaded or not active. On a hit the cursor of smLogData_
// stands on the found shift, so callers can read its fields straight away.
bool TCloseSmenaRep::LocateShift(std::int32_t smNum) {
  if (!smLogData_ || !smLogData_->Active()) return false;
  return smLogData_->Locate("SMNUM", {TDbValue(static_cast<long long>(smNum))});
}

// A failure while reading is logged and resets both settings, so half-read values are not kept and
// the load goes on.
void TCloseSmenaRep::ReadShiftSettings() {
  try {
    const std::string file = CnfFileName("Reports");
    putTovarSalesToFinReport_ = ConfReadBool(file, "REPORTS", "PutTovarSalesToFinReport", false);
    TStringList names;
    // The stored text is split into lines, one name each, and the order is kept, so a name's
    // position is its index in the list.
    names.SetText(ConfReadHexString(file, "REPORTS", "KKMSectionNames", std::string()));
    kkmSectionNames_.clear();
    for (int i = 0; i < names.Count(); ++i) kkmSectionNames_.push_back(names[i]);
  } catch (const std::exception& e) {
    putTovarSalesToFinReport_ = false;
    kkmSectionNames_.clear();
    ReportsLog(2, "ReadConfigData -> " + std::string(e.what()));
  }
}

// Needs isCurrent_ to be settled, because it decides which shift numbers the query asks for.
void TCloseSmenaRep::DetectKKMOper() {
  hasKKMOper_ = creator_.Schema().HasTable("KKMOPER");
  // Without the table no query is made, and the later steps test the flag before touching the
  // query or its memory table.
  if (!hasKKMOper_) return;
  // The open shift's operations are kept under shift number 0.
  kkmOperQuery_ = std::make_unique<TReportQuery>(
      creator_.StationDb(),
      "SELECT SMNUM, KKM, CAST(NULL AS TIMESTAMP) AS DATA, CAST(NULL AS INTEGER) AS CLIENT, OPTYPE, "
      "SUM(SUMMA) AS SUMMA, CAST(NULL AS VARCHAR(100)) AS PRIM FROM KKMOPER "
      "WHERE (SMNUM BETWEEN :bSmNum AND :eSmNum) GROUP BY SMNUM, KKM, OPTYPE",
      TReportQuery::TParams{{"bSmNum", isCurrent_ ? 0 : begSmena_}, {"eSmNum", isCurrent_ ? 0 : endSmena_}},
      TReportQuery::TRowCap::None, TReportQuery::TFetch::Buffered);
  kkmOperQuery_->Open();
}

void TCloseSmenaRep::LoadShiftData() {
  FreeShiftData();
  isCurrent_ = false;
  // Remembered now because begSmena_ is overwritten with the real number once the open shift is
  // loaded.
  const bool openShiftAsked = begSmena_ == -1;
  // The shift tables are copied whole into the memory tables the sections
  // reduce: no report row cap on them.
  // Within a shift the dispensers and the tanks come in their numbers'
  // order: the order the rows are stored in changes as the station updates
  // them, and the sections list the rows as they come.
  auto range = [&](const char* table, TReportQuery::TFetch fetch = TReportQuery::TFetch::Forward,
                   const char* within = "") {
    return std::make_unique<TReportQuery>(creator_.StationDb(),
                                          std::string("SELECT * FROM ") + table + kRangeWhere + within,
                                          TReportQuery::TParams{{"BEGSM", begSmena_}, {"ENDSM", endSmena_}},
                                          TReportQuery::TRowCap::None, fetch);
  };
  // The extra columns are appended after "ORDER BY SmNum", which is why they begin with a comma.
  auto smTrk = range("SmTrk", TReportQuery::TFetch::Forward, ", TrkIndex, Pistolet");
  auto smSilo = range("SmSilo", TReportQuery::TFetch::Forward, ", SiloNum");
  // Buffered, as the log may be walked here to look for the shift and then read again for the
  // copy.
  auto smLog = range("SmLog", TReportQuery::TFetch::Buffered);
  auto siloVO = range("SiloVO");
  std::unique_ptr<TReportQuery> logTran;
  if (openShiftAsked) {
    // The open shift is bounded by time, from its beginning until now. Its number is selected as a
    // constant so the columns match those of the closed-shift query, and the cast gives the
    // parameter a type.
    logTran = std::make_unique<TReportQuery>(
        creator_.StationDb(),
        "SELECT CAST(:SMNUM AS INTEGER) AS SmNum, lt.VIDOPL, lt.GSMNAME, lt.SILONUM, Count(lt.VIDOPL) AS KOLVO "
        "FROM LogTran lt WHERE lt.DATA BETWEEN :BEGT AND :ENDT GROUP BY lt.VIDOPL, lt.GSMNAME, lt.SILONUM",
        TReportQuery::TRowCap::None);
    logTran->ParamByName("SMNUM").SetAsInteger(OpenShiftNumber(Context()));
    logTran->ParamByName("BEGT").SetAsDateTime(OpenShiftBegin(Context()));
    logTran->ParamByName("ENDT").SetAsDateTime(Now());
  } else {
    // A shift without sales still gives one row, with empty keys and KOLVO 0, because Count skips
    // nulls from the outer join.
    logTran = std::make_unique<TReportQuery>(
        creator_.StationDb(),
        "SELECT sm.SmNum, lt.VIDOPL, lt.GSMNAME, lt.SILONUM, Count(lt.VIDOPL) AS KOLVO FROM smlog sm "
        "LEFT JOIN LogTran lt ON lt.DATA BETWEEN sm.BEGTIME AND sm.ENDTIME "
        "WHERE sm.SmNum BETWEEN :BEGSM AND :ENDSM GROUP BY sm.SmNum, lt.VIDOPL, lt.GSMNAME, lt.SILONUM",
        TReportQuery::TParams{{"BEGSM", begSmena_}, {"ENDSM", endSmena_}}, TReportQuery::TRowCap::None);
  }
  tovarDepList_.clear();
  kkmSectionNames_.clear();
  payTypeList_.clear();
  ReadShiftSettings();

  if (openShiftAsked) {
    isCurrent_ = true;
  } else if (IsOpenShift(Context(), begSmena_)) {
    // The open shift has no shift-log row yet.
    smLog->Open();
    bool logged = false;
    for (smLog->First(); !smLog->Eof() && !logged; smLog->Next())
      logged = smLog->FieldByName("SMNUM").AsInteger() == begSmena_;
    // Once the log has a row for the shift, its data is read from the station tables like that of
    // a closed one.
    isCurrent_ = !logged;
  }
  // Has to follow the decision above: the query is built for shift 0 or for the range according to
  // isCurrent_.
  DetectKKMOper();

  // Created with owner_ as owner, yet FreeShiftData also deletes and nulls them, so a repeated
  // load does not pile up old tables.
  smTrkData_ = new TClientDataSet(&owner_);
  smSiloData_ = new TClientDataSet(&owner_);
  smLogData_ = new TClientDataSet(&owner_);
  siloVOData_ = new TClientDataSet(&owner_);
  logTranData_ = new TClientDataSet(&owner_);
  if (hasKKMOper_) kkmOperData_ = new TClientDataSet(&owner_);
  FillTovarDepList(tovarDepList_, fromOffice_);

  if (isCurrent_) {
    // An open shift without the host's data would give a report of nothing
    // that looks like a real one.
    if (!creator_.SaveCurrentData) throw EReportFrameError("not assigned SaveCurrentData");
    // The queries serve only as a pattern of columns here; the tables need them before the host
    // can fill in rows.
    CopyDataSetStructure(smLog->DataSet(), *smLogData_);
    CopyDataSetStructure(smTrk->DataSet(), *smTrkData_);
    CopyDataSetStructure(smSilo->DataSet(), *smSiloData_);
    CopyDataSetStructure(siloVO->DataSet(), *siloVOData_);
    // The number tells the host which table is wanted, so each number must stay paired with its
    // dataset.
    creator_.SaveCurrentData(1, *smLogData_);
    creator_.SaveCurrentData(2, *smTrkData_);
    creator_.SaveCurrentData(3, *smSiloData_);
    creator_.SaveCurrentData(6, *siloVOData_);
    if (hasKKMOper_) {
      CopyDataSetStructure(kkmOperQuery_->DataSet(), *kkmOperData_);
      creator_.SaveCurrentData(7, *kkmOperData_);
    }
    // From here on the range is the real shift number, even if -1 was asked for.
    begSmena_ = endSmena_ = OpenShiftNumber(Context());
  } else {
    CopyToClientDataSet(smTrk->DataSet(), *smTrkData_);
    CopyToClientDataSet(smSilo->DataSet(), *smSiloData_);
    CopyToClientDataSet(smLog->DataSet(), *smLogData_);
    CopyToClientDataSet(siloVO->DataSet(), *siloVOData_);
    if (hasKKMOper_) CopyToClientDataSet(kkmOperQuery_->DataSet(), *kkmOperData_);
    // Done only for rows copied from the station; for an open shift the index stays as
    // FreeShiftData reset it.
    KeepShiftRows();
  }
  CopyToClientDataSet(logTran->DataSet(), *logTranData_);

  // Pay types met in the sales first, in order, then the other known ones.
  auto addCode = [&](const std::string& code) {
    // Keeps the first occurrence and its place: rows with 3, 1, 3 followed by known codes 1, 2
    // give 3, 1, 2.
    if (std::find(payTypeList_.begin(), payTypeList_.end(), code) == payTypeList_.end()) payTypeList_.push_back(code);
  };
  if (TClientField* vid = siloVOData_->FindField("VIDOPL"))
    for (siloVOData_->First(); !siloVOData_->Eof(); siloVOData_->Next()) addCode(std::to_string(vid->AsInteger()));
  if (FrameHooks().PayTypeCodes)
    for (std::int32_t code : FrameHooks().PayTypeCodes()) addCode(std::to_string(code));
}

// Indexes the copied rows in one pass per table, so lookups need no scan. If one of the needed
// columns is missing it returns early, leaving the index empty and not marked as read.
void TCloseSmenaRep::KeepShiftRows() {
  shiftRows_ = TShiftRowIndex{};
  TClientField* trkSm = smTrkData_->FindField("SMNUM");
  TClientField* trkIndex = smTrkData_->FindField("TRKINDEX");
  TClientField* pistolet = smTrkData_->FindField("PISTOLET");
  TClientField* trkSilo = smTrkData_->FindField("SILONUM");
  TClientField* voSm = siloVOData_->FindField("SMNUM");
  TClientField* voSilo = siloVOData_->FindField("SILONUM");
  TClientField* vidOpl = siloVOData_->FindField("VIDOPL");
  TClientField* checkType = siloVOData_->FindField("CHECKTYPE");
  if (!trkSm || !trkIndex || !pistolet || !trkSilo || !voSm || !voSilo || !vidOpl || !checkType) return;
  // Rows whose keys hold no value match no receipt line.
  for (smTrkData_->First(); !smTrkData_->Eof(); smTrkData_->Next()) {
    if (trkSm->IsNull() || trkIndex->IsNull() || pistolet->IsNull()) continue;
    // Rows with the same shift, dispenser and nozzle add to one list. A row without a tank is kept
    // as an empty entry, so it still counts as a row.
    shiftRows_.nozzleTanks[{trkSm->AsInteger(), trkIndex->AsInteger(), pistolet->AsInteger()}].push_back(
        trkSilo->IsNull() ? std::nullopt : std::optional<std::int64_t>(trkSilo->AsInteger()));
  }
  for (siloVOData_->First(); !siloVOData_->Eof(); siloVOData_->Next()) {
    // Only rows with CHECKTYPE 0 are counted; a null there excludes the row as well.
    if (voSm->IsNull() || voSilo->IsNull() || vidOpl->IsNull() || checkType->IsNull() || checkType->AsInteger() != 0)
      continue;
    ++shiftRows_.cashPayRows[{voSm->AsInteger(), voSilo->AsInteger(), vidOpl->AsInteger()}];
  }
  // The walks left both cursors at the end, so they are put back for the next reader.
  smTrkData_->First();
  siloVOData_->First();
  shiftRows_.from = begSmena_;
  shiftRows_.to = endSmena_;
  // Set last, after both maps and the bounds are filled.
  shiftRows_.read = true;
}

// Runs at the start of each load and brings the object back to having no shift data.
void TCloseSmenaRep::FreeShiftData() {
  try {
    gsmList_.reset();
    gsmListByPayType_.reset();
    siloList_.reset();
    trkList_.reset();
    // Walks the addresses of the members so that each pointer itself becomes null, which
    // LocateShift relies on. Deleting one that was not created, as without KKMOPER, does nothing.
    for (TClientDataSet** t : {&smTrkData_, &smLogData_, &smSiloData_, &siloVOData_, &logTranData_, &kkmOperData_}) {
      delete *t;
      *t = nullptr;
    }
    kkmOperQuery_.reset();
    shiftRows_ = TShiftRowIndex{};
    tovarDepList_.clear();
    kkmSectionNames_.clear();
    payTypeList_.clear();
  } catch (...) {
    // Whatever was thrown is raised again under this step's label.
    RaiseWrapped("ОчисткаДанных"_cp);
  }
}

}  // namespace koru
