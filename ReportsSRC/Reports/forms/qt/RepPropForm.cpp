// The general report settings window (see RepPropForm.h).
#include "ReportsSRC/Reports/forms/qt/RepPropForm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "Library/AbstractPayment.h"
#include "ReportsSRC/Common/MessageBoxes.h"
#include "ReportsSRC/Common/qt/QtText.h"
#include "ReportsSRC/Reports/forms/qt/FinRepEditorForm.h"
#include "ReportsSRC/Reports/forms/qt/FormPlacement.h"
#include "ReportsSRC/Reports/forms/qt/PatternSetupForm.h"
#include "ReportsSRC/Reports/forms/qt/VarListForm.h"
#include "platform/rtl/Cp1251.h"
#include "platform/win/RootPath.h"

namespace koru {
namespace {

// The constructor restores and BitBtn1Click saves through this one function, so both use the same
// key and form name.
TFormPlacement RepPropPlacement() { return TFormPlacement(kSheetdeskRegKey, "RepPropForm"); }

// The range also applies to values set from code: a stored number outside it is shown as the
// nearest limit, and that limit is what Taken() then returns.
QSpinBox* Spin(QWidget* parent, const char* name, int lo, int hi) {
  auto* s = new QSpinBox(parent);
  s->setObjectName(name);
  s->setRange(lo, hi);
  return s;
}

QCheckBox* Box(QWidget* parent, const char* name, const std::string& caption) {
  auto* b = new QCheckBox(Q(caption), parent);
  b->setObjectName(name);
  return b;
}

QString Lines(std::initializer_list<std::string> lines) {
  QStringList l;
  for (const auto& s : lines) l << Q(s);
  return l.join('\n');
}

// Returns the chosen folder in the Windows form the settings use, or an empty string when the
// dialog is cancelled. The current path goes through MapPath first, because the dialog needs a
// folder of the system it runs on.
std::string FolderDialog(const std::string& current) {
  const QString chosen = QFileDialog::getExistingDirectory(nullptr, Q("Выберите серверный каталог C:\\KORU"_cp),
                                                           QString::fromStdString(MapPath(current)));
  if (chosen.isEmpty()) return {};
  const std::string native = chosen.toStdString();
  const std::string root = KoruRoot();
  std::string rest = native, prefix;
  // A folder under the program's root is written relative to C:\KORU. If the root were /srv/koru,
  // /srv/koru/BASE would give the prefix C:\KORU and the rest /BASE, hence C:\KORU\BASE. A folder
  // elsewhere gets no prefix, only backslashes.
  if (native.compare(0, root.size(), root) == 0) {
    prefix = "C:\\KORU";
    rest = native.substr(root.size());
  }
  for (char& c : rest)
    if (c == '/') c = '\\';
  // The dialog's path is UTF-8 while the form's strings are Windows-1251. The prefix is plain
  // ASCII, so only the rest needs converting.
  return prefix + Utf8ToCp1251(rest);
}

}  // namespace

// Builds both pages in full whatever the mode, connects the signals, then hides what the mode does
// not offer and loads the stored values. Since the controls exist in each mode, Show and Taken can
// use them without checks.
TRepPropForm::TRepPropForm(int workMode) : mode_(workMode) {
  setObjectName("RepPropForm");
  setWindowTitle(Q("Свойства отчетов"_cp));
  KeepTitleWhole(*this);
  auto* outer = new QVBoxLayout(this);
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName("PageControl1");
  outer->addWidget(PageControl1, 1);

  TabSheet1 = new QWidget();
  TabSheet1->setObjectName("TabSheet1");
  auto* p1 = new QVBoxLayout(TabSheet1);
  auto* label8 = new QLabel(Q("Настройки, раздельные для каждого рабочего места"_cp), TabSheet1);
  label8->setStyleSheet("color: blue");
  p1->addWidget(label8);
  chbAllowExport = Box(TabSheet1, "chbAllowExport", "Разрешить экспорт отчетов (в MS Word, Excel, OpenOffice и т.д.)"_cp);
  chbAllowOldReports = Box(TabSheet1, "chbAllowOldReports", "Разрешить использование старых (FRM) форм отчетов"_cp);
  cbLoadRepPropsFromServer = Box(TabSheet1, "cbLoadRepPropsFromServer",
                                 "Использовать параметры формирования отчетов, настроенные на сервере"_cp);
  p1->addWidget(chbAllowExport);
  p1->addWidget(chbAllowOldReports);
  p1->addWidget(cbLoadRepPropsFromServer);
  labServerKORUPath =
      new QLabel(Q("Путь к серверному каталогу C:\\KORU\\ относительно этого рабочего места:"_cp), TabSheet1);
  labServerKORUPath->setObjectName("labServerKORUPath");
  p1->addWidget(labServerKORUPath);
  auto* pathRow = new QHBoxLayout();
  edServerKORUPath = new QLineEdit(TabSheet1);
  edServerKORUPath->setObjectName("edServerKORUPath");
  // The path cannot be typed. It changes through the "..." button, so a new one has passed
  // CheckServerFolder before it appears here.
  edServerKORUPath->setReadOnly(true);
  edServerKORUPath->setStyleSheet("background: #ffffe1");
  btnChooseServerKORUPath = new QToolButton(TabSheet1);
  btnChooseServerKORUPath->setObjectName("btnChooseServerKORUPath");
  btnChooseServerKORUPath->setText("...");
  pathRow->addWidget(edServerKORUPath, 1);
  pathRow->addWidget(btnChooseServerKORUPath);
  p1->addLayout(pathRow);
  p1->addStretch(1);
  PageControl1->addTab(TabSheet1, Q("Основные параметры"_cp));

  TabSheet2 = new QWidget();
  TabSheet2->setObjectName("TabSheet2");
  auto* p2 = new QVBoxLayout(TabSheet2);
  auto* label9 = new QLabel(Q("Общие настройки (изменяются только на сервере или в Офисе)"_cp), TabSheet2);
  label9->setStyleSheet("color: blue");
  p2->addWidget(label9);
  auto* top = new QHBoxLayout();
  auto* group2 = new QGroupBox(Q("Знаков после запятой в переменных"_cp), TabSheet2);
  auto* g2 = new QFormLayout(group2);
  // Zero to three decimals. A stored 5 would appear as 3 and be saved as 3 on OK.
  seDecL2 = Spin(group2, "seDecL2", 0, 3);
  seDecKg2 = Spin(group2, "seDecKg2", 0, 3);
  g2->addRow(Q("Продано ГСМ в л:"_cp), seDecL2);
  g2->addRow(Q("Продано ГСМ в кг:"_cp), seDecKg2);
  top->addWidget(group2);
  auto* group4 = new QGroupBox(Q("Сменный отчет"_cp), TabSheet2);
  auto* g4 = new QVBoxLayout(group4);
  auto* group1 = new QGroupBox(Q("Знаков после запятой в финансовом отчете"_cp), group4);
  auto* g1 = new QFormLayout(group1);
  seDecL = Spin(group1, "seDecL", 0, 3);
  seDecKg = Spin(group1, "seDecKg", 0, 3);
  g1->addRow(Q("Продано ГСМ в л:"_cp), seDecL);
  g1->addRow(Q("Продано ГСМ в кг:"_cp), seDecKg);
  g4->addWidget(group1);
  auto* silo = new QGroupBox(Q("Группировка в отчете по резервуарам"_cp), group4);
  silo->setObjectName("rgSiloReportSortField");
  auto* sl = new QVBoxLayout(silo);
  // Radio buttons exclude each other within one parent. This pair sits in silo and the sales sum
  // pair in group3, so choosing in one does not clear the other.
  rbSiloByNumber = new QRadioButton(Q("По номеру резервуара"_cp), silo);
  rbSiloByGsm = new QRadioButton(Q("По названиям ГСМ"_cp), silo);
  sl->addWidget(rbSiloByNumber);
  sl->addWidget(rbSiloByGsm);
  g4->addWidget(silo);
  RoundCB = Box(group4, "RoundCB", "Округление до целых в отчете по резервуарам"_cp);
  cbRezGroupByGSM = Box(group4, "cbRezGroupByGSM", "Группировка объемов по ГСМ в отчете по резервуарам"_cp);
  cbFinPrcDelim = Box(group4, "cbFinPrcDelim", "Разделять ГСМ по ценам в финансовом отчете"_cp);
  g4->addWidget(RoundCB);
  g4->addWidget(cbRezGroupByGSM);
  g4->addWidget(cbFinPrcDelim);
  top->addWidget(group4, 1);
  p2->addLayout(top);
  auto* group3 = new QGroupBox(Q("Вывод суммы реализации в отчеты"_cp), TabSheet2);
  auto* g3 = new QVBoxLayout(group3);
  RadioButton1 = new QRadioButton(Q("По факту, с учетом округлений"_cp), group3);
  RadioButton1->setObjectName("RadioButton1");
  RadioButton2 = new QRadioButton(Q("Расчетная, по литрам"_cp), group3);
  RadioButton2->setObjectName("RadioButton2");
  RadioButton2->setToolTip(Lines({"Осторожно!"_cp, "Используйте переключатель только при"_cp,
                                  "торговле по наличным видам оплаты без скидок!"_cp}));
  // A starting choice only; Show replaces it with the stored one before the window appears.
  RadioButton1->setChecked(true);
  g3->addWidget(RadioButton1);
  g3->addWidget(RadioButton2);
  auto* label5 = new QLabel(Q("Внимание!"_cp), group3);
  label5->setStyleSheet("color: red; font-weight: bold");
  auto* label7 = new QLabel(Q("При установленном переключателе \"Расчетная, по литрам\" в финансовый отчет будут "_cp
                              "выведены суммы без учета скидки!"_cp),
                            group3);
  label7->setWordWrap(true);
  g3->addWidget(label5);
  g3->addWidget(label7);
  p2->addWidget(group3);
  cbOneBackReport = Box(TabSheet2, "cbOneBackReport", "Печатать объединенный отчет по возвратам"_cp);
  cbOneBackReport->setToolTip(Lines({"Флаг СНЯТ: для сервера и для"_cp, "клиента печатаются РАЗНЫЕ отчеты."_cp, "",
                                     "Флаг УСТАНОВЛЕН: все возвраты по"_cp, "всем кассам печатаются в ОДНОМ отчете."_cp}));
  p2->addWidget(cbOneBackReport);
  Button1 = new QPushButton(Q("Настройка финансового отчета..."_cp), TabSheet2);
  Button1->setObjectName("Button1");
  p2->addWidget(Button1);
  auto* seps = new QHBoxLayout();
  auto* label10 = new QLabel(Q("Разделители в отчетах:"_cp), TabSheet2);
  label10->setStyleSheet("font-weight: bold");
  seps->addWidget(label10);
  cbDecimalSeparator = new QComboBox(TabSheet2);
  cbDecimalSeparator->setObjectName("cbDecimalSeparator");
  // Editable, so a separator outside the list can be entered. The text is therefore checked by
  // CheckSeparators on OK, not restricted here.
  cbDecimalSeparator->setEditable(true);
  cbDecimalSeparator->addItems({".", ","});
  cbThousandSeparator = new QComboBox(TabSheet2);
  cbThousandSeparator->setObjectName("cbThousandSeparator");
  cbThousandSeparator->setEditable(true);
  // The first item is a no-break space and the second an ordinary one. They look the same in the
  // list but are different characters, and it is the character itself that gets stored.
  cbThousandSeparator->addItems({QString(QChar(0x00A0)), " "});
  seps->addWidget(new QLabel(Q("десятичный:"_cp), TabSheet2));
  seps->addWidget(cbDecimalSeparator);
  seps->addWidget(new QLabel(Q("для групп разрядов:"_cp), TabSheet2));
  seps->addWidget(cbThousandSeparator);
  seps->addStretch(1);
  p2->addLayout(seps);
  auto* limits = new QHBoxLayout();
  const QString limitHint = Lines({"Позволяет предотвратить зависание программы,"_cp,
                                   "если указан слишком большой период для"_cp, "формирования отчета."_cp});
  auto* label11 = new QLabel(Q("Ограничения отчетов. Размер, МБ:"_cp), TabSheet2);
  label11->setToolTip(limitHint);
  auto* label12 = new QLabel(Q("Число строк:"_cp), TabSheet2);
  label12->setToolTip(limitHint);
  // Both limits start at 1, so zero cannot be entered; a stored zero would be shown, and saved on
  // OK, as 1.
  seMaxReportSize = Spin(TabSheet2, "seMaxReportSize", 1, 500);
  seMaxRows = Spin(TabSheet2, "seMaxRows", 1, 1000000);
  limits->addWidget(label11);
  limits->addWidget(seMaxReportSize);
  limits->addWidget(label12);
  limits->addWidget(seMaxRows);
  limits->addStretch(1);
  p2->addLayout(limits);
  cbRepeatHead = Box(TabSheet2, "cbRepeatHead", "Повторять шапку таблицы при печати многостраничного отчета"_cp);
  p2->addWidget(cbRepeatHead);
  PatternSetup = new QPushButton(Q("Настройка шаблонов отчетов...."_cp), TabSheet2);
  PatternSetup->setObjectName("PatternSetup");
  p2->addWidget(PatternSetup);
  PageControl1->addTab(TabSheet2, Q("Настройки отчетов"_cp));

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  BitBtn1 = new QPushButton("OK", this);
  BitBtn1->setObjectName("BitBtn1");
  BitBtn1->setDefault(true);
  QFont bold = BitBtn1->font();
  bold.setBold(true);
  BitBtn1->setFont(bold);
  BitBtn2 = new QPushButton(Q("Отмена"_cp), this);
  BitBtn2->setObjectName("BitBtn2");
  buttons->addWidget(BitBtn1);
  buttons->addWidget(BitBtn2);
  outer->addLayout(buttons);

  // The three outside windows are called through members, and the click handlers look the member
  // up at the time of the click. Replacing one after construction therefore takes effect without
  // reconnecting anything.
  ChooseFolder = &FolderDialog;
  EditFinTable = [] { EditFinRepTable(); };
  ShowPatterns = [this] { ExecutePatternSetup(this); };
  connect(Button1, &QPushButton::clicked, this, [this] { EditFinTable(); });
  connect(PatternSetup, &QPushButton::clicked, this, [this] { ShowPatterns(); });
  connect(btnChooseServerKORUPath, &QToolButton::clicked, this, [this] { ChooseServerFolder(); });
  // editTextChanged covers typing as well as a choice from the list, so the hint follows the text
  // either way.
  connect(cbDecimalSeparator, &QComboBox::editTextChanged, this, [this] { SeparatorChanged(cbDecimalSeparator); });
  connect(cbThousandSeparator, &QComboBox::editTextChanged, this, [this] { SeparatorChanged(cbThousandSeparator); });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { reject(); });

  // Opening: what the mode shows, and the stored values.
  const TRepPropLayout layout = RepPropLayout(mode_);
  PageControl1->setCurrentIndex(0);
  // Index 1 is TabSheet2, by the order of the addTab calls; adding a page before it would hide the
  // wrong one. The tab is hidden, not removed, so its controls stay in place for Show and Taken.
  PageControl1->setTabVisible(1, layout.SecondPage);
  labServerKORUPath->setVisible(layout.ServerPath);
  edServerKORUPath->setVisible(layout.ServerPath);
  btnChooseServerKORUPath->setVisible(layout.ServerPath);
  cbLoadRepPropsFromServer->setVisible(layout.LoadFromServer);
  cbOneBackReport->setVisible(layout.OneBackReport);
  // Values are loaded into hidden controls too. Taken() reads them back from there, so settings
  // the mode does not show still reach SaveRepProps with the values loaded here, within the
  // controls' ranges.
  Show(LoadRepProps(mode_));
  // Placement is restored last, after the mode has settled which controls are visible.
  RepPropPlacement().Restore(*this);
}

// Puts stored values into the controls, as the mirror of Taken(): a new setting needs a line in
// both, or it is lost on OK. For the two radio pairs any RepSmType other than 0 selects
// RadioButton2, and any SiloReportSortField other than 1 selects grouping by number.
void TRepPropForm::Show(const TRepPropValues& v) {
  seDecL->setValue(v.DecL);
  seDecKg->setValue(v.DecKg);
  seDecL2->setValue(v.DecL2);
  seDecKg2->setValue(v.DecKg2);
  (v.RepSmType == 0 ? RadioButton1 : RadioButton2)->setChecked(true);
  cbDecimalSeparator->setEditText(Q(v.DecimalSeparator));
  cbThousandSeparator->setEditText(Q(v.ThousandSeparator));
  (v.SiloReportSortField == 1 ? rbSiloByGsm : rbSiloByNumber)->setChecked(true);
  RoundCB->setChecked(v.RoundCB);
  seMaxReportSize->setValue(v.MaxSize);
  seMaxRows->setValue(v.MaxRows);
  cbFinPrcDelim->setChecked(v.FinPrcDelim);
  cbRezGroupByGSM->setChecked(v.RezGrGSM);
  cbRepeatHead->setChecked(v.RepeatH);
  cbLoadRepPropsFromServer->setChecked(v.LoadRepPropsFromServer);
  edServerKORUPath->setText(Q(v.ServerKORUPath));
  cbOneBackReport->setChecked(v.OneBRep);
  chbAllowExport->setChecked(v.AllowExportReports);
  chbAllowOldReports->setChecked(v.AllowOldReports);
}

// Reads the controls without checking or saving anything; BitBtn1Click does both with the result.
TRepPropValues TRepPropForm::Taken() const {
  TRepPropValues v;
  v.DecL = seDecL->value();
  v.DecKg = seDecKg->value();
  v.DecL2 = seDecL2->value();
  v.DecKg2 = seDecKg2->value();
  // The pair can express only 0 and 1, so a stored 2 is shown as RadioButton2 and comes back as 1.
  v.RepSmType = RadioButton1->isChecked() ? 0 : 1;
  v.DecimalSeparator = S(cbDecimalSeparator->currentText());
  v.ThousandSeparator = S(cbThousandSeparator->currentText());
  // Here the fallback is the other way round: anything but the choice by fuel name gives 0.
  v.SiloReportSortField = rbSiloByGsm->isChecked() ? 1 : 0;
  v.RoundCB = RoundCB->isChecked();
  v.MaxSize = seMaxReportSize->value();
  v.MaxRows = seMaxRows->value();
  v.FinPrcDelim = cbFinPrcDelim->isChecked();
  v.RezGrGSM = cbRezGroupByGSM->isChecked();
  v.RepeatH = cbRepeatHead->isChecked();
  v.LoadRepPropsFromServer = cbLoadRepPropsFromServer->isChecked();
  v.ServerKORUPath = S(edServerKORUPath->text());
  v.OneBRep = cbOneBackReport->isChecked();
  v.AllowExportReports = chbAllowExport->isChecked();
  v.AllowOldReports = chbAllowOldReports->isChecked();
  return v;
}

// Refreshes the hint of whichever box changed. SeparatorHint may throw, and an exception must not
// escape into Qt's signal delivery, so it ends in a message box and the previous hint stays.
void TRepPropForm::SeparatorChanged(QComboBox* box) {
  try {
    box->setToolTip(Q(SeparatorHint(S(box->currentText()))));
  } catch (const std::exception& e) {
    ShowErrorBox(ExceptionMessage(e));
  }
}

void TRepPropForm::ChooseServerFolder() {
  const std::string chosen = ChooseFolder(S(edServerKORUPath->text()));
  // An empty answer is a cancelled dialog, and the current path is kept.
  if (chosen.empty()) return;
  try {
    // The field gets what CheckServerFolder returns, not the raw choice. If the check throws, the
    // assignment never happens and the old path remains. Nothing is stored until OK.
    edServerKORUPath->setText(Q(CheckServerFolder(chosen)));
  } catch (const std::exception& e) {
    ShowErrorBox(ExceptionMessage(e));
  }
}

// Check, save, remember the placement, close, in that order. A failure in either of the first two
// is shown and leaves the window open with the entries intact, so the user can correct them; the
// separators are checked first so that a bad one stops the save before it starts.
void TRepPropForm::BitBtn1Click() {
  // One snapshot serves both calls, so the values saved are exactly the ones checked.
  const TRepPropValues v = Taken();
  try {
    CheckSeparators(mode_, v);
    SaveRepProps(mode_, v);
  } catch (const std::exception& e) {
    ShowErrorBox(ExceptionMessage(e));
    return;
  }
  // Reached only after a successful save; closing with "Отмена" does not record the window's new
  // position.
  RepPropPlacement().Save(*this);
  accept();
}

// The global WorkMode decides which controls appear and which settings are loaded and saved. The
// result of exec() is not needed, because BitBtn1Click has already saved by the time the window is
// accepted.
void ShowRepPropForm() {
  TRepPropForm form(WorkMode);
  form.exec();
}

void SelectRoleForTTNMenu() {
  try {
    // The variable list window is handed over as a function, which leaves the role selection
    // itself free of any dialog code. Errors from either end in a message box here and do not
    // reach the menu.
    SelectRoleForTTN(&ExecuteVarList);
  } catch (const std::exception& e) {
    ShowErrorBox(ExceptionMessage(e));
  }
}

}  // namespace koru
