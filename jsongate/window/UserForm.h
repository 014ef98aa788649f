// The dialog of one API user: enabled, login, password and field profile.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QString>

#include <string>
#include <vector>

#include "jsongate/Users.h"

namespace koru {

// Exposes its input widgets as public members, because the caller fills them before the dialog
// runs and reads them after acceptance.
class TUserForm : public QDialog {
 public:
  TUserForm(QWidget* parent, const QString& caption, TUsers& users, bool isEdit,
            const std::vector<std::string>& profileNames);
  void done(int r) override;
  QCheckBox* EnabledCheckBox;
  QLineEdit *LoginEdit, *PasswordEdit;
  QComboBox* ProfileComboBox;
  QPushButton *OkButton, *CancelButton;
  // Held by reference for the check on OK, so the list must outlive the dialog.
  TUsers& Users;
  bool IsEdit;
  std::string OldLogin;

 protected:
  void showEvent(QShowEvent* e) override;
};

}  // namespace koru
