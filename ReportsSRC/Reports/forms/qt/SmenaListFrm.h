// The shift chooser window: the one modal list in which the user picks a
// shift, a range of shifts, the current shift or a range of operations. It
// is made for one use (CreateSmenaListFrm), set up by its caller, shown by
// ChooseSmena or ChooseOpNumRange and freed again (FreeSmenaListFrm). The
// decisions are in ShiftChooser.h; scanned cards arrive through
// CardScanner.h as queued calls on the window's own thread.
#pragma once

#include <QDialog>

#include <functional>
#include <memory>
#include <string>

#include "ReportsSRC/Reports/forms/ShiftChooser.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTableView;
class QTimer;
class QAction;

namespace koru {

class TClientDataSet;
class TDataSetModel;
struct TFieldLayout;

class TSmenaListFrm : public QDialog {
 public:
  TSmenaListFrm();
  ~TSmenaListFrm() override;

  QTableView* DBGrid1 = nullptr;
  QPushButton *BitBtn1 = nullptr, *BitBtn2 = nullptr, *CurBtn = nullptr, *PropBtn = nullptr;
  QCheckBox* CheckBox1 = nullptr;
  QWidget* panSelectSmenaInfo = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
  QWidget* Panel3 = nullptr;  // the dispenser buttons
  QWidget *pnOptions = nullptr, *pnCard = nullptr, *pnAuto = nullptr;
  QCheckBox* cbCheckBox = nullptr;
  QLabel *lbCardNum = nullptr, *lbAuto = nullptr;
  QLineEdit* edSimpleText = nullptr;
  QComboBox* cbAuto = nullptr;
  QGroupBox* SortGroupBox = nullptr;
  QRadioButton *SortTimeRadioButton = nullptr, *SortIndexSaleRadioButton = nullptr;
  QAction *CurSmena = nullptr, *actFocusSimpleText = nullptr;
  QTimer* tmSearchTimer = nullptr;
  std::string FTrkName;  // caption of the pressed dispenser button
  // The host's second getter (code 5: the current shift); the one the
  // report menu kept unless replaced.
  TGetValue2Proc GetValue2 = nullptr;

  // Makes PropBtn visible; kind 4 (the card report) takes scanned cards.
  void SetReportKind(int kind);
  int ReportKind() const { return reportKind_; }
  // One toggle button per dispenser of the list (field "Trk"), in natural order.
  void CreateTrkButtons(TClientDataSet& trkList);

  // Lists the dataset (multi-selection, gaps coloured), shows the window
  // and answers the choice; false when nothing was chosen.
  bool ChooseSmena(TShiftRange& range, TClientDataSet& data);
  // The same over operations (field "OpNum"); false at once without that field.
  bool ChooseOpNumRange(int& begOpNum, int& endOpNum, TClientDataSet& data);

  // The pieces of the two, for callers that drive the window themselves
  // (tests): binding, and the answer for a modal result.
  // layout: the description of the list's fields (by default the data
  // module's of the dataset of that name, when it has one); its hidden
  // fields are left out and its labels head the others (a field it does
  // not describe shows the chooser's own caption).
  using TFieldLayoutFn = std::function<const TFieldLayout*(const std::string&)>;
  void Bind(TClientDataSet& data, const TFieldLayoutFn& layout = {});
  bool ShiftAnswer(int modalResult, TShiftRange& range);
  // What the typed digits have gathered, and the search they start.
  const std::string& SearchNum() const { return searchNum_; }
  void SearchTimerFired();
  const TShiftGaps& Gaps() const { return gaps_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 public:
  // Ends the choice, keeping the window's placement for the next one.
  void done(int result) override;

 private:
  void FoldHelp(bool open);
  void FitWidthToColumns();
  void AutoChanged(int index);
  TClientDataSet* data_ = nullptr;
  std::unique_ptr<TDataSetModel> model_;
  TShiftGaps gaps_;
  int reportKind_ = -1;
  std::string searchNum_;
  std::string baseFilter_;
  bool baseFilterSaved_ = false;
};

// Where a dialog's "Смены..." takes the shift log from: opening gives its
// rows, closing releases them (and the connection opened for them).
struct TShiftLogSource {
  std::function<TClientDataSet&()> Open;
  std::function<void()> Close;
};
// The client data module's "SmLogtable" over the module's connection.
TShiftLogSource ClientShiftLog();

// The whole use of the chooser over a shift log: made, adjusted by setup
// (which may refuse by raising), shown, answered, then freed with the log
// released in every case. Result: the modal result; true when a shift,
// range or the current shift was chosen; listEmpty tells whether the log
// had no rows.
struct TShiftLogChoice {
  int Result = 0;
  bool Chosen = false, ListEmpty = true;
  TShiftRange Range;
};
TShiftLogChoice ChooseFromShiftLog(const TShiftLogSource& source,
                                   const std::function<void(TSmenaListFrm&, TClientDataSet&)>& setup);

// The one instance (null when none).
TSmenaListFrm* SmenaListFrm();
void CreateSmenaListFrm();
void FreeSmenaListFrm();
// The entry routines over the instance (made when missing).
bool ChooseSmena(int& begSmNum, int& endSmNum, TDateTime& begTime, TDateTime& endTime, TClientDataSet& data);
bool ChooseOpNumRange(int& begOpNum, int& endOpNum, TClientDataSet& data);

}  // namespace koru
