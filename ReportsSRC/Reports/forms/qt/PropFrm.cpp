// The per-report settings window (see PropFrm.h).
#include "ReportsSRC/Reports/forms/qt/PropFrm.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ReportsSRC/Common/MessageBoxes.h"
#include "ReportsSRC/Common/qt/QtText.h"
#include "ReportsSRC/Reports/client/ClientDataModule.h"
#include "ReportsSRC/Reports/forms/qt/FormPlacement.h"
#include "ReportsSRC/Reports/forms/qt/SmenaPartsFrm.h"
#include "platform/rtl/Cp1251.h"

namespace koru {
namespace {
// A box's caption is bold while it is on.
void Embolden(QCheckBox* b) {
  QFont f = b->font();
  f.setBold(b->isChecked());
  b->setFont(f);
}
}  // namespace

// The connection is only stored here; reading waits for InitForReport and writing for done(), so
// conn must outlive the window.
TPropFrm::TPropFrm(TServerConnection* conn) : conn_(conn) {
  setObjectName("PropFrm");
  setWindowTitle(Q("Свойства отчета"_cp));
  KeepTitleWhole(*this);
  auto* outer = new QVBoxLayout(this);
  GroupBox = new QGroupBox(this);
  GroupBox->setObjectName("GroupBox");
  boxLayout_ = new QVBoxLayout(GroupBox);
  NullCheckBox = new QCheckBox(Q("Выводить виды оплаты, "_cp), GroupBox);
  NullCheckBox->setObjectName("NullCheckBox");
  Label1 = new QLabel(GroupBox);
  GroupTRKCheckBox = new QCheckBox(Q("Группировка по № ТРК"_cp), GroupBox);
  GroupTRKCheckBox->setObjectName("GroupTRKCheckBox");
  chbShowGSMItog = new QCheckBox(Q("Рассчитывать итоги по ГСМ"_cp), GroupBox);
  chbShowGSMItog->setObjectName("chbShowGSMItog");
  chbShowSubVidoplItog = new QCheckBox(Q("Рассчитывать итоги по подвидам оплаты"_cp), GroupBox);
  chbShowSubVidoplItog->setObjectName("chbShowSubVidoplItog");
  // All five start hidden, and InitForReport shows the ones the model asks for. Pay type boxes are
  // appended to the same layout later, so they land below these.
  for (QWidget* w : std::initializer_list<QWidget*>{NullCheckBox, Label1, GroupTRKCheckBox, chbShowGSMItog, chbShowSubVidoplItog}) {
    boxLayout_->addWidget(w);
    w->hide();
  }
  outer->addWidget(GroupBox, 1);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  BitBtn1 = new QPushButton(Q("Применить"_cp), this);
  BitBtn1->setObjectName("BitBtn1");
  BitBtn2 = new QPushButton(Q("Отмена"_cp), this);
  BitBtn2->setObjectName("BitBtn2");
  buttons->addWidget(BitBtn1);
  buttons->addWidget(BitBtn2);
  outer->addLayout(buttons);
  // Both buttons end in the overridden done(), which is where an accepted window is saved.
  connect(BitBtn1, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
}

// Expects one call per window, since boxes are appended and not cleared. When the model is not
// built, the fixed boxes stay hidden and done() closes without saving.
void TPropFrm::InitForReport(int kind) {
  model_.InitForReport(kind, *CurrentPayTypes(), conn_);
  if (!model_.Built()) return;
  GroupBox->setTitle(Q("Виды оплаты"_cp));
  NullCheckBox->setVisible(model_.NullShown);
  Label1->setVisible(model_.NullShown);
  Label1->setText(Q(model_.NullSecondLine));
  NullCheckBox->setChecked(model_.NullChecked);
  GroupTRKCheckBox->setVisible(model_.GroupTrkShown);
  GroupTRKCheckBox->setChecked(model_.GroupTrkChecked);
  chbShowGSMItog->setVisible(model_.TotalsShown);
  chbShowSubVidoplItog->setVisible(model_.TotalsShown);
  chbShowGSMItog->setChecked(model_.ShowGSMItog);
  chbShowSubVidoplItog->setChecked(model_.ShowSubVidoplItog);
  // Boxes grows in step with model_.Boxes, so index i means the same pay type in both; done()
  // relies on this when it copies the marks back.
  for (const TPropBox& box : model_.Boxes) {
    auto* b = new QCheckBox(Q(box.Caption), GroupBox);
    b->setObjectName(QString::fromStdString(box.Name));
    b->setChecked(box.Checked);
    connect(b, &QCheckBox::toggled, this, [b] { Embolden(b); });
    // The initial mark was set before the signal was connected, so the font has to be matched by
    // hand once.
    Embolden(b);
    boxLayout_->addWidget(b);
    Boxes.push_back(b);
  }
  adjustSize();
}

// The model takes over the widgets' state only on acceptance of a built form; any other result
// goes straight to the base class.
void TPropFrm::done(int result) {
  if (result == QDialog::Accepted && model_.Built()) {
    // The question is asked only when the settings come from the server, and any answer but OK
    // counts as a refusal.
    if (RepPropsFromServer &&
        ShowMessageBox(ServerSettingsWarning(), "Внимание!"_cp, MB_ICONQUESTION, MB_OKCANCEL) != IDOK) {
      QDialog::done(QDialog::Rejected);  // nothing saved; the window still closes
      return;
    }
    for (std::size_t i = 0; i < Boxes.size(); ++i) model_.Boxes[i].Checked = Boxes[i]->isChecked();
    model_.NullChecked = NullCheckBox->isChecked();
    model_.GroupTrkChecked = GroupTRKCheckBox->isChecked();
    model_.ShowGSMItog = chbShowGSMItog->isChecked();
    model_.ShowSubVidoplItog = chbShowSubVidoplItog->isChecked();
    try {
      model_.Save(conn_);
    } catch (const std::exception& e) {
      ShowErrorBox(e.what());
      // The base version is named explicitly, because a plain done() would enter this override
      // again.
      QDialog::done(QDialog::Rejected);
      return;
    }
  }
  QDialog::done(result);
}

void ShowReportSettings(int kind) {
  // A negative kind means there is nothing to set up, so no window opens.
  if (kind < 0) return;
  if (kind == 2) return ShowSmenaPartsSettings();
  try {
    // The server connection is asked for only when the settings live there. It sits inside the
    // try, so a failure to get it also ends quietly.
    TServerConnection* conn = RepPropsFromServer ? &ClientDataModule().GetServerConnection() : nullptr;
    TPropFrm form(conn);
    form.InitForReport(kind);
    form.exec();
  } catch (const std::exception&) {
    // The chooser stays usable whatever the settings form met.
  }
}

}  // namespace koru
