// The general report settings window "Свойства отчетов" (two pages: the
// workplace's own settings and the common report settings), its server
// folder choice, the financial table editor and template chooser buttons,
// and the waybill rights menu handler. The decisions are in
// RepPropSettings.h; what the window shows depends on the workplace mode.
#pragma once

#include <QDialog>

#include <functional>
#include <string>

#include "ReportsSRC/Reports/forms/RepPropSettings.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QToolButton;
class QWidget;

namespace koru {

class TRepPropForm : public QDialog {
 public:
  explicit TRepPropForm(int workMode);
  QTabWidget* PageControl1 = nullptr;
  QWidget *TabSheet1 = nullptr, *TabSheet2 = nullptr;
  QCheckBox *chbAllowExport = nullptr, *chbAllowOldReports = nullptr, *cbLoadRepPropsFromServer = nullptr;
  QLabel* labServerKORUPath = nullptr;
  QLineEdit* edServerKORUPath = nullptr;
  QToolButton* btnChooseServerKORUPath = nullptr;
  QSpinBox *seDecL2 = nullptr, *seDecKg2 = nullptr, *seDecL = nullptr, *seDecKg = nullptr;
  QRadioButton *rbSiloByNumber = nullptr, *rbSiloByGsm = nullptr;
  QCheckBox *RoundCB = nullptr, *cbRezGroupByGSM = nullptr, *cbFinPrcDelim = nullptr;
  QRadioButton *RadioButton1 = nullptr, *RadioButton2 = nullptr;
  QCheckBox* cbOneBackReport = nullptr;
  QPushButton* Button1 = nullptr;
  QComboBox *cbDecimalSeparator = nullptr, *cbThousandSeparator = nullptr;
  QSpinBox *seMaxReportSize = nullptr, *seMaxRows = nullptr;
  QCheckBox* cbRepeatHead = nullptr;
  QPushButton* PatternSetup = nullptr;
  QPushButton *BitBtn1 = nullptr, *BitBtn2 = nullptr;

  // The folder dialog of "...": the chosen folder (Windows form) or empty.
  std::function<std::string(const std::string& current)> ChooseFolder;
  // What the two buttons open (the financial table editor, the template chooser).
  std::function<void()> EditFinTable, ShowPatterns;

  // A separator box's text changed: its hint, or the error shown.
  void SeparatorChanged(QComboBox* box);
  void ChooseServerFolder();
  // OK: checks the separators, then saves and closes.
  void BitBtn1Click();

 private:
  void Show(const TRepPropValues& v);
  TRepPropValues Taken() const;
  int mode_;
};

// The report settings menu handler: the window for the host's workplace mode.
void ShowRepPropForm();
// The waybill rights menu handler: the rights tree over "Cnf" [Role].
void SelectRoleForTTNMenu();

}  // namespace koru
