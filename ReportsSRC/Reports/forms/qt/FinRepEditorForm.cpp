// The financial report table editor's window (see FinRepEditorForm.h).
#include "ReportsSRC/Reports/forms/qt/FinRepEditorForm.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "ReportsSRC/Common/MessageBoxes.h"
#include "ReportsSRC/Common/qt/QtText.h"
#include "ReportsSRC/Reports/forms/qt/FormPlacement.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"
#include "platform/win/RootPath.h"

namespace koru {
namespace {

// Edits a financial report table held in a model that the caller owns and that must outlive the
// window. Grid edits go into the model at once, and the row is then redrawn from it; the totals
// boxes are copied in only on OK, before Validate decides whether the window may close. Cancel
// does not undo grid edits in the model; the caller learns of it from the dialog's result.
// filling_ marks the window's own writes to cells, so that they are not taken for user edits.
TFormPlacement Placement() { return TFormPlacement(kCommonRegKey, "FinRepEditorForm"); }

// On false the flag is left unset, so callers may use it only after true.
bool IsFlagColumn(int column, TFinFlag& flag) {
  switch (column) {
    case TFinRepEditorForm::colEnabled: flag = TFinFlag::Enabled; return true;
    case TFinRepEditorForm::colKolvo: flag = TFinFlag::Kolvo; return true;
    case TFinRepEditorForm::colVolume: flag = TFinFlag::Volume; return true;
    case TFinRepEditorForm::colMassa: flag = TFinFlag::Massa; return true;
    case TFinRepEditorForm::colSumma: flag = TFinFlag::Summa; return true;
    default: return false;
  }
}

}  // namespace

TFinRepEditorForm::TFinRepEditorForm(TFinRepEditorModel& model) : model_(model) {
  setObjectName("FinRepEditorForm");
  setWindowTitle(Q(FinRepEditorCaption()));
  KeepTitleWhole(*this);
  auto* outer = new QVBoxLayout(this);
  Label1 = new QLabel(Q("Используйте двойной щелчек мыши для переключения между ДА и НЕТ"_cp), this);
  Label1->setObjectName("Label1");
  Label1->setStyleSheet("color: blue");
  outer->addWidget(Label1);
  DBGrid1 = new QTableWidget(this);
  DBGrid1->setObjectName("DBGrid1");
  DBGrid1->setColumnCount(9);
  const std::string captions[] = {"№"_cp,
                                  "Вкл."_cp,
                                  "Наименование"_cp,
                                  "Вид оплаты"_cp,
                                  "Базовый вид оплаты"_cp,
                                  "Показ. \"Количество\""_cp,
                                  "Показ. \"Объем\""_cp,
                                  "Показ. \"Масса\""_cp,
                                  "Показ. \"Сумма\""_cp};
  QStringList headers;
  for (const auto& c : captions) headers << Q(c);
  DBGrid1->setHorizontalHeaderLabels(headers);
  DBGrid1->verticalHeader()->hide();
  DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
  DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
  // Double click is left out of the triggers because CellDoubleClick handles it: it toggles a flag
  // cell and opens the editor only for other editable cells.
  DBGrid1->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed |
                           QAbstractItemView::SelectedClicked);
  // Widths follow the font: with an average of 7 pixels the number column gets 4 * 7 + 12 = 40 and
  // each name column 25 * 7 + 12 = 187.
  const int charWidth = DBGrid1->fontMetrics().averageCharWidth();
  DBGrid1->setColumnWidth(colOrderNum, charWidth * 4 + 12);
  DBGrid1->setColumnWidth(colColumnName, charWidth * 25 + 12);
  DBGrid1->setColumnWidth(colBaseVoName, charWidth * 25 + 12);
  // The flag and code columns hold "Да"/"Нет" and a number: each is as wide
  // as its heading, so that the four "Показ." headings are whole and in sight.
  for (int c = 0; c < DBGrid1->columnCount(); ++c)
    if (c != colOrderNum && c != colColumnName && c != colBaseVoName)
      DBGrid1->setColumnWidth(c, DBGrid1->horizontalHeader()->sectionSizeHint(c));
  outer->addWidget(DBGrid1, 1);

  GroupBox1 = new QGroupBox(Q("Колонка \"ИТОГИ\""_cp), this);
  GroupBox1->setObjectName("GroupBox1");
  auto* g = new QGridLayout(GroupBox1);
  // The member pointer is taken by reference, so the new box ends up in the form's own field.
  auto box = [&](QCheckBox*& b, const char* name, const std::string& caption, int row, int col) {
    b = new QCheckBox(Q(caption), GroupBox1);
    b->setObjectName(name);
    g->addWidget(b, row, col);
  };
  box(cbShowItog, "cbShowItog", "Показывать колонку \"ИТОГИ\""_cp, 0, 0);
  box(cbShowItogNal, "cbShowItogNal", "Итоги по наличным видам оплаты"_cp, 1, 0);
  box(cbShowItogBN, "cbShowItogBN", "Итоги по безналичным видам оплаты"_cp, 2, 0);
  box(cbShowItogAll, "cbShowItogAll", "Итоги по всем видам оплаты"_cp, 3, 0);
  box(cbShowItogVolume, "cbShowItogVolume", "Объем"_cp, 0, 1);
  box(cbShowItogMassa, "cbShowItogMassa", "Масса"_cp, 1, 1);
  box(cbShowItogSumma, "cbShowItogSumma", "Сумма"_cp, 2, 1);
  box(cbShowItogKolvo, "cbShowItogKolvo", "Кол-во транз."_cp, 3, 1);
  outer->addWidget(GroupBox1);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  BitBtn1 = new QPushButton("OK", this);
  BitBtn1->setObjectName("BitBtn1");
  BitBtn1->setDefault(true);
  BitBtn2 = new QPushButton(Q("Отмена"_cp), this);
  BitBtn2->setObjectName("BitBtn2");
  buttons->addWidget(BitBtn1);
  buttons->addWidget(BitBtn2);
  outer->addLayout(buttons);

  // The boxes and the grid are filled before the signals are connected, so no handler runs on the
  // initial values.
  const TFinTableDesc& t = model_.Totals;
  cbShowItog->setChecked(t.ShowItog);
  cbShowItogNal->setChecked(t.ShowItogNal);
  cbShowItogBN->setChecked(t.ShowItogBN);
  cbShowItogAll->setChecked(t.ShowItogAll);
  cbShowItogVolume->setChecked(t.ShowItogVolume);
  cbShowItogMassa->setChecked(t.ShowItogMassa);
  cbShowItogSumma->setChecked(t.ShowItogSumma);
  cbShowItogKolvo->setChecked(t.ShowItogKolvo);
  // Called by hand because setChecked sends no clicked signal.
  ShowItogClick();
  FillGrid();

  connect(cbShowItog, &QCheckBox::clicked, this, [this] { ShowItogClick(); });
  connect(DBGrid1, &QTableWidget::cellDoubleClicked, this, [this](int r, int c) { CellDoubleClick(r, c); });
  connect(DBGrid1, &QTableWidget::cellChanged, this, [this](int r, int c) { CellChanged(r, c); });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
  resize(1040, 520);
  // Comes after resize, so that a restored placement takes precedence over the default size.
  Placement().Restore(*this);
}

// Makes the grid match the model in row count and content; needed after anything that may reorder
// or alter several rows.
void TFinRepEditorForm::FillGrid() {
  filling_ = true;
  DBGrid1->setRowCount(static_cast<int>(model_.Rows.size()));
  for (int r = 0; r < DBGrid1->rowCount(); ++r) FillRow(r);
  filling_ = false;
}

void TFinRepEditorForm::FillRow(int r) {
  // The old state is kept and put back because FillGrid calls this with filling_ already on.
  // Switching it plainly off after the first row would make the cells of the next row look like
  // user edits.
  const bool was = filling_;
  filling_ = true;
  const TFinRepRow& row = model_.Rows[r];
  auto yesNo = [](bool b) { return Q(b ? "Да"_cp : "Нет"_cp); };
  // The order must match the nine headings in the constructor and the column constants.
  const QString texts[] = {QString::number(row.OrderNum), yesNo(row.Enabled),  Q(row.ColumnName),
                           QString::number(row.VidOpl),   Q(row.BaseVoName),   yesNo(row.VisKolvo),
                           yesNo(row.VisVolume),          yesNo(row.VisMassa), yesNo(row.VisSumma)};
  for (int c = 0; c < 9; ++c) {
    auto* item = new QTableWidgetItem(texts[c]);
    // The pay type's code and name are for display only. The flag cells stay editable, so they can
    // be typed as well as toggled.
    if (c == colVidOpl || c == colBaseVoName) item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    // A pay type no longer in the host's list is drawn grey.
    if (!row.IsOk) item->setForeground(Qt::gray);
    // The table takes ownership and deletes the item that was there, so a pointer to an old cell
    // is not valid after this.
    DBGrid1->setItem(r, c, item);
  }
  filling_ = was;
}

// Toggles a flag in the model and redraws the row. A row outside the model's range is ignored
// before anything is indexed.
void TFinRepEditorForm::CellDoubleClick(int row, int column) {
  TFinFlag flag;
  if (row < 0 || row >= static_cast<int>(model_.Rows.size())) return;
  if (!IsFlagColumn(column, flag)) {
    if (DBGrid1->item(row, column) && (DBGrid1->item(row, column)->flags() & Qt::ItemIsEditable))
      DBGrid1->editItem(DBGrid1->item(row, column));
    return;
  }
  model_.Toggle(row, flag);
  FillRow(row);
}

// Takes typed text into the model, then redraws from the model. Text that is not accepted
// therefore disappears: letters typed as an order number leave OrderNum alone, and the old number
// comes back.
void TFinRepEditorForm::CellChanged(int row, int column) {
  if (filling_ || row < 0 || row >= static_cast<int>(model_.Rows.size())) return;
  const std::string text = S(DBGrid1->item(row, column)->text());
  TFinFlag flag;
  if (IsFlagColumn(column, flag)) {
    // Whatever was typed is reduced to a flag; the redraw below then shows it as "Да" or "Нет".
    model_.Flag(row, flag) = TFinRepEditorModel::FlagFromText(text);
  } else if (column == colColumnName) {
    // The name is cut to 50 bytes: of a 60-byte text the first 50 stay, and the redraw shows the
    // cut.
    model_.Rows[row].ColumnName = text.substr(0, 50);
  } else if (column == colOrderNum) {
    int n = 0;
    if (TryStrToInt(text, n)) {
      model_.Rows[row].OrderNum = n;
      // Sorting may move the edited row, so its index no longer tells which row it is. The whole
      // grid is filled again and the single-row redraw is skipped.
      model_.Sort();
      FillGrid();
      return;
    }
  }
  FillRow(row);
}

// Only enables or disables the boxes; their ticks stay. With cbShowItog off and cbShowItogNal
// ticked, OK still stores ShowItogNal as true, and the choice is back when the totals are switched
// on again.
void TFinRepEditorForm::ShowItogClick() {
  for (QCheckBox* b : {cbShowItogNal, cbShowItogBN, cbShowItogAll, cbShowItogVolume, cbShowItogMassa, cbShowItogSumma,
                       cbShowItogKolvo})
    b->setEnabled(cbShowItog->isChecked());
}

// The totals must be in the model before Validate, which judges the model and not the window.
void TFinRepEditorForm::BitBtn1Click() {
  TFinTableDesc& t = model_.Totals;
  t.ShowItog = cbShowItog->isChecked();
  t.ShowItogNal = cbShowItogNal->isChecked();
  t.ShowItogBN = cbShowItogBN->isChecked();
  t.ShowItogAll = cbShowItogAll->isChecked();
  t.ShowItogVolume = cbShowItogVolume->isChecked();
  t.ShowItogMassa = cbShowItogMassa->isChecked();
  t.ShowItogSumma = cbShowItogSumma->isChecked();
  t.ShowItogKolvo = cbShowItogKolvo->isChecked();
  int focus = -1;
  const bool ok = model_.Validate(FinRepEditorCaption(), focus);
  // The grid and the main totals box are read back from the model, so that a change made during
  // validation shows. The grid is filled first because the row selected below must exist in it.
  FillGrid();
  cbShowItog->setChecked(t.ShowItog);
  ShowItogClick();
  // A negative focus means there is no row to point at.
  if (focus >= 0) DBGrid1->selectRow(focus);
  if (ok) done(QDialog::Accepted);
}

// The placement is saved on OK and on cancel, before QDialog::done hides the window.
void TFinRepEditorForm::done(int result) {
  Placement().Save(*this);
  QDialog::done(result);
}

std::string ChooseFinRepFile() {
  // In the first filter "?" stands for any one character, so it matches the name with a space that
  // is preselected below.
  const QString filter = Q("Файл финансового шаблона отчета (*.html) (Финансовый?отчет*.html);;"_cp +
                            "Файл шаблона отчета (*.html) (*.html);;Все файлы (*)"_cp);
  const QString folder = QString::fromStdString(MapPath("C:\\KORU\\FORMS\\WEBREP"));
  QFileDialog dialog(nullptr, Q("Выберите файл шаблона финансового отчета"_cp), folder, filter);
  dialog.setObjectName("OpenFinRepDialog");
  dialog.setDefaultSuffix("html");
  dialog.selectFile(Q("Финансовый отчет.html"_cp));
  // A file that does not exist yet may be named too. With the default suffix, a name typed as
  // "report" becomes "report.html".
  dialog.setFileMode(QFileDialog::AnyFile);
  // An empty result means no choice, and EditFinRepTable ends quietly on it. Otherwise the path is
  // UTF-8, unlike the Windows-1251 texts passed through Q.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first().toStdString();
}

// Runs the choice of a file and the editing of its table under one error box, so a failure in
// either is shown and goes no further.
void EditFinRepTable(const std::function<std::string()>& choose) {
  try {
    const std::string path = choose();
    if (path.empty()) return;
    // The form exists only inside this function. Its answer, true for OK, is handed back to
    // EditFinRepFile after the window is gone.
    EditFinRepFile(path, [](TFinRepEditorModel& model) {
      TFinRepEditorForm form(model);
      return form.exec() == QDialog::Accepted;
    });
  } catch (const std::exception& e) {
    ShowErrorBox(ExceptionMessage(e));
  }
}

}  // namespace koru
