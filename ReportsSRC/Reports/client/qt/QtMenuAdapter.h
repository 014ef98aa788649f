// Renders the plain menu tree (MenuTree.h) as a Qt menu bar: a QMenu per
// item with children, a QAction per leaf, captions with "&" accelerators,
// "-" as separators and the shortcut codes as key sequences (keypad digits
// with the keypad modifier). Hidden items are not shown, but their
// shortcuts stay active on the window.
#pragma once

#include <QKeySequence>

#include "ReportsSRC/Reports/client/MenuTree.h"

class QMenuBar;
class QWidget;

namespace koru {

QKeySequence ShortCutToKeySequence(TShortCut shortCut);
// Clears the bar and fills it from the children of Root; hidden actions are
// added to Window so that their shortcuts work.
void FillMenuBar(QMenuBar* bar, QWidget* window, const TMenuNode& root);

}  // namespace koru
