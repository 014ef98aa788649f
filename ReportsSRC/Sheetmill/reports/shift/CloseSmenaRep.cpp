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

const TReportContext& TCloseSmenaRep::Context() const { return Creator.Context(); }

TCloseSmenaRep::TCloseSmenaRep(TReportCreator& creator, std::int32_t begSmena, std::int32_t endSmena,
                               const Variant& sections, std::int32_t kkmNo, const std::string& departmentPath,
                               bool fromOffice, const Variant& vidOplFlags, const Variant& vidOplList,
                               const TShiftSettings& settings)
    : BegSmena(begSmena),
      EndSmena(endSmena),
      Sections(sections),
      VidOplFlags(vidOplFlags),
      VidOplList(vidOplList),
      KKMNo(kkmNo),
      SiloSortField(settings.SiloSortField),
      DepartmentPath(departmentPath),
      FromOffice(fromOffice),
      Creator(creator),
      Settings(settings) {}

TCloseSmenaRep::~TCloseSmenaRep() = default;

bool TCloseSmenaRep::LocateShift(std::int32_t smNum) {
  if (!SmLogData || !SmLogData->Active()) return false;
  return SmLogData->Locate("SMNUM", {TDbValue(static_cast<long long>(smNum))});
}

void TCloseSmenaRep::ReadShiftSettings() {
  try {
    const std::string file = CnfFileName("Reports");
    PutTovarSalesToFinReport = ConfReadBool(file, "REPORTS", "PutTovarSalesToFinReport", false);
    TStringList names;
    names.SetText(ConfReadHexString(file, "REPORTS", "KKMSectionNames", std::string()));
    KKMSectionNames.clear();
    for (int i = 0; i < names.Count(); ++i) KKMSectionNames.push_back(names[i]);
  } catch (const std::exception& e) {
    PutTovarSalesToFinReport = false;
    KKMSectionNames.clear();
    ReportsLog(2, "ReadConfigData -> " + std::string(e.what()));
  }
}

void TCloseSmenaRep::DetectKKMOper() {
  HasKKMOper = TableExists(Creator.StationDb(), "KKMOPER");
  if (!HasKKMOper) return;
  // The open shift's operations are kept under shift number 0.
  KKMOperQuery = std::make_unique<TReportQuery>(
      Creator.StationDb(),
      "SELECT SMNUM, KKM, CAST(NULL AS TIMESTAMP) AS DATA, CAST(NULL AS INTEGER) AS CLIENT, OPTYPE, "
      "SUM(SUMMA) AS SUMMA, CAST(NULL AS VARCHAR(100)) AS PRIM FROM KKMOPER "
      "WHERE (SMNUM BETWEEN :bSmNum AND :eSmNum) GROUP BY SMNUM, KKM, OPTYPE",
      TReportQuery::TParams{{"bSmNum", IsCurrent ? 0 : BegSmena}, {"eSmNum", IsCurrent ? 0 : EndSmena}},
      TReportQuery::TRowCap::None, TReportQuery::TFetch::Buffered);
  KKMOperQuery->Open();
}

void TCloseSmenaRep::LoadShiftData() {
  FreeShiftData();
  IsCurrent = false;
  const bool openShiftAsked = BegSmena == -1;
  // The shift tables are copied whole into the memory tables the sections
  // reduce: no report row cap on them.
  // Within a shift the dispensers and the tanks come in their numbers'
  // order: the order the rows are stored in changes as the station updates
  // them, and the sections list the rows as they come.
  auto range = [&](const char* table, TReportQuery::TFetch fetch = TReportQuery::TFetch::Forward,
                   const char* within = "") {
    return std::make_unique<TReportQuery>(Creator.StationDb(),
                                          std::string("SELECT * FROM ") + table + kRangeWhere + within,
                                          TReportQuery::TParams{{"BEGSM", BegSmena}, {"ENDSM", EndSmena}},
                                          TReportQuery::TRowCap::None, fetch);
  };
  auto smTrk = range("SmTrk", TReportQuery::TFetch::Forward, ", TrkIndex, Pistolet");
  auto smSilo = range("SmSilo", TReportQuery::TFetch::Forward, ", SiloNum");
  auto smLog = range("SmLog", TReportQuery::TFetch::Buffered);
  auto siloVO = range("SiloVO");
  std::unique_ptr<TReportQuery> logTran;
  if (openShiftAsked) {
    logTran = std::make_unique<TReportQuery>(
        Creator.StationDb(),
        "SELECT CAST(:SMNUM AS INTEGER) AS SmNum, lt.VIDOPL, lt.GSMNAME, lt.SILONUM, Count(lt.VIDOPL) AS KOLVO "
        "FROM LogTran lt WHERE lt.DATA BETWEEN :BEGT AND :ENDT GROUP BY lt.VIDOPL, lt.GSMNAME, lt.SILONUM",
        TReportQuery::TRowCap::None);
    logTran->ParamByName("SMNUM").SetAsInteger(AskHost(HostValue::ShiftNumber).AsInteger());
    logTran->ParamByName("BEGT").SetAsDateTime(AskHost(HostValue::ShiftBegin).AsDouble());
    logTran->ParamByName("ENDT").SetAsDateTime(Now());
  } else {
    logTran = std::make_unique<TReportQuery>(
        Creator.StationDb(),
        "SELECT sm.SmNum, lt.VIDOPL, lt.GSMNAME, lt.SILONUM, Count(lt.VIDOPL) AS KOLVO FROM smlog sm "
        "LEFT JOIN LogTran lt ON lt.DATA BETWEEN sm.BEGTIME AND sm.ENDTIME "
        "WHERE sm.SmNum BETWEEN :BEGSM AND :ENDSM GROUP BY sm.SmNum, lt.VIDOPL, lt.GSMNAME, lt.SILONUM",
        TReportQuery::TParams{{"BEGSM", BegSmena}, {"ENDSM", EndSmena}}, TReportQuery::TRowCap::None);
  }
  TovarDepList.clear();
  KKMSectionNames.clear();
  PayTypeList.clear();
  ReadShiftSettings();

  if (openShiftAsked) {
    IsCurrent = true;
  } else if (HasHostGetter() && BegSmena == AskHost(HostValue::ShiftNumber).AsInteger()) {
    // The open shift has no shift-log row yet.
    smLog->Open();
    bool logged = false;
    for (smLog->First(); !smLog->Eof() && !logged; smLog->Next())
      logged = smLog->FieldByName("SMNUM").AsInteger() == BegSmena;
    IsCurrent = !logged;
  }
  DetectKKMOper();

  SmTrkData = new TClientDataSet(&owner_);
  SmSiloData = new TClientDataSet(&owner_);
  SmLogData = new TClientDataSet(&owner_);
  SiloVOData = new TClientDataSet(&owner_);
  LogTranData = new TClientDataSet(&owner_);
  if (HasKKMOper) KKMOperData = new TClientDataSet(&owner_);
  FillTovarDepList(TovarDepList, FromOffice);

  if (IsCurrent) {
    // An open shift without the host's data would give a report of nothing
    // that looks like a real one.
    if (!Creator.SaveCurrentData) throw EReportFrameError("not assigned SaveCurrentData");
    CopyDataSetStructure(smLog->DataSet(), *SmLogData);
    CopyDataSetStructure(smTrk->DataSet(), *SmTrkData);
    CopyDataSetStructure(smSilo->DataSet(), *SmSiloData);
    CopyDataSetStructure(siloVO->DataSet(), *SiloVOData);
    Creator.SaveCurrentData(1, *SmLogData);
    Creator.SaveCurrentData(2, *SmTrkData);
    Creator.SaveCurrentData(3, *SmSiloData);
    Creator.SaveCurrentData(6, *SiloVOData);
    if (HasKKMOper) {
      CopyDataSetStructure(KKMOperQuery->DataSet(), *KKMOperData);
      Creator.SaveCurrentData(7, *KKMOperData);
    }
    BegSmena = EndSmena = AskHost(HostValue::ShiftNumber).AsInteger();
  } else {
    CopyToClientDataSet(smTrk->DataSet(), *SmTrkData);
    CopyToClientDataSet(smSilo->DataSet(), *SmSiloData);
    CopyToClientDataSet(smLog->DataSet(), *SmLogData);
    CopyToClientDataSet(siloVO->DataSet(), *SiloVOData);
    if (HasKKMOper) CopyToClientDataSet(KKMOperQuery->DataSet(), *KKMOperData);
    KeepShiftRows();
  }
  CopyToClientDataSet(logTran->DataSet(), *LogTranData);

  // Pay types met in the sales first, in order, then the other known ones.
  auto addCode = [&](const std::string& code) {
    if (std::find(PayTypeList.begin(), PayTypeList.end(), code) == PayTypeList.end()) PayTypeList.push_back(code);
  };
  if (TClientField* vid = SiloVOData->FindField("VIDOPL"))
    for (SiloVOData->First(); !SiloVOData->Eof(); SiloVOData->Next()) addCode(std::to_string(vid->AsInteger()));
  if (FrameHooks().PayTypeCodes)
    for (std::int32_t code : FrameHooks().PayTypeCodes()) addCode(std::to_string(code));
}

void TCloseSmenaRep::KeepShiftRows() {
  ShiftRowsRead = false;
  NozzleTanks.clear();
  CashPayRows.clear();
  TClientField* trkSm = SmTrkData->FindField("SMNUM");
  TClientField* trkIndex = SmTrkData->FindField("TRKINDEX");
  TClientField* pistolet = SmTrkData->FindField("PISTOLET");
  TClientField* trkSilo = SmTrkData->FindField("SILONUM");
  TClientField* voSm = SiloVOData->FindField("SMNUM");
  TClientField* voSilo = SiloVOData->FindField("SILONUM");
  TClientField* vidOpl = SiloVOData->FindField("VIDOPL");
  TClientField* checkType = SiloVOData->FindField("CHECKTYPE");
  if (!trkSm || !trkIndex || !pistolet || !trkSilo || !voSm || !voSilo || !vidOpl || !checkType) return;
  // Rows whose keys hold no value match no receipt line.
  for (SmTrkData->First(); !SmTrkData->Eof(); SmTrkData->Next()) {
    if (trkSm->IsNull() || trkIndex->IsNull() || pistolet->IsNull()) continue;
    NozzleTanks[{trkSm->AsInteger(), trkIndex->AsInteger(), pistolet->AsInteger()}].push_back(
        trkSilo->IsNull() ? std::nullopt : std::optional<std::int64_t>(trkSilo->AsInteger()));
  }
  for (SiloVOData->First(); !SiloVOData->Eof(); SiloVOData->Next()) {
    if (voSm->IsNull() || voSilo->IsNull() || vidOpl->IsNull() || checkType->IsNull() || checkType->AsInteger() != 0)
      continue;
    ++CashPayRows[{voSm->AsInteger(), voSilo->AsInteger(), vidOpl->AsInteger()}];
  }
  SmTrkData->First();
  SiloVOData->First();
  ShiftRowsFrom = BegSmena;
  ShiftRowsTo = EndSmena;
  ShiftRowsRead = true;
}

void TCloseSmenaRep::FreeShiftData() {
  try {
    GsmList.reset();
    GsmListByPayType.reset();
    SiloList.reset();
    TrkList.reset();
    for (TClientDataSet** t : {&SmTrkData, &SmLogData, &SmSiloData, &SiloVOData, &LogTranData, &KKMOperData}) {
      delete *t;
      *t = nullptr;
    }
    KKMOperQuery.reset();
    ShiftRowsRead = false;
    NozzleTanks.clear();
    CashPayRows.clear();
    TovarDepList.clear();
    KKMSectionNames.clear();
    PayTypeList.clear();
  } catch (...) {
    RaiseWrapped("ОчисткаДанных"_cp);
  }
}

}  // namespace koru
