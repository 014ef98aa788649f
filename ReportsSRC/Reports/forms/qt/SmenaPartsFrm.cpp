// The shift report's settings window (see SmenaPartsFrm.h).
#include "ReportsSRC/Reports/forms/qt/SmenaPartsFrm.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <filesystem>

#include "Library/AbstractPayment.h"
#include "Library/ServixIntf.h"
#include "ReportsSRC/Common/MessageBoxes.h"
#include "ReportsSRC/Common/qt/BaseDialogForm.h"
#include "ReportsSRC/Common/qt/QtText.h"
#include "ReportsSRC/Reports/client/ClientDataModule.h"
#include "ReportsSRC/Reports/client/ReportMenu.h"
#include "ReportsSRC/Reports/forms/PatternSetup.h"
#include "ReportsSRC/Reports/forms/ReportSettings.h"
#include "ReportsSRC/Reports/forms/qt/FormPlacement.h"
#include "platform/com/Variant.h"
#include "platform/rtl/Cp1251.h"
#include "platform/win/RootPath.h"

namespace koru {
namespace {

// The three columns of a row sit at x = 0, 326 and 652 (320 + 6, then 320 + 320 + 2 * 6), which
// makes the row area at least 680 wide.
constexpr int kBoxWidth = 320, kEditWidth = 320, kButtonWidth = 28, kGap = 6;

// The host's answer to code 1 of its second getter: template edits allowed.
bool HostAllowsPartEdits(TGetValue2Proc g) {
  // Only a clear yes turns editing on: a null getter, a cleared variant and an exception from the
  // host or the conversion all count as no.
  if (!g) return false;
  try {
    Variant v;
    g(v, 1);
    return !VarIsClear(v) && v.AsBoolean();
  } catch (...) {
    return false;
  }
}

void EmboldenPart(QCheckBox* b) {
  QFont f = b->font();
  f.setBold(b->isChecked());
  b->setFont(f);
}

std::string DialogChoice(const std::string& start, const QString& filter) {
  QFileDialog dialog(nullptr, Q("Выберите форму отчета"_cp), QString::fromStdString(MapPath(start)), filter);
  dialog.setObjectName("OpenDialog1");
  dialog.setFileMode(QFileDialog::ExistingFile);
  // Paths cross a border here: start comes in Windows form and is mapped for the dialog, and the
  // choice is turned back into Windows form on return. A cancelled dialog gives an empty string,
  // which ButtonClick takes as no change.
  if (!start.empty()) dialog.selectFile(QString::fromStdString(MapPath(start)));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return WindowsFormOf(dialog.selectedFiles().first().toStdString());
}

}  // namespace

// Builds the fixed controls and their wiring; the rows come later, from InitForReport. The
// connection is kept as a plain pointer and used again for loading, saving and the template check,
// so it must outlive the window.
TSmenaPartsFrm::TSmenaPartsFrm(TServerConnection* conn) : conn_(conn) {
  setObjectName("SmenaPartsFrm");
  setWindowTitle(Q("Свойства отчета"_cp));
  KeepTitleWhole(*this);
  rowHeight_ = TBaseDialogForm::ScaleValue(24, 20);
  auto* outer = new QVBoxLayout(this);
  GroupBox = new QGroupBox(Q("Сменные отчеты"_cp), this);
  GroupBox->setObjectName("GroupBox");
  auto* inner = new QVBoxLayout(GroupBox);
  // This widget gets no layout: PlaceRows sets the geometry of its children by hand, which lets a
  // drag reorder them without rebuilding anything.
  area_ = new QWidget(GroupBox);
  area_->setObjectName("PartsArea");
  inner->addWidget(area_);
  outer->addWidget(GroupBox, 1);
  lbHelp = new QLabel(Q("Ctrl+C - копирование\nCtrl+X - удаление"_cp), this);
  lbHelp->setObjectName("lbHelp");
  lbHelp->hide();
  outer->addWidget(lbHelp);
  auto* bottom = new QHBoxLayout();
  rbtOld = new QRadioButton(Q("Старый формат"_cp), this);
  rbtOld->setObjectName("rbtOld");
  rbtOld->setToolTip(Q("Отчет в текстовом формате"_cp));
  rbtNew = new QRadioButton(Q("Новый формат"_cp), this);
  rbtNew->setObjectName("rbtNew");
  rbtNew->setToolTip(Q("Отчет в виде Web-страницы"_cp));
  rbtOld->setChecked(true);
  bottom->addWidget(rbtOld);
  bottom->addWidget(rbtNew);
  bottom->addStretch(1);
  BitBtn1 = new QPushButton(Q("Применить"_cp), this);
  BitBtn1->setObjectName("BitBtn1");
  BitBtn2 = new QPushButton(Q("Отмена"_cp), this);
  BitBtn2->setObjectName("BitBtn2");
  bottom->addWidget(BitBtn1);
  bottom->addWidget(BitBtn2);
  outer->addLayout(bottom);
  acAdd = new QAction(Q("Добавление флажка"_cp), this);
  acAdd->setShortcut(QKeySequence("Ctrl+C"));
  acAdd->setShortcutContext(Qt::WindowShortcut);
  acDel = new QAction(Q("Удаление флажка"_cp), this);
  acDel->setShortcut(QKeySequence("Ctrl+X"));
  acDel->setShortcutContext(Qt::WindowShortcut);
  addAction(acAdd);
  addAction(acDel);
  connect(acAdd, &QAction::triggered, this, [this] { AddCopy(); });
  connect(acDel, &QAction::triggered, this, [this] { DeleteCopy(); });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
  // Bound to rbtOld alone, because the two radio buttons exclude each other and either choice
  // toggles it. The typed fields go into the model before the format changes, then the edits are
  // refilled from what SetFormat left in each Field. Without loaded_ the handler would also run
  // when InitForReport sets the initial button.
  auto formatClick = [this] {
    if (!loaded_) return;
    TakeFields();
    model_.SetFormat(rbtNew->isChecked());
    for (const auto& part : model_.Parts)
      for (const auto& it : part) rows_[it.NameCounter].Edit->setText(Q(it.Field));
  };
  connect(rbtOld, &QRadioButton::toggled, this, formatClick);
  ChooseFile = &DialogChoice;
  TemplateExists = [this](const std::string& full) {
    if (RepPropsFromServer && conn_) return ServixUtils().FileExistsOnServer(*conn_, full);
    // The error_code overload makes a failed lookup count as a missing file instead of throwing
    // out of the save.
    std::error_code ec;
    return std::filesystem::exists(MapPath(full), ec);
  };
}

void TSmenaPartsFrm::InitForReport() { InitForReport(HostGetValue2()); }

void TSmenaPartsFrm::InitForReport(TGetValue2Proc getValue2) {
  const bool canEdit = HostAllowsPartEdits(getValue2);
  lbHelp->setVisible(canEdit);
  // Held false until the initial format button is set, so that checking it does not call SetFormat
  // on the freshly loaded model.
  loaded_ = false;
  std::string error;
  try {
    model_.Load(conn_, ReadRepPropBool(conn_, "Reports", "AllowOldReports", false), canEdit);
  } catch (const std::exception& e) {
    // The text is kept and shown last, after the rows that the model does hold have been built and
    // placed.
    error = ExceptionMessage(e);
  }
  for (const auto& part : model_.Parts)
    for (const auto& it : part) MakeRow(it);
  PlaceRows();
  (model_.NewFormat ? rbtNew : rbtOld)->setChecked(true);
  rbtOld->setVisible(model_.AllowOld);
  rbtNew->setVisible(model_.AllowOld);
  loaded_ = true;
  adjustSize();
  if (!error.empty())
    ShowMessageBox("Ошибка при открытии окна настроек сменного отчета: "_cp + error, "Внимание!"_cp, MB_ICONWARNING,
                   MB_OK);
}

// Creates the controls of one copy without placing them, so PlaceRows must follow. They are filed
// under NameCounter rather than Position, since a drag changes the position while the controls
// stay with their copy.
void TSmenaPartsFrm::MakeRow(const TSmenaPartItem& it) {
  TRowControls c;
  c.Box = new QCheckBox(Q(SmenaPartCaption(it.Part)), area_);
  c.Box->setObjectName(QString::fromStdString(it.ControlName("CB")));
  c.Box->setToolTip(
      Q("Для изменения порядка следования отчетов перетащите флажок, удерживая правую кнопку мыши"_cp));
  c.Box->setChecked(it.On);
  EmboldenPart(c.Box);
  // The filter sees the box's mouse events before the box does; the right-button drag in
  // eventFilter depends on it.
  c.Box->installEventFilter(this);
  // The handlers capture the control, not its row number: the row is looked up at click time
  // because drags, additions and removals can change it.
  QCheckBox* box = c.Box;
  connect(c.Box, &QCheckBox::clicked, this, [this, box] { BoxClicked(box); });
  c.Edit = new QLineEdit(Q(it.Field), area_);
  c.Edit->setObjectName(QString::fromStdString(it.ControlName("Edit")));
  c.Edit->setToolTip(Q("Печатная форма"_cp));
  c.Edit->setEnabled(it.FieldEnabled);
  c.Edit->setVisible(it.FieldVisible);
  c.Button = new QToolButton(area_);
  c.Button->setText("...");
  c.Button->setObjectName(QString::fromStdString(it.ControlName("Btn")));
  c.Button->setToolTip(Q("Выбор печатной формы"_cp));
  c.Button->setEnabled(it.ButtonEnabled);
  c.Button->setVisible(it.ButtonVisible);
  QToolButton* button = c.Button;
  connect(c.Button, &QToolButton::clicked, this, [this, button] { ButtonClick(RowOf(button)); });
  rows_[it.NameCounter] = c;
  // Qt leaves a child hidden when it is created under a parent that is already visible, so a box
  // added later has to be shown explicitly.
  if (isVisible()) {
    c.Box->show();
  }
}

// Moves the controls of each copy to its Position, which counts from 1: with a row height of 24,
// position 3 gives y = 48 and controls 22 high. Each copy must already have been through MakeRow,
// because the lookup would otherwise insert an entry of null pointers and use it.
void TSmenaPartsFrm::PlaceRows() {
  for (const auto& part : model_.Parts)
    for (const auto& it : part) {
      const TRowControls& c = rows_[it.NameCounter];
      const int y = (it.Position - 1) * rowHeight_;
      c.Box->setGeometry(0, y, kBoxWidth, rowHeight_ - 2);
      c.Edit->setGeometry(kBoxWidth + kGap, y, kEditWidth, rowHeight_ - 2);
      c.Button->setGeometry(kBoxWidth + kEditWidth + 2 * kGap, y, kButtonWidth, rowHeight_ - 2);
    }
  area_->setMinimumSize(kBoxWidth + kEditWidth + kButtonWidth + 2 * kGap, model_.RowCount * rowHeight_);
}

// Finds the current row from any of a copy's three controls. Rows start at 1, so 0 means that the
// control belongs to no row; this includes a box whose entry in rows_ is not yet made or already
// erased.
int TSmenaPartsFrm::RowOf(QObject* control) const {
  for (const auto& part : model_.Parts)
    for (const auto& it : part) {
      auto c = rows_.find(it.NameCounter);
      if (c != rows_.end() && (c->second.Box == control || c->second.Button == control || c->second.Edit == control))
        return it.Position;
    }
  return 0;
}

QCheckBox* TSmenaPartsFrm::CheckBoxAt(int row) const {
  // The cast only allows the lookup from a const method; nothing is changed through the pointer.
  auto* it = const_cast<TShiftPartsModel&>(model_).AtRow(row);
  return it ? rows_.at(it->NameCounter).Box : nullptr;
}
QLineEdit* TSmenaPartsFrm::EditAt(int row) const {
  auto* it = const_cast<TShiftPartsModel&>(model_).AtRow(row);
  return it ? rows_.at(it->NameCounter).Edit : nullptr;
}
QToolButton* TSmenaPartsFrm::ButtonAt(int row) const {
  auto* it = const_cast<TShiftPartsModel&>(model_).AtRow(row);
  return it ? rows_.at(it->NameCounter).Button : nullptr;
}

// Qt has already flipped the box when this runs. If the model refuses the change, the box is set
// back to checked with its signals blocked, and the bold font is then matched to the final state.
void TSmenaPartsFrm::BoxClicked(QCheckBox* box) {
  const int row = RowOf(box);
  if (!model_.SetOn(row, box->isChecked())) {
    const QSignalBlocker block(box);
    box->setChecked(true);
    ShowMessageBox(TShiftPartsModel::RestartLockedMessage(), "Внимание!"_cp, MB_ICONWARNING, MB_OK);
  }
  EmboldenPart(box);
}

bool TSmenaPartsFrm::eventFilter(QObject* watched, QEvent* event) {
  auto* box = qobject_cast<QCheckBox*>(watched);
  if (!box || RowOf(box) == 0) return QDialog::eventFilter(watched, event);
  if (event->type() == QEvent::MouseButtonPress) {
    auto* m = static_cast<QMouseEvent*>(event);
    const Qt::KeyboardModifiers all = Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier;
    TSmenaPartItem* it = model_.AtRow(RowOf(box));
    // All three modifiers must be held, with whichever mouse button. The press comes before the
    // click it leads to, so the model is unlocked by the time BoxClicked asks it.
    if (it && it->Part == kRestartInfoPart && (m->modifiers() & all) == all) model_.Unlock();
    if (m->button() == Qt::RightButton && m->buttons() == Qt::RightButton) {
      dragStartY_ = static_cast<int>(m->position().y());
      box->setFocus();
      // The grab keeps the moves coming to this box after the pointer leaves it; the right-button
      // release below ends it.
      box->grabMouse();
      return true;
    }
  } else if (event->type() == QEvent::MouseMove) {
    auto* m = static_cast<QMouseEvent*>(event);
    if (m->buttons() == Qt::RightButton) {
      // Division truncates toward zero, so a full row height is needed in either direction: from a
      // start at 10 with rows of 24, y = 33 gives 0, 34 gives 1 and -14 gives -1. The y is
      // relative to the box, so once PlaceRows has moved the box under the pointer, the same
      // dragStartY_ serves for the next step.
      const int steps = (static_cast<int>(m->position().y()) - dragStartY_) / rowHeight_;
      if (steps != 0) {
        const int row = RowOf(box);
        if (model_.Drag(row, steps) != row) PlaceRows();
      }
      return true;
    }
  } else if (event->type() == QEvent::MouseButtonRelease) {
    auto* m = static_cast<QMouseEvent*>(event);
    if (m->button() == Qt::RightButton) {
      box->releaseMouse();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TSmenaPartsFrm::ButtonClick(int row) {
  TSmenaPartItem* it = model_.AtRow(row);
  if (!it || it->Part == 11) return;
  // The model must hold the text as typed before it is asked for the start file; this text also
  // stays if the dialog is cancelled.
  it->Field = S(rows_[it->NameCounter].Edit->text());
  // The server root is fetched only in work modes other than 0 and 3; in those two the model gets
  // an empty root.
  const bool serverPaths = WorkMode != 0 && WorkMode != 3;
  const std::string serverRoot = serverPaths ? GetServerRootPath() : std::string();
  const std::string start = model_.DialogStartFile(row, WorkMode, serverRoot);
  const QString filter = model_.NewFormat ? Q("Форма отчета (*.html *.htm);;Все файлы (*)"_cp)
                                          : Q("Форма отчета (*.frm);;Все файлы (*)"_cp);
  const std::string chosen = ChooseFile(start, filter);
  if (chosen.empty()) return;
  try {
    model_.TakeChosenFile(row, chosen, WorkMode, serverRoot);
  } catch (const std::exception& e) {
    ShowErrorBox(ExceptionMessage(e));
    return;
  }
  rows_[it->NameCounter].Edit->setText(Q(it->Field));
}

void TSmenaPartsFrm::AddCopy() {
  const int row = RowOf(focusWidget());
  TSmenaPartItem* focused = model_.AtRow(row);
  // RowOf also answers for edits and buttons, so the cast is what limits copying to a focused
  // check box.
  if (!focused || !qobject_cast<QCheckBox*>(focusWidget())) return;
  try {
    // Unsaved typing is taken into the model before its list of copies changes.
    TakeFields();
    const int added = model_.AddCopy(row);
    if (added == 0) return;
    MakeRow(*model_.AtRow(added));
    PlaceRows();
    for (QWidget* w : {static_cast<QWidget*>(CheckBoxAt(added)), static_cast<QWidget*>(EditAt(added)),
                       static_cast<QWidget*>(ButtonAt(added))})
      w->show();
    adjustSize();
  } catch (const std::exception& e) {
    ShowMessageBox("Ошибка в acAddExecute:"_cp + ExceptionMessage(e), "Ошибка"_cp, MB_ICONWARNING, MB_OK);
  }
}

void TSmenaPartsFrm::DeleteCopy() {
  const int row = RowOf(focusWidget());
  TSmenaPartItem* focused = model_.AtRow(row);
  if (!focused || !qobject_cast<QCheckBox*>(focusWidget())) return;
  TakeFields();
  // Read before RemoveCopy, because focused points into the model and may no longer be valid once
  // the copy is gone.
  const int counter = focused->NameCounter;
  const int focusRow = model_.RemoveCopy(row);
  if (focusRow == 0) return;  // the only copy of its part: refused silently
  TRowControls c = rows_[counter];
  // The entry goes before the widgets, so that events sent while they are being deleted find no
  // row in RowOf and pass through eventFilter untouched.
  rows_.erase(counter);
  delete c.Box;
  delete c.Edit;
  delete c.Button;
  PlaceRows();
  if (QCheckBox* next = CheckBoxAt(focusRow)) next->setFocus();
  adjustSize();
}

// Typing in an edit does not reach the model by itself, so this runs before a format change, a
// copy, a removal and a save. Every copy in the model must have its controls by then.
void TSmenaPartsFrm::TakeFields() {
  for (auto& part : model_.Parts)
    for (auto& it : part) it.Field = S(rows_[it.NameCounter].Edit->text());
}

// Only an accepted result saves; Cancel and Esc go straight to the base class. Declining the
// server warning or failing to save closes the window as rejected.
void TSmenaPartsFrm::done(int result) {
  if (result == QDialog::Accepted) {
    if (RepPropsFromServer &&
        ShowMessageBox(ServerSettingsWarning(), "Внимание!"_cp, MB_ICONQUESTION, MB_OKCANCEL) != IDOK) {
      QDialog::done(QDialog::Rejected);
      return;
    }
    TakeFields();
    model_.NewFormat = rbtNew->isChecked();
    try {
      const std::vector<std::string> missing = model_.Save(conn_, TemplateExists);
      // Missing templates only bring a warning: Save has returned by then and the window still
      // closes as accepted.
      if (!missing.empty())
        ShowMessageBox(TShiftPartsModel::MissingFilesMessage(missing), "Внимание!"_cp, MB_ICONWARNING, MB_OK);
    } catch (const std::exception& e) {
      ShowErrorBox(ExceptionMessage(e));
      QDialog::done(QDialog::Rejected);
      return;
    }
  }
  QDialog::done(result);
}

void ShowSmenaPartsSettings() {
  try {
    // The connection is requested only when the settings live on the server; otherwise the form
    // works with null. The request stands inside the try, so a failure to connect also ends here
    // quietly.
    TServerConnection* conn = RepPropsFromServer ? &ClientDataModule().GetServerConnection() : nullptr;
    TSmenaPartsFrm form(conn);
    form.InitForReport();
    form.exec();
  } catch (const std::exception&) {
    // The chooser stays usable whatever the settings form met.
  }
}

}  // namespace koru
