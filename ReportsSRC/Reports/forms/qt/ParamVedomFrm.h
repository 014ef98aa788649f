// The statement reports' parameter window: the statement pay types to
// include, the counterparty they allow (and, where the handler offers it, a
// car or driver of it), the grouping order by drivers and cars set by
// dragging with the right mouse button, and the period. The menu handler
// prepares the grids and options, shows it and reads its controls; the
// decisions are in StatementParams.h.
#pragma once

#include <QDialog>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ReportsSRC/Reports/forms/StatementParams.h"
#include "platform/rtl/DateTime.h"

class QCheckBox;
class QDateEdit;
class QGroupBox;
class QListWidget;
class QPushButton;
class QTableView;
class QTimeEdit;
class QToolButton;
class QVBoxLayout;
class QShowEvent;

namespace koru {

class TClientDataSet;
class TDataSetModel;

class TParamVedomFrm : public QDialog {
 public:
  explicit TParamVedomFrm(TServerConnection* conn = nullptr);
  ~TParamVedomFrm() override;

  QListWidget* clbVidOplList = nullptr;
  QDateEdit *BegDate = nullptr, *EndDate = nullptr;
  QTimeEdit *BegTimeEdit = nullptr, *EndTimeEdit = nullptr;
  QToolButton *SpeedButton1 = nullptr, *SpeedButton2 = nullptr;
  QTableView *OrgGrid = nullptr, *AutoGrid = nullptr;
  QGroupBox* gbGroupBy = nullptr;
  QCheckBox *chbDriver = nullptr, *chbAuto = nullptr;
  QPushButton *BitBtn1 = nullptr, *BitBtn2 = nullptr;

  // Set by the menu handler before showing.
  bool FUseContragent = true;
  // Loads the counterparties of a statement (GetProviderData on the station
  // database unless replaced).
  std::function<std::unique_ptr<TClientDataSet>(const std::string& sql)> LoadOrgList;
  // The cars or drivers of the chosen counterparty (a detail list); may stay
  // unset. With a label only its "Name" shows, under that label. With a link
  // field the list shows only the rows whose link field holds the "ID" of
  // the highlighted counterparty, and follows the highlight.
  void SetAutoData(TClientDataSet* autoList, const std::string& nameLabel = std::string(),
                   const std::string& linkField = std::string());
  // The detail list as set (null when none).
  TClientDataSet* AutoData() { return autos_; }

  void RefreshOrgList();
  void UpdateOkButton();
  // The counterparty list as last loaded (null before the first load).
  TClientDataSet* OrgData() { return orgs_.get(); }
  // The upper box groups first.
  bool DriverFirst() const;
  TDateTime BeginValue() const;
  TDateTime EndValue() const;
  std::vector<TStatementPayType> PayTypes() const;

  void done(int result) override;

 protected:
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TServerConnection* conn_;
  std::unique_ptr<TClientDataSet> orgs_;
  std::unique_ptr<TDataSetModel> orgModel_, autoModel_;
  TClientDataSet* autos_ = nullptr;
  std::string autoLink_;
  // Shows the detail rows of the highlighted counterparty.
  void FollowOrg();
  int dragStartY_ = -1;
  QVBoxLayout* groupLayout_ = nullptr;
};

}  // namespace koru
