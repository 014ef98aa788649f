// The settings windows offscreen: the financial report table editor's grid
// and totals boxes, its whole edit of a template file, and a PNG of every
// window.
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

#include "FormsTestKit.h"
#include "Library/AbstractPayment.h"
#include "ReportsSRC/Common/FinTableDesc.h"
#include "ReportsSRC/Common/MessageBoxes.h"
#include "ReportsSRC/Common/qt/QtText.h"
#include "ReportsSRC/Reports/forms/qt/FinRepEditorForm.h"
#include "platform/com/Variant.h"
#include "platform/rtl/Cp1251.h"

namespace koru {
namespace {

std::vector<std::pair<std::string, int>> g_payTypes;
void PayTypeHost(Variant& result, std::int32_t id, std::int32_t) {
  std::vector<Variant> names, objects;
  for (const auto& [name, code] : g_payTypes) {
    names.push_back(Variant(name));
    objects.push_back(VarArrayOf({Variant(code), Variant(0), Variant(true)}));
  }
  if (id == 23) result = VarArrayOf(names);
  else if (id == 57) result = VarArrayOf(objects);
  else result = Variant();
}

class Boxes : public TMessageBoxSink {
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
    g_payTypes = {{"Наличные"_cp, 0}, {"Платеж. терминал"_cp, 1}, {"Безналичные"_cp, 3}, {"Ведомость АТП"_cp, 104}};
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
  Boxes boxes;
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

}  // namespace
}  // namespace koru
