// The field-profile editor: one grid per field group with the profile's
// chosen fields, the profile list with add, rename and delete.
#pragma once

#include <QAbstractTableModel>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QShowEvent>
#include <QTabWidget>
#include <QTableView>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "jsongate/window/ConfigLogic.h"

namespace koru {

class TFieldsModel : public QAbstractTableModel {
 public:
  TFieldsModel(TFieldsEditor& editor, int groupIndex) : editor_(editor), GroupIndex(groupIndex) {}
  int rowCount(const QModelIndex& = {}) const override;
  int columnCount(const QModelIndex& = {}) const override { return 4; }
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation o, int role) const override;
  void Refresh() {
    beginResetModel();
    endResetModel();
  }
  const TProfileField* Field(int row) const;

 private:
  TFieldsEditor& editor_;

 public:
  int GroupIndex;
};

class TUFieldsForm;

class TFieldsGrid : public QTableView {
 public:
  TFieldsGrid(TUFieldsForm& form, int groupIndex);
  TFieldsModel* Model() { return model_.get(); }
  int GroupIndex;
  // The context menu's actions for a row (-1: not on a data row).
  void MenuAction(int action, int row);  // 0 select all, 1 clear all, 2 select group, 3 clear group

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  TUFieldsForm& form_;
  std::unique_ptr<TFieldsModel> model_;
};

class TUFieldsForm : public QDialog {
 public:
  TUFieldsForm(QWidget* parent, const std::string& structureText, const std::string& storedText,
               const std::string& profilesInUse);
  ~TUFieldsForm() override;

  // The text of a name dialog (tests set it in place of typing): when set,
  // it is called with the dialog and returns the answer.
  std::function<bool(std::string& value)> InputHook;
  void AddClick();
  void EditClick();
  void DeleteClick();
  void SelectionChanged();
  void RefreshGrids();
  TFieldsGrid* Grid(int i) { return grids_.at(i); }
  int Selected() const { return ProfilesComboBox->currentIndex(); }

  QLabel* ProfileTitleLabel;
  QComboBox* ProfilesComboBox;
  QPushButton *AddProfileButton, *EditProfileButton, *DeleteProfileButton;
  QTabWidget* PageControl;
  QLabel* ProfileCountLabel;
  QPushButton *OkButton, *CancelButton;
  TFieldsEditor Editor;
  std::string ResultText;

 protected:
  void done(int r) override;
  void showEvent(QShowEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  bool AskName(const QString& caption, const QString& prompt, bool excludeCurrent, std::string& value);
  void FillCombo();
  std::vector<TFieldsGrid*> grids_;
  bool loading_ = true;
};

// Shows the editor modally; on OK ResultText gets the new stored text.
int EditFieldProfiles(QWidget* owner, const std::string& structureText, const std::string& storedText,
                      std::string& resultText, const std::string& profilesInUse);

}  // namespace koru
