// Every item of the report menus clicked through the workplace stand-in, in
// each workplace mode, on a demo root as scripts/demo-reports.sh makes it
// (dated station and office databases, the station server stand-in serving
// the generator and every provider the client reads). Dialogs get scripted
// answers; each joined item must reach the report window with its title and
// at least one data row, and show no error box. Items that open a list form
// of the client's own instead are checked for the form's title and its rows
// (or its empty-list text) and listed apart. Items outside the journals
// menu, and those that wait for demo data, are listed by name in the output.
//
// Every item of the journals menu (its rows in ReportsSRC/Common/
// ReportRecords.h) is checked: one whose viewer's title is not its caption,
// or whose dialogs need answers beyond "OK" on the opened defaults, has its
// row in ItemNeeds(); one that opens a form of the client's own has its row
// in FormItems().
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QTimer>
#include <QTest>
#include <QWindow>
#include <QTreeWidget>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QTextEdit>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <set>

#include "Library/ConfUtils.h"
#include "Library/ibxBasekit.h"
#include "QtTestApp.h"
#include "ReportsSRC/Common/CommonRepConsts.h"
#include "ReportsSRC/Common/MessageBoxes.h"
#include "ReportsSRC/Common/qt/QtText.h"
#include "ReportsSRC/Reports/client/ReportMenu.h"
#include "ReportsSRC/Sheetmill/dataserver/DataModule.h"
#include "ReportsSRC/Sheetmill/dataserver/IdGenerator.h"
#include "ReportsSRC/Sheetmill/dataserver/StationProviders.h"
#include "platform/db/EngineRoot.h"
#include "platform/db/IBDataSet.h"
#include "platform/db/IBDatabase.h"
#include "platform/db/mkdb/FixtureDb.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StrUtils.h"
#include "platform/win/RootPath.h"
#include "standins/stationserver/StationServer.h"
#include "standins/workplace/ReceiptPrinter.h"
#include "standins/workplace/WorkplaceWindow.h"
#include "support/FbTestEnv.h"
#include "support/TestEnv.h"

using namespace koru;
namespace fs = std::filesystem;

// The open shift's end "не закрыта" in the head's narrow "по" column,
// where it goes on below itself.
inline bool HeadSaysNotClosed(const std::string& text) {
  const std::size_t at = text.find("|не       |"_cp);
  const std::size_t next = at == std::string::npos ? at : text.find('\n', at);
  if (next == std::string::npos) return false;
  const std::size_t end = text.find('\n', next + 1);
  return text.substr(next + 1, end == std::string::npos ? std::string::npos : end - next - 1).find("|закрыта  |"_cp) !=
         std::string::npos;
}

namespace {

// The workplace modes of the demo: the host values that differ from
// standins/host/HostValues.set.
struct TMode {
  const char* Name;
  const char* Values;
};
void PrintTo(const TMode& m, std::ostream* os) { *os << m.Name; }
const TMode kModes[] = {
    {"station", "46=i:0\r\n"},
    {"office", "46=i:3\r\n"},
    {"keeper", "46=i:0\r\n89=b:1\r\n"},
    {"card-only", "46=i:0\r\n116=b:1\r\n"},
    {"receipts", "46=i:0\r\n56=i:0\r\n"},
    {"oil-depot", "46=i:0\r\n80=b:1\r\n"},
};

// A dialog's scripted answer, asked each time the dialog of this object name
// has its turn (turn 0, 1, ...): it may set the dialog's controls, and
// returns the button to press, or nullptr for the dialog's OK. A button
// that keeps the dialog open (one that opens a dialog of its own, or makes
// a report and shows it) gives the dialog a further turn once it is on top
// again.
using TAnswer = std::function<QAbstractButton*(QDialog&, int turn)>;

// Presses the named button of the dialog on its first turn, OK after that.
TAnswer Press(const char* button) {
  return [button](QDialog& d, int turn) -> QAbstractButton* {
    return turn == 0 ? d.findChild<QAbstractButton*>(button) : nullptr;
  };
}

// The items: menu caption, the viewer's title (empty: the caption without
// "..."), answers by dialog object name, and, for an item that cannot have
// rows on the demo root yet, the data it waits for (it is then listed, not
// checked).
struct TItem {
  std::string Caption;
  std::string Title;
  std::map<std::string, TAnswer> Answers;
  const char* Awaits = nullptr;
};

// The items whose menu click opens a window of the client's own (a list
// form rather than a report window): the menu caption, the form's object
// name and title, the object name of its list, and the text the form shows
// when the list is empty (empty: an empty list does not count).
struct TFormItem {
  std::string Caption;
  const char* Form;
  std::string Title;
  const char* Grid;
  std::string EmptyText;
};
const std::vector<TFormItem>& FormItems() {
  static const std::vector<TFormItem> items = {
      {"Товарный чек на ГСМ..."_cp, "TovarCheckForm", "Реализация ГСМ: Товарный чек"_cp, "DocGrid", ""},
      {"Отсканированные документы..."_cp, "ScanDocListForm", "Учет отсканированных копий документов"_cp, "DBGrid1", ""},
      // The waybill module of the install root; the demo's station keeps no
      // waybills yet, which the list says.
      {"Товарно-транспортные накладные..."_cp, "TTNListForm", "Товарно-транспортные накладные"_cp, "Grid",
       "Накладных нет"_cp},
      // The oil depot's production waybills, none on the demo's station.
      {"Накладные производства топлива"_cp, "ProductionForm", "Накладные производства топлива"_cp, "Grid",
       "Накладных производства топлива нет"_cp},
  };
  return items;
}
// What an item's check needs beyond its menu caption: the viewer's title
// when it is not the caption (without "..."), the answers its dialogs need
// when "OK" on the opened defaults is not enough, or the data it waits for.
const std::vector<TItem>& ItemNeeds() {
  static const std::vector<TItem> needs = {
      {"Текущие остатки по убывающим лимитам"_cp, "ТЕКУЩИЕ ОСТАТКИ ПО УБЫВАЮЩИМ ЛИМИТАМ"_cp, {}},
      {"Отчеты по возвратам"_cp, "Сменный отчет по возвратам"_cp, {}},
      {"Сменный отчет по договорам"_cp, "Сменный отпуск по договорам"_cp, {}},
      {"Поступления топлива"_cp, "Журнал поступления топлива"_cp, {}},
      {"Сменное поступление топлива"_cp, "Журнал поступления топлива"_cp, {}},
      {"Откачка топлива"_cp, "Журнал откачки топлива"_cp, {}},
      {"Сменная откачка топлива"_cp, "Журнал откачки топлива"_cp, {}},
      {"Текущий сменный отчет"_cp, "Сменный отчет"_cp, {}},
      {"Отчеты по бонусам и скидкам"_cp, "СМЕННЫЙ ОТЧЕТ ПО БОНУСАМ И СКИДКАМ"_cp, {}},
      {"Отчет по отливам"_cp, "Отливы по пластиковым картам"_cp, {}},
      {"Сменный отчет по ведомостям"_cp, "СМЕННЫЙ ОТПУСК ПО \"Ведомость\""_cp, {}},
      {"Сменный отчет по контрагенту"_cp, "СМЕННЫЙ ОТПУСК ПО КОНТРАГЕНТУ"_cp, {}},
      {"Отпуск по ведомости за период"_cp, "ОТПУСК ПО \"Ведомость\" ЗА ВЫБРАННЫЙ ПЕРИОД"_cp, {}},
      {"Отпуск по контрагенту за период"_cp, "ОТПУСК ПО КОНТРАГЕНТУ ЗА ВЫБРАННЫЙ ПЕРИОД"_cp, {}},
      {"Отпуск по автомобилю за период"_cp, "ОТПУСК ПО АВТОМОБИЛЮ ЗА ВЫБРАННЫЙ ПЕРИОД"_cp, {}},
      {"Отпуск по водителю за период"_cp, "ОТПУСК ВОДИТЕЛЮ ЗА ВЫБРАННЫЙ ПЕРИОД"_cp, {}},
      {"Детализация по убывающим лимитам"_cp, "ДЕТАЛИЗАЦИЯ ПО УБЫВАЮЩИМ ЛИМИТАМ"_cp, {}},
      {"Отчеты по номерным талонам"_cp, "Отливы по талонам"_cp, {}},
      // The menu chooses no pay type for this report until the operator sets
      // its properties: the chooser's "Свойства" first, saved with the
      // properties' own defaults, then the shift.
      {"Отчет по картам \"Дальнобойщик\""_cp, "Отливы по пластиковым картам"_cp, {{"SmenaListFrm", Press("PropBtn")}}},
      {"История отпусков по АСН"_cp, "История продаж по АСН"_cp, {}},
      {"Движение ГСМ по организации-хранителю..."_cp, "ДВИЖЕНИЕ ГСМ ПО ХРАНИТЕЛЮ"_cp, {{"KeeperMoveGSMForm", Press("btnOk")}}},
      {"Отпуск по картам Тамриса за период"_cp, "", {{"TidePeriodForm", Press("btnOK")}}},
      {"Общий список дисконтных  карт"_cp, "ОТЧЕТ ПО ДИСКОНТНЫМ КАРТАМ"_cp, {{"AllDscCardForm", Press("BitBtn1")}}},
      {"История изменения цен на ГСМ..."_cp, "ИСТОРИЯ ИЗМЕНЕНИЯ ЦЕН НА ГСМ"_cp, {}},
      {"Перекачка топлива"_cp, "Журнал перекачки топлива"_cp, {}},
      {"Непроизведенные возвраты на терминал"_cp, "Сменный отчет по непроизведенным возвратам на терминал"_cp, {}},
  };
  return needs;
}

// The items that open a report window: every item of the journals menu
// (ReportsSRC/Common/ReportRecords.h) but those of FormItems(), each with
// what ItemNeeds() says it needs.
const std::vector<TItem>& Items() {
  static const std::vector<TItem> items = [] {
    std::vector<TItem> all;
    auto has = [](const auto& list, const std::string& caption) {
      return std::any_of(list.begin(), list.end(), [&](const auto& i) { return i.Caption == caption; });
    };
    for (const TReportMenuRow& row : ReportMenuRows()) {
      if (row.Kind != TMenuRowKind::Item || has(FormItems(), row.Caption) || has(all, row.Caption)) continue;
      TItem item{row.Caption, "", {}};
      for (const TItem& n : ItemNeeds())
        if (n.Caption == row.Caption) item = n;
      all.push_back(std::move(item));
    }
    return all;
  }();
  return items;
}

struct TOutcome {
  std::vector<std::string> Titles;  // report windows shown, in order
  int DataRows = 0;              // of the first report window
  QString FirstText;             // its text form (for messages)
  QString Text;                  // its whole text form
  QString Html;                  // the text of its HTML displays
  std::vector<std::string> Boxes;
  std::vector<QString> Dialogs;  // dialog object names met
  // Each dialog met as it first came up: its title, the rows of its lists
  // (by object name) and the texts of its visible labels.
  struct TForm {
    QString Title;
    std::map<QString, int> ListRows;
    QStringList Labels;
  };
  std::map<QString, TForm> Forms;
  // The windows (dialogs and report windows) too narrow for their whole title.
  std::vector<std::string> CutTitles;
  bool Stuck = false;  // a dialog that would not go away
};

// Whether the cells of a table row (or the fields of a text line) make a
// data row: one cell holds a figure (a number, a date or a time), no cell
// names a total, a period or the print time, and the figures are not the column numbers 1, 2, 3 ... of
// a printed form's head.
bool IsDataRow(const QStringList& cells) {
  static const QRegularExpression figure(
      "^[-+]?[0-9][0-9 \\x{00a0}]*([.,][0-9]+)?%?$|^[0-9]{2}[.][0-9]{2}[.][0-9]{2,4}|^[0-9]{1,2}:[0-9]{2}");
  static const QRegularExpression total(QString::fromStdString("^(итог|всего|total)|период|печат"_utf8),
                                        QRegularExpression::CaseInsensitiveOption);
  bool hasFigure = false, numbering = true;
  int next = 1;
  for (const QString& raw : cells) {
    const QString c = raw.simplified();
    if (c.isEmpty()) continue;
    if (total.match(c).hasMatch()) return false;
    if (figure.match(c).hasMatch()) hasFigure = true;
    numbering = numbering && c == QString::number(next++);
  }
  return hasFigure && !numbering;
}

// The data rows of the light viewer's tables of two or more columns
// (heads, periods, print times, column numbers and totals left out); for a report
// without an HTML form, the lines of its text form's tables that are data
// rows, or any line with a figure below the first three when it has none.
int DataRows(QWidget& window) {
  int rows = 0;
  for (auto* viewer : window.findChildren<QTextBrowser*>()) {
    int here = 0;
    std::function<void(QTextFrame*)> walk = [&](QTextFrame* f) {
      if (auto* t = qobject_cast<QTextTable*>(f); t && t->columns() >= 2)
        for (int r = 1; r < t->rows(); ++r) {
          QStringList cells;
          for (int c = 0; c < t->columns(); ++c) {
            const QTextTableCell cell = t->cellAt(r, c);
            if (cell.row() != r || cell.column() != c) continue;  // covered by a spanning cell
            QTextCursor from = cell.firstCursorPosition(), to = cell.lastCursorPosition();
            from.setPosition(to.position(), QTextCursor::KeepAnchor);
            cells << from.selectedText();
          }
          if (IsDataRow(cells)) ++here;
        }
      for (QTextFrame* c : f->childFrames()) walk(c);
    };
    walk(viewer->document()->rootFrame());
    rows = std::max(rows, here);
  }
  bool html = false;
  for (auto* viewer : window.findChildren<QTextBrowser*>()) html = html || !viewer->document()->isEmpty();
  if (rows > 0 || html) return rows;
  if (auto* memo = window.findChild<QPlainTextEdit*>("RptMemo")) {
    if (memo->toPlainText().contains(Q("доступен только в HTML-версии"_cp))) return 0;
    const QStringList lines = memo->toPlainText().split('\n');
    bool framed = false;
    for (const QString& l : lines)
      if (l.startsWith('|')) {
        framed = true;
        if (IsDataRow(l.split('|'))) ++rows;
      }
    if (!framed)
      for (int i = 3; i < lines.size(); ++i)
        if (IsDataRow(lines[i].split(QRegularExpression("\\s{2,}")))) ++rows;
  }
  return rows;
}

class TRecordingBoxes : public TMessageBoxSink {
 public:
  std::int32_t Show(const std::string& text, const std::string&, std::int32_t, std::int32_t buttons) override {
    if (outcome) outcome->Boxes.push_back(Cp1251ToUtf8(text));
    return SafeDefaultResult(buttons);
  }
  TOutcome* outcome = nullptr;
};

QAbstractButton* Button(QWidget& w, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (auto* b = w.findChild<QAbstractButton*>(n); b && b->isVisible() && b->isEnabled()) return b;
  return nullptr;
}

// A press or a close after the poll that decided it has returned: a button
// that makes a report runs its own event loops, in which the poll must run
// again (a timer is never run again from inside its own call).
void Later(QDialog& dialog, QAbstractButton* button, bool accept) {
  QPointer<QDialog> d(&dialog);
  QPointer<QAbstractButton> b(button);
  QTimer::singleShot(0, [d, b, accept] {
    if (b) b->click();
    else if (d && accept) d->accept();
    else if (d) d->reject();
  });
}

// Whether a window is wide enough for its whole title beside the title bar's
// icon and buttons (about 120 pixels of them in the usual window managers).
bool TitleFits(const QWidget& w) {
  QFont bold = w.font();
  bold.setBold(true);
  return w.width() >= QFontMetrics(bold).horizontalAdvance(w.windowTitle()) + 120;
}

TOutcome::TForm Form(QWidget& w) {
  TOutcome::TForm f;
  f.Title = w.windowTitle();
  for (auto* view : w.findChildren<QAbstractItemView*>())
    if (view->model() && !view->objectName().isEmpty()) f.ListRows[view->objectName()] = view->model()->rowCount();
  for (auto* l : w.findChildren<QLabel*>())
    if (l->isVisible()) f.Labels << l->text();
  return f;
}

// With KORU_SCREENSHOT_DIR set (scripts/screenshots.sh reports), every
// dialog and report window met is also written there as a PNG.
void Shot(QWidget& w, const std::string& name) {
  const char* dir = std::getenv("KORU_SCREENSHOT_DIR");
  if (!dir || !*dir) return;
  std::string file = name;
  for (char& c : file)
    if (c == '/' || c == ' ' || c == '"' || c == '.') c = '_';
  fs::create_directories(dir);
  w.grab().save(QString::fromStdString(std::string(dir) + "/" + file + ".png"), "PNG");
}

// Clicks one menu item and answers what comes up until the handler returns.
// Only the dialog on top (the active modal one) is answered; one under it
// waits for its turn.
TOutcome Click(const std::function<void()>& start, const TItem* item, TRecordingBoxes& boxes,
               const std::string& shotName) {
  TOutcome out;
  boxes.outcome = &out;
  struct TSeen {
    int Times = 0;     // polls it was on top since its last press
    int Turn = 0;      // answers given
    int Waiting = 0;   // polls left before a dialog kept open has its next turn
    bool Met = false;  // recorded
  };
  std::map<QDialog*, TSeen> seen;
  QDialog* lastTop = nullptr;
  QTimer poll;
  QElapsedTimer clock;
  clock.start();
  QObject::connect(&poll, &QTimer::timeout, [&] {
    // A handler that keeps its windows open past the limit is stuck: every
    // window but the workplace is closed so that the next item can run.
    if (clock.elapsed() > 30000) {
      out.Stuck = true;
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && !qobject_cast<QMainWindow*>(w)) {
          if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
          else w->close();
        }
      return;
    }
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    QWidget* w = dialog;
    // The wait window (the report library's own, so found by its title).
    if (!dialog || !w->isVisible() || w->windowTitle() == Q("Выполняется длительная операция"_cp)) return;
    TSeen& state = seen[dialog];
    // A dialog kept open by its last press waits until another came on top
    // over it, or a while.
    if (lastTop != dialog) state.Waiting = 0;
    lastTop = dialog;
    if (state.Waiting > 0) {
      --state.Waiting;
      return;
    }
    // The library's message boxes: recorded, then answered as nobody there would.
    if (auto* box = qobject_cast<QMessageBox*>(w)) {
      if (!state.Met) {
        state.Met = true;
        out.Boxes.push_back(box->text().toStdString());
        Shot(*w, shotName + "-box" + std::to_string(out.Boxes.size()));
      }
      box->reject();
      return;
    }
    if (w->findChild<QPlainTextEdit*>("RptMemo")) {
      // The HTML form, when there is one, as the user switches to it.
      if (++state.Times == 2)
        for (auto* b : w->findChildren<QAbstractButton*>())
          if (b->isVisible() && b->text() == Q("Новый формат"_cp)) b->click();
      if (state.Times < 4) return;  // let it load its page
      out.Titles.push_back(S(w->windowTitle()));
      if (!TitleFits(*w)) out.CutTitles.push_back(w->windowTitle().toStdString() + " (" + std::to_string(w->width()) + ")");
      Shot(*w, shotName + "-viewer" + std::to_string(out.Titles.size()));
      if (out.Titles.size() == 1) {
        out.DataRows = DataRows(*w);
        out.Text = w->findChild<QPlainTextEdit*>("RptMemo")->toPlainText();
        out.FirstText = out.Text.left(2000);
        for (auto* viewer : w->findChildren<QTextBrowser*>()) out.Html += viewer->toPlainText();
      }
      dialog->reject();
      return;
    }
    const int times = ++state.Times;
    if (!state.Met) {
      state.Met = true;
      out.Dialogs.push_back(w->objectName());
      out.Forms.emplace(w->objectName(), Form(*w));
      if (!TitleFits(*w))
        out.CutTitles.push_back(w->objectName().toStdString() + ": " + w->windowTitle().toStdString() + " (" +
                                std::to_string(w->width()) + ")");
      Shot(*w, shotName + "-" + std::to_string(out.Dialogs.size()) + "-" + w->objectName().toStdString());
    }
    // A chooser shown again after its report, or one that stays, is
    // cancelled; so is every dialog once a handler has opened too many.
    const bool again = !out.Titles.empty() || times > 3 || out.Dialogs.size() > 6;
    if (out.Dialogs.size() > 12) out.Stuck = true;
    if (times > 20 || state.Turn > 4) {
      out.Stuck = true;
      dialog->reject();
      return;
    }
    if (again) {
      if (times == 1 || times > 3) Later(*dialog, Button(*w, {"btnCancel", "CancelBtn", "btnClose"}), false);
      return;
    }
    if (times > 1) return;  // give it a turn to work
    QAbstractButton* press = nullptr;
    if (item) {
      auto it = item->Answers.find(w->objectName().toStdString());
      if (it != item->Answers.end()) press = it->second(*dialog, state.Turn);
    }
    ++state.Turn;
    if (press) {
      // The dialog stays open: its next turn comes when it is on top again.
      state.Times = 0;
      state.Waiting = 20;
      Later(*dialog, press, true);
      return;
    }
    Later(*dialog, Button(*w, {"btnOK", "btnOk", "OKBtn", "OkBtn", "btnChooseSmena"}), true);
  });
  poll.start(30);
  start();
  poll.stop();
  boxes.outcome = nullptr;
  return out;
}
TOutcome Click(QAction& action, const TItem* item, TRecordingBoxes& boxes, const std::string& shotName) {
  return Click([&action] { action.trigger(); }, item, boxes, shotName);
}

void Leaves(QMenu* menu, std::vector<QAction*>& out) {
  for (QAction* a : menu->actions()) {
    if (a->isSeparator() || !a->isVisible()) continue;
    if (a->menu()) Leaves(a->menu(), out);
    else out.push_back(a);
  }
}

// The items of the workplace's report menu, its submenus' included.
std::vector<QAction*> ReportActions(QMainWindow& window) {
  std::vector<QAction*> actions;
  for (QAction* top : window.menuBar()->actions())
    if (top->menu() && top->text() == Q("&Журналы/Отчеты"_cp)) Leaves(top->menu(), actions);
  return actions;
}

std::string Caption(const QAction& a) { return S(QString(a.text()).remove('&')); }

// The remote road's station server is a program of its own on the same
// databases, both sides embedded: the engine of this test program runs as
// the installation's programs run it (SuperClassic, set before anything here
// opens a database), and the server program started from it inherits its
// root. The machine's default (Super) would lock the databases to one
// process.
class TSharedEngine : public ::testing::Environment {
 public:
  void SetUp() override {
    const std::string folder = test::ScratchDbPath("engine-root");
    EnsureEngineSettings(folder);
    ASSERT_TRUE(UseEngineRoot(folder)) << "the database engine started before the test program set its root";
  }
};
[[maybe_unused]] ::testing::Environment* const kSharedEngine = ::testing::AddGlobalTestEnvironment(new TSharedEngine);

// The demo root of scripts/demo-reports.sh, smaller: dated station and
// office databases, the waybill module, the host values and the station link.
class TDemoRoot {
 protected:
  // The host values of standins/host/HostValues.set with these ending the
  // [Values] section (the last key of an id holds), written to INI\name.
  void WriteHostValues(const std::string& name, const std::string& extra) {
    std::string values = test::ReadFile(test::SourceDir() + "/standins/host/HostValues.set");
    const std::size_t at = values.find("[Reports]");
    ASSERT_NE(at, std::string::npos);
    values.insert(at, extra);
    test::WriteFile(root / ("INI/" + name), values);
  }
  void Prepare(const std::string& modeValues) {
    App();
    ::setenv("KORU_ROOT", root.path().c_str(), 1);
    for (const char* d : {"INI", "DB", "OFFICEDB", "LogFiles", "FORMS/REPORT", "FORMS/WEBREP"}) test::MakeDirs(root / d);
    fs::copy_file(DemoDbs().Station, root / "DB/VELKMOVRA.FDB");
    fs::copy_file(DemoDbs().Office, root / "OFFICEDB/Office.FDB");
    // The waybill module, installed in the root as a station has it.
    fs::copy_file(test::BinaryDir() + "/lib/TTN.so", root / "TTN.so");
    test::WriteFile(root / "INI/cnf.set", "[OFCDB]\r\nConnStr=127.0.0.1/{fbport}:C:\\KORU\\OFFICEDB\\Office.FDB\r\n");
    test::WriteFile(root / "INI/MOVRAConfig.set", "[Trk]\r\nCount=4\r\nTrk1=1\r\nTrk2=2\r\nTrk3=3\r\nTrk4=4\r\n");
    WriteHostValues("HostValues.set", modeValues);
  }
  // The station's and the office's databases, made up to one moment, once
  // a day: the data reach the moment they were made and the dialogs open on
  // today or on the current shift, so a mode that starts after midnight has
  // them made anew for its day.
  struct TDemoDbs {
    std::string Station, Office;
    double Day = 0;  // the day of their moment
  };
  static TDemoDbs& Dbs() {
    static TDemoDbs dbs;
    return dbs;
  }
  // The databases for today: made now unless made today already.
  static const TDemoDbs& DemoDbs() {
    TDemoDbs& dbs = Dbs();
    const double until = Now();
    if (dbs.Day != std::floor(until)) {
      dbs = {test::ScratchDbPath("menus-station"), test::ScratchDbPath("menus-office"), std::floor(until)};
      fixture::TFixtureOptions o;
      o.Shifts = 40;
      o.LogTranRows = 800;
      o.Until = until;
      fixture::CreateFixtureDb(dbs.Station, o);
      fixture::TFixtureOptions of;
      of.Kind = fixture::TFixtureKind::Office;
      of.StationPaths = {"C:\\KORU\\DB\\"};
      of.Until = until;
      fixture::CreateFixtureDb(dbs.Office, of);
    }
    return dbs;
  }
  // Whether the demo data's day is still today (midnight may pass while a
  // mode runs: the reports then answer for the new day, which has no data).
  static bool DataDayIsToday() { return Dbs().Day == std::floor(Now()); }
  // The databases the root was made of.
  static const std::string& StationDb() { return Dbs().Station; }
  static const std::string& OfficeDb() { return Dbs().Office; }
  test::ScopedKoruRoot root;
  test::ScopedBasekitSettings embedded{0};
};

// The demo root with the station server stand-in in the test's own process
// serving the providers.
class TStationDemo : public TDemoRoot {
 protected:
  void StartStation(const std::string& modeValues) {
    Prepare(modeValues);
    if (::testing::Test::HasFatalFailure()) return;
    InstallIdGenerator(&ids);
    TStationServerOptions opt;
    opt.Root = root.path();
    opt.Link.Key = "report-menus-test-shared-key-40";
    server = std::make_unique<TStationServer>(opt);
    orgs = std::make_unique<TStationProviders>(server->Providers(), root / "DB/VELKMOVRA.FDB", "");
    // New counterparties' numbers, as the station-server program gives them.
    server->Providers().SetContragentNumbers([this] { return orgs->NewContragentNumber(); });
    server->Providers().SetContragentNumberBlocks([this](std::int32_t n) { return orgs->NewContragentNumbers(n); });
    module = std::make_unique<TDCOMDataModule>(server->Providers(),
                                               TDataModuleOptions{root / "DB/VELKMOVRA.FDB", "", 0});
    TLinkSettings client = opt.Link;
    client.Port = server->Start();
    WriteLinkSettings(root / "INI/StationLink.set", client);
  }
  void StopStation() {
    if (server) server->Stop();
    module.reset();
    orgs.reset();
    InstallIdGenerator(nullptr);
    ::unsetenv("KORU_ROOT");
  }
  TIdGenerator ids;
  std::unique_ptr<TStationServer> server;
  std::unique_ptr<TStationProviders> orgs;
  std::unique_ptr<TDCOMDataModule> module;
};

// In each workplace mode, on the road of that mode.
class ReportMenus : public ::testing::TestWithParam<TMode>, public TStationDemo {
 protected:
  void SetUp() override { StartStation(GetParam().Values); }
  void TearDown() override { StopStation(); }
};

// The remote road: a workplace beside the station (mode 1) asks its reports
// of the station server ("GetReportEx"), here the station-server stand-in
// program in a process of its own, as the demo starts it: in mode 0 with the
// report generator, the open shift and the station database's providers.
// The server's host values name the station differently from the
// workplace's, so that a report shows on which side it was made.
class ReportMenusRemote : public ::testing::Test, public TDemoRoot {
 protected:
  void SetUp() override {
    Prepare("46=i:1\r\n");
    if (HasFatalFailure()) return;
    WriteHostValues("ServerHostValues.set", "46=i:0\r\n13=s:"_cp + ServerStation() + "\r\n");
    if (HasFatalFailure()) return;
    TLinkSettings link;
    link.Key = "report-menus-remote-shared-key-40";
    WriteLinkSettings(root / "INI/StationLink.set", link);
    const std::string program = test::BinaryDir() + "/bin/station-server";
    const std::string portFile = root / "LogFiles/station-server.port", outFile = root / "LogFiles/station-server.out";
    std::vector<std::string> args{program,         "--root",        root.path(),
                                  "--port",        "0",             "--port-file",
                                  portFile,        "--host-values", root / "INI/ServerHostValues.set",
                                  "--database",    root / "DB/VELKMOVRA.FDB"};
    pid = test::StartProgram({args, outFile, outFile, {}});
    ASSERT_GT(pid, 0) << program;
    // Its port, once it listens; the workplace finds it in the link settings.
    for (int i = 0; i < 600 && !fs::exists(portFile); ++i) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        pid = 0;
        FAIL() << "station-server ended: " << test::ReadFile(outFile);
      }
      ::usleep(50000);
    }
    ASSERT_TRUE(fs::exists(portFile)) << test::ReadFile(outFile);
    link.Port = std::atoi(test::ReadFile(portFile).c_str());
    ASSERT_GT(link.Port, 0);
    WriteLinkSettings(root / "INI/StationLink.set", link);
  }
  void TearDown() override {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      int status = 0;
      ::waitpid(pid, &status, 0);
    }
    ::unsetenv("KORU_ROOT");
  }
  static std::string ServerStation() { return "АЗС сервера станции"_cp; }
  pid_t pid = 0;
};

}  // namespace

// A row of ItemNeeds() or FormItems() whose caption no menu row has any
// more would leave its item checked without what it needs.
TEST(ReportMenuItems, EveryListedNeedIsAMenuItem) {
  std::vector<std::string> captions;
  for (const TReportMenuRow& row : ReportMenuRows())
    if (row.Kind == TMenuRowKind::Item) captions.push_back(row.Caption);
  auto listed = [&](const std::string& caption) {
    return std::find(captions.begin(), captions.end(), caption) != captions.end();
  };
  for (const TItem& n : ItemNeeds()) EXPECT_TRUE(listed(n.Caption)) << Cp1251ToUtf8(n.Caption);
  for (const TFormItem& f : FormItems()) EXPECT_TRUE(listed(f.Caption)) << Cp1251ToUtf8(f.Caption);
}

TEST_P(ReportMenus, EveryJoinedItemReachesTheViewerWithData) {
  TWorkplaceWindow window(root / "INI/HostValues.set");
  // The station's pool profile, once registered (by the first form that
  // borrows from it), names this mode's root, not the root of a mode run
  // before it in this program (whose files are gone by now).
  if (std::string(GetParam().Name) != "office") {
    if (!BasekitUtils) IbxBasekitUnitInit();
    std::string host, path, user, charSet;
    int port = 0;
    if (BasekitUtils->Pool->GetProfile("GSMDBProfile", host, port, path, user, charSet)) {
      EXPECT_EQ(path, root / "DB/VELKMOVRA.FDB");
    }
  }
  TRecordingBoxes boxes;
  TMessageBoxSink* previous = SetMessageBoxSink(&boxes);
  const std::vector<QAction*> actions = ReportActions(window);
  ASSERT_FALSE(actions.empty());
  if (std::getenv("KORU_SCREENSHOT_DIR")) {
    Shot(window, std::string(GetParam().Name) + "-0-workplace");
    for (QAction* top : window.menuBar()->actions()) {
      if (!top->menu() || top->menu()->actions().isEmpty()) continue;
      top->menu()->popup(window.mapToGlobal(QPoint(0, 0)));
      QApplication::processEvents();
      Shot(*top->menu(), std::string(GetParam().Name) + "-0-menu-" + S(QString(top->text()).remove('&')).substr(0, 0) +
                             std::to_string(window.menuBar()->actions().indexOf(top)));
      top->menu()->hide();
    }
  }
  std::vector<std::string> notJoined, forms;
  for (std::size_t n = 0; n < actions.size(); ++n) {
    QAction* a = actions[n];
    const std::string caption = Caption(*a);
    const TItem* item = nullptr;
    for (const TItem& i : Items())
      if (caption == i.Caption) item = &i;
    const TFormItem* formItem = nullptr;
    for (const TFormItem& f : FormItems())
      if (caption == f.Caption) formItem = &f;
    const std::string shotName = std::string(GetParam().Name) + "-" + std::to_string(n + 1);
    std::cerr << "[ click ] " << GetParam().Name << ": " << Cp1251ToUtf8(caption) << std::endl;
    const bool todayBefore = DataDayIsToday();
    const TOutcome out = Click(*a, item, boxes, shotName);
    // An item whose run met midnight answers for the new day, which has no
    // data yet: it is only asked to end and to be connected.
    const bool dataDay = todayBefore && DataDayIsToday();
    // Every window it opened shows its whole title.
    for (const std::string& cut : out.CutTitles)
      ADD_FAILURE() << GetParam().Name << ": " << Cp1251ToUtf8(caption) << ": title cut: " << cut;
    // Every item of the menus has its handler: none answers that its report
    // is not connected in this version.
    for (const std::string& box : out.Boxes)
      EXPECT_EQ(box.find("еще не подключен"_utf8), std::string::npos)
          << GetParam().Name << ": " << Cp1251ToUtf8(caption) << ": " << box;
    if (!dataDay) {
      EXPECT_FALSE(out.Stuck) << Cp1251ToUtf8(caption);
      std::cout << "[ report menus ] " << Cp1251ToUtf8(caption) << ": midnight passed during its run; its rows not asked for\n";
      continue;
    }
    if (formItem) {
      // A form of the client's own: it opens with its title and its list
      // has rows, or it says the list is empty.
      SCOPED_TRACE(std::string(GetParam().Name) + ": " + Cp1251ToUtf8(caption));
      EXPECT_FALSE(out.Stuck);
      EXPECT_TRUE(out.Boxes.empty()) << out.Boxes.front();
      const auto f = out.Forms.find(formItem->Form);
      if (f == out.Forms.end()) {
        ADD_FAILURE() << "the form " << formItem->Form << " did not open";
        continue;
      }
      EXPECT_EQ(f->second.Title.toStdString(), Cp1251ToUtf8(formItem->Title));
      const auto list = f->second.ListRows.find(formItem->Grid);
      ASSERT_NE(list, f->second.ListRows.end()) << formItem->Grid;
      const bool saysEmpty = !formItem->EmptyText.empty() && f->second.Labels.contains(Q(formItem->EmptyText));
      EXPECT_TRUE(list->second >= 1 || saysEmpty) << "rows " << list->second;
      forms.push_back(Cp1251ToUtf8(caption) + ": \"" + f->second.Title.toStdString() + "\", " +
                      (list->second >= 1 ? std::to_string(list->second) + " rows" : f->second.Labels.join(" / ").toStdString()));
      continue;
    }
    const bool joinedNow = item && item->Awaits && !out.Stuck && out.Boxes.empty() && !out.Titles.empty() &&
                           out.DataRows >= 1 && !out.FirstText.contains(Q("Ошибка"_cp));
    if (joinedNow) std::cout << "[ report menus ] " << Cp1251ToUtf8(caption) << " has its rows now: it waits for nothing\n";
    if (!item || item->Awaits) {
      std::string what = Cp1251ToUtf8(caption) + (out.Stuck ? " (stuck; " : " (");
      if (item) what += std::string("waits for data: ") + item->Awaits + "; ";
      for (const QString& d : out.Dialogs) {
        what += d.toStdString();
        const auto f = out.Forms.find(d);
        if (f != out.Forms.end() && !f->second.ListRows.empty()) {
          what += " [";
          for (const auto& [name, rows] : f->second.ListRows) what += name.toStdString() + " " + std::to_string(rows) + " ";
          what += "]";
        }
        what += ", ";
      }
      what += out.Titles.empty() ? "no report window" : "report \"" + Cp1251ToUtf8(out.Titles.front()) + "\"";
      if (!out.Boxes.empty()) what += "; box: " + out.Boxes.front().substr(0, 200);
      if (!out.Titles.empty()) what += "; rows " + std::to_string(out.DataRows) + ": " + out.FirstText.left(120).simplified().toStdString();
      notJoined.push_back(what + ")");
      continue;
    }
    std::string title = !item->Title.empty() ? item->Title : caption;
    if (title.size() > 3 && title.compare(title.size() - 3, 3, "...") == 0) title.resize(title.size() - 3);
    SCOPED_TRACE(std::string(GetParam().Name) + ": " + Cp1251ToUtf8(caption));
    EXPECT_FALSE(out.Stuck);
    EXPECT_TRUE(out.Boxes.empty()) << out.Boxes.front();
    std::string dialogs;
    for (const QString& d : out.Dialogs) dialogs += " " + d.toStdString();
    EXPECT_FALSE(out.Titles.empty()) << "no report window; dialogs:" << dialogs;
    if (out.Titles.empty()) continue;
    EXPECT_EQ(Cp1251ToUtf8(out.Titles.front()), Cp1251ToUtf8(title));
    EXPECT_GE(out.DataRows, 1) << out.FirstText.toStdString();
    EXPECT_FALSE(out.FirstText.contains(Q("Ошибка"_cp))) << out.FirstText.toStdString();
  }
  SetMessageBoxSink(previous);
  std::cout << "[ report menus, " << GetParam().Name << " ] " << actions.size() << " items, "
            << notJoined.size() << " not joined yet:\n";
  for (const std::string& n : notJoined) std::cout << "    " << n << "\n";
  std::cout << "[ report menus, " << GetParam().Name << " ] " << forms.size() << " items open a form of their own:\n";
  for (const std::string& f : forms) std::cout << "    " << f << "\n";
}

// A few items on the remote road: each reaches the viewer with its title
// and rows, made by the station server (the reports that name the station
// name the server's); once the server is gone, the same item's window
// gives the link's failure instead of a report made in the workplace's
// process.
TEST_F(ReportMenusRemote, ItemsReachTheViewerThroughTheStationServer) {
  TWorkplaceWindow window(root / "INI/HostValues.set");
  TRecordingBoxes boxes;
  TMessageBoxSink* previous = SetMessageBoxSink(&boxes);
  const std::vector<QAction*> actions = ReportActions(window);
  auto find = [&](const std::string& caption) -> std::pair<QAction*, const TItem*> {
    const TItem* item = nullptr;
    for (const TItem& i : Items())
      if (i.Caption == caption) item = &i;
    QAction* action = nullptr;
    for (QAction* a : actions)
      if (Caption(*a) == caption) action = a;
    return {action, item};
  };
  const struct {
    std::string Caption;
    bool NamesStation;
  } cases[] = {{"Сменный отчет"_cp, true}, {"Отпуск по ведомости за период"_cp, true}, {"История входов пользователей"_cp, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(Cp1251ToUtf8(c.Caption));
    const auto [action, item] = find(c.Caption);
    ASSERT_NE(item, nullptr);
    ASSERT_NE(action, nullptr) << "not in the remote workplace's menu";
    const TOutcome out = Click(*action, item, boxes, "remote-" + Cp1251ToUtf8(c.Caption));
    EXPECT_FALSE(out.Stuck);
    EXPECT_TRUE(out.Boxes.empty()) << out.Boxes.front();
    ASSERT_FALSE(out.Titles.empty()) << "no report window";
    EXPECT_EQ(Cp1251ToUtf8(out.Titles.front()), Cp1251ToUtf8(item->Title.empty() ? c.Caption : item->Title));
    EXPECT_GE(out.DataRows, 1) << out.FirstText.toStdString();
    EXPECT_FALSE(out.FirstText.contains(Q("Ошибка"_cp))) << out.FirstText.toStdString();
    if (c.NamesStation) {
      EXPECT_TRUE(out.Html.contains(Q(ServerStation()))) << out.Html.left(2000).toStdString();
    }
  }
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  pid = 0;
  const auto [action, item] = find("История входов пользователей"_cp);
  ASSERT_NE(action, nullptr);
  const TOutcome out = Click(*action, item, boxes, "remote-gone");
  EXPECT_FALSE(out.Stuck);
  ASSERT_FALSE(out.Titles.empty());
  EXPECT_TRUE(out.FirstText.startsWith(Q("Ошибка в потоке подготовки отчета: "_cp))) << out.FirstText.toStdString();
  EXPECT_TRUE(out.FirstText.contains(Q("Нет связи с сервером станции"_cp))) << out.FirstText.toStdString();
  SetMessageBoxSink(previous);
}

namespace {

// The flows the menus lead to, on the station's demo root with host values
// of the demo's modes.
class ReportMenuFlows : public ::testing::Test, public TStationDemo {
 protected:
  void TearDown() override {
    for (const std::string& w : stuck) ADD_FAILURE() << "stuck: " << w;
    for (const QPointer<QTimer>& t : timers)
      if (t) delete t.data();
    SetMessageBoxSink(previous);
    StopStation();
  }
  // sql: changes of the station database before the workplace starts.
  void Start(const std::string& modeValues, const std::vector<std::string>& sql = {}) {
    StartStation(modeValues);
    if (HasFatalFailure()) return;
    if (!sql.empty()) {
      auto db = test::OpenEmbedded(root / "DB/VELKMOVRA.FDB");
      for (const std::string& statement : sql) test::ExecSql(*db, {statement});
    }
    window = std::make_unique<TWorkplaceWindow>(root / "INI/HostValues.set");
    previous = SetMessageBoxSink(&boxes);
    boxes.outcome = &out;
    // The report libraries' own message boxes: recorded, then answered as
    // nobody there would.
    auto* poll = new QTimer();
    poll->setInterval(30);
    timers.push_back(poll);
    clock.start();
    QObject::connect(poll, &QTimer::timeout, [this] {
      // A flow that keeps a window open past the limit is stuck: its windows
      // are named and closed.
      if (clock.elapsed() > 60000) {
        for (QWidget* w : QApplication::topLevelWidgets())
          if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) {
            stuck.push_back(w->objectName().toStdString() + " \"" + w->windowTitle().toStdString() + "\"");
            d->reject();
          }
        return;
      }
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); box && box->isVisible()) {
        out.Boxes.push_back(box->text().toStdString());
        for (const std::string& start : okFor)
          if (box->text().startsWith(QString::fromStdString(start)))
            for (QAbstractButton* b : box->buttons())
              if (box->buttonRole(b) == QMessageBox::AcceptRole || box->buttonRole(b) == QMessageBox::YesRole) {
                b->click();
                return;
              }
        box->reject();
      }
      // A file dialog: the file the test chose.
      if (auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); files && files->isVisible()) {
        // Accepted only once the dialog holds the name: a dialog still
        // filling its folder view can put its proposed name back. The name
        // field with the focus ignores selectFile, so the focus goes first.
        const QString wanted = QFileInfo(QString::fromStdString(chooseFile)).absoluteFilePath();
        if (QWidget* focused = files->focusWidget()) focused->clearFocus();
        files->selectFile(wanted);
        const QStringList held = files->selectedFiles();
        if (held.size() != 1 || QFileInfo(held[0]).absoluteFilePath() != wanted) return;
        static_cast<QDialog*>(files)->accept();
      }
    });
    poll->start();
  }
  QAction* Action(const std::string& caption) {
    for (QAction* a : ReportActions(*window))
      if (Caption(*a) == caption) return a;
    return nullptr;
  }
  // Runs act on the first visible window of the object name once the event
  // loop shows it.
  void WhenShown(const char* name, std::function<void(QWidget&)> act) {
    auto* timer = new QTimer();
    timer->setInterval(20);
    timers.push_back(timer);
    QObject::connect(timer, &QTimer::timeout, [timer, name, act] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName() == name) {
          timer->stop();
          timer->deleteLater();
          act(*w);
          return;
        }
    });
    timer->start();
  }
  template <typename T>
  static T* Child(QWidget& w, const char* name) {
    T* c = w.findChild<T*>(name);
    EXPECT_NE(c, nullptr) << name;
    return c;
  }
  std::string Printed() { return test::ReadFile(root / "LogFiles/ReceiptPrinter.txt"); }

  std::unique_ptr<TWorkplaceWindow> window;
  TRecordingBoxes boxes;
  TMessageBoxSink* previous = nullptr;
  TOutcome out;
  std::vector<QPointer<QTimer>> timers;
  QElapsedTimer clock;
  std::vector<std::string> stuck;  // windows closed by the time limit
  std::vector<std::string> okFor;  // boxes answered OK, by the start of their text (UTF-8)
  std::string chooseFile;          // what a file dialog chooses
};

// Picks the row of a grid that shows text in one of its cells.
bool PickRow(QAbstractItemView& grid, const std::string& text) {
  QAbstractItemModel* m = grid.model();
  for (int r = 0; m && r < m->rowCount(); ++r)
    for (int c = 0; c < m->columnCount(); ++c)
      if (S(m->index(r, c).data().toString()) == text) {
        grid.setCurrentIndex(m->index(r, c));
        return true;
      }
  return false;
}

// Where host value 56 is 0: a pay type's own receipt template assigned and
// edited from the goods receipt form, then the tape receipt of a sale of
// that pay type printed through the stand-in's cash-register function, and
// once more with a print function that fails.
TEST_F(ReportMenuFlows, ReceiptTemplateAssignedEditedAndPrintedOnTheTape) {
  Start("46=i:0\r\n56=i:0\r\n");
  if (HasFatalFailure()) return;
  bool templateButton = false;
  std::string payType, ownMark, printed, afterFailure;
  std::vector<std::string> listedAccelerators, unnamed;
  WhenShown("TovarCheckForm", [&](QWidget& f) {
    templateButton = Child<QAbstractButton>(f, "btnEditTovarCheck")->isEnabled();
    // The pay type of the first sale, as the list names it.
    auto* grid = Child<QAbstractItemView>(f, "DocGrid");
    for (int c = 0; c < grid->model()->columnCount(); ++c)
      if (grid->model()->headerData(c, Qt::Horizontal).toString() == Q("Вид оплаты"_cp))
        payType = S(grid->model()->index(0, c).data().toString().remove('&'));
    WhenShown("TovCheckOnVidOplForm", [&](QWidget& a) {
      auto* lv = Child<QTreeWidget>(a, "lv");
      for (int i = 0; i < lv->topLevelItemCount(); ++i) {
        // The names come without the host's menu accelerator.
        const std::string name = S(lv->topLevelItem(i)->text(2));
        if (!name.empty() && name[0] == '&') listedAccelerators.push_back(Cp1251ToUtf8(name));
        if (name.empty()) unnamed.push_back(S(lv->topLevelItem(i)->text(1)));
        if (name == payType) lv->setCurrentItem(lv->topLevelItem(i));
      }
      Child<QAbstractButton>(a, "rb2")->click();
      WhenShown("DocCnfForm", [&](QWidget& e) {
        Child<QTextEdit>(e, "memo1")->append(Q("@Шаблон своего вида оплаты"_cp));
        Shot(e, "flows-DocCnfForm");
        Child<QAbstractButton>(e, "btnOK")->click();
      });
      Child<QAbstractButton>(a, "bbCustom")->click();
      ownMark = S(lv->currentItem()->text(4));
      Shot(a, "flows-TovCheckOnVidOplForm");
      Child<QAbstractButton>(a, "BitBtn1")->click();
    });
    Child<QAbstractButton>(f, "btnEditTovarCheck")->click();
    Child<QAbstractButton>(f, "rbPrintOnKassa")->click();
    Child<QCheckBox>(f, "cbPreview")->setChecked(false);
    Child<QAbstractButton>(f, "btnPrint")->click();
    printed = Printed();
    // The cash register's function fails: the form says why and stays.
    TReceiptPrinterSettings broken;
    broken.File = root / "LogFiles";
    SetReceiptPrinter(broken);
    Child<QAbstractButton>(f, "btnPrint")->click();
    afterFailure = f.isVisible() ? "open" : "closed";
    Child<QAbstractButton>(f, "BitBtn2")->click();
  });
  QAction* action = Action("Товарный чек на ГСМ..."_cp);
  ASSERT_NE(action, nullptr);
  action->trigger();
  EXPECT_TRUE(templateButton);
  EXPECT_FALSE(payType.empty());
  EXPECT_TRUE(listedAccelerators.empty()) << listedAccelerators.front();
  // Every pay type has a name, the host's or the pay-type table's own.
  EXPECT_TRUE(unnamed.empty()) << "pay type " << unnamed.front();
  EXPECT_EQ(ownMark, "*") << "the pay type uses its own template";
  EXPECT_EQ(printed.rfind("=== receipt kind=2 option=1 lines=", 0), 0u) << Cp1251ToUtf8(printed);
  EXPECT_NE(printed.find("\r\n@Шаблон своего вида оплаты\r\n"_cp), std::string::npos) << Cp1251ToUtf8(printed);
  EXPECT_NE(printed.find("@ИТОГО:"_cp), std::string::npos) << Cp1251ToUtf8(printed);
  EXPECT_EQ(afterFailure, "open");
  ASSERT_EQ(out.Boxes.size(), 2u);
  EXPECT_EQ(out.Boxes[0].rfind("Печать товарного чека завершена!"_utf8, 0), 0u) << out.Boxes[0];
  EXPECT_EQ(out.Boxes[1].rfind("Принтер чеков: не удалось открыть файл "_utf8, 0), 0u) << out.Boxes[1];
}

// The "Дальнобойщик" card report before its pay types are chosen: the shift
// chosen gives a box over the chooser saying what to choose, not a report
// page with the error; the chooser stays for "Свойства".
TEST_F(ReportMenuFlows, TruckerReportWithoutPayTypesSaysSoOverItsChooser) {
  Start("46=i:0\r\n");
  if (HasFatalFailure()) return;
  std::size_t boxesBefore = 0, boxesAfter = 0;
  bool chooserAgain = false;
  WhenShown("SmenaListFrm", [&](QWidget& c) {
    boxesBefore = out.Boxes.size();
    Child<QAbstractButton>(c, "BitBtn1")->click();
    WhenShown("SmenaListFrm", [&](QWidget& again) {
      chooserAgain = true;
      boxesAfter = out.Boxes.size();
      Child<QAbstractButton>(again, "BitBtn2")->click();
    });
  });
  QAction* action = Action("Отчет по картам \"Дальнобойщик\""_cp);
  ASSERT_NE(action, nullptr);
  action->trigger();
  EXPECT_TRUE(chooserAgain);
  ASSERT_EQ(boxesAfter, boxesBefore + 1);
  EXPECT_EQ(out.Boxes[boxesBefore],
            "Не выбран ни один вид оплаты для формирования отчета. Выберите виды оплаты в свойствах отчёта "_utf8
            "«Отчет по картам \"Дальнобойщик\"»"_utf8);
  for (QWidget* w : QApplication::topLevelWidgets())
    EXPECT_EQ(w->findChild<QPlainTextEdit*>("RptMemo"), nullptr) << "a report window: " << w->windowTitle().toStdString();
}

// The shift chooser's "Свойства" opens the parts editor with its template
// fields enabled (the host allows it); a changed field is saved.
TEST_F(ReportMenuFlows, PartsEditorChangesATemplateField) {
  Start("46=i:0\r\n");
  if (HasFatalFailure()) return;
  test::WriteFile(root / Cp1251ToUtf8("FORMS/WEBREP/Своя шапка.html"_cp), "<html></html>");
  bool enabled = false, helpShown = false;
  WhenShown("SmenaListFrm", [&](QWidget& chooser) {
    WhenShown("SmenaPartsFrm", [&](QWidget& parts) {
      QLineEdit* first = nullptr;
      for (QLineEdit* e : parts.findChildren<QLineEdit*>())
        if (e->objectName().startsWith("Edit0_0_")) first = e;
      ASSERT_NE(first, nullptr);
      enabled = first->isEnabled();
      helpShown = Child<QWidget>(parts, "lbHelp")->isVisible();
      Shot(parts, "flows-SmenaPartsFrm");
      first->setText(Q("Своя шапка.html"_cp));
      Child<QAbstractButton>(parts, "BitBtn1")->click();
    });
    Child<QAbstractButton>(chooser, "PropBtn")->click();
    Child<QAbstractButton>(chooser, "BitBtn2")->click();
  });
  QAction* action = Action("Сменный отчет"_cp);
  ASSERT_NE(action, nullptr);
  action->trigger();
  EXPECT_TRUE(enabled);
  EXPECT_TRUE(helpShown);
  // The settings file that holds the shift report's parts now names it.
  bool saved = false;
  for (const auto& e : fs::recursive_directory_iterator(root.path()))
    if (e.is_regular_file() && e.path().extension() == ".set" &&
        test::ReadFile(e.path()).find("WebRepPath0_0=Своя шапка.html"_cp) != std::string::npos)
      saved = true;
  EXPECT_TRUE(saved);
  for (const std::string& box : out.Boxes) ADD_FAILURE() << box;
}

// A scanned document registered through the menu with its sender, receiver
// and carrier chosen in the counterparty directory, saved, and found by the
// register's search by its carrier.
TEST_F(ReportMenuFlows, ScannedDocumentWithItsThreeCounterparties) {
  Start("46=i:0\r\n", {"INSERT INTO CONTRAGENT (CONTR_ID, NAME, ISDELETE) VALUES (17, 'ТК Вектор', 0)"_cp,
                        "INSERT INTO CONTRAGENTTYPE (CONTR_ID, CTYPE, PARAM1) VALUES (17, 4, 0)",
                        "INSERT INTO CONTRAGENTTYPE (CONTR_ID, CTYPE, PARAM1) VALUES (3, 3, 0)"});
  if (HasFatalFailure()) return;
  QImage page(64, 96, QImage::Format_RGB32);
  page.fill(QColor(200, 220, 255));
  chooseFile = root / "page.png";
  ASSERT_TRUE(page.save(QString::fromStdString(chooseFile)));
  okFor = {"Будет сохранен документ"_utf8};
  std::vector<std::string> card;
  std::string found;
  int rowsBefore = 0, rowsAfter = 0;
  WhenShown("ScanDocListForm", [&](QWidget& f) {
    rowsBefore = Child<QAbstractItemView>(f, "DBGrid1")->model()->rowCount();
    Child<QAbstractButton>(f, "btnAdd")->click();
    Child<QLineEdit>(f, "edDocNumber")->setText("77");
    Child<QAbstractButton>(f, "btnOpenImage")->click();
    const std::pair<const char*, std::string> parties[] = {
        {"btnCntSender", "ИП Кузнецов"_cp}, {"btnCntTarget", "АО «Транс-Ойл»"_cp}, {"btnCntPer", "ТК Вектор"_cp}};
    for (const auto& [button, name] : parties) {
      const std::string wanted = name;
      WhenShown("OrganizationsForm", [wanted](QWidget& d) {
        auto* grid = d.findChild<QAbstractItemView*>("DBGrid1");
        EXPECT_TRUE(grid && PickRow(*grid, wanted)) << Cp1251ToUtf8(wanted);
        d.findChild<QAbstractButton*>("btnOK")->click();
      });
      Child<QAbstractButton>(f, button)->click();
    }
    card = {S(Child<QLineEdit>(f, "edCntSender")->text()), S(Child<QLineEdit>(f, "edCntTarget")->text()),
            S(Child<QLineEdit>(f, "edCntPer")->text())};
    QApplication::processEvents();  // the page buttons made anew are shown
    Shot(f, "flows-ScanDocCardCounterparties");
    Child<QAbstractButton>(f, "btnOK")->click();
    auto* grid = Child<QAbstractItemView>(f, "DBGrid1");
    rowsAfter = grid->model()->rowCount();
    Child<QComboBox>(f, "cbFieldName")->setCurrentIndex(3);
    Child<QLineEdit>(f, "edSearchText")->setText(Q("ТК"_cp));
    Child<QAbstractButton>(f, "btnDoSearch")->click();
    if (grid->currentIndex().isValid())
      for (int c = 0; c < grid->model()->columnCount(); ++c)
        if (grid->model()->headerData(c, Qt::Horizontal).toString() == Q("Номер документа"_cp))
          found = S(grid->model()->index(grid->currentIndex().row(), c).data().toString());
    Child<QAbstractButton>(f, "btnCancel")->click();
  });
  QAction* action = Action("Отсканированные документы..."_cp);
  ASSERT_NE(action, nullptr);
  action->trigger();
  EXPECT_EQ(card, (std::vector<std::string>{"ИП Кузнецов"_cp, "АО «Транс-Ойл»"_cp, "ТК Вектор"_cp}));
  EXPECT_EQ(rowsAfter, rowsBefore + 1);
  EXPECT_EQ(found, "77");
  // The questions of the save only: the confirmation, and the sources kept.
  EXPECT_EQ(out.Boxes.size(), 2u);
  for (const std::string& box : out.Boxes) std::cout << "[ box ] " << box << "\n";
  auto db = test::OpenEmbedded(root / "DB/VELKMOVRA.FDB");
  TIBDataSet q;
  test::BindQuery(q, *db);
  q.SetSQL("SELECT CNTSENDER_ID, CNTTARGET_ID, CNTPER_ID FROM SCANDOCUMENTS WHERE DOCNUMBER = '77'");
  q.Open();
  ASSERT_FALSE(q.Eof());
  EXPECT_EQ(q.Fields(0).AsString() + "/" + q.Fields(1).AsString() + "/" + q.Fields(2).AsString(), "2/3/17");
}

// The car statement's car list follows the counterparty highlighted in it:
// the demo's statement buyer lists its own two cars, not the third one.
TEST_F(ReportMenuFlows, CarStatementListsTheHighlightedCounterpartysCars) {
  Start("46=i:0\r\n");
  if (HasFatalFailure()) return;
  std::vector<std::string> cars;
  std::string title;
  WhenShown("ParamVedomFrm", [&](QWidget& f) {
    auto* grid = Child<QAbstractItemView>(f, "AutoGrid");
    for (int r = 0; r < grid->model()->rowCount(); ++r) cars.push_back(S(grid->model()->index(r, 0).data().toString()));
    grid->setCurrentIndex(grid->model()->index(1, 0));
    // The report's window, then the form again: closed.
    auto* viewer = new QTimer();
    viewer->setInterval(30);
    timers.push_back(viewer);
    QObject::connect(viewer, &QTimer::timeout, [&, viewer] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(w);
        if (!dialog || !w->isVisible()) continue;
        if (w->findChild<QPlainTextEdit*>("RptMemo")) {
          title = S(w->windowTitle());
          dialog->reject();
        } else if (w->objectName() == "ParamVedomFrm" && !title.empty()) {
          viewer->stop();
          dialog->reject();
        }
      }
    });
    viewer->start();
    QTimer::singleShot(0, [&f] { f.findChild<QAbstractButton*>("BitBtn1")->click(); });
  });
  QAction* action = Action("Отпуск по автомобилю за период"_cp);
  ASSERT_NE(action, nullptr);
  action->trigger();
  EXPECT_EQ(cars, (std::vector<std::string>{"А123ВС77"_cp, "Е555КХ50"_cp}));
  EXPECT_EQ(title, "ОТПУСК ПО АВТОМОБИЛЮ ЗА ВЫБРАННЫЙ ПЕРИОД"_cp);
  for (const std::string& box : out.Boxes) ADD_FAILURE() << box;
}

// The hidden dispenser shortcuts (the digit and the keypad one) open the
// dispenser's journal.
TEST_F(ReportMenuFlows, HiddenDispenserShortcutsOpenTheDispenserJournal) {
  Start("46=i:0\r\n");
  if (HasFatalFailure()) return;
  for (const char* name : {"SecretItem0", "SecretItem_0"}) {
    SCOPED_TRACE(name);
    QAction* a = window->findChild<QAction*>(name);
    ASSERT_NE(a, nullptr);
    const TOutcome o = Click(*a, nullptr, boxes, std::string("flows-") + name);
    EXPECT_FALSE(o.Stuck);
    EXPECT_TRUE(o.Boxes.empty()) << o.Boxes.front();
    const auto f = o.Forms.find("fmTRKHistory");
    ASSERT_NE(f, o.Forms.end());
    EXPECT_EQ(f->second.Title.toStdString(), Cp1251ToUtf8("Журнал по ТРК '1'"_cp));
  }
}

// The office's own root "Отчеты по офису" reaches the office's login history.
TEST_F(ReportMenuFlows, OfficeRootReachesTheOfficeLoginHistory) {
  Start("46=i:3\r\n");
  if (HasFatalFailure()) return;
  std::vector<QAction*> items;
  for (QAction* top : window->menuBar()->actions())
    if (top->menu() && top->text() == Q("Отчеты по офису"_cp)) Leaves(top->menu(), items);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(Caption(*items[0]), "История входов пользователей"_cp);
  const TOutcome o = Click(*items[0], nullptr, boxes, "flows-office-root");
  EXPECT_FALSE(o.Stuck);
  EXPECT_TRUE(o.Boxes.empty()) << o.Boxes.front();
  ASSERT_FALSE(o.Titles.empty());
  EXPECT_EQ(Cp1251ToUtf8(o.Titles.front()), Cp1251ToUtf8("История входов пользователей"_cp));
}

// Both report settings items of "Настройка", each to its saved result.
TEST_F(ReportMenuFlows, SettingsItemsSaveTheirResult) {
  Start("46=i:0\r\n");
  if (HasFatalFailure()) return;
  QAction* reports = nullptr;
  QAction* rights = nullptr;
  for (QAction* top : window->menuBar()->actions())
    if (top->menu() && top->text() == Q("&Настройка"_cp))
      for (QAction* a : top->menu()->actions()) {
        if (Caption(*a) == "Отчеты"_cp) reports = a;
        if (Caption(*a) == "Настройка прав пользователей для работы с ТТН"_cp) rights = a;
      }
  ASSERT_NE(reports, nullptr);
  ASSERT_NE(rights, nullptr);
  bool exportWas = false;
  WhenShown("RepPropForm", [&](QWidget& f) {
    auto* box = Child<QCheckBox>(f, "chbAllowExport");
    exportWas = box->isChecked();
    box->click();
    Child<QAbstractButton>(f, "BitBtn1")->click();
  });
  reports->trigger();
  EXPECT_TRUE(exportWas);
  EXPECT_NE(test::ReadFile(root / "INI/Reports.set").find("AllowExportReports=0"), std::string::npos);
  // "Удаление ТТН" given the first group; OK while its list is open only
  // ends the edit, the second OK closes the tree and saves.
  bool openAfterFirstOk = false;
  WhenShown("VarListForm", [&](QWidget& f) {
    auto* tree = Child<QTreeWidget>(f, "VST");
    QTreeWidgetItem* row = nullptr;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
      if (S(tree->topLevelItem(i)->text(0)) == "Удаление ТТН"_cp) row = tree->topLevelItem(i);
    if (row) {
      tree->setCurrentItem(row);
      QApplication::processEvents();
      if (auto* choice = qobject_cast<QComboBox*>(tree->itemWidget(row, 1))) choice->setCurrentIndex(0);
      Child<QAbstractButton>(f, "BitBtn1")->click();
      openAfterFirstOk = f.isVisible() && !tree->itemWidget(row, 1);
    }
    Child<QAbstractButton>(f, "BitBtn1")->click();
  });
  rights->trigger();
  EXPECT_TRUE(openAfterFirstOk);
  const std::string cnf = test::ReadFile(root / "INI/cnf.set");
  EXPECT_NE(cnf.find("[Role]"), std::string::npos) << cnf;
  EXPECT_NE(cnf.find("\n1=0"), std::string::npos) << cnf;
  EXPECT_NE(cnf.find("\n0=3"), std::string::npos) << cnf;
  for (const std::string& box : out.Boxes) ADD_FAILURE() << box;
}

// "Настройка" > "Отчеты": the financial report's table set up (the cash
// totals taken out: the template gets its new description and a table
// without them), and a template opened in the HTML template editor from the
// template chooser.
TEST_F(ReportMenuFlows, ReportSettingsEditTheFinancialTableAndOpenATemplate) {
  Start("46=i:0\r\n");
  if (HasFatalFailure()) return;
  const std::string fin = root / Cp1251ToUtf8("FORMS/WEBREP/Финансовый отчет.html"_cp);
  test::WriteFile(fin, Utf8ToCp1251(test::ReadFile(test::SourceDir() +
                                                   "/ReportsSRC/Sheetmill/templates/webrep/Финансовый отчет.html"_utf8)));
  ASSERT_NE(test::ReadFile(fin).find("NKol"), std::string::npos);
  // The editor: a script that writes the argument it got.
  const std::string editorOut = root / "editor.out", editor = root / "editor.sh";
  test::WriteFile(editor, "#!/bin/sh\nprintf '%s\\n' \"$1\" > '" + editorOut + ".tmp' && mv '" + editorOut + ".tmp' '" +
                              editorOut + "'\n");
  fs::permissions(editor, fs::perms::owner_all);
  ConfWriteString("Reports", "Reports", "TemplateEditor", Utf8ToCp1251(editor));
  chooseFile = fin;
  std::string chosenLabel;
  QAction* reports = nullptr;
  for (QAction* top : window->menuBar()->actions())
    if (top->menu() && top->text() == Q("&Настройка"_cp))
      for (QAction* a : top->menu()->actions())
        if (Caption(*a) == "Отчеты"_cp) reports = a;
  ASSERT_NE(reports, nullptr);
  bool tableEdited = false;
  std::vector<std::string> listed;
  WhenShown("RepPropForm", [&](QWidget& f) {
    Child<QTabWidget>(f, "PageControl1")->setCurrentIndex(1);
    WhenShown("FinRepEditorForm", [&](QWidget& e) {
      tableEdited = true;
      Shot(e, "flows-FinRepEditorForm");
      Child<QCheckBox>(e, "cbShowItogNal")->setChecked(false);
      Child<QAbstractButton>(e, "BitBtn1")->click();
    });
    Child<QAbstractButton>(f, "Button1")->click();
    WhenShown("PatternSetupForm", [&](QWidget& p) {
      auto* files = Child<QListWidget>(p, "FileListBox1");
      int finRow = -1;
      for (int i = 0; i < files->count(); ++i) {
        listed.push_back(S(files->item(i)->text()));
        if (listed.back() == "Финансовый отчет.html"_cp) finRow = i;
      }
      Child<QAbstractButton>(p, "Button1")->click();  // nothing chosen yet
      files->setCurrentRow(finRow);
      Child<QAbstractButton>(p, "Button1")->click();
      for (int i = 0; i < 500 && !fs::exists(editorOut); ++i) {
        QApplication::processEvents();
        ::usleep(10000);
      }
      Shot(p, "flows-PatternSetupForm");
      chosenLabel = S(Child<QLabel>(p, "Label2")->text());
      Child<QAbstractButton>(p, "Button2")->click();
    });
    Child<QAbstractButton>(f, "PatternSetup")->click();
    Child<QAbstractButton>(f, "BitBtn2")->click();
  });
  reports->trigger();
  EXPECT_TRUE(tableEdited);
  const std::string text = test::ReadFile(fin);
  EXPECT_NE(text.find("<!--VELKTABLEDESC="), std::string::npos);
  EXPECT_EQ(text.find("<!--VELKTABLEDESC="), text.rfind("<!--VELKTABLEDESC="));
  EXPECT_EQ(text.find("NKol"), std::string::npos) << "the cash totals are still in the table";
  EXPECT_NE(text.find("AKol"), std::string::npos);
  EXPECT_NE(std::find(listed.begin(), listed.end(), "Финансовый отчет.html"_cp), listed.end());
  EXPECT_EQ(test::ReadFile(editorOut), fin + "\n");
  ASSERT_EQ(out.Boxes.size(), 1u);
  EXPECT_EQ(out.Boxes[0], "Сначала выберите шаблон!!!"_utf8);
  // The choice as the workplace names its files.
  EXPECT_EQ(chosenLabel, "Выбран шаблон: C:\\KORU\\FORMS\\WEBREP\\Финансовый отчет.html"_cp);
}

// The document card's carrier chooser opens the full counterparty
// directory: a new carrier added on its card (its number drawn from the
// station server, its category row written), the directory exported to a
// dBase file and imported back (every row recognised, none added), then the
// new carrier chosen for the card.
TEST_F(ReportMenuFlows, CounterpartyAddedExportedAndImportedFromTheDocumentCard) {
  Start("46=i:0\r\n");
  if (HasFatalFailure()) return;
  const std::string dbf = root / "Contragent.dbf";
  chooseFile = dbf;
  auto counterparties = [&] {
    auto db = test::OpenEmbedded(root / "DB/VELKMOVRA.FDB");
    TIBDataSet q;
    test::BindQuery(q, *db);
    q.SetSQL("SELECT COUNT(*) FROM CONTRAGENT");
    q.Open();
    return q.Fields(0).AsInteger();
  };
  const int before = counterparties();
  std::string carrier;
  int afterImport = -1;
  WhenShown("ScanDocListForm", [&](QWidget& f) {
    Child<QAbstractButton>(f, "btnAdd")->click();
    WhenShown("OrganizationsForm", [&](QWidget& d) {
      WhenShown("AddEditOrganizationForm", [&](QWidget& c) {
        Child<QLineEdit>(c, "edShortName")->setText(Q("ТК Магистраль"_cp));
        Child<QLineEdit>(c, "edFullName")->setText(Q("ООО «ТК Магистраль»"_cp));
        Child<QCheckBox>(c, "cbGSMTransporter")->setChecked(true);
        Shot(c, "flows-AddEditOrganizationForm");
        Child<QAbstractButton>(c, "OkBtn")->click();
      });
      Child<QAbstractButton>(d, "btnAdd")->click();
      // The whole directory, as the user picks it.
      auto* types = Child<QComboBox>(d, "cbCTypes");
      types->setCurrentIndex(0);
      emit types->activated(0);
      Child<QAbstractButton>(d, "btnExport")->click();
      // (A missing file would keep the file dialog's own warning open.)
      if (fs::exists(dbf)) Child<QAbstractButton>(d, "btnImport")->click();
      afterImport = Child<QAbstractItemView>(d, "DBGrid1")->model()->rowCount();
      // Back to the carriers: only a carrier of that view can be chosen.
      const int carriers = types->findData(4);
      types->setCurrentIndex(carriers);
      emit types->activated(carriers);
      auto* grid = Child<QAbstractItemView>(d, "DBGrid1");
      EXPECT_TRUE(PickRow(*grid, "ТК Магистраль"_cp));
      Child<QAbstractButton>(d, "btnOK")->click();
    });
    Child<QAbstractButton>(f, "btnCntPer")->click();
    carrier = S(Child<QLineEdit>(f, "edCntPer")->text());
    for (int i = 0; i < 3 && f.isVisible(); ++i) Child<QAbstractButton>(f, "btnCancel")->click();
  });
  QAction* action = Action("Отсканированные документы..."_cp);
  ASSERT_NE(action, nullptr);
  action->trigger();
  for (const std::string& box : out.Boxes) std::cout << "[ box ] " << box << "\n";
  EXPECT_EQ(carrier, "ТК Магистраль"_cp);
  EXPECT_EQ(counterparties(), before + 1) << "the import added or lost rows";
  EXPECT_GT(afterImport, 0);
  EXPECT_TRUE(fs::exists(dbf) && fs::file_size(dbf) > 0);
  auto db = test::OpenEmbedded(root / "DB/VELKMOVRA.FDB");
  TIBDataSet q;
  test::BindQuery(q, *db);
  q.SetSQL("SELECT t.CTYPE FROM CONTRAGENT c JOIN CONTRAGENTTYPE t ON t.CONTR_ID = c.CONTR_ID WHERE c.NAME = '"
           "ТК Магистраль"_cp + "'");
  q.Open();
  ASSERT_FALSE(q.Eof());
  EXPECT_EQ(q.Fields(0).AsInteger(), 4);
  std::vector<std::string> want = {"Экспорт справочника завершен!"_utf8, "Импорт справочника контрагентов завершен!"_utf8};
  ASSERT_EQ(out.Boxes.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(out.Boxes[i].rfind(want[i], 0), 0u) << out.Boxes[i];
}

// A report shown from the menu, exported from its window's panel in the
// new format to an HTML file.
TEST_F(ReportMenuFlows, ReportWindowExportsTheShownReportToAnHtmlFile) {
  Start("46=i:0\r\n");
  if (HasFatalFailure()) return;
  chooseFile = root / "limits.html";
  std::string title;
  int ticks = 0;
  auto* viewer = new QTimer();
  viewer->setInterval(30);
  timers.push_back(viewer);
  QObject::connect(viewer, &QTimer::timeout, [&, viewer] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<QDialog*>(w);
      if (!dialog || !w->isVisible() || !w->findChild<QPlainTextEdit*>("RptMemo")) continue;
      if (++ticks == 2)
        for (auto* b : w->findChildren<QAbstractButton*>())
          if (b->isVisible() && b->text() == Q("Новый формат"_cp)) b->click();
      if (ticks < 4) return;  // let it load its page
      viewer->stop();
      title = S(w->windowTitle());
      Child<QComboBox>(*w, "rgChooseExport")->setCurrentIndex(5);
      Child<QAbstractButton>(*w, "btnExport")->click();
      dialog->reject();
      return;
    }
  });
  viewer->start();
  QAction* action = Action("Текущие остатки по убывающим лимитам"_cp);
  ASSERT_NE(action, nullptr);
  action->trigger();
  for (int i = 0; i < 2000 && title.empty(); ++i) {
    QApplication::processEvents();
    ::usleep(10000);
  }
  EXPECT_EQ(title, "ТЕКУЩИЕ ОСТАТКИ ПО УБЫВАЮЩИМ ЛИМИТАМ"_cp);
  std::string boxes;
  for (const std::string& b : out.Boxes) boxes += "\n  [" + b + "]";
  ASSERT_TRUE(fs::exists(chooseFile)) << "message boxes:" << boxes;
  const std::string html = test::ReadFile(chooseFile);
  EXPECT_NE(html.find("<"), std::string::npos);
  EXPECT_NE(html.find("\r\n"), std::string::npos);
  ASSERT_EQ(out.Boxes.size(), 1u) << "message boxes:" << boxes;
  EXPECT_EQ(out.Boxes[0].rfind("Отчет сохранен в файл \""_utf8, 0), 0u) << out.Boxes[0];
}

// A click as the window system gives it: to the window under the widget, so
// that a window blocked by a modal one does not get it.
void ClickThroughTheWindow(QWidget& target, QPoint at = {}) {
  QWidget* window = target.window();
  if (at.isNull()) at = target.rect().center();
  QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, target.mapTo(window, at));
  QTest::qWait(100);
}
void KeyThroughTheWindow(QWidget& window, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
  QTest::keyClick(window.windowHandle(), key, modifiers);
  QTest::qWait(100);
}

// Presses and keys that reach the widgets of one window.
class TInputCount : public QObject {
 public:
  explicit TInputCount(QWidget& window) : window_(window) { qApp->installEventFilter(this); }
  ~TInputCount() override { qApp->removeEventFilter(this); }
  int Presses = 0, Keys = 0;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    auto* w = qobject_cast<QWidget*>(o);
    if (w && w->window() == &window_) {
      if (e->type() == QEvent::MouseButtonPress) ++Presses;
      if (e->type() == QEvent::KeyPress) ++Keys;
    }
    return false;
  }

 private:
  QWidget& window_;
};

// The report windows shown over a form (the client's own window: its text
// display; the goods receipt has one of its own).
std::vector<QDialog*> ReportWindows(const QWidget* form) {
  std::vector<QDialog*> shown;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<QDialog*>(w);
        d && d != form && d->isVisible() && d->findChild<QPlainTextEdit*>("RptMemo"))
      shown.push_back(d);
  return shown;
}

// What a report window opened over a form that stays open went through.
struct TOverTheForm {
  bool FormShown = false;
  int Reports = 0;            // report windows seen at once, at most
  bool OnTop = false;         // shown, exposed, the modal window on top
  bool Owned = false;         // its owner is the form
  bool NewFormat = false;     // shown in the new format (after "Новый формат" when it opened in the text one)
  bool SameWindow = false;    // the same window after the switch (not made anew)
  bool TookClick = false;     // the panel button took a click
  bool TookKey = false;       // Escape hid the panel, the window stayed
  int FormPresses = -1;       // presses and keys the form took while the report was on top
  bool Closed = false;        // closed by a click on its close button
  bool FormOnTopAfter = false;
  bool FormTakesInputAfter = false;
  std::string After;  // what it took
  std::string Title;
};

// The flows that open a report over a form that stays open: the form shown
// (prepared), its report asked (the press given twice when `twice`), then
// the report window driven as an operator drives it, closed, and the form
// tried again.
class ReportsOverForms : public ReportMenuFlows {
 protected:
  struct TCase {
    const char* Name;
    const char* Mode;
    std::string Caption;  // the menu item; empty: Alt+1 on the workplace
    const char* Form;
    std::function<void(QWidget& form)> Prepare;
    // Asks the form's report as the operator does: a button through the
    // window, or a key.
    std::function<void(QWidget& form)> Ask;
  };
  TOverTheForm Run(const TCase& c, bool twice) {
    TOverTheForm seen;
    Start(c.Mode);
    if (HasFatalFailure()) return seen;
    // On the screen, as the operator has it: the keys of its menus reach it.
    window->show();
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window->windowHandle(), 30000));
    // The report window's checks run while it is shown, from a poll.
    auto* poll = new QTimer();
    poll->setInterval(50);
    timers.push_back(poll);
    QPointer<QWidget> form;
    QObject::connect(poll, &QTimer::timeout, [&, poll] {
      if (!form) return;
      const std::vector<QDialog*> shown = ReportWindows(form);
      seen.Reports = std::max<int>(seen.Reports, static_cast<int>(shown.size()));
      auto top = std::find(shown.begin(), shown.end(), QApplication::activeModalWidget());
      if (top == shown.end()) return;
      QDialog& w = **top;
      if (!w.windowHandle() || !w.windowHandle()->isExposed()) return;
      poll->stop();
      seen.OnTop = true;
      seen.Owned = w.parentWidget() == form;
      seen.Title = S(w.windowTitle());
      QWindow* before = w.windowHandle();
      auto* panelButton = w.findChild<QAbstractButton*>("sbtnAdditional");
      auto* format = w.findChild<QAbstractButton*>("bbtRepForm");
      if (panelButton && !panelButton->isVisible() && format && format->isVisible()) ClickThroughTheWindow(*format);
      // The new format is there once its panel button is (the page loaded).
      seen.NewFormat = panelButton && QTest::qWaitFor([&] { return panelButton->isVisible(); }, 60000);
      QTest::qWait(500);
      seen.SameWindow = w.windowHandle() == before && w.isVisible() && QApplication::activeModalWidget() == &w;
      Shot(w, std::string("over-") + c.Name + (twice ? "-twice" : "") + "-report");
      if (seen.NewFormat) {
        const bool was = panelButton->isChecked();
        ClickThroughTheWindow(*panelButton);
        seen.TookClick = panelButton->isChecked() != was;
        auto* panel = w.findChild<QWidget*>("panWBParams");
        if (panel && panel->isVisible()) {
          KeyThroughTheWindow(w, Qt::Key_Escape);
          seen.TookKey = !panel->isVisible() && w.isVisible();
        }
      }
      // The form under the report takes nothing.
      {
        TInputCount formInput(*form);
        ClickThroughTheWindow(*form, QPoint(5, 5));
        KeyThroughTheWindow(*form, Qt::Key_Shift);
        seen.FormPresses = formInput.Presses + formInput.Keys;
      }
      if (auto* close = w.findChild<QAbstractButton*>("CloseButton")) ClickThroughTheWindow(*close);
      seen.Closed = QTest::qWaitFor([&] { return !w.isVisible(); }, 10000);
      if (!seen.Closed) w.reject();
    });
    WhenShown(c.Form, [&](QWidget& f) {
      form = &f;
      seen.FormShown = true;
      (void)QTest::qWaitForWindowActive(f.windowHandle(), 30000);
      if (c.Prepare) c.Prepare(f);
      poll->start();
      if (twice) {
        // Two presses at once, as a double press reaches the form before
        // its first report is shown: the second finds the report on top.
        QTimer::singleShot(0, &f, [&] { c.Ask(f); });
      }
      c.Ask(f);
      // Back on the form, which takes a click and a key again.
      QTest::qWait(300);
      seen.FormOnTopAfter = QApplication::activeModalWidget() == &f && ReportWindows(&f).empty();
      Shot(f, std::string("over-") + c.Name + (twice ? "-twice" : "") + "-form-after");
      TInputCount formInput(f);
      ClickThroughTheWindow(f, QPoint(5, 5));
      KeyThroughTheWindow(f, Qt::Key_Shift);
      // (An event a widget leaves goes on to its parent: counted again.)
      seen.FormTakesInputAfter = formInput.Presses >= 1 && formInput.Keys >= 1;
      seen.After = std::to_string(formInput.Presses) + " presses, " + std::to_string(formInput.Keys) + " keys";
      poll->stop();
      static_cast<QDialog&>(f).reject();
    });
    if (c.Caption.empty()) {
      KeyThroughTheWindow(*window, Qt::Key_1, Qt::AltModifier);
    } else {
      QAction* action = Action(c.Caption);
      EXPECT_NE(action, nullptr) << Cp1251ToUtf8(c.Caption);
      if (action) action->trigger();
    }
    return seen;
  }
  static const std::vector<TCase>& Cases() {
    static const std::vector<TCase> cases = {
        {"goods receipt", "46=i:0\r\n", "Товарный чек на ГСМ..."_cp, "TovarCheckForm",
         [](QWidget& f) { f.findChild<QAbstractButton*>("rbPrintOnPrinter")->click(); },
         [](QWidget& f) { ClickThroughTheWindow(*f.findChild<QAbstractButton*>("btnPrint")); }},
        {"dispenser journal", "46=i:0\r\n", "", "fmTRKHistory", nullptr,
         [](QWidget& f) { KeyThroughTheWindow(f, Qt::Key_F5); }},
        {"keeper", "46=i:0\r\n89=b:1\r\n", "Движение ГСМ по организации-хранителю..."_cp, "KeeperMoveGSMForm", nullptr,
         [](QWidget& f) { ClickThroughTheWindow(*f.findChild<QAbstractButton*>("btnOk")); }},
        {"discount cards", "46=i:3\r\n", "Общий список дисконтных  карт"_cp, "AllDscCardForm", nullptr,
         [](QWidget& f) { ClickThroughTheWindow(*f.findChild<QAbstractButton*>("BitBtn1")); }},
    };
    return cases;
  }
  void Expect(const TOverTheForm& seen, const char* name) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(seen.FormShown) << "the form did not open";
    EXPECT_EQ(seen.Reports, 1);
    EXPECT_TRUE(seen.OnTop) << "no report window came on top of the form";
    EXPECT_TRUE(seen.Owned);
    EXPECT_TRUE(seen.NewFormat);
    EXPECT_TRUE(seen.SameWindow) << "the window was made anew or lost its place on top";
    EXPECT_TRUE(seen.TookClick);
    EXPECT_TRUE(seen.TookKey);
    EXPECT_EQ(seen.FormPresses, 0) << "the form under the report took a click or a key";
    EXPECT_TRUE(seen.Closed);
    EXPECT_TRUE(seen.FormOnTopAfter);
    EXPECT_TRUE(seen.FormTakesInputAfter) << seen.After;
    std::cout << "[ over the form ] " << name << ": \"" << Cp1251ToUtf8(seen.Title) << "\"\n";
    for (const std::string& box : out.Boxes) ADD_FAILURE() << box;
  }
};

}  // namespace

// From each form that stays open, its report: above the form, usable, and
// the form usable again once it is closed.
TEST_F(ReportsOverForms, GoodsReceipt) { Expect(Run(Cases()[0], false), Cases()[0].Name); }
TEST_F(ReportsOverForms, HiddenDispenserJournal) { Expect(Run(Cases()[1], false), Cases()[1].Name); }
TEST_F(ReportsOverForms, Keeper) { Expect(Run(Cases()[2], false), Cases()[2].Name); }
TEST_F(ReportsOverForms, DiscountCards) { Expect(Run(Cases()[3], false), Cases()[3].Name); }
// The report asked twice at once from one form: one report window, and
// the form usable after it.
TEST_F(ReportsOverForms, GoodsReceiptAskedTwiceAtOnce) { Expect(Run(Cases()[0], true), "goods receipt, twice"); }
TEST_F(ReportsOverForms, HiddenDispenserJournalAskedTwiceAtOnce) { Expect(Run(Cases()[1], true), "dispenser journal, twice"); }

namespace {
// A figure of the text form ("12 345,67", blanks between the groups): the
// first one from `from`, up to the first double blank or the line's end.
double FigureAt(const std::string& text, std::size_t from) {
  if (from == std::string::npos) return -1e18;
  from = text.find_first_not_of(' ', from);
  std::string t;
  for (std::size_t i = from; i < text.size() && text[i] != '\n' && text[i] != '\r' && text.compare(i, 2, "  ") != 0; ++i) {
    if ((text[i] >= '0' && text[i] <= '9') || text[i] == '-') t += text[i];
    if (text[i] == ',' || text[i] == '.') t += '.';
  }
  return t.empty() ? -1e18 : std::strtod(t.c_str(), nullptr);
}
double AfterLabel(const std::string& text, const std::string& label) {
  const std::size_t at = text.find(label);
  return at == std::string::npos ? -1e18 : FigureAt(text, at + label.size());
}

// The cells of the framed text lines with `cells` cells whose cell 1 is a
// number (a dispenser's, a tank's): the rows of those tables.
std::vector<std::vector<std::string>> NumberedRows(const std::string& text, std::size_t cells) {
  std::vector<std::vector<std::string>> rows;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.empty() || line[0] != '|') continue;
    std::vector<std::string> row;
    std::size_t from = 0;
    for (std::size_t p = line.find('|'); p != std::string::npos; p = line.find('|', from)) {
      row.push_back(line.substr(from, p - from));
      from = p + 1;
    }
    if (row.size() != cells) continue;
    const std::string n = Trim(row[1]);
    if (n.empty() || n.find_first_not_of("0123456789") != std::string::npos) continue;
    rows.push_back(row);
  }
  return rows;
}

// The current shift report through the menus, on the demo's station: its
// sections show the open shift (from the close of the last logged shift
// until now), whose figures the test computes from the station database.
class CurrentShiftReport : public ReportMenuFlows {
 protected:
  struct TOpen {
    int Number = 0;
    double Begin = 0;
    std::string Operator;
    double Litres = 0, Cash = 0;
    // The receipts of the journal into the tanks in the open shift (filed
    // under its number or under 0), as measured; and what its tank lines
    // pumped out or moved out of them.
    double Received = 0, Moved = 0;
  };
  // From the workplace's station database, or from the one given.
  TOpen OpenShift(std::string file = "") {
    if (file.empty()) file = root / "DB/VELKMOVRA.FDB";
    auto db = test::OpenEmbedded(file);
    TIBDataSet q;
    test::BindQuery(q, *db);
    q.SetSQL("SELECT FIRST 1 SMNUM, ENDTIME, \"OPERATOR\" FROM SMLOG ORDER BY SMNUM DESC");
    q.Open();
    TOpen o;
    o.Number = q.Fields(0).AsInteger() + 1;
    o.Begin = q.Fields(1).AsDateTime() + 1.0 / 86400;
    o.Operator = Trim(q.Fields(2).AsString());
    q.Close();
    // Its sales (the measuring can's pours, pay kind 5, are none) and their cash.
    q.SetSQL("SELECT SUM(IIF(MOD(COALESCE(VIDOPL, 0), 100) = 5, 0, LITER)), SUM(CASE WHEN VIDOPL = 0 THEN SUMMA ELSE 0 END)"
             " FROM LOGTRAN WHERE DATA BETWEEN :B AND :E");
    q.ParamByName("B").SetAsDateTime(o.Begin);
    q.ParamByName("E").SetAsDateTime(Now());
    q.Open();
    o.Litres = q.Fields(0).IsNull() ? 0 : q.Fields(0).AsFloat();
    o.Cash = q.Fields(1).IsNull() ? 0 : q.Fields(1).AsFloat();
    q.Close();
    q.SetSQL(
        "SELECT SUM(COALESCE(ps.FACTL, p.FACT1)) FROM PRX p LEFT JOIN PRXSILO ps ON ps.OPNUM = p.OPNUM WHERE"
        " p.PRIHOD = 1 AND COALESCE(p.AUTO, 0) <> 4 AND COALESCE(ps.TYPEOPER, 0) = 0 AND COALESCE(p.COR, 0) = 0 AND"
        " (p.SMNUM = :N OR p.SMNUM = 0)");
    q.ParamByName("N").SetAsInteger(o.Number);
    q.Open();
    o.Received = q.Fields(0).IsNull() ? 0 : q.Fields(0).AsFloat();
    q.Close();
    q.SetSQL(
        "SELECT SUM(ps.FACTL) FROM PRX p JOIN PRXSILO ps ON ps.OPNUM = p.OPNUM WHERE ps.TYPEOPER = 1 AND"
        " COALESCE(p.COR, 0) = 0 AND (p.SMNUM = :N OR p.SMNUM = 0)");
    q.ParamByName("N").SetAsInteger(o.Number);
    q.Open();
    o.Moved = q.Fields(0).IsNull() ? 0 : q.Fields(0).AsFloat();
    q.Close();
    db->Close();
    return o;
  }
  // The workplace's Ctrl+F6, as the operator presses it.
  TOutcome CtrlF6() {
    window->show();
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window->windowHandle(), 30000));
    QAction* a = Action("Текущий сменный отчет"_cp);
    EXPECT_TRUE(a && a->shortcut() == QKeySequence(Qt::CTRL | Qt::Key_F6));
    return Click([this] { KeyThroughTheWindow(*window, Qt::Key_F6, Qt::ControlModifier); }, nullptr, boxes,
                 "current-ctrl-f6");
  }
  // "Сменный отчет", then "Текущая (F4)" in its shift chooser.
  TOutcome CurrentInTheChooser() {
    QAction* a = Action("Сменный отчет"_cp);
    EXPECT_NE(a, nullptr);
    if (!a) return {};
    TItem item{"Сменный отчет"_cp, "", {{"SmenaListFrm", Press("CurBtn")}}};
    return Click(*a, &item, boxes, "current-f4");
  }
  void ExpectTheOpenShift(const TOutcome& o, const TOpen& open) {
    ASSERT_FALSE(o.Titles.empty()) << "no report window";
    EXPECT_EQ(Cp1251ToUtf8(o.Titles.front()), "Сменный отчет"_utf8);
    EXPECT_FALSE(o.Stuck);
    for (const std::string& box : o.Boxes) ADD_FAILURE() << box;
    const std::string text = S(o.Text), shown = Cp1251ToUtf8(text);
    // The head: the open shift's number, "с" its begin, not closed, its operator.
    EXPECT_NE(text.find("|" + std::to_string(open.Number) + " "), std::string::npos) << shown;
    EXPECT_NE(text.find("|" + FormatDateTime("dd.mm.yy", open.Begin) + " "), std::string::npos) << shown;
    EXPECT_NE(text.find("|" + FormatDateTime("hh:nn", open.Begin) + " "), std::string::npos) << shown;
    EXPECT_TRUE(HeadSaysNotClosed(text)) << shown;
    EXPECT_NE(text.find("Оператор: "_cp + open.Operator), std::string::npos) << shown;
    EXPECT_NE(text.find("Дата и время открытия смены: "_cp + FormatDateTime("dd.mm.yyyy hh:nn", open.Begin)),
              std::string::npos)
        << shown;
    // Dispensers: what they gave out is what was sold.
    const auto nozzles = NumberedRows(text, 9);
    ASSERT_FALSE(nozzles.empty()) << shown;
    double litres = 0;
    for (const auto& n : nozzles) litres += FigureAt(n[6], 0);
    EXPECT_NEAR(litres, open.Litres, 0.0005 * static_cast<double>(nozzles.size()) + 0.001) << shown;
    // Tanks: a row for each, and together they went down by the sales and
    // what was pumped out or moved, and up by the receipts (volumes in whole
    // litres).
    const auto tanks = NumberedRows(text, 16);
    ASSERT_FALSE(tanks.empty()) << shown;
    double fromTanks = open.Received - open.Moved;
    for (const auto& t : tanks) fromTanks += FigureAt(t[3], 0) - FigureAt(t[12], 0);
    EXPECT_NEAR(fromTanks, open.Litres, 1.0 * static_cast<double>(tanks.size())) << shown;
    // The money: the financial section's cash, and the shift's revenue.
    EXPECT_NEAR(AfterLabel(text, "Итого руб:"_cp), open.Cash, 0.005) << shown;
    EXPECT_NEAR(AfterLabel(text, "Выручка за смену:"_cp), open.Cash, 0.005) << shown;
    std::cout << "[ current shift ] " << open.Number << " from " << FormatDateTime("dd.mm.yy hh:nn", open.Begin) << ": "
              << nozzles.size() << " nozzles " << litres << " l (sold " << open.Litres << "), " << tanks.size()
              << " tanks, cash " << AfterLabel(text, "Итого руб:"_cp) << " (sold " << open.Cash << ")\n";
  }
};

}  // namespace

TEST_F(CurrentShiftReport, StationByCtrlF6AndByTheChoosersCurrentButton) {
  Start("46=i:0\r\n");
  if (HasFatalFailure()) return;
  const TOpen open = OpenShift();
  ASSERT_GT(open.Litres, 0);
  ASSERT_GT(open.Cash, 0);
  {
    SCOPED_TRACE("Ctrl+F6");
    ExpectTheOpenShift(CtrlF6(), open);
  }
  {
    SCOPED_TRACE("Текущая (F4)"_utf8);
    ExpectTheOpenShift(CurrentInTheChooser(), open);
  }
}

TEST_F(CurrentShiftReport, OfficeByCtrlF6) {
  Start("46=i:3\r\n");
  if (HasFatalFailure()) return;
  const TOpen open = OpenShift();
  ASSERT_GT(open.Litres, 0);
  ExpectTheOpenShift(CtrlF6(), open);
}

// The open shift has sold nothing yet: its sections are there, with zeros.
TEST_F(CurrentShiftReport, OpenShiftWithoutSalesYet) {
  const TOpen before = OpenShift(StationDb());
  Start("46=i:0\r\n", {"DELETE FROM LOGTRAN WHERE DATA >= '" + FormatDateTime("yyyy-mm-dd hh:nn:ss", before.Begin) + "'"});
  if (HasFatalFailure()) return;
  const TOpen open = OpenShift();
  ASSERT_EQ(open.Litres, 0);
  ExpectTheOpenShift(CtrlF6(), open);
}

// The last two shifts were never logged: the open shift has run for more
// than a day, and the report covers all of it.
TEST_F(CurrentShiftReport, OpenShiftOfMoreThanADay) {
  Start("46=i:0\r\n", {"DELETE FROM SMLOG WHERE SMNUM > (SELECT MAX(SMNUM) - 2 FROM SMLOG)"});
  if (HasFatalFailure()) return;
  const TOpen open = OpenShift();
  ASSERT_GT(Now() - open.Begin, 1.0);
  ExpectTheOpenShift(CtrlF6(), open);
}

// The workplace side of scripts/second-account-check.sh, run by it as an
// account of its own on that account's root ($KORU_ROOT), whose workplace
// asks its reports of another account's station server: "Сменный отчет"
// for the shift $KORU_SHIFT_REPORT_SHIFT, chosen in the chooser; the boxes
// met, the report window's title, rows and text form go to the file
// $KORU_SHIFT_REPORT_OUT (UTF-8). Skipped without them.
TEST(SecondAccountWorkplace, ShiftReportOfAChosenShift) {
  const char* outFile = std::getenv("KORU_SHIFT_REPORT_OUT");
  const char* shift = std::getenv("KORU_SHIFT_REPORT_SHIFT");
  if (!outFile || !shift) GTEST_SKIP() << "run by scripts/second-account-check.sh";
  App();
  TWorkplaceWindow window(RootPath("INI\\HostValues.set"));
  TRecordingBoxes boxes;
  TMessageBoxSink* previous = SetMessageBoxSink(&boxes);
  QAction* action = nullptr;
  for (QAction* a : ReportActions(window))
    if (Caption(*a) == "Сменный отчет"_cp) action = a;
  ASSERT_NE(action, nullptr);
  const QString wanted = QString::fromLatin1(shift);
  bool found = false;
  TItem item{"Сменный отчет"_cp, "", {{"SmenaListFrm", [&](QDialog& d, int) -> QAbstractButton* {
                                          auto* grid = d.findChild<QAbstractItemView*>("DBGrid1");
                                          found = grid && PickRow(*grid, S(wanted));
                                          return d.findChild<QAbstractButton*>("BitBtn1");
                                        }}}};
  const TOutcome out = Click(*action, &item, boxes, "second-account");
  SetMessageBoxSink(previous);
  EXPECT_TRUE(found) << "no shift " << shift << " in the chooser";
  std::ofstream f(outFile, std::ios::binary | std::ios::trunc);
  for (const std::string& t : out.Titles) f << "title " << Cp1251ToUtf8(t) << "\n";
  for (const std::string& b : out.Boxes) f << "box " << QString::fromStdString(b).simplified().toStdString() << "\n";
  f << "stuck " << out.Stuck << "\nrows " << out.DataRows << "\n--- text\n" << out.Text.toStdString();
  ASSERT_TRUE(f.good()) << outFile;
}

namespace {
}  // namespace

INSTANTIATE_TEST_SUITE_P(Modes, ReportMenus, ::testing::ValuesIn(kModes),
                         [](const ::testing::TestParamInfo<TMode>& info) {
                           std::string n = info.param.Name;
                           for (char& c : n)
                             if (c == '-') c = '_';
                           return n;
                         });
