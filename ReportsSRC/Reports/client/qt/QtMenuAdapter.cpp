// The Qt rendering of the menu tree.
#include "ReportsSRC/Reports/client/qt/QtMenuAdapter.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "ReportsSRC/Common/qt/QtText.h"
#include "platform/rtl/Cp1251.h"

namespace koru {
namespace {

// Turns a TMenuNode tree into Qt menus by recursion. FillMenuBar makes the top menus and FillMenu
// their contents; below a hidden node, AddHiddenActions walks the descendants and puts those with
// a click handler and a shortcut on the window instead. The actions keep bare pointers to their
// nodes and call Click on them, so the nodes must outlive the actions.
void AddHiddenActions(QWidget* window, const TMenuNode& node) {
  for (int i = 0; i < node.Count(); ++i) {
    const TMenuNode* child = node.Item(i);
    if (child->HasOnClick() && child->ShortCutCode() != scNone) {
      auto* action = new QAction(Q(child->Caption()), window);
      action->setObjectName(QString::fromStdString(child->Name()));
      action->setShortcut(ShortCutToKeySequence(child->ShortCutCode()));
      action->setShortcutContext(Qt::WindowShortcut);
      QObject::connect(action, &QAction::triggered, window, [child] { child->Click(); });
      // Having the window as parent is not enough: a shortcut works only once its action is added
      // to a widget.
      window->addAction(action);
    }
    AddHiddenActions(window, *child);
  }
}

void FillMenu(QMenu* menu, QWidget* window, const TMenuNode& node) {
  for (int i = 0; i < node.Count(); ++i) {
    const TMenuNode* child = node.Item(i);
    if (!child->Visible()) {
      AddHiddenActions(window, *child);
      continue;
    }
    if (child->Caption() == "-") {
      menu->addSeparator();
      continue;
    }
    if (child->Count() > 0) {
      QMenu* sub = menu->addMenu(Q(child->Caption()));
      FillMenu(sub, window, *child);
      continue;
    }
    QAction* action = menu->addAction(Q(child->Caption()));
    action->setToolTip(Q(child->Hint()));
    action->setStatusTip(Q(child->Hint()));
    action->setObjectName(QString::fromStdString(child->Name()));
    if (child->ShortCutCode() != scNone) action->setShortcut(ShortCutToKeySequence(child->ShortCutCode()));
    QObject::connect(action, &QAction::triggered, window, [child] { child->Click(); });
  }
}

}  // namespace

// The low byte picks the key, the scCtrl, scAlt and scShift bits the modifiers. For example, 0x71
// gives Key_F1 + 1, which is F2, and with scCtrl set Ctrl+F2. A key outside the four ranges gives
// an empty sequence, whatever its modifiers.
QKeySequence ShortCutToKeySequence(TShortCut shortCut) {
  const int vk = shortCut & 0xFF;
  int key = 0;
  int mods = 0;
  if (vk >= 0x30 && vk <= 0x39) key = Qt::Key_0 + (vk - 0x30);
  else if (vk >= 0x41 && vk <= 0x5A) key = Qt::Key_A + (vk - 0x41);
  else if (vk >= vkNumpad0 && vk <= vkNumpad0 + 9) {
    key = Qt::Key_0 + (vk - vkNumpad0);
    // Without this the keypad digit would give the same sequence as the digit of the main row.
    mods |= Qt::KeypadModifier;
  } else if (vk >= 0x70 && vk <= 0x87) key = Qt::Key_F1 + (vk - 0x70);
  else return QKeySequence();
  if (shortCut & scCtrl) mods |= Qt::ControlModifier;
  if (shortCut & scAlt) mods |= Qt::AltModifier;
  if (shortCut & scShift) mods |= Qt::ShiftModifier;
  return QKeySequence(key | mods);
}

void FillMenuBar(QMenuBar* bar, QWidget* window, const TMenuNode& root) {
  bar->clear();
  for (int i = 0; i < root.Count(); ++i) {
    const TMenuNode* top = root.Item(i);
    if (!top->Visible()) {
      AddHiddenActions(window, *top);
      continue;
    }
    QMenu* menu = bar->addMenu(Q(top->Caption()));
    FillMenu(menu, window, *top);
  }
}

}  // namespace koru
