// Message boxes as dialogs on an offscreen screen: the buttons, icon, caption
// and answer of each button set, asked on the GUI thread and from workers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ReportsSRC/Common/MessageBoxes.h"
#include "ReportsSRC/Common/qt/MessageBoxesQt.h"
#include "platform/rtl/Cp1251.h"
#include "QtTestApp.h"

using namespace koru;

namespace {


// What the box looked like when it was found on the screen.
struct TSeen {
  std::string title, text;  // UTF-8
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  std::vector<std::string> shown;  // captions of the shown buttons
  // The object name and not the caption, so it reads the same for every button set; empty when the
  // box has no default button.
  std::string defaultButton;
  bool redText = false, plainText = false, onGuiThread = false;
};

// Looks the button up by object name, because the captions change with the button set. Hidden
// buttons are found as well.
QPushButton* Button(QMessageBox* box, const char* name) { return box->findChild<QPushButton*>(name); }

void Key(QMessageBox* box, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(box, &press);
}

// Watches the screen from the GUI thread and answers each new box once.
class TPresser {
 public:
  // ShowMessageBox does not return until its box is answered, so the presser has to exist before
  // the call. Its timer then fires inside the event loop that the box runs. The presser must be
  // made on the GUI thread, as a QTimer works in the thread that made it.
  explicit TPresser(std::function<void(QMessageBox*)> act) : act_(std::move(act)) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Look(); });
    timer_.start();
  }
  std::vector<TSeen> seen;

 private:
  void Look() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (!box || !box->isVisible() || handled_.contains(box)) continue;
      // Marked before act_ runs, so that a later tick does not answer the same box again while it
      // is still on the screen.
      handled_.insert(box);
      TSeen s;
      s.title = box->windowTitle().toStdString();
      s.text = box->text().toStdString();
      s.icon = box->icon();
      // Hidden buttons are left out, and the captions come in this order, whatever the layout on
      // the screen.
      for (const char* n : {"btnOK", "btnCancel"})
        if (QPushButton* b = Button(box, n); b && b->isVisible()) s.shown.push_back(b->text().toStdString());
      if (QPushButton* d = box->defaultButton()) s.defaultButton = d->objectName().toStdString();
      // This is the name Qt itself gives the text label inside a QMessageBox. If no such label is
      // found, redText stays false.
      if (auto* label = box->findChild<QLabel*>("qt_msgbox_label"))
        s.redText = label->palette().color(label->foregroundRole()) == QColor(255, 0, 0);
      s.plainText = box->textFormat() == Qt::PlainText;
      s.onGuiThread = box->thread() == App().thread() && QThread::currentThread() == App().thread();
      // Stored before the answer, so the record shows the untouched box and is complete when
      // ShowMessageBox returns.
      seen.push_back(s);
      act_(box);
    }
  }
  std::function<void(QMessageBox*)> act_;
  QTimer timer_;
  QSet<QMessageBox*> handled_;
};

// Failure traces print these as numbers in this order, from 0: "press 3" is F4.
enum class Press { OK, Cancel, Esc, F4, Enter, Close };

// The ways in are kept apart on purpose: clicks go to a button, keys go to the box as a whole, and
// Close takes the path of the window's title bar.
void Do(QMessageBox* box, Press p) {
  switch (p) {
    case Press::OK: Button(box, "btnOK")->click(); break;
    case Press::Cancel: Button(box, "btnCancel")->click(); break;
    case Press::Esc: Key(box, Qt::Key_Escape); break;
    case Press::F4: Key(box, Qt::Key_F4); break;
    case Press::Enter: Key(box, Qt::Key_Return); break;
    case Press::Close: box->close(); break;
  }
}

class MessageBoxesQt : public ::testing::Test {
 protected:
  void SetUp() override { App(); }
  // gtest builds a new fixture for each test, so the Qt boxes are in force from before SetUp until
  // the test body has ended.
  TScopedQtMessageBoxes sink;
};

}  // namespace

TEST_F(MessageBoxesQt, ButtonSetsShowTheirButtonsAndAnswerThePressedOne) {
  struct Case {
    std::int32_t buttons;
    Press press;
    std::vector<std::string> shown;
    std::int32_t expected;
  };
  // The same two named buttons serve all the sets under other captions. Their answers do not
  // simply follow the captions: btnOK gives IDYES in the yes/no set, but IDOK and not IDRETRY in
  // the retry set.
  const std::vector<std::string> ok{"OK"}, okCancel{"OK", "Отмена"_utf8}, yesNo{"Да"_utf8, "Нет"_utf8},
      retry{"Повторить"_utf8, "Отмена"_utf8}, none{};
  const Case cases[] = {
      {MB_OK, Press::OK, ok, IDOK},
      {MB_OKCANCEL, Press::OK, okCancel, IDOK},
      {MB_OKCANCEL, Press::Cancel, okCancel, IDCANCEL},
      {MB_YESNO, Press::OK, yesNo, IDYES},
      {MB_YESNO, Press::Cancel, yesNo, IDNO},
      {MB_RETRYCANCEL, Press::OK, retry, IDOK},
      {MB_RETRYCANCEL, Press::Cancel, retry, IDCANCEL},
      {MB_YESNO, Press::Esc, yesNo, IDNO},      // Esc presses the shown Cancel
      {MB_OK, Press::Esc, ok, IDOK},            // else OK
      {99, Press::Esc, none, IDOK},             // even a hidden one
      {MB_OKCANCEL, Press::F4, okCancel, IDOK}, // F4 is a second OK key
      {MB_YESNO, Press::Enter, yesNo, IDYES},   // Enter presses the default button
      {MB_OK, Press::Close, ok, IDCANCEL},      // the window's close is a Cancel
      {99, Press::Close, none, IDCANCEL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("buttons " + std::to_string(c.buttons) + ", press " + std::to_string(int(c.press)));
    // A new presser for each case, so that seen holds the box of this case alone.
    TPresser presser([&](QMessageBox* box) { Do(box, c.press); });
    EXPECT_EQ(ShowMessageBox("Текст"_cp, "Заголовок"_cp, MB_ICONQUESTION, c.buttons), c.expected);
    // ASSERT and not EXPECT, because the next line would index an empty vector.
    ASSERT_EQ(presser.seen.size(), 1u);
    const TSeen& s = presser.seen[0];
    EXPECT_EQ(s.shown, c.shown);
    EXPECT_EQ(s.defaultButton, c.shown.empty() ? "" : "btnOK");
    // The strings go in as Windows-1251 and are read back from the window as UTF-8, so this covers
    // the conversion too.
    EXPECT_EQ(s.title, "Заголовок"_utf8);
    EXPECT_EQ(s.text, "Текст"_utf8);
    EXPECT_TRUE(s.onGuiThread);
  }
}

TEST_F(MessageBoxesQt, IconsCaptionsAndText) {
  struct Case {
    std::int32_t icon;
    QMessageBox::Icon expected;
    bool red;
  };
  // Only the error icon turns the text red, and a number that is no known icon gives a box without
  // one.
  for (const Case c : {Case{MB_ICONERROR, QMessageBox::Critical, true}, Case{MB_ICONQUESTION, QMessageBox::Question, false},
                       Case{MB_ICONWARNING, QMessageBox::Warning, false},
                       Case{MB_ICONINFORMATION, QMessageBox::Information, false}, Case{7, QMessageBox::NoIcon, false}}) {
    SCOPED_TRACE("icon " + std::to_string(c.icon));
    TPresser presser([](QMessageBox* box) { Do(box, Press::OK); });
    // The tags have to come back as typed; a box that took the text for rich text would show bold
    // letters instead.
    ShowMessageBox("<b>Сбой</b>"_cp, "", c.icon, MB_OK);
    ASSERT_EQ(presser.seen.size(), 1u);
    EXPECT_EQ(presser.seen[0].icon, c.expected);
    EXPECT_EQ(presser.seen[0].redText, c.red);
    EXPECT_EQ(presser.seen[0].title, "ВНИМАНИЕ!"_utf8);
    EXPECT_EQ(presser.seen[0].text, "<b>Сбой</b>"_utf8);
    EXPECT_TRUE(presser.seen[0].plainText) << "text from data is never markup";
  }
  // One presser answers both boxes. The first call returns only after its answer, so seen holds
  // them in the order of the calls.
  TPresser presser([](QMessageBox* box) { Do(box, Press::OK); });
  ShowErrorBox("Ошибка"_cp);
  ShowWarningBox("Внимание"_cp);
  ASSERT_EQ(presser.seen.size(), 2u);
  EXPECT_EQ(presser.seen[0].title, "ОШИБКА!"_utf8);
  EXPECT_EQ(presser.seen[0].icon, QMessageBox::Critical);
  EXPECT_EQ(presser.seen[1].title, "ВНИМАНИЕ!"_utf8);
  EXPECT_EQ(presser.seen[1].icon, QMessageBox::Warning);
}

TEST_F(MessageBoxesQt, WorkersWaitForTheBoxShownOnTheGuiThread) {
  // Two workers at once, each answered by what is pressed on its own box.
  TPresser presser([](QMessageBox* box) { Do(box, box->text() == "a" ? Press::OK : Press::Cancel); });
  std::atomic<int> finished{0};
  // Plain variables are enough: each is written by one worker and read only after that worker is
  // joined.
  std::int32_t a = 0, b = 0;
  std::thread ta([&] {
    a = ShowMessageBox("a", "", MB_ICONWARNING, MB_YESNO);
    ++finished;
  });
  std::thread tb([&] {
    b = ShowMessageBox("b", "", MB_ICONWARNING, MB_YESNO);
    ++finished;
  });
  while (finished < 2) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  // The joins come after the loop because the boxes need this thread to process events. Joining
  // straight after the start would block it, and both workers would wait for ever.
  ta.join();
  tb.join();
  // The two boxes get opposite answers, so an answer handed to the wrong worker would show.
  EXPECT_EQ(a, IDYES);
  EXPECT_EQ(b, IDNO);
  // The order of the two is left unchecked, since either worker may get its box up first.
  ASSERT_EQ(presser.seen.size(), 2u);
  for (const TSeen& s : presser.seen) EXPECT_TRUE(s.onGuiThread);
}
