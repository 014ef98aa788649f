// The report template chooser "Выберите шаблон отчета": the fuel or goods
// report templates, and "Открыть в редакторе" (or a double click) starting
// the outside HTML template editor on the chosen one. The decisions are in
// PatternSetup.h.
#pragma once

#include <QDialog>

#include "ReportsSRC/Reports/forms/PatternSetup.h"

class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace koru {

class TPatternSetupForm : public QDialog {
 public:
  explicit TPatternSetupForm(QWidget* owner = nullptr);
  QLabel *Label1 = nullptr, *Label2 = nullptr, *Label3 = nullptr, *Label4 = nullptr;
  QRadioButton *rbFuel = nullptr, *rbGoods = nullptr;  // RadioGroup1's items 0 and 1
  QListWidget* FileListBox1 = nullptr;
  QPushButton *Button1 = nullptr, *Button2 = nullptr;
  // Starts the editor (QProcess::startDetached unless replaced).
  TStartDetached Start;

  void RadioGroup1Click();
  void FileListBox1Click();
  void Button1Click();
  // The chosen template's full path (native), empty when none.
  std::string Chosen() const;

 private:
  std::string folder_;
};

// Shows the chooser modally.
void ExecutePatternSetup(QWidget* owner);

}  // namespace koru
