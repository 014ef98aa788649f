// The base dialog on an offscreen screen: its parts, the answers of its keys
// and buttons, the owner window, the placement store and the scaling of sizes.
#include <gtest/gtest.h>

#include <QFrame>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <string>

#include "Library/ScaleUtils.h"
#include "QtTestApp.h"
#include "ReportsSRC/Common/MessageBoxes.h"
#include "ReportsSRC/Common/qt/BaseDialogForm.h"
#include "platform/rtl/Cp1251.h"
#include "platform/win/Screen.h"
#include "support/TestEnv.h"

using namespace koru;

namespace {

// sendEvent delivers at once and not through the queue, so the dialog has handled both events when
// this returns.
void Key(QWidget* w, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
  QApplication::sendEvent(w, &release);
}

// Runs the dialog modally and acts on it once it is shown.
int Exec(TBaseDialogForm& d, const std::function<void()>& act) {
  // exec() blocks, so the work is queued before it and runs once the dialog's own event loop
  // turns. The dialog is also the context of both timers: when it is destroyed, a timer still
  // pending is dropped and cannot touch the captured references.
  QTimer::singleShot(0, &d, [&] {
    d.activateWindow();
    QApplication::setActiveWindow(&d);
    act();
    // A press that did nothing must not leave the test hanging.
    QTimer::singleShot(200, &d, [&] { if (d.isVisible()) d.done(-1); });
  });
  return d.exec();
}

}  // namespace

TEST(BaseDialogForm, HasItsBarButtonsAndPanel) {
  // Qt needs its application object before the first widget is made, so this call leads every test
  // here.
  App();
  TBaseDialogForm d;
  EXPECT_EQ(d.windowTitle().toStdString(), "BaseDialogForm");
  EXPECT_EQ(d.size(), QSize(578, 346));
  EXPECT_EQ(d.font().family().toStdString(), "Tahoma");
  EXPECT_EQ(d.font().pixelSize(), 13);
  EXPECT_EQ(d.BottomPanel->height(), 37);
  EXPECT_EQ(d.btnOK->text().toStdString(), "OK");
  EXPECT_TRUE(d.btnOK->isDefault());
  EXPECT_EQ(d.btnCancel->text().toStdString(), "Отмена"_utf8);
  EXPECT_EQ(d.btnCancel->width(), 95);
  EXPECT_EQ(d.panButtonsSeparator->width(), 4);
  EXPECT_EQ(d.findChild<QWidget*>("panBasePanel"), d.panBasePanel);
  EXPECT_EQ(d.acOK->shortcut(), QKeySequence(Qt::Key_F4));
}

TEST(BaseDialogForm, KeysAndButtonsGiveTheirResults) {
  App();
  struct TCase {
    const char* name;
    std::function<void(TBaseDialogForm&)> act;
    // The dialog itself does not give -1. It comes from the 200 ms fallback in Exec and means that
    // the action left the dialog open.
    int result;
  } cases[] = {
      {"OK click", [](TBaseDialogForm& d) { d.btnOK->click(); }, IDOK},
      {"Cancel click", [](TBaseDialogForm& d) { d.btnCancel->click(); }, IDCANCEL},
      {"F4", [](TBaseDialogForm& d) { Key(&d, Qt::Key_F4); }, IDOK},
      {"F4 action", [](TBaseDialogForm& d) { d.acOK->trigger(); }, IDOK},
      {"Esc", [](TBaseDialogForm& d) { Key(&d, Qt::Key_Escape); }, IDCANCEL},
      {"Enter", [](TBaseDialogForm& d) { Key(&d, Qt::Key_Return); }, IDOK},
      {"title bar close", [](TBaseDialogForm& d) { d.close(); }, IDCANCEL},
      // F4 does nothing while OK is disabled or hidden.
      {"F4, OK disabled", [](TBaseDialogForm& d) { d.btnOK->setEnabled(false); d.acOKExecute(); }, -1},
      {"F4, OK hidden", [](TBaseDialogForm& d) { d.btnOK->hide(); d.acOKExecute(); }, -1},
  };
  for (const TCase& c : cases) {
    // Each case gets a new dialog, since some of them disable or hide the OK button.
    TBaseDialogForm d;
    EXPECT_EQ(Exec(d, [&] { c.act(d); }), c.result) << c.name;
  }
}

TEST(BaseDialogForm, StaysAboveTheWindowActiveWhenMade) {
  App();
  {
    TBaseDialogForm lone;  // nothing active: no owner
    EXPECT_EQ(lone.parentWidget(), nullptr);
  }
  QWidget main;
  main.show();
  QApplication::setActiveWindow(&main);
  ASSERT_EQ(QApplication::activeWindow(), &main);
  // Made after main and so destroyed before it. The order matters: a parent widget deletes the
  // children it still has, and this one lives on the stack.
  TBaseDialogForm d;
  EXPECT_EQ(d.parentWidget(), &main);
  // Having a parent must not turn the dialog into a widget embedded in it.
  EXPECT_TRUE(d.isWindow());
  // Leaves no active window behind that a dialog made later would take as its owner.
  QApplication::setActiveWindow(nullptr);
}

TEST(BaseDialogForm, PlacementStoreKeepsTheWindowWhenItHasAFile) {
  App();
  test::TempDir dir;
  const QString file = QString::fromStdString(dir / "placement.ini");
  {
    TBaseDialogForm d;
    d.FormCreate();  // no file: off, nothing written
    EXPECT_FALSE(d.FormStorageActive());
    Exec(d, [&] { d.btnOK->click(); });
  }
  {
    TBaseDialogForm d;
    // The file has to be set before FormCreate, which decides there whether the store is on.
    d.FormStorageFile = file;
    d.FormCreate();
    EXPECT_TRUE(d.FormStorageActive());
    Exec(d, [&] {
      // This differs from the 578 by 346 a new dialog starts with, so the third dialog can only
      // have got it from the file.
      d.resize(640, 400);
      d.btnOK->click();
    });
  }
  TBaseDialogForm again;
  again.FormStorageFile = file;
  again.FormCreate();
  EXPECT_EQ(again.size(), QSize(640, 400));
}

TEST(BaseDialogForm, ScaleValueFollowsTheScreenDensity) {
  // The density is shared by the whole process, so it is put back at the end. The loop checks with
  // EXPECT and not ASSERT, so a failed case still reaches that line.
  const int saved = ScreenPixelsPerInch();
  struct TCase {
    // The value is scaled by dpi / 96, rounded, and then raised to min if it is smaller: 10 at 120
    // dpi is 12.5 and gives 13, or 20 when min is 20; 600 at 144 dpi gives 900; 1 at 72 dpi is
    // 0.75 and gives 1.
    int dpi, value, min, result;
  } cases[] = {{96, 550, 1, 550}, {120, 10, 0, 13}, {120, 10, 20, 20}, {144, 600, 1, 900}, {72, 1, 1, 1}};
  for (const TCase& c : cases) {
    SetScreenPixelsPerInch(c.dpi);
    EXPECT_EQ(TBaseDialogForm::ScaleValue(c.value, c.min), c.result) << c.dpi << " " << c.value;
  }
  SetScreenPixelsPerInch(saved);
}
