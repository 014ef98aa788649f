// The property tree "Настройка свойств": two columns ("Параметр",
// "Значение"), one row per visible property under its parent, and a value
// editor that suits the property's type (a list for Booleans and choices, a
// spin box for numbers, an edit with a folder or file button for paths).
// Selecting a row opens its editor at once; Enter moves to the next row.
#pragma once

#include <QDialog>
#include <QStyledItemDelegate>

#include "ReportsSRC/Reports/forms/VarList.h"

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace koru {

class TVarListForm;

// Makes and commits the editors of the value column.
class TPropertyEditLink : public QStyledItemDelegate {
 public:
  explicit TPropertyEditLink(TVarListForm& form);
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
  // Set while an editor's folder or file dialog is open: leaving the editor
  // for the dialog does not end the edit.
  mutable bool DialogActive = false;

 protected:
  bool eventFilter(QObject* editor, QEvent* event) override;

 private:
  TVarListForm& form_;
};

class TVarListForm : public QDialog {
 public:
  explicit TVarListForm(TVarList& list);
  QTreeWidget* VST = nullptr;
  QPushButton *BitBtn1 = nullptr, *BitBtn2 = nullptr, *CollapsAll = nullptr, *ExpandAll = nullptr;
  TPropertyEditLink* EditLink = nullptr;

  // The property of a row (null for none).
  static TVarItem* ItemOf(QTreeWidgetItem* row);
  // The row of a property (null when it has none).
  QTreeWidgetItem* RowOf(const TVarItem* item) const;
  // Rebuilds the tree from the list.
  void FormShow();
  // Puts a row's value text again.
  void Repaint(QTreeWidgetItem* row);
  // Ends the open edit, committing it when commit.
  void EndEdit(bool commit);
  void EndEditOf(QTreeWidgetItem* row, bool commit);
  // Whether a value editor is open.
  bool Editing() const;
  // Enter in an editor: the edit ends and the next visible row opens its own.
  void EditNext();
  // Closing while a value is edited ends the edit and keeps the form open.
  void done(int result) override;

 private:
  void AddChildren(QTreeWidgetItem* parentRow, const TVarItem* parent);
  TVarList& list_;
};

// The list's Execute with this window: its modal result (1 for OK).
int ExecuteVarList(TVarList& list);

}  // namespace koru
