// Two parameter windows that run their report themselves, as often as the
// user asks, and show it in the report viewer while they stay open: the
// fuel keeper movement (35/15) and the discount card list (35/1). Their
// decisions are in ReportDialogs.h; the lists come through GetProviderData.
#pragma once

#include <QDialog>

#include <string>
#include <utility>
#include <vector>

class QButtonGroup;
class QComboBox;
class QDateEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTimeEdit;
class QToolButton;

namespace koru {

struct TKeeperItem;

class TKeeperMoveGSMForm : public QDialog {
 public:
  // keepers: the list as read from the station database.
  explicit TKeeperMoveGSMForm(const std::vector<TKeeperItem>& keepers);
  QComboBox* cbKeeperList = nullptr;
  QDateEdit *dtpBegDate = nullptr, *dtpEndDate = nullptr;
  QTimeEdit *dtpBegTime = nullptr, *dtpEndTime = nullptr;
  QPushButton *btnOk = nullptr, *Button2 = nullptr;
  // "Сформировать (F4)": the request's errors reach the error box.
  void btnOkClick();
  // The period is kept for the next opening however the form closes.
  void done(int result) override;
};
// The keepers of the station database, by name.
std::vector<TKeeperItem> LoadKeepers();
void ShowKeeperMoveGSMForm();

class TAllDscCardForm : public QDialog {
 public:
  explicit TAllDscCardForm(const std::vector<std::string>& stations);
  QRadioButton *rbAllCards = nullptr, *rbChooseCards = nullptr, *rbAllMOVRA = nullptr, *rbChooseMOVRA = nullptr;
  QPlainTextEdit* reCardNumbers = nullptr;
  QToolButton* SpeedButton1 = nullptr;
  QListWidget* clbMOVRAList = nullptr;
  QButtonGroup* rgRepFormat = nullptr;
  QPushButton *BitBtn1 = nullptr, *BitBtn2 = nullptr;
  void BitBtn1Click();

 private:
  void CardsChanged();
  void UpdateEnabled();
};
// The stations of the office database.
std::vector<std::string> LoadOfficeStations();
void ShowAllDscCardForm();

// Shows an error box for what a report run or a check raised.
void ShowDialogError(const std::exception& e);

}  // namespace koru
