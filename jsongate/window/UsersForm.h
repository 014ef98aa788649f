// The API users list: add, change and delete users of the settings file.
#pragma once

#include <QAbstractTableModel>
#include <QDialog>
#include <QEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QTreeView>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "jsongate/Users.h"
#include "jsongate/window/UserForm.h"

namespace koru {

class TUsersModel : public QAbstractTableModel {
 public:
  explicit TUsersModel(TUsers& users) : users_(users) {}
  int rowCount(const QModelIndex& = {}) const override { return static_cast<int>(users_.Count()); }
  int columnCount(const QModelIndex& = {}) const override { return 3; }
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation o, int role) const override;
  void Reset() {
    beginResetModel();
    endResetModel();
  }

 private:
  TUsers& users_;
};

class TUsersForm : public QDialog {
 public:
  TUsersForm(QWidget* parent, const std::string& profilesText, const std::string& usersJson);
  ~TUsersForm() override;
  std::string GetUsersJson() const { return Users.SaveToJson(); }

  // Fills a user dialog for adding (row -1) or changing row Row; Setup runs
  // before it is shown (tests type into it there).
  std::function<void(TUserForm&)> DialogHook;
  void AddClick();
  void EditClick();
  void DeleteClick();
  int SelectedRow() const;

  QPushButton *AddUserButton, *EditUserButton, *DeleteUserButton;
  QTreeView* UsersListView;
  QPushButton *OkButton, *CancelButton;
  TUsers Users;
  std::vector<std::string> ProfileNames;
  std::string InitialJson;

 protected:
  void done(int r) override;
  void keyPressEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void UpdateButtons();
  bool RunUserDialog(TUserForm& f);
  std::unique_ptr<TUsersModel> model_;
};

}  // namespace koru
