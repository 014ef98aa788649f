// The dispenser sales journal window: the latest events of one dispenser's
// log, newest first, by time or by sale, with the printed sales history up
// to the selected row. ShowTrkHistory opens it over the client data
// module's "TrkLog"; the decisions are in TrkHistory.h.
#pragma once

#include <QDialog>

#include <functional>
#include <memory>
#include <string>

#include "platform/com/Variant.h"

class QAction;
class QPushButton;
class QTableView;
class QToolButton;

namespace koru {

class TClientDataSet;
class TDataSetModel;

class TfmTRKHistory : public QDialog {
 public:
  // Opens (again) the journal with a statement and gives its rows.
  using TOpenLog = std::function<TClientDataSet&(const std::string& sql)>;
  // fuelList: host value 77, read once for the unit words.
  TfmTRKHistory(std::string trkName, bool oilDepot, bool sortByTime, TOpenLog openLog, Variant fuelList);
  ~TfmTRKHistory() override;

  QTableView* DBGrid1 = nullptr;
  QToolButton *SortByTimeSpeedButton = nullptr, *SortByIndexSaleSpeedButton = nullptr;
  QPushButton *RefreshButton = nullptr, *Button1 = nullptr;
  QAction *Action1 = nullptr, *acUp = nullptr, *acDown = nullptr;

  bool SortByTime() const;
  void SetSort(bool byTime);
  void Refresh();
  // Report 10 up to the selected row, shown in the report viewer.
  void PrintTrkHistory();
  TDataSetModel* Model() { return model_.get(); }
  TClientDataSet* Log() { return log_; }
  // Closes the journal, keeping its placement for the next one.
  void done(int result) override;

 private:
  void Open();
  void Step(int delta);
  std::string trkName_;
  bool oilDepot_;
  TOpenLog openLog_;
  Variant fuelList_;
  TClientDataSet* log_ = nullptr;
  std::unique_ptr<TDataSetModel> model_;
};

// The dispenser menu's handler: the connection open for the journal's
// life, the sort choice kept in the report settings ("HistoryTrk", "Sort").
void ShowTrkHistory(const std::string& trkName, int unused);

}  // namespace koru
