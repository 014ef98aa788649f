// The card shift chooser (see CardShiftChooser.h).
#include "ReportsSRC/Reports/forms/qt/CardShiftChooser.h"

#include <QPushButton>

#include "Library/ibxBasekit.h"
#include "ReportsSRC/Common/qt/QtText.h"
#include "ReportsSRC/Reports/client/ClientDataModule.h"
#include "ReportsSRC/Reports/client/StationDbProfile.h"
#include "ReportsSRC/Reports/forms/ReportDialogs.h"
#include "ReportsSRC/Reports/forms/qt/SmenaListFrm.h"
#include "platform/db/ClientDataSet.h"
#include "platform/db/DataPacket.h"
#include "platform/db/IBDataSet.h"
#include "platform/db/IBDatabase.h"
#include "platform/rtl/Cp1251.h"

namespace koru {

namespace {
// Rows read at most from one statement of the dialogs' own lists.
constexpr int kMaxPoolRows = 100000;
// Five seconds as a fraction of a day, the unit of TDateTime.
constexpr TDateTime kBeforeFirstOperation = 5.0 / 86400.0;
}  // namespace

// Borrows one pooled connection for the life of the object. The base kit is started on first need,
// and the station profile is ensured before the pool is asked for it.
TPoolRows::TPoolRows(const std::string& profile) {
  if (!BasekitUtils) IbxBasekitUnitInit();
  if (profile == kStationDbProfile) EnsureStationDbProfile();
  if (!BasekitUtils || !BasekitUtils->Pool) throw EDialogInputError("пул соединений не создан"_cp);
  db_ = BasekitUtils->Pool->GetConnectionByProfile(profile, nullptr, 0, 2, 3);
}

// The connection goes back to the pool and is not deleted.
TPoolRows::~TPoolRows() {
  if (db_) BasekitUtils->Pool->ReturnConnection(db_);
}

// The rows are copied into a client dataset, so the result outlives the query and the connection.
std::unique_ptr<TClientDataSet> TPoolRows::Rows(const std::string& sql) {
  TIBDataSet q;
  q.SetDatabase(db_);
  q.SetTransaction(db_->DefaultTransaction());
  q.SetSQL(sql);
  q.Open();
  return ClientDataSetFromPacket(DataSetToPacket(q, kMaxPoolRows), "PoolRows");
}

std::string CardShiftListStatement() { return "SELECT SmNum, BegTime, EndTime, Operator FROM SMLOG ORDER BY SMNUM DESC"; }
std::string OpenShiftCardOpsStatement() { return "SELECT * FROM TYCARDMOVRAOPERATIONS WHERE SMNUM=0"; }
std::string FirstOpenShiftCardOpStatement() { return "SELECT MIN(DAT) FROM TYCARDMOVRAOPERATIONS WHERE SMNUM=0 "; }

void OpenShiftCardWindow(TDateTime firstOperation, TDateTime now, TDateTime& begin, TDateTime& end) {
  // The caller passes 0 when there is no operation. The throw comes before begin and end are
  // written.
  if (firstOperation < 1) throw EDialogInputError("Нет ни одной транзакции по картам Тамриса в текущей смене"_cp);
  // A first operation at 08:00:00 gives a start of 07:59:55.
  begin = firstOperation - kBeforeFirstOperation;
  end = now;
}

bool ChooseCardSmena(TShiftRange& range, const TStationRows& rows) {
  std::unique_ptr<TClientDataSet> log = rows(CardShiftListStatement());
  CreateSmenaListFrm();
  // Frees the chooser on every way out, exceptions included. Being declared after log, it runs
  // before log is destroyed, so the chooser never outlives the rows it is bound to.
  struct TFree {
    ~TFree() { FreeSmenaListFrm(); }
  } freeChooser;
  TSmenaListFrm& chooser = *SmenaListFrm();
  chooser.setWindowTitle(Q("Выберите смену"_cp));
  if (log->IsEmpty()) chooser.BitBtn1->setEnabled(false);
  chooser.CurBtn->setVisible(!rows(OpenShiftCardOpsStatement())->IsEmpty());
  chooser.Bind(*log);
  const int result = chooser.exec();
  // Work is done on a copy, so range keeps its values on a cancel or an exception.
  TShiftRange r = range;
  if (!chooser.ShiftAnswer(result, r)) return false;
  if (result == kCurrentShiftResult) {
    std::unique_ptr<TClientDataSet> first = rows(FirstOpenShiftCardOpStatement());
    TClientField& f = first->Fields(0);
    // MIN over no rows yields one row holding null, so testing for an empty set alone would not be
    // enough.
    OpenShiftCardWindow(first->IsEmpty() || f.IsNull() ? 0 : f.AsDateTime(), Now(), r.BegTime, r.EndTime);
  }
  range = r;
  return true;
}

bool ChooseCardSmena(int& begSmNum, int& endSmNum, TDateTime& begTime, TDateTime& endTime) {
  // The connection is held while the chooser is open, because the lambda uses it for each
  // statement.
  TPoolRows pool("GSMDBProfile");
  TShiftRange r{begSmNum, endSmNum, begTime, endTime};
  if (!ChooseCardSmena(r, [&pool](const std::string& sql) { return pool.Rows(sql); })) return false;
  begSmNum = r.BegSmNum;
  endSmNum = r.EndSmNum;
  begTime = r.BegTime;
  endTime = r.EndTime;
  return true;
}

}  // namespace koru
