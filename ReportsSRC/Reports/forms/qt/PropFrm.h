// The per-report settings window "Свойства отчета": one check box per pay
// type the report kind covers and the kind's flags, saved on "Применить"
// (after a warning when the settings live on the station server). Opened
// from the shift chooser's "Свойства"; the decisions are in ReportSettings.h.
#pragma once

#include <QDialog>

#include <vector>

#include "ReportsSRC/Reports/forms/ReportSettings.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace koru {

class TPropFrm : public QDialog {
 public:
  // conn: where the settings are read and written when they live on the
  // server (null: the local file only).
  explicit TPropFrm(TServerConnection* conn = nullptr);
  QGroupBox* GroupBox = nullptr;
  QCheckBox *NullCheckBox = nullptr, *GroupTRKCheckBox = nullptr, *chbShowGSMItog = nullptr,
            *chbShowSubVidoplItog = nullptr;
  QLabel* Label1 = nullptr;
  QPushButton *BitBtn1 = nullptr, *BitBtn2 = nullptr;
  std::vector<QCheckBox*> Boxes;  // in the model's order

  void InitForReport(int kind);
  const TPropFormModel& Model() const { return model_; }
  // OK saves first; a failed save is shown and ends the window as cancelled.
  void done(int result) override;

 private:
  TServerConnection* conn_;
  TPropFormModel model_;
  QVBoxLayout* boxLayout_ = nullptr;
};

// What the chooser's "Свойства" does: the form for the kind (the parts
// editor for the shift report, kind 2), errors swallowed.
void ShowReportSettings(int kind);

}  // namespace koru
