// The goods receipt form and the tape receipt's preview (see TovarCheckForm.h).
#include "ReportsSRC/Reports/forms/qt/TovarCheckForm.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSpinBox>
#include <QTableView>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <cmath>
#include <fstream>
#include <sstream>

#include "Library/AbstractPayment.h"
#include "ReportsSRC/Common/MessageBoxes.h"
#include "ReportsSRC/Common/qt/QtText.h"
#include "ReportsSRC/Reports/client/ClientDataModule.h"
#include "ReportsSRC/Reports/client/ReportBridge.h"
#include "ReportsSRC/Reports/client/ReportMenu.h"
#include "ReportsSRC/Reports/client/ReportViewer.h"
#include "ReportsSRC/Reports/forms/qt/DataSetModel.h"
#include "ReportsSRC/Reports/forms/qt/FormPlacement.h"
#include "ReportsSRC/Reports/forms/qt/VidOplTovCheckForm.h"
#include "platform/db/ClientDataSet.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/InputFiles.h"
#include "platform/rtl/OutputFiles.h"
#include "platform/rtl/StrUtils.h"

namespace koru {

namespace {

// The most a comment file read into the memo may hold.
constexpr std::size_t kCommentFileMaxBytes = 1u << 20;

// TDateTime counts days from 30.12.1899, with the time of day as the fraction. 2.75 gives 1
// January 1900 and 0.75 * 86400000 = 64800000 ms, which is 18:00. Rounding matters because a
// fraction such as 23:59:59 is not exact in binary and plain truncation could lose a millisecond,
// and with it the whole second.
QDateTime ToQDateTime(TDateTime t) {
  const QDate d = QDate(1899, 12, 30).addDays(static_cast<qint64>(std::floor(t)));
  const int ms = static_cast<int>(std::llround((t - std::floor(t)) * 86400000.0));
  return QDateTime(d, QTime(0, 0).addMSecs(ms));
}
// The reverse of ToQDateTime for the date part: a whole number of days with no fraction.
TDateTime DateOf(const QDate& d) { return static_cast<double>(QDate(1899, 12, 30).daysTo(d)); }
// The reverse for the time part: 18:00 is 64800000 ms and gives 0.75.
TDateTime TimeOf(const QTime& t) { return t.msecsSinceStartOfDay() / 86400000.0; }

// The data set belongs to the data module, not to the form. RefreshSaleList fills it, the print
// methods read its current row and ShowTovarCheckForm closes it.
TRemoteDataSet& Sales() { return ClientDataModule().DataSet("dsAllLogTran"); }

}  // namespace

// ---- the preview ----

TCheckPreviewForm::TCheckPreviewForm(const std::string& text) {
  setObjectName("CheckPreviewForm");
  setWindowTitle(Q("Просмотр товарного чека перед печатью на кассе"_cp));
  KeepTitleWhole(*this);
  auto* outer = new QVBoxLayout(this);
  reCheck = new QTextEdit(this);
  reCheck->setObjectName("reCheck");
  reCheck->setReadOnly(true);
  // Wrapping would break long lines in places where the receipt text has no line end.
  reCheck->setLineWrapMode(QTextEdit::NoWrap);
  QFont mono("Courier New", 10);
  // The hint makes Qt pick another fixed-width font where Courier New is missing, so columns
  // aligned with spaces stay aligned.
  mono.setStyleHint(QFont::Monospace);
  reCheck->setFont(mono);
  reCheck->setMinimumSize(420, 360);
  outer->addWidget(reCheck, 1);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  BitBtn3 = new QPushButton(Q("Печатать"_cp), this);
  BitBtn3->setObjectName("BitBtn3");
  btnCancel = new QPushButton(Q("Отмена"_cp), this);
  btnCancel->setObjectName("btnCancel");
  btnCancel->setToolTip(Q("Закрывает окно без сохранения изменений"_cp));
  buttons->addWidget(BitBtn3);
  buttons->addWidget(btnCancel);
  outer->addLayout(buttons);
  connect(BitBtn3, &QPushButton::clicked, this, [this] { accept(); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { reject(); });
  // The view shows bold lines bold at 14 points without their "@".
  QTextCursor c(reCheck->document());
  const std::vector<std::string> lines = ReceiptLines(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The format is made anew for each line, so the bold type and larger size of one line do not
    // carry over to the next.
    QTextCharFormat f;
    f.setFont(mono);
    std::string line = lines[i];
    if (!line.empty() && line[0] == '@') {
      line.erase(0, 1);
      f.setFontWeight(QFont::Bold);
      f.setFontPointSize(14);
    }
    // A new document already contains one empty block. Inserting a block before the first line as
    // well would leave a blank line at the top.
    if (i) c.insertBlock();
    c.insertText(Q(line), f);
  }
  // Makes a long receipt open at its first line.
  reCheck->moveCursor(QTextCursor::Start);
  // With the focus on this button, Enter confirms the printing.
  BitBtn3->setFocus();
}

// Only the print button gives true; Cancel, Esc and closing the window all count as a refusal. The
// form uses this function as its default Preview.
bool ShowCheckPreview(const std::string& text) {
  TCheckPreviewForm form(text);
  return form.exec() == QDialog::Accepted;
}

// ---- the goods receipt form ----

TTovarCheckForm::TTovarCheckForm(int param) : Param(param) {
  setObjectName("TovarCheckForm");
  setWindowTitle(Q("Реализация ГСМ: Товарный чек"_cp));
  KeepTitleWhole(*this);
  resize(900, 620);
  // The whole structure is kept in a member: the widgets are filled from it, the file buttons
  // update their directories in it, and done() writes it back.
  settings_ = LoadTovarCheckSettings(Now());
  auto* outer = new QVBoxLayout(this);
  outer->addWidget(new QLabel(Q("Выберите документ о реализации из списка:"_cp), this));
  DocGrid = new QTableView(this);
  DocGrid->setObjectName("DocGrid");
  DocGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  DocGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  DocGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  outer->addWidget(DocGrid, 1);

  auto* people = new QHBoxLayout();
  people->addWidget(new QLabel(Q("Оператор:"_cp), this));
  edOperator = new QLineEdit(this);
  edOperator->setObjectName("edOperator");
  people->addWidget(edOperator, 1);
  people->addWidget(new QLabel(Q("Должность:"_cp), this));
  edPost = new QLineEdit(this);
  edPost->setObjectName("edPost");
  people->addWidget(edPost, 1);
  outer->addLayout(people);

  auto* middle = new QHBoxLayout();
  auto* g1 = new QGroupBox(Q("Комментарий (ТОЛЬКО для печати на принтере)"_cp), this);
  g1->setObjectName("GroupBox1");
  auto* g1l = new QVBoxLayout(g1);
  memComment = new QPlainTextEdit(g1);
  memComment->setObjectName("memComment");
  memComment->setMaximumHeight(90);
  g1l->addWidget(memComment);
  auto* g1b = new QHBoxLayout();
  Button1 = new QPushButton(Q("Открыть файл (Ctrl + O)"_cp), g1);
  Button2 = new QPushButton(Q("Сохранить в файл (Ctrl + S)"_cp), g1);
  Button3 = new QPushButton(Q("Очистить (F2)"_cp), g1);
  for (QPushButton* b : {Button1, Button2, Button3}) {
    // Push buttons in a dialog are auto-default, so Enter would press whichever has the focus.
    // Turning that off here and on the other side buttons leaves Enter to btnPrint.
    b->setAutoDefault(false);
    g1b->addWidget(b);
  }
  g1l->addLayout(g1b);
  middle->addWidget(g1, 1);

  auto* g2 = new QGroupBox(Q("Отображать продажи"_cp), this);
  g2->setObjectName("GroupBox2");
  auto* g2l = new QGridLayout(g2);
  rbForDayCount = new QRadioButton(Q("За последние"_cp), g2);
  rbForDayCount->setObjectName("rbForDayCount");
  seDayCount = new QSpinBox(g2);
  seDayCount->setObjectName("seDayCount");
  // The spin box clamps what it is given: a stored 5000 appears as 1000, and done() then saves
  // 1000.
  seDayCount->setRange(0, 1000);
  g2l->addWidget(rbForDayCount, 0, 0);
  g2l->addWidget(seDayCount, 0, 1);
  g2l->addWidget(new QLabel(Q("дней"_cp), g2), 0, 2);
  rbForPeriod = new QRadioButton(Q("За период:"_cp), g2);
  rbForPeriod->setObjectName("rbForPeriod");
  g2l->addWidget(rbForPeriod, 1, 0);
  g2l->addWidget(new QLabel(Q("Начало периода:"_cp), g2), 2, 0);
  dtpBegDate = new QDateEdit(g2);
  dtpBegDate->setDisplayFormat("dd.MM.yyyy");
  dtpBegTime = new QTimeEdit(g2);
  dtpBegTime->setDisplayFormat("HH:mm:ss");
  g2l->addWidget(dtpBegDate, 2, 1);
  g2l->addWidget(dtpBegTime, 2, 2);
  cbEndPeriod = new QCheckBox(Q("Окончание периода:"_cp), g2);
  cbEndPeriod->setObjectName("cbEndPeriod");
  cbEndPeriod->setToolTip(Q("Дата окончания периода учитывается только при установленном флажке"_cp));
  dtpEndDate = new QDateEdit(g2);
  dtpEndDate->setDisplayFormat("dd.MM.yyyy");
  dtpEndTime = new QTimeEdit(g2);
  dtpEndTime->setDisplayFormat("HH:mm:ss");
  g2l->addWidget(cbEndPeriod, 3, 0);
  g2l->addWidget(dtpEndDate, 3, 1);
  g2l->addWidget(dtpEndTime, 3, 2);
  btnUpdateList = new QPushButton(Q("Обновить список"_cp), g2);
  btnUpdateList->setObjectName("btnUpdateList");
  btnUpdateList->setAutoDefault(false);
  g2l->addWidget(btnUpdateList, 4, 0, 1, 3);
  middle->addWidget(g2);

  auto* g3 = new QGroupBox(Q("Печатать товарный чек"_cp), this);
  g3->setObjectName("GroupBox3");
  auto* g3l = new QGridLayout(g3);
  rbPrintOnPrinter = new QRadioButton(Q("На принтере"_cp), g3);
  rbPrintOnPrinter->setObjectName("rbPrintOnPrinter");
  rbPrintOnKassa = new QRadioButton(Q("На кассе (на чековой ленте)"_cp), g3);
  rbPrintOnKassa->setObjectName("rbPrintOnKassa");
  g3l->addWidget(rbPrintOnPrinter, 0, 0, 1, 2);
  g3l->addWidget(rbPrintOnKassa, 1, 0, 1, 2);
  g3l->addWidget(new QLabel(Q("Кол-во копий:"_cp), g3), 2, 0);
  seCopyCount = new QSpinBox(g3);
  seCopyCount->setObjectName("seCopyCount");
  // Clamped in the same way: a stored copy count of 0 becomes 1.
  seCopyCount->setRange(1, 10);
  g3l->addWidget(seCopyCount, 2, 1);
  cbPreview = new QCheckBox(Q("Предварительный просмотр"_cp), g3);
  cbPreview->setObjectName("cbPreview");
  g3l->addWidget(cbPreview, 3, 0, 1, 2);
  BitBtn3 = new QPushButton(Q("Распечатать пустой бланк"_cp), g3);
  BitBtn3->setObjectName("BitBtn3");
  btnEditTovarCheck = new QPushButton(Q("Настроить шаблон товарного чека..."_cp), g3);
  btnEditTovarCheck->setObjectName("btnEditTovarCheck");
  for (QPushButton* b : {BitBtn3, btnEditTovarCheck}) b->setAutoDefault(false);
  g3l->addWidget(BitBtn3, 4, 0, 1, 2);
  g3l->addWidget(btnEditTovarCheck, 5, 0, 1, 2);
  middle->addWidget(g3);
  outer->addLayout(middle);

  btnPrint = new QPushButton(Q("Распечатать (F4)"_cp), this);
  btnPrint->setObjectName("btnPrint");
  btnPrint->setDefault(true);
  BitBtn2 = new QPushButton(Q("Закрыть (Esc)"_cp), this);
  BitBtn2->setObjectName("BitBtn2");
  BitBtn2->setAutoDefault(false);
  auto* bottom = new QHBoxLayout();
  bottom->addWidget(btnPrint);
  bottom->addStretch(1);
  bottom->addWidget(BitBtn2);
  outer->addLayout(bottom);

  // Kept values.
  edPost->setText(Q(settings_.Post));
  // The settings hold the comment with "\r\n" while the editor works with "\n"; done() converts it
  // back.
  memComment->setPlainText(Q(StringReplace(settings_.Comment, "\r\n", "\n", rfReplaceAll)));
  seCopyCount->setValue(settings_.Copies);
  seDayCount->setValue(settings_.DayCount);
  cbPreview->setChecked(settings_.Preview);
  cbEndPeriod->setChecked(settings_.EndPeriodOn);
  (settings_.ForDayCount ? rbForDayCount : rbForPeriod)->setChecked(true);
  (settings_.OnPrinter ? rbPrintOnPrinter : rbPrintOnKassa)->setChecked(true);
  const QDateTime beg = ToQDateTime(settings_.BegPeriod), end = ToQDateTime(settings_.EndPeriod);
  dtpBegDate->setDate(beg.date());
  dtpBegTime->setTime(beg.time());
  dtpEndDate->setDate(end.date());
  dtpEndTime->setTime(end.time());
  // The toggled handler is connected further down, so the check box set from the settings has not
  // enabled or disabled these fields yet.
  dtpEndDate->setEnabled(cbEndPeriod->isChecked());
  dtpEndTime->setEnabled(cbEndPeriod->isChecked());

  // Without the host's callback the operator field stays empty for the user to fill in.
  if (HostGetValue) edOperator->setText(Q(VarToStr(AskHostValue(HostGetValue, HostValue::ShiftOperator))));
  // Resolved once, when the form is built; PrintOnKassa uses the same result for every receipt.
  Printers = ResolveReceiptPrinters(HostGetValue, HostGetValue2());
  Preview = &ShowCheckPreview;
  // Returns the path in UTF-8, or an empty string when the user cancels. The flag selects the save
  // dialog or the open dialog.
  ChooseCommentFile = [this](bool save) {
    const QString filter = Q("Текст (*.txt)"_cp) + ";;" + Q("Все файлы (*.*)"_cp);
    const QString f = save ? QFileDialog::getSaveFileName(this, Q("Диалог сохранения в файл"_cp), QString(), filter)
                           : QFileDialog::getOpenFileName(this, Q("Диалог открытия файла"_cp), QString(), filter);
    return f.toStdString();
  };

  connect(cbEndPeriod, &QCheckBox::toggled, this, [this](bool on) {
    dtpEndDate->setEnabled(on);
    dtpEndTime->setEnabled(on);
  });
  // Slots whose work can throw run it through Guard; Print and PrintEmptyForm call Guard
  // themselves.
  connect(btnUpdateList, &QPushButton::clicked, this, [this] { Guard([this] { RefreshSaleList(); }); });
  connect(btnPrint, &QPushButton::clicked, this, [this] { Print(); });
  connect(DocGrid, &QTableView::doubleClicked, this, [this] { Print(); });
  connect(BitBtn3, &QPushButton::clicked, this, [this] { PrintEmptyForm(); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { reject(); });
  connect(btnEditTovarCheck, &QPushButton::clicked, this, [this] { Guard([] { ShowTovCheckOnVidOplForm(); }); });
  connect(Button3, &QPushButton::clicked, this, [this] { memComment->clear(); });
  connect(Button1, &QPushButton::clicked, this, [this] {
    Guard([this] {
      // With no chooser set, the step ends as if the user had cancelled.
      const std::string f = ChooseCommentFile ? ChooseCommentFile(false) : std::string();
      if (f.empty()) return;
      // Only a regular file of a comment's size: a FIFO or a device would
      // hold the workplace for ever.
      std::string text;
      TInputFileError error;
      // The limit is 1 << 20 = 1048576 bytes. The memo is changed only after a successful read, so
      // a refused file leaves the typed comment alone.
      if (!ReadRegularFile(f, kCommentFileMaxBytes, text, error))
        throw Exception("Не удалось прочитать файл "_cp + Utf8ToCp1251(f) + " (" + RefusalText(error) + ")");
      memComment->setPlainText(Q(StringReplace(text, "\r\n", "\n", rfReplaceAll)));
      // Keeps the directory with its final slash: "/a/b/note.txt" gives "/a/b/". Without a slash,
      // find_last_of returns npos, npos + 1 wraps to 0 and the result is empty.
      settings_.OpenDialog = Utf8ToCp1251(f.substr(0, f.find_last_of('/') + 1));
    });
  });
  connect(Button2, &QPushButton::clicked, this, [this] {
    Guard([this] {
      const std::string f = ChooseCommentFile ? ChooseCommentFile(true) : std::string();
      if (f.empty()) return;
      // Through the output rules: never over a database, a key or a
      // settings file of the installation, a link or another hard link.
      try {
        // The file gets "\r\n" line ends and always one after the last line: "a\nb" is written as
        // "a\r\nb\r\n".
        WriteOutputFile(f, StringReplace(S(memComment->toPlainText()), "\n", "\r\n", rfReplaceAll) + "\r\n");
      } catch (const Exception& e) {
        // The error is thrown again with the file's path added, and Guard shows it. The directory
        // below is then not remembered.
        throw Exception("Не удалось записать файл "_cp + Utf8ToCp1251(f) + " (" + e.Message() + ")");
      }
      settings_.SaveDialog = Utf8ToCp1251(f.substr(0, f.find_last_of('/') + 1));
    });
  });
  new QShortcut(QKeySequence(Qt::Key_F2), this, [this] { memComment->clear(); });
  new QShortcut(QKeySequence(Qt::Key_F4), this, [this] { Print(); });
  // Clicking the button reuses its handler, so the shortcut gets the same error handling and
  // remembers the directory too.
  new QShortcut(QKeySequence("Ctrl+O"), this, [this] { Button1->click(); });
  new QShortcut(QKeySequence("Ctrl+S"), this, [this] { Button2->click(); });
}

// Defined here, where TDataSetModel is a complete type, which deleting model_ requires.
TTovarCheckForm::~TTovarCheckForm() = default;

// Runs one user action and turns an exception into an error box, because Qt does not support
// exceptions leaving a slot. The rest of the failed step is skipped and the form stays open.
void TTovarCheckForm::Guard(const std::function<void()>& step) {
  try {
    step();
  } catch (const std::exception& e) {
    ShowErrorBox(e.what());
  }
}

// Joins the two fields into one moment. Both the sale list and the saved settings take the period
// from here and from GetPeriodEnd.
TDateTime TTovarCheckForm::GetPeriodBegin() const {
  return PeriodMoment(DateOf(dtpBegDate->date()), TimeOf(dtpBegTime->time()));
}
TDateTime TTovarCheckForm::GetPeriodEnd() const {
  return PeriodMoment(DateOf(dtpEndDate->date()), TimeOf(dtpEndTime->time()));
}

// CommentHtml is given "\r\n" line ends, while the editor holds "\n".
std::string TTovarCheckForm::GetCommentHtml() const {
  return CommentHtml(StringReplace(S(memComment->toPlainText()), "\n", "\r\n", rfReplaceAll));
}

// Reads the sales for the chosen period and rebuilds the grid over them. UseContragent has to be
// set before the first call, as it shapes the statement. It does not catch errors; callers inside
// the form wrap it in Guard.
void TTovarCheckForm::RefreshSaleList() {
  TRemoteDataSet& sales = Sales();
  // The set is closed first, since the statement is replaced and then opened afresh.
  sales.Close();
  TSalePeriod p;
  p.ForDayCount = rbForDayCount->isChecked();
  p.DayCount = seDayCount->value();
  p.Now = Now();
  p.Begin = GetPeriodBegin();
  p.End = GetPeriodEnd();
  sales.SetCommandText(SaleListStatement(UseContragent, HasTrkDensityColumn(), p));
  sales.Open();
  std::vector<TDataSetModel::TColumn> cols;
  for (const auto& f : sales.Def().Fields) {
    // A hidden field gets no column, but it remains in the data set's rows.
    if (!f.Visible) continue;
    TDataSetModel::TColumn c{f.Name, f.Label, nullptr};
    // The column shows the payment type's name in place of its stored number.
    if (f.Name == "VIDOPL") c.Text = [](TClientDataSet& d) { return GetVidOplName(d.FieldByName("VIDOPL").AsInteger()); };
    if (f.Name == "LITER" || f.Name == "SUMMA" || f.Name == "GSMPRICE") {
      // The lambda lives as long as the model, well past this loop, so it holds its own copy of
      // the name and not a reference to the field definition.
      const std::string name = f.Name;
      c.Text = [name](TClientDataSet& d) { return AmountDisplayText(d.FieldByName(name)); };
    }
    cols.push_back(std::move(c));
  }
  auto model = std::make_unique<TDataSetModel>(sales.Data(), std::move(cols));
  // The grid must switch to the new model before model_ is assigned, because the assignment
  // deletes the old one. Until then model_ still owns the model the grid was showing.
  DocGrid->setModel(model.get());
  model_ = std::move(model);
  // Selecting the first row lets the user print at once, without clicking in the list. An empty
  // list is left without a selection.
  if (!sales.Data().IsEmpty()) DocGrid->selectRow(0);
}

// The order of the two calls matters: the first builds the receipt and returns its text, and the
// second carries no parameters of its own and asks for the HTML of the last report. Another report
// call between them would change what it returns.
void TTovarCheckForm::PrintOnPrinter(std::int32_t indexSale) {
  std::string text, html;
  CallReportFunction(35, PrinterReceiptParams(indexSale, S(edOperator->text()), S(edPost->text()), GetCommentHtml()),
                     text);
  CallReportFunction(kHtmlOfLastReport, VarArrayOf({}), html);
  ShowRptForm(text, html, PrinterReceiptCaption());
}

void TTovarCheckForm::PrintOnKassa() {
  TClientDataSet& sales = Sales().Data();
  // The grid's current row and the data set's current record are separate things. SaleFromRow
  // reads the record, so the data set is first moved to the row the user picked.
  if (model_ && DocGrid->currentIndex().isValid()) model_->MoveTo(DocGrid->currentIndex().row());
  TGoodsReceiptJob job;
  job.Sale = SaleFromRow(sales);
  job.Kassir = S(edOperator->text());
  job.Copies = seCopyCount->value();
  // With the box unticked, job.Preview keeps its initial value and the form's preview function is
  // not handed over.
  if (cbPreview->isChecked()) job.Preview = Preview;
  // A false result ends quietly: there is no completion message and the form stays open.
  if (!BuildGoodsReceipt(job, Printers)) return;
  // OK closes the form, and since reject() also goes through done(), the settings are saved.
  // Cancel keeps the form open for another receipt.
  if (ShowMessageBox(GoodsReceiptDoneText(), "Информация"_cp, MB_ICONINFORMATION, MB_OKCANCEL) == IDOK) reject();
}

// The button, F4 and a double click on a row all come here, and the radio buttons decide between
// the printer and the till. The whole choice runs inside Guard, so PrintOnPrinter and PrintOnKassa
// may throw freely.
void TTovarCheckForm::Print() {
  Guard([this] {
    if (rbPrintOnPrinter->isChecked()) {
      TClientDataSet& sales = Sales().Data();
      if (model_ && DocGrid->currentIndex().isValid()) model_->MoveTo(DocGrid->currentIndex().row());
      // Only the index of the sale is passed on; the operator, the post and the comment are taken
      // from the form by PrintOnPrinter.
      PrintOnPrinter(SaleFromRow(sales).IndexSale);
    } else {
      PrintOnKassa();
    }
  });
}

// Passes -1 in place of a sale's index and so needs no selected row. It goes to the printer
// whichever destination is chosen.
void TTovarCheckForm::PrintEmptyForm() {
  Guard([this] { PrintOnPrinter(-1); });
}

// The layout puts btnPrint at the left edge of the bottom row; this centres it again after each
// resize and leaves its height in the window alone. In a window 900 wide, a button 200 wide moves
// to x = 350.
void TTovarCheckForm::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  btnPrint->move((width() - btnPrint->width()) / 2, btnPrint->y());
}

// QDialog comes here for accept, reject, Esc and the close button, so the settings are saved
// however the form is left. The remembered file directories are already in settings_ and are
// written along with the rest.
void TTovarCheckForm::done(int result) {
  settings_.BegPeriod = GetPeriodBegin();
  settings_.EndPeriod = GetPeriodEnd();
  settings_.Post = S(edPost->text());
  settings_.Comment = StringReplace(S(memComment->toPlainText()), "\n", "\r\n", rfReplaceAll);
  settings_.Copies = seCopyCount->value();
  settings_.DayCount = seDayCount->value();
  settings_.Preview = cbPreview->isChecked();
  settings_.EndPeriodOn = cbEndPeriod->isChecked();
  settings_.ForDayCount = rbForDayCount->isChecked();
  settings_.OnPrinter = rbPrintOnPrinter->isChecked();
  SaveTovarCheckSettings(settings_);
  QDialog::done(result);
}

// Opens the data module's connection for the life of the form and closes it on both the normal and
// the failing path.
void ShowTovarCheckForm(int param) {
  TDBFrm& dm = ClientDataModule();
  auto closeAll = [&dm] {
    // closeAll also runs inside the catch block below, where a second exception would replace the
    // one being reported. Everything thrown here is therefore swallowed.
    try {
      dm.DataSet("dsAllLogTran").Close();
      dm.SetConnected(false);
    } catch (...) {
    }
  };
  try {
    dm.SetConnected(true);
    // The form is declared inside the try block, so it and its grid model are destroyed before
    // closeAll closes the data set they show, also when an exception is thrown.
    TTovarCheckForm form(param);
    // The template button works only when the host's callback exists and reports 0 for this mode.
    // The && keeps a missing callback from being used.
    form.btnEditTovarCheck->setEnabled(HostGetValue &&
                                       AskHostValue(HostGetValue, HostValue::AltDataMode).AsInteger() == 0);
    // Must come before RefreshSaleList, which builds its statement from this flag. That first load
    // runs outside Guard, so its failure passes to the caller and the form is not shown.
    form.UseContragent = UseContragentTable();
    form.RefreshSaleList();
    form.exec();
  } catch (...) {
    closeAll();
    throw;
  }
  closeAll();
}

}  // namespace koru
