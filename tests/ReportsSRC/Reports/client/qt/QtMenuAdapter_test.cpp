// The menu tree as a Qt menu bar offscreen: menus and separators, shortcuts
// as key sequences (keypad digits with the keypad modifier), hidden items
// whose shortcuts stay on the window, and clicks reaching the tree.
#include "ReportsSRC/Reports/client/qt/QtMenuAdapter.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include "QtTestApp.h"
#include "platform/rtl/Cp1251.h"

using namespace koru;

// Compares whole key sequences, so a lost or extra modifier fails a case: Alt with keypad digit 3
// must carry the keypad modifier, while Alt with the plain '7' must not, and scNone must give an
// empty sequence.
TEST(QtMenuAdapter, ShortcutCodesBecomeKeySequences) {
  App();
  struct Case {
    TShortCut code;
    QKeySequence keys;
  } cases[] = {
      {ShortCut(vkF4, scCtrl), QKeySequence(Qt::CTRL | Qt::Key_F4)},
      {ShortCut(vkF6, scCtrl), QKeySequence(Qt::CTRL | Qt::Key_F6)},
      {ShortCut('7', scAlt), QKeySequence(Qt::ALT | Qt::Key_7)},
      {ShortCut('Q', scAlt), QKeySequence(Qt::ALT | Qt::Key_Q)},
      {ShortCut(vkNumpad0 + 3, scAlt), QKeySequence(QKeyCombination(Qt::AltModifier | Qt::KeypadModifier, Qt::Key_3))},
      {ShortCut('A', scShift | scCtrl), QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_A)},
      {scNone, QKeySequence()},
  };
  // The raw code is printed on failure, because the cases carry no names.
  for (const auto& c : cases) EXPECT_EQ(ShortCutToKeySequence(c.code), c.keys) << c.code;
}

TEST(QtMenuAdapter, TreeBecomesMenusAndHiddenShortcutsStayOnTheWindow) {
  App();
  TMenuNode root;
  TMenuNode* journals = root.Add("&Журналы/Отчеты"_cp);
  int clicked = 0, hiddenClicked = 0;
  TMenuNode* shift = journals->Add("Сменный отчет"_cp);
  shift->SetShortCut(ShortCut(vkF5, scCtrl));
  shift->SetOnClick([&] { ++clicked; });
  // A caption of "-" makes the separator expected below as the second of three entries.
  journals->Add("-");
  journals->Add("Отчет по мернику"_cp)->SetOnClick([] {});
  TMenuNode* hidden = root.Add("История продаж"_cp);
  // Hiding this top item leaves one menu on the bar out of the root's two children.
  hidden->SetVisible(false);
  TMenuNode* trk = hidden->Add("ТРК #1"_cp);
  // The node's name becomes the action's object name, which is how findChild reaches it below.
  trk->SetName("SecretItem0");
  trk->SetVisible(false);
  trk->SetShortCut(ShortCut(vkNumpad0 + 1, scAlt));
  trk->SetOnClick([&] { ++hiddenClicked; });

  QMainWindow window;
  FillMenuBar(window.menuBar(), &window, root);
  const QList<QAction*> tops = window.menuBar()->actions();
  // Stops the test here on a wrong count, since tops[0] is indexed next.
  ASSERT_EQ(tops.size(), 1);
  EXPECT_EQ(tops[0]->text().toStdString(), "&Журналы/Отчеты"_utf8);
  const QList<QAction*> items = tops[0]->menu()->actions();
  ASSERT_EQ(items.size(), 3);
  EXPECT_TRUE(items[1]->isSeparator());
  EXPECT_EQ(items[0]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F5));
  items[0]->trigger();
  EXPECT_EQ(clicked, 1);
  QAction* secret = window.findChild<QAction*>("SecretItem0");
  ASSERT_NE(secret, nullptr);
  // Qt matches a shortcut only for an action added to some widget; with no visible menu holding
  // this one, the window must.
  EXPECT_TRUE(window.actions().contains(secret));
  EXPECT_EQ(secret->shortcut(), QKeySequence(QKeyCombination(Qt::AltModifier | Qt::KeypadModifier, Qt::Key_1)));
  // trigger() bypasses key matching, so this proves only the link to the node's handler.
  secret->trigger();
  EXPECT_EQ(hiddenClicked, 1);
}
