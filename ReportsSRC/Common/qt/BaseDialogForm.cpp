// The base dialog of the report libraries.
#include "ReportsSRC/Common/qt/BaseDialogForm.h"

#include <QAction>
#include <QApplication>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "Library/ScaleUtils.h"
#include "ReportsSRC/Common/MessageBoxes.h"
#include "ReportsSRC/Common/qt/WindowPlacement.h"
#include "platform/rtl/Cp1251.h"

namespace koru {

// Builds a modal dialog with a stretching content panel above a fixed bar of buttons, and brings
// its ways of closing together in done(). The buttons call done() directly, F4 clicks OK through
// acOKExecute(), and Esc and the title bar arrive through reject(). FormCreate() settles whether
// placement is stored, and done() relies on that flag when it saves. An heir that wants storage
// sets its file name and its object name first, because the object name picks the settings section
// for both reading and writing.
TBaseDialogForm::TBaseDialogForm() : QDialog(QApplication::activeWindow()) {
  setObjectName("BaseDialogForm");
  setWindowTitle("BaseDialogForm");
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setModal(true);
  QFont f("Tahoma");
  f.setPixelSize(13);
  setFont(f);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  panBasePanel = new QWidget(this);
  panBasePanel->setObjectName("panBasePanel");
  // Stretch 1 gives this panel all height the bar leaves: at the initial 346 pixels it gets 346 -
  // 37 = 309.
  outer->addWidget(panBasePanel, 1);

  BottomPanel = new QFrame(this);
  BottomPanel->setObjectName("BottomPanel");
  BottomPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  BottomPanel->setFixedHeight(37);
  outer->addWidget(BottomPanel);
  auto* bar = new QHBoxLayout(BottomPanel);
  bar->setContentsMargins(0, 0, 0, 0);
  bar->addStretch(1);

  panModalButtons = new QWidget(BottomPanel);
  panModalButtons->setObjectName("panModalButtons");
  auto* buttons = new QHBoxLayout(panModalButtons);
  buttons->setContentsMargins(0, 3, 4, 3);
  buttons->setSpacing(0);
  btnOK = new QPushButton("OK", panModalButtons);
  btnOK->setObjectName("btnOK");
  btnOK->setMinimumWidth(105);
  btnOK->setDefault(true);
  panButtonsSeparator = new QWidget(panModalButtons);
  panButtonsSeparator->setObjectName("panButtonsSeparator");
  panButtonsSeparator->setFixedWidth(4);
  btnCancel = new QPushButton(QString::fromStdString("Отмена"_utf8), panModalButtons);
  btnCancel->setObjectName("btnCancel");
  btnCancel->setFixedWidth(95);
  buttons->addWidget(btnOK);
  buttons->addWidget(panButtonsSeparator);
  buttons->addWidget(btnCancel);
  bar->addWidget(panModalButtons);
  connect(btnOK, &QPushButton::clicked, this, [this] { done(IDOK); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { done(IDCANCEL); });

  acOK = new QAction(this);
  acOK->setObjectName("acOK");
  acOK->setShortcut(QKeySequence(Qt::Key_F4));
  acOK->setShortcutContext(Qt::WindowShortcut);
  connect(acOK, &QAction::triggered, this, [this] { acOKExecute(); });
  // Being a child of the dialog does not arm the shortcut; F4 works only once the action is added
  // to a widget.
  addAction(acOK);

  resize(578, 346);
}

TBaseDialogForm::~TBaseDialogForm() = default;

void TBaseDialogForm::FormCreate() {
  storageActive_ = !FormStorageFile.isEmpty();
  if (!storageActive_) return;
  TWindowPlacement(FormStorageFile, StorageKey()).Restore(*this);
}

void TBaseDialogForm::acOKExecute() {
  if (btnOK->isVisible() && btnOK->isEnabled()) btnOK->click();
}

std::int32_t TBaseDialogForm::ScaleValue(std::int32_t value, std::int32_t minValue) {
  return ScaleByDPI(value, minValue);
}

// QDialog's own reject() would end with 0, which is not the IDCANCEL that the Cancel button gives.
void TBaseDialogForm::reject() { done(IDCANCEL); }

void TBaseDialogForm::done(int result) {
  // Saved before QDialog::done() hides the window, so the placement is read while it is still
  // shown.
  if (storageActive_) TWindowPlacement(FormStorageFile, StorageKey()).Save(*this);
  QDialog::done(result);
}

QString TBaseDialogForm::StorageKey() const { return objectName().isEmpty() ? QString("Form") : objectName(); }

}  // namespace koru
