// The pay-type assignment of receipt templates (see VidOplTovCheckForm.h).
#include "ReportsSRC/Reports/forms/qt/VidOplTovCheckForm.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "Library/AbstractPayment.h"
#include "ReportsSRC/Common/MessageBoxes.h"
#include "ReportsSRC/Common/qt/QtText.h"
#include "ReportsSRC/Reports/client/ClientDataModule.h"
#include "ReportsSRC/Reports/forms/qt/FormPlacement.h"
#include "ReportsSRC/Reports/forms/qt/RepDocCheckCnfForm.h"
#include "platform/rtl/Cp1251.h"

namespace koru {

// Lets the user give each pay type either the common receipt template or its own, and edit both
// kinds of template. Fill loads the flags into rows_ and draws them; a selection in the tree goes
// through RowSelected to the radio buttons, and a click on a radio button goes through
// ChoiceClicked back to rows_ and the tree. The flags reach the store only in Apply, while
// EditTemplate writes a text at once, so cancelling drops changed flags but keeps edited texts.
// ShowTovCheckOnVidOplForm runs the dialog modally and keeps the connection open around it.
TTovCheckOnVidOplForm::TTovCheckOnVidOplForm(TServerConnection& conn, std::vector<TPayTypeItem> payTypes,
                                             TEditTemplate edit)
    : conn_(conn), payTypes_(std::move(payTypes)), edit_(edit ? edit : &EditDocTemplate) {
  setObjectName("TovCheckOnVidOplForm");
  setWindowTitle(Q("Настройка печати товарного чека на ККМ"_cp));
  KeepTitleWhole(*this);
  auto* outer = new QVBoxLayout(this);
  lv = new QTreeWidget(this);
  lv->setObjectName("lv");
  lv->setRootIsDecorated(false);
  lv->setSelectionMode(QAbstractItemView::SingleSelection);
  lv->setSelectionBehavior(QAbstractItemView::SelectRows);
  lv->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lv->setHeaderLabels({"ID", Q("№"_cp), Q("Вид оплаты"_cp), Q("Общий"_cp), Q("Свой"_cp)});
  // Column 0 is data for EditTemplate, which reads the index back from its text; the width of 1
  // keeps it nearly invisible.
  lv->setColumnWidth(0, 1);
  lv->setColumnWidth(1, 50);
  lv->setColumnWidth(2, 220);
  lv->setMinimumSize(460, 220);
  outer->addWidget(lv, 1);

  gbZagot = new QGroupBox(Q("Заготовка на печать чека: "_cp), this);
  gbZagot->setObjectName("gbZagot");
  auto* g = new QVBoxLayout(gbZagot);
  auto* r1 = new QHBoxLayout();
  rb1 = new QRadioButton(Q("Общая"_cp), gbZagot);
  rb1->setObjectName("rb1");
  bbAll = new QPushButton(Q("Настроить общую заготовку"_cp), gbZagot);
  bbAll->setObjectName("bbAll");
  r1->addWidget(rb1);
  r1->addStretch(1);
  r1->addWidget(bbAll);
  auto* r2 = new QHBoxLayout();
  rb2 = new QRadioButton(Q("своя для ВО"_cp), gbZagot);
  rb2->setObjectName("rb2");
  bbCustom = new QPushButton(Q("Настроить заготовку для текущего ВО"_cp), gbZagot);
  bbCustom->setObjectName("bbCustom");
  r2->addWidget(rb2);
  r2->addStretch(1);
  r2->addWidget(bbCustom);
  g->addLayout(r1);
  g->addLayout(r2);
  outer->addWidget(gbZagot);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  BitBtn1 = new QPushButton(Q("Применить"_cp), this);
  BitBtn1->setObjectName("BitBtn1");
  BitBtn2 = new QPushButton(Q("Отменить"_cp), this);
  BitBtn2->setObjectName("BitBtn2");
  buttons->addWidget(BitBtn1);
  buttons->addWidget(BitBtn2);
  outer->addLayout(buttons);

  connect(lv, &QTreeWidget::itemSelectionChanged, this, [this] { RowSelected(); });
  // setChecked does not emit clicked, so the calls in RowSelected do not come back as a choice and
  // change rows_.
  connect(rb1, &QRadioButton::clicked, this, [this] { ChoiceClicked(); });
  connect(rb2, &QRadioButton::clicked, this, [this] { ChoiceClicked(); });
  // EditTemplate lets store and editor errors through; they are caught here because an exception
  // must not leave a Qt slot.
  auto guarded = [this](auto step) {
    try {
      step();
    } catch (const std::exception& e) {
      ShowErrorBox(e.what());
    }
  };
  connect(bbAll, &QPushButton::clicked, this, [this, guarded] { guarded([this] { EditTemplate(true); }); });
  connect(bbCustom, &QPushButton::clicked, this, [this, guarded] { guarded([this] { EditTemplate(false); }); });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { Apply(); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { reject(); });
  Fill();
}

void TTovCheckOnVidOplForm::Fill() {
  lv->clear();
  rows_ = CheckAssignRows(payTypes_, TCheckTemplateStore(conn_).LoadFlags(payTypes_));
  for (const auto& r : rows_) {
    auto* item = new QTreeWidgetItem(lv);
    item->setText(0, QString::number(r.Index));
    item->setText(1, QString::number(r.Code));
    item->setText(2, Q(r.Name));
  }
  // The marks must be in place before a row is selected below, since RowSelected reads the choice
  // from the text of column 3.
  for (int i = 0; i < static_cast<int>(rows_.size()); ++i) ShowRow(i);
  if (lv->topLevelItemCount() > 0) lv->setCurrentItem(lv->topLevelItem(0));
  // Needed for an empty list: no row gets selected there, and this call disables the group box.
  RowSelected();
}

void TTovCheckOnVidOplForm::ShowRow(int i) {
  QTreeWidgetItem* item = lv->topLevelItem(i);
  item->setText(3, rows_[static_cast<std::size_t>(i)].Common ? "*" : "");
  item->setText(4, rows_[static_cast<std::size_t>(i)].Common ? "" : "*");
}

void TTovCheckOnVidOplForm::RowSelected() {
  QTreeWidgetItem* item = lv->currentItem();
  // A current item can be unselected, for example after Ctrl+click, so being current is not
  // enough.
  const bool any = item && item->isSelected();
  gbZagot->setEnabled(any);
  if (!any) return;
  const bool common = !item->text(3).isEmpty();
  rb1->setChecked(common);
  rb2->setChecked(!common);
  bbAll->setEnabled(common);
  bbCustom->setEnabled(!common);
}

void TTovCheckOnVidOplForm::ChoiceClicked() {
  QTreeWidgetItem* item = lv->currentItem();
  if (!item) return;
  // The position in the tree is also the index in rows_, because Fill adds the items in that
  // order; sorting the tree would break this link.
  const int i = lv->indexOfTopLevelItem(item);
  rows_[static_cast<std::size_t>(i)].Common = rb1->isChecked();
  bbAll->setEnabled(rb1->isChecked());
  bbCustom->setEnabled(rb2->isChecked());
  ShowRow(i);
}

void TTovCheckOnVidOplForm::EditTemplate(bool common) {
  std::int32_t code = kCommonTemplate;
  if (!common) {
    QTreeWidgetItem* item = lv->currentItem();
    if (!item) return;
    // Column 0 indexes payTypes_, not the tree: the text "2" leads to the Code of payTypes_[2].
    code = payTypes_[static_cast<std::size_t>(item->text(0).toInt())].Code;
  }
  TCheckTemplateStore store(conn_);
  std::string text = store.ReadTemplate(code);
  if (edit_(code, text)) store.WriteTemplate(code, text);
}

void TTovCheckOnVidOplForm::Apply() {
  try {
    TCheckTemplateStore(conn_).SaveFlags(payTypes_, CheckAssignFlags(rows_));
  } catch (const std::exception& e) {
    ShowErrorBox(e.what());
    return;
  }
  accept();
}

void ShowTovCheckOnVidOplForm() {
  // Asked before the connection is touched, so a refusal leaves the connection as it was.
  std::vector<TPayTypeItem> list = HostPayTypeList(HostGetValue);
  // The goods-receipt form has the connection open; alone, the form opens
  // it for its own life.
  TDBFrm& dm = ClientDataModule();
  // Remembered so that only a connection opened here is closed again, on the normal and on the
  // failing path.
  const bool opened = !dm.Connected();
  if (opened) dm.SetConnected(true);
  try {
    // The form holds a reference to the connection, so it lives inside this block and is destroyed
    // before the connection is closed.
    TTovCheckOnVidOplForm form(dm.GetServerConnection(), std::move(list));
    form.exec();
  } catch (...) {
    if (opened) dm.SetConnected(false);
    throw;
  }
  if (opened) dm.SetConnected(false);
}

}  // namespace koru
