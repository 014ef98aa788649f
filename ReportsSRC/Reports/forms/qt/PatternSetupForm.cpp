// The report template chooser's window (see PatternSetupForm.h).
#include "ReportsSRC/Reports/forms/qt/PatternSetupForm.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "ReportsSRC/Common/MessageBoxes.h"
#include "ReportsSRC/Common/qt/QtText.h"
#include "ReportsSRC/Reports/forms/qt/FormPlacement.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Exceptions.h"
#include "platform/win/RootPath.h"

namespace koru {
namespace {

// Returns as soon as the program is launched, without waiting for it, and the program may outlive
// this process. error is written only on failure.
bool StartDetached(const std::string& program, const std::string& argument, std::string& error) {
  // The program and its one argument go to the system as they are: no shell,
  // so spaces and quotes in the template's name need no quoting.
  if (QProcess::startDetached(QString::fromStdString(program), {QString::fromStdString(argument)})) return true;
  error = "the program could not be started";
  return false;
}

}  // namespace

TPatternSetupForm::TPatternSetupForm(QWidget* owner) : QDialog(owner) {
  setObjectName("PatternSetupForm");
  setWindowTitle(Q("Выберите шаблон отчета"_cp));
  KeepTitleWhole(*this);
  auto* outer = new QVBoxLayout(this);
  Label1 = new QLabel(Q("Выберите шаблон отчета из списка:"_cp), this);
  outer->addWidget(Label1);
  auto* group = new QGroupBox(this);
  group->setObjectName("RadioGroup1");
  auto* gl = new QHBoxLayout(group);
  rbFuel = new QRadioButton(Q("Отчеты по ГСМ"_cp), group);
  rbGoods = new QRadioButton(Q("Отчеты по товарам"_cp), group);
  // Set before toggled is connected, so it does not fill the list; the call at the end of the
  // constructor does that once.
  rbFuel->setChecked(true);
  gl->addWidget(rbFuel);
  gl->addWidget(rbGoods);
  outer->addWidget(group);
  FileListBox1 = new QListWidget(this);
  FileListBox1->setObjectName("FileListBox1");
  outer->addWidget(FileListBox1, 1);
  Label2 = new QLabel(this);
  Label2->setObjectName("Label2");
  outer->addWidget(Label2);
  Button1 = new QPushButton(Q("Открыть в редакторе"_cp), this);
  Button1->setObjectName("Button1");
  outer->addWidget(Button1);
  Label3 = new QLabel(Q("Будет запущено приложение:\n\"Редактор HTML отчетов\" (Tagsmith.exe)"_cp), this);
  outer->addWidget(Label3);
  Label4 = new QLabel(Q("Внимание!!! Если Вы случайно добавили в таблицу новый столбец или \n"_cp
                        "строку, то не нажимайте \"Ctrl+Z\" для отмены, т.к. это может привести\n"_cp
                        "к поломке таблицы!!! Вместо этого просто удалите ненужный столбец/\n"_cp
                        "строку, используя соответствующую кнопку из панели инструментов."_cp),
                      this);
  Label4->setObjectName("Label4");
  Label4->setStyleSheet("color: red");
  outer->addWidget(Label4);
  Button2 = new QPushButton(Q("Закрыть (Esc)"_cp), this);
  Button2->setObjectName("Button2");
  outer->addWidget(Button2, 0, Qt::AlignRight);
  // The launcher is a replaceable member, which Button1Click hands on instead of starting a
  // process itself.
  Start = &StartDetached;
  // One connection serves both buttons: they exclude each other within the group, so choosing
  // either one toggles rbFuel. Connecting rbGoods too would read the folder twice for each change.
  connect(rbFuel, &QRadioButton::toggled, this, [this] { RadioGroup1Click(); });
  connect(FileListBox1, &QListWidget::currentRowChanged, this, [this] { FileListBox1Click(); });
  connect(FileListBox1, &QListWidget::itemDoubleClicked, this, [this] { Button1Click(); });
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button2, &QPushButton::clicked, this, [this] { reject(); });
  resize(560, 460);
  RadioGroup1Click();
}

// Lists the templates of the chosen kind, folder 0 for fuel and 1 for goods. folder_ is set first
// because Chosen() builds its path from it.
void TPatternSetupForm::RadioGroup1Click() {
  folder_ = PatternFolder(rbGoods->isChecked() ? 1 : 0);
  FileListBox1->clear();
  for (const auto& f : PatternFiles(folder_)) FileListBox1->addItem(QString::fromStdString(f));
  // Leaves no template chosen after a change of folder, so a name from the previous list cannot be
  // opened by mistake. The label is reset directly, since currentRowChanged is not sent when the
  // row is already -1.
  FileListBox1->setCurrentRow(-1);
  Label2->setText(Q("Выбран шаблон: "_cp));
}

// Full path of the current template, or an empty string when no row is current. The list holds
// bare names, so the folder is put in front here.
std::string TPatternSetupForm::Chosen() const {
  QListWidgetItem* item = FileListBox1->currentItem();
  if (!item || FileListBox1->currentRow() < 0) return {};
  return MapPath(folder_) + "/" + item->text().toStdString();
}

// Only the label gets the Windows form of the path; the editor is given the path as Chosen()
// returns it.
void TPatternSetupForm::FileListBox1Click() {
  const std::string chosen = Chosen();
  Label2->setText(Q("Выбран шаблон: "_cp + (chosen.empty() ? std::string() : WindowsFormOf(chosen))));
}

// Serves the button and a double click alike. Chosen() may be empty here and is passed on as it
// is. A returned message is shown as information, while an exception goes to the error box and so
// does not leave the slot.
void TPatternSetupForm::Button1Click() {
  try {
    const std::string message = OpenPatternInEditor(Chosen(), PatternEditorProgram(), Start);
    if (!message.empty()) ShowMessageBox(message, "", MB_ICONINFORMATION, MB_OK);
  } catch (const std::exception& e) {
    ShowErrorBox(ExceptionMessage(e));
  }
}

// Modal: returns once the window is closed, and the result of exec() is not used.
void ExecutePatternSetup(QWidget* owner) {
  TPatternSetupForm form(owner);
  form.exec();
}

}  // namespace koru
