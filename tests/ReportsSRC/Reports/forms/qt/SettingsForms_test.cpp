// The settings windows offscreen: the financial report table editor's grid
// and totals boxes, its whole edit of a template file, the shift report
// parts window (right-button dragging, copies by Ctrl+C and Ctrl+X, the
// restart part's lock, template choice, the save and its missing-file list),
// the property tree's editors, the general report settings by workplace
// mode, the template chooser starting a real program, and a PNG of every
// window.
#include <QAction>
#include <QComboBox>
#include <QListWidget>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRadioButton>
#include <QToolButton>
#include <QPushButton>
#include <QTableWidget>

#include "FormsTestKit.h"
#include "Library/AbstractPayment.h"
#include "ReportsSRC/Common/FinTableDesc.h"
#include "ReportsSRC/Common/MessageBoxes.h"
#include "ReportsSRC/Common/qt/QtText.h"
#include "Library/ConfUtils.h"
#include "ReportsSRC/Reports/forms/qt/FinRepEditorForm.h"
#include "ReportsSRC/Reports/forms/qt/PatternSetupForm.h"
#include "ReportsSRC/Reports/forms/qt/RepPropForm.h"
#include "ReportsSRC/Reports/forms/qt/SmenaListFrm.h"
#include "ReportsSRC/Reports/forms/qt/SmenaPartsFrm.h"
#include "ReportsSRC/Reports/forms/qt/VarListForm.h"
#include "platform/com/Variant.h"
#include "platform/rtl/Cp1251.h"
#include "support/HostPayTypes.h"

namespace koru {
namespace {

using test::PayTypeHost;

class SettingsBoxes : public TMessageBoxSink {
 public:
  std::int32_t Show(const std::string& text, const std::string&, std::int32_t, std::int32_t) override {
    texts.push_back(text);
    if (answers.empty()) return IDOK;
    const std::int32_t a = answers.front();
    answers.erase(answers.begin());
    return a;
  }
  std::vector<std::string> texts;
  std::vector<std::int32_t> answers;
};

std::string BuiltIn() {
  return Utf8ToCp1251(
      test::ReadFile(test::SourceDir() + "/ReportsSRC/Sheetmill/templates/webrep/Финансовый отчет.html"_utf8));
}

class SettingsForms : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    test::MakeDirs(root.path() + "/INI");
    test::MakeDirs(root.path() + "/LogFiles");
    test::MakeDirs(root.path() + "/FORMS/WEBREP");
    test::HostPayTypes() = {{"Наличные"_cp, 0}, {"Платеж. терминал"_cp, 1}, {"Безналичные"_cp, 3}, {"Ведомость АТП"_cp, 104}};
    HostGetValue = &PayTypeHost;
    UpdateVidOpl();
    previous_ = SetMessageBoxSink(&boxes);
  }
  void TearDown() override {
    SetMessageBoxSink(previous_);
    HostGetValue = nullptr;
    ResetPaymentUnit();
  }
  test::ScopedKoruRoot root;
  SettingsBoxes boxes;
  TMessageBoxSink* previous_ = nullptr;
};

std::string Cell(QTableWidget* g, int r, int c) { return S(g->item(r, c)->text()); }

TEST_F(SettingsForms, FinRepEditorGridAndTotals) {
  TFinRepEditorModel model;
  model.Load(BuiltIn(), "x", *CurrentPayTypes());
  TFinRepEditorForm form(model);
  EXPECT_EQ(S(form.windowTitle()), "Редактирование табличной части финансового отчета"_cp);
  QTableWidget* g = form.DBGrid1;
  ASSERT_EQ(g->rowCount(), 11);
  EXPECT_EQ(S(g->horizontalHeaderItem(TFinRepEditorForm::colKolvo)->text()), "Показ. \"Количество\""_cp);
  EXPECT_EQ(Cell(g, 10, TFinRepEditorForm::colColumnName), "Ведомость АТП"_cp);
  EXPECT_EQ(Cell(g, 10, TFinRepEditorForm::colEnabled), "Нет"_cp);
  EXPECT_EQ(Cell(g, 10, TFinRepEditorForm::colBaseVoName), "Ведомость +"_cp);
  // Pay types the host no longer has are grey.
  EXPECT_EQ(g->item(2, 0)->foreground().color(), QColor(Qt::gray));   // Товарные карты
  EXPECT_NE(g->item(1, 0)->foreground().color(), QColor(Qt::gray));   // Платеж. терминал
  EXPECT_FALSE(g->item(0, TFinRepEditorForm::colVidOpl)->flags() & Qt::ItemIsEditable);

  // A double click switches a measure on, and with it the row.
  form.CellDoubleClick(10, TFinRepEditorForm::colMassa);
  EXPECT_EQ(Cell(g, 10, TFinRepEditorForm::colMassa), "Да"_cp);
  EXPECT_EQ(Cell(g, 10, TFinRepEditorForm::colEnabled), "Да"_cp);
  // Typed text: "нет" is off, "д..." on; a new position reorders the rows.
  g->item(0, TFinRepEditorForm::colKolvo)->setText(Q("нет"_cp));
  EXPECT_FALSE(model.Rows[0].VisKolvo);
  EXPECT_EQ(Cell(g, 0, TFinRepEditorForm::colKolvo), "Нет"_cp);
  g->item(10, TFinRepEditorForm::colOrderNum)->setText("0");
  EXPECT_EQ(Cell(g, 0, TFinRepEditorForm::colColumnName), "Ведомость АТП"_cp);
  EXPECT_EQ(model.Rows[0].VidOpl, 104);

  // The totals' boxes follow "Показывать колонку".
  EXPECT_TRUE(form.cbShowItogMassa->isChecked());  // the built-in description has every totals key on
  form.cbShowItog->click();
  EXPECT_FALSE(form.cbShowItogSumma->isEnabled());
  form.cbShowItog->click();
  EXPECT_TRUE(form.cbShowItogSumma->isEnabled());
  test::Screenshot(form, "FinRepEditorForm");

  // A row without a measure: cancelling the question keeps the form open on it.
  for (TFinFlag f : {TFinFlag::Kolvo, TFinFlag::Volume, TFinFlag::Massa, TFinFlag::Summa}) model.Flag(3, f) = false;
  boxes.answers = {IDCANCEL};
  form.BitBtn1->click();
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(g->currentRow(), 3);
  ASSERT_EQ(boxes.texts.size(), 1u);
  // OK switches it off and closes.
  form.BitBtn1->click();
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_FALSE(model.Rows[3].Enabled);
}

TEST_F(SettingsForms, FinRepEditorWholeEditThroughTheWindow) {
  const std::string path = root.path() + "/FORMS/WEBREP/" + "Финансовый отчет.html"_utf8;
  test::WriteFile(path, BuiltIn());
  test::WhenShown("FinRepEditorForm", [](QWidget& w) {
    auto& f = static_cast<TFinRepEditorForm&>(w);
    f.cbShowItog->click();  // totals off
    f.BitBtn1->click();
  });
  EditFinRepTable([&] { return path; });
  EXPECT_TRUE(boxes.texts.empty());
  const TFinTableDesc d = *ReadFinTableDesc(test::ReadFile(path), "x");
  EXPECT_FALSE(d.ShowItog);
  EXPECT_EQ(d.Groups.size(), 11u);
  // A missing file is shown as an error; a cancelled dialog does nothing.
  EditFinRepTable([&] { return root.path() + "/FORMS/WEBREP/none.html"; });
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0].substr(0, 16), "Файл не найден: "_cp);
  EditFinRepTable([] { return std::string(); });
  EXPECT_EQ(boxes.texts.size(), 1u);
}

void RightDrag(QCheckBox* box, int fromY, int toY) {
  const QPointF from(5, fromY), to(5, toY);
  QMouseEvent press(QEvent::MouseButtonPress, from, box->mapToGlobal(from), Qt::RightButton, Qt::RightButton,
                    Qt::NoModifier);
  QApplication::sendEvent(box, &press);
  QMouseEvent move(QEvent::MouseMove, to, box->mapToGlobal(to), Qt::NoButton, Qt::RightButton, Qt::NoModifier);
  QApplication::sendEvent(box, &move);
  QMouseEvent release(QEvent::MouseButtonRelease, to, box->mapToGlobal(to), Qt::RightButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(box, &release);
}

bool g_allowEdits = true;
void HostValue2(Variant& v, std::int32_t code) { v = Variant(code == 1 && g_allowEdits); }

TEST_F(SettingsForms, ShiftPartsWindowDragsCopiesAndSaves) {
  for (const auto& [k, v] : std::vector<std::pair<std::string, std::string>>{
           {"Rep0_0", "1"}, {"Rep17_0", "2"}, {"Rep4_0", "3"}, {"Rep11_0", "-4"}, {"Rep1_0", "5"}})
    ConfWriteString("Reports", "SmenaRep", k, v);
  test::WriteFile(root.path() + "/FORMS/WEBREP/" + "Шапка сменного отчета.html"_utf8, "x");
  TSmenaPartsFrm form;
  std::vector<std::pair<std::string, std::string>> dialogs;
  form.ChooseFile = [&](const std::string& start, const QString& filter) {
    dialogs.emplace_back(start, S(filter));
    return std::string("C:\\KORU\\FORMS\\WEBREP\\Other.html");
  };
  form.InitForReport(&HostValue2);
  form.show();
  EXPECT_TRUE(form.lbHelp->isVisible());
  EXPECT_FALSE(form.rbtOld->isVisible());  // old forms not allowed
  ASSERT_EQ(form.Model().RowCount, 5);
  EXPECT_EQ(S(form.CheckBoxAt(2)->text()), "Информация по перезагрузкам"_cp);
  EXPECT_EQ(form.CheckBoxAt(2)->objectName(), "CB17_0_5");  // counted in part order
  EXPECT_FALSE(form.CheckBoxAt(4)->isChecked());
  EXPECT_FALSE(form.ButtonAt(4)->isVisible());  // part 11 has no template
  EXPECT_TRUE(form.EditAt(1)->isEnabled());
  test::Screenshot(form, "SmenaPartsFrm");

  // The restart part refuses to go off until Ctrl+Shift+Alt is held on it.
  form.CheckBoxAt(2)->click();
  EXPECT_TRUE(form.CheckBoxAt(2)->isChecked());
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], TShiftPartsModel::RestartLockedMessage());
  QMouseEvent unlock(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                     Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
  QApplication::sendEvent(form.CheckBoxAt(2), &unlock);
  form.CheckBoxAt(2)->click();
  EXPECT_FALSE(form.CheckBoxAt(2)->isChecked());
  EXPECT_EQ(boxes.texts.size(), 1u);

  // Dragging the first row far down leaves it in the last row, trading places
  // with the copy there.
  QCheckBox* head = form.CheckBoxAt(1);
  RightDrag(head, 3, 3 + 10 * form.RowHeight());
  EXPECT_EQ(form.CheckBoxAt(5), head);
  EXPECT_EQ(S(form.CheckBoxAt(1)->text()), "Конец"_cp);
  EXPECT_GT(head->y(), form.CheckBoxAt(4)->y());

  // Ctrl+C on a box adds a copy in a new last row; Ctrl+X removes it again,
  // and the only copy of a part stays.
  form.CheckBoxAt(3)->setFocus();  // Финансовый отчет
  form.acAdd->trigger();
  ASSERT_EQ(form.Model().RowCount, 6);
  EXPECT_EQ(form.CheckBoxAt(6)->objectName(), "CB4_1_6");
  EXPECT_TRUE(form.CheckBoxAt(6)->isChecked());
  EXPECT_EQ(S(form.EditAt(6)->text()), "Финансовый отчет.html"_cp);
  form.CheckBoxAt(6)->setFocus();
  form.acDel->trigger();
  EXPECT_EQ(form.Model().RowCount, 5);
  form.CheckBoxAt(1)->setFocus();
  form.acDel->trigger();
  EXPECT_EQ(form.Model().RowCount, 5);

  // "..." starts on the field's file and takes the bare name of a WEBREP file.
  form.ButtonAt(5)->click();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].first, "C:\\KORU\\FORMS\\WEBREP\\"_cp + "Шапка сменного отчета.html"_cp);
  EXPECT_NE(dialogs[0].second.find("*.html *.htm"), std::string::npos);
  EXPECT_EQ(S(form.EditAt(5)->text()), "Other.html");
  form.EditAt(1)->clear();  // Конец: no template key, the default next time

  form.BitBtn1->click();
  EXPECT_EQ(form.result(), QDialog::Accepted);
  std::vector<std::string> lines;
  ConfReadSection("Reports", "SmenaRep", true, &lines);
  EXPECT_EQ(lines, (std::vector<std::string>{"Rep0_0=5", "WebRepPath0_0=Other.html", "RepPath0_0=SmenaBeg.FRM",
                                             "Rep1_0=1", "RepPath1_0=SmenaEnd.FRM", "Rep4_0=3",
                                             "WebRepPath4_0="_cp + "Финансовый отчет.html"_cp, "RepPath4_0=Smena3.FRM",
                                             "Rep11_0=-4", "Rep17_0=-2",
                                             "WebRepPath17_0="_cp + "Информация по перезагрузкам.html"_cp}));
  ASSERT_EQ(boxes.texts.size(), 2u);
  EXPECT_EQ(boxes.texts[1].find("Параметры сменного отчета сохранены, однако"_cp), 0u);
  EXPECT_NE(boxes.texts[1].find("- C:\\KORU\\FORMS\\WEBREP\\Other.html"), std::string::npos);
  EXPECT_EQ(boxes.texts[1].find("Шапка"_cp), std::string::npos);

  // Without the host's permission the fields are read-only and Ctrl+C adds nothing.
  g_allowEdits = false;
  TSmenaPartsFrm locked;
  locked.InitForReport(&HostValue2);
  locked.show();
  EXPECT_FALSE(locked.lbHelp->isVisible());
  EXPECT_FALSE(locked.EditAt(1)->isEnabled());
  locked.CheckBoxAt(1)->setFocus();
  locked.acAdd->trigger();
  EXPECT_EQ(locked.Model().RowCount, 5);
  g_allowEdits = true;
  // A host without the second getter allows no edits either.
  TSmenaPartsFrm none;
  none.InitForReport(nullptr);
  EXPECT_FALSE(none.Model().CanEdit);
}

TEST_F(SettingsForms, TheShiftChoosersSettingsButtonOpensThePartsWindowForTheShiftReport) {
  ConfWriteString("Reports", "SmenaRep", "Rep0_0", "1");
  TSmenaListFrm chooser;
  chooser.SetReportKind(2);
  std::string seen;
  test::WhenShown("SmenaPartsFrm", [&](QWidget& w) {
    seen = S(w.windowTitle());
    auto& f = static_cast<TSmenaPartsFrm&>(w);
    EXPECT_EQ(f.Model().RowCount, 1);
    f.BitBtn2->click();
  });
  chooser.PropBtn->click();
  EXPECT_EQ(seen, "Свойства отчета"_cp);
}

TEST_F(SettingsForms, PropertyTreeEditorsAndCancel) {
  TVarList list;
  list.Caption = "Проба"_cp;
  list.Add("Info", TVarItem::InfoLine("Справка"_cp));
  list.SetValue("Flag", Variant(true));
  std::int32_t group = 9;
  list.AddIntVar("Группа"_cp, "G", Variant(9), &group, nullptr, "")
      ->AddItems(VarArrayOf({Variant("Администратор"_cp), Variant("Кассир"_cp)}));
  list.SetValue("Count", Variant(3));
  list.SetValue("Name", Variant("abc"));
  auto folder = std::make_unique<TVarItem>("Папка"_cp, "Dir", Variant("C:\\"), nullptr);
  folder->EditKind = kEditFolder;
  list.Add("Dir", std::move(folder));
  list.SetValue("When", Variant(45000.5));
  auto hidden = std::make_unique<TVarItem>("", "Hidden", Variant(1), nullptr);
  TVarItem* h = list.Add("Hidden", std::move(hidden));
  list.Add("Child", std::make_unique<TVarItem>("Под скрытым"_cp, "Child", Variant(1), h));

  int result = list.Execute([&](TVarList& l) {
    TVarListForm form(l);
    EXPECT_EQ(S(form.windowTitle()), "Проба"_cp);
    QTreeWidget* t = form.VST;
    EXPECT_EQ(t->topLevelItemCount(), 7);  // the hidden one and its child make no rows
    EXPECT_EQ(S(t->topLevelItem(2)->text(1)), "Кассир"_cp);
    form.show();
    // Selecting a row opens the editor for its type at once.
    auto editorOf = [&](int row) -> QWidget* {
      t->setCurrentItem(t->topLevelItem(row));
      QApplication::processEvents();
      return t->indexWidget(t->model()->index(row, 1));
    };
    auto* flag = qobject_cast<QComboBox*>(editorOf(1));
    EXPECT_NE(flag, nullptr);
    if (flag) {
      EXPECT_EQ(flag->currentIndex(), 1);
      flag->setCurrentIndex(0);
    }
    auto* choice = qobject_cast<QComboBox*>(editorOf(2));
    EXPECT_NE(choice, nullptr);
    if (choice) {
      EXPECT_EQ(choice->currentIndex(), 1);  // beyond the last: the last
      choice->setCurrentIndex(0);
    }
    EXPECT_NE(qobject_cast<QSpinBox*>(editorOf(3)), nullptr);
    EXPECT_NE(qobject_cast<QLineEdit*>(editorOf(4)), nullptr);
    QWidget* dir = editorOf(5);
    EXPECT_TRUE(dir && dir->objectName() == "DirEdit");
    EXPECT_EQ(editorOf(6), nullptr);  // a double opens nothing
    EXPECT_EQ(editorOf(0), nullptr);  // nor does an information line
    EXPECT_FALSE(l.GetValue("Flag").AsBoolean());
    EXPECT_EQ(group, 0);
    // Enter in a value editor commits it and opens the next row's editor.
    auto* count = qobject_cast<QSpinBox*>(editorOf(3));
    EXPECT_NE(count, nullptr);
    if (count) {
      count->setValue(42);
      QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
      QApplication::sendEvent(count, &enter);
      QApplication::processEvents();
    }
    EXPECT_EQ(l.GetValue("Count").AsInteger(), 42);
    EXPECT_EQ(S(t->topLevelItem(3)->text(1)), "42");
    EXPECT_EQ(t->currentItem(), t->topLevelItem(4));
    EXPECT_NE(qobject_cast<QLineEdit*>(t->indexWidget(t->model()->index(4, 1))), nullptr);
    test::Screenshot(form, "VarListForm");
    form.BitBtn2->click();  // the first request ends the open edit
    EXPECT_TRUE(form.isVisible());
    form.BitBtn2->click();
    EXPECT_FALSE(form.isVisible());
    return form.result();
  });
  EXPECT_EQ(result, 2);
  EXPECT_TRUE(list.GetValue("Flag").AsBoolean());  // cancel put everything back
  EXPECT_EQ(group, 9);
}

// A close request while a value is being edited ends the edit (kept on OK,
// dropped otherwise) and keeps the form; the next request closes it.
TEST_F(SettingsForms, PropertyTreeClosedDuringAnEditEndsTheEditFirst) {
  struct TCase {
    const char* Name;
    std::function<void(TVarListForm&)> Close;
    int Result;
    std::string Kept;  // the value while the form is still open
  } cases[] = {
      {"OK", [](TVarListForm& f) { f.BitBtn1->click(); }, 1, "typed"},
      {"Cancel", [](TVarListForm& f) { f.BitBtn2->click(); }, 2, "abc"},
      {"window", [](TVarListForm& f) { f.close(); }, 0, "abc"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TVarList list;
    list.SetValue("Name", Variant("abc"));
    std::string whileOpen;
    const int result = list.Execute([&](TVarList& l) {
      TVarListForm form(l);
      form.show();
      QTreeWidget* t = form.VST;
      t->setCurrentItem(t->topLevelItem(0));
      QApplication::processEvents();
      auto* edit = qobject_cast<QLineEdit*>(t->indexWidget(t->model()->index(0, 1)));
      EXPECT_NE(edit, nullptr);
      if (!edit) return 0;
      edit->setText("typed");
      c.Close(form);
      QApplication::processEvents();
      EXPECT_TRUE(form.isVisible());
      EXPECT_FALSE(form.Editing());
      whileOpen = l.GetValue("Name").AsString();
      EXPECT_EQ(S(t->topLevelItem(0)->text(1)), whileOpen);
      c.Close(form);
      EXPECT_FALSE(form.isVisible());
      return form.result();
    });
    EXPECT_EQ(whileOpen, c.Kept);
    EXPECT_EQ(result, c.Result);
    EXPECT_EQ(list.GetValue("Name").AsString(), c.Result == 1 ? "typed" : "abc");
  }
}

TEST_F(SettingsForms, GeneralSettingsByWorkplaceMode) {
  {
    TRepPropForm form(0);
    EXPECT_TRUE(form.PageControl1->isTabVisible(1));
    form.show();
    EXPECT_TRUE(form.cbOneBackReport->isVisible() || !form.TabSheet2->isVisible());
    EXPECT_FALSE(form.cbLoadRepPropsFromServer->isVisible());
    EXPECT_FALSE(form.edServerKORUPath->isVisible());
    EXPECT_EQ(S(form.cbDecimalSeparator->currentText()), ",");
    EXPECT_TRUE(form.RoundCB->isChecked());
    test::Screenshot(form, "RepPropForm");
    form.PageControl1->setCurrentIndex(1);
    test::Screenshot(form, "RepPropForm-Reports");
    // A separator of two characters: the hint's error, then OK's error; nothing written.
    form.cbDecimalSeparator->setEditText(",,");
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], "Разделитель может состоять только из одного символа!"_cp);
    form.BitBtn1->click();
    ASSERT_EQ(boxes.texts.size(), 2u);
    EXPECT_EQ(boxes.texts[1], "Длина разделителя должна быть равна 1"_cp);
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(ConfValueExists("Reports", "Reports", "DecL"));
    form.cbDecimalSeparator->setEditText(".");
    EXPECT_EQ(S(form.cbDecimalSeparator->toolTip()), "Код символа: 0x2E"_cp);
    form.RoundCB->setChecked(false);
    form.BitBtn1->click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(ConfReadString("Reports", "Reports", "DecimalSeparator", ""), "2E");
    EXPECT_EQ(ConfReadString("Reports", "Reports", "ThousandSeparator", ""), "A0");
    EXPECT_EQ(ConfReadString("Reports", "Reports", "RoundRVal", ""), "1");
    EXPECT_FALSE(ConfValueExists("Reports", "Reports", "ServerKORUPath"));
  }
  {
    // Cancelling writes nothing.
    const std::string before = test::ReadFile(root.path() + "/INI/Reports.set");
    TRepPropForm form(3);
    form.show();
    EXPECT_FALSE(form.cbOneBackReport->isVisible());
    form.seDecL->setValue(0);
    form.BitBtn2->click();
    EXPECT_EQ(test::ReadFile(root.path() + "/INI/Reports.set"), before);
  }
  {
    test::MakeDirs(root.path() + "/Server/FORMS");
    test::MakeDirs(root.path() + "/Bare");
    TRepPropForm form(2);
    form.show();
    EXPECT_FALSE(form.PageControl1->isTabVisible(1));
    EXPECT_TRUE(form.cbLoadRepPropsFromServer->isVisible());
    EXPECT_TRUE(form.edServerKORUPath->isVisible());
    std::string next = "C:\\KORU\\Bare";
    form.ChooseFolder = [&](const std::string&) { return next; };
    const QString before = form.edServerKORUPath->text();
    form.btnChooseServerKORUPath->click();
    EXPECT_EQ(boxes.texts.back(), "Каталог с формами отчетов не найден"_cp);
    EXPECT_EQ(form.edServerKORUPath->text(), before);
    next = "C:\\KORU\\Server";
    form.btnChooseServerKORUPath->click();
    EXPECT_EQ(S(form.edServerKORUPath->text()), "C:\\KORU\\Server\\");
    test::Screenshot(form, "RepPropForm-Remote");
    form.cbLoadRepPropsFromServer->setChecked(false);
    RepPropsFromServer = true;
    form.BitBtn1->click();
    EXPECT_FALSE(RepPropsFromServer);
    EXPECT_EQ(ConfReadString("Reports", "Reports", "ServerKORUPath", ""), "C:\\KORU\\Server\\");
    EXPECT_EQ(ConfReadString("Reports", "Reports", "LoadRepPropsFromServer", ""), "0");
  }
}

TEST_F(SettingsForms, TemplateChooserStartsTheEditorWithOneArgument) {
  namespace fs = std::filesystem;
  const std::string webrep = root.path() + "/FORMS/WEBREP/";
  test::WriteFile(webrep + "Отчет \"с кавычками\" и пробелами.html"_utf8, "x");
  test::WriteFile(webrep + "b.HTM", "x");
  test::WriteFile(webrep + "c.txt", "x");
  test::MakeDirs(root.path() + "/FORMS/TradePatterns");
  // The editor: a script that writes how many arguments it got and the first.
  const std::string out = root.path() + "/editor.out";
  const std::string editor = root.path() + "/editor.sh";
  test::WriteFile(editor, "#!/bin/sh\nprintf '%s\\n%s\\n' \"$#\" \"$1\" > '" + out + ".tmp' && mv '" + out + ".tmp' '" + out + "'\n");
  fs::permissions(editor, fs::perms::owner_all);
  TPatternSetupForm form;
  ASSERT_EQ(form.FileListBox1->count(), 2);
  EXPECT_EQ(S(form.Label2->text()), "Выбран шаблон: "_cp);
  test::Screenshot(form, "PatternSetupForm");
  // No choice; the default editor program is missing.
  form.Button1->click();
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], "Сначала выберите шаблон!!!"_cp);
  form.FileListBox1->setCurrentRow(1);
  const std::string chosen = webrep + "Отчет \"с кавычками\" и пробелами.html"_utf8;
  EXPECT_EQ(form.Chosen(), chosen);
  // The choice as the workplace names its files, not where this computer keeps them.
  EXPECT_EQ(S(form.Label2->text()), "Выбран шаблон: C:\\KORU\\FORMS\\WEBREP\\Отчет \"с кавычками\" и пробелами.html"_cp);
  form.Button1->click();
  // The missing editor as the setting names it, where that is here, and the setting.
  EXPECT_EQ(boxes.texts.back(),
            "Не найден \"Редактор HTML отчетов\": C:\\KORU\\Utils\\Редактор HTML отчетов\\Tagsmith.exe\r\n"_cp
            "На этом компьютере: "_cp +
                Utf8ToCp1251(root.path()) +
                "/Utils/Редактор HTML отчетов/Tagsmith.exe\r\n"_cp
                "Другую программу задает ключ TemplateEditor раздела [Reports] файла C:\\KORU\\INI\\Reports.set"_cp);
  // The editor named by the setting gets the path whole, as its one argument.
  ConfWriteString("Reports", "Reports", "TemplateEditor", Utf8ToCp1251(editor));
  const std::size_t shown = boxes.texts.size();
  form.Button1->click();
  for (int i = 0; i < 500 && !fs::exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(boxes.texts.size(), shown);
  EXPECT_EQ(test::ReadFile(out), "1\n" + chosen + "\n");
  // A program that cannot start is an error.
  fs::permissions(editor, fs::perms::owner_read | fs::perms::owner_write);
  form.Button1->click();
  ASSERT_EQ(boxes.texts.size(), shown + 1);
  EXPECT_EQ(boxes.texts.back().find("Ошибка открытия: \""_cp + Utf8ToCp1251(editor) + "\""), 0u) << Cp1251ToUtf8(boxes.texts.back());
  // The goods templates: none here, so no choice either.
  form.rbGoods->click();
  EXPECT_EQ(form.FileListBox1->count(), 0);
  EXPECT_EQ(S(form.Label2->text()), "Выбран шаблон: "_cp);
}

}  // namespace
}  // namespace koru
