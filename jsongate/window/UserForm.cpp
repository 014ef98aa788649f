// The dialog of one API user.
#include "jsongate/window/UserForm.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <vector>

#include "jsongate/window/ConfigLogic.h"
#include "jsongate/window/WindowTools.h"
#include "platform/rtl/Cp1251.h"

namespace koru {

// Collects one user's fields and lets OK through only when they pass the check. The dialog itself
// writes nothing to the user list: the caller presets the widgets after construction, runs the
// dialog and reads the widgets back after acceptance. The login present when the dialog is shown
// is kept for the check in done(), so a preset login must be in place before showing.
TUserForm::TUserForm(QWidget* parent, const QString& caption, TUsers& users, bool isEdit,
                     const std::vector<std::string>& profileNames)
    : QDialog(parent), Users(users), IsEdit(isEdit) {
  setWindowTitle(caption);
  auto* l = new QVBoxLayout(this);
  auto* box = new QGroupBox(this);
  auto* g = new QGridLayout(box);
  EnabledCheckBox = new QCheckBox(Q("Включен"_cp), box);
  EnabledCheckBox->setChecked(true);
  g->addWidget(EnabledCheckBox, 0, 0, 1, 2);
  g->addWidget(new QLabel(Q("Логин"_cp), box), 1, 0);
  LoginEdit = new QLineEdit(box);
  g->addWidget(LoginEdit, 1, 1);
  g->addWidget(new QLabel(Q("Пароль"_cp), box), 2, 0);
  PasswordEdit = new QLineEdit(box);
  PasswordEdit->setEchoMode(QLineEdit::Password);
  g->addWidget(PasswordEdit, 2, 1);
  g->addWidget(new QLabel(Q("Профиль настройки полей"_cp), box), 3, 0);
  ProfileComboBox = new QComboBox(box);
  for (const auto& n : profileNames) ProfileComboBox->addItem(Q(n));
  if (ProfileComboBox->count() > 0) ProfileComboBox->setCurrentIndex(0);
  g->addWidget(ProfileComboBox, 3, 1);
  l->addWidget(box);
  auto* h = new QHBoxLayout;
  h->addStretch();
  OkButton = new QPushButton("OK", this);
  CancelButton = new QPushButton(Q("Отмена"_cp), this);
  OkButton->setDefault(true);
  connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  h->addWidget(OkButton);
  h->addWidget(CancelButton);
  l->addLayout(h);
  resize(399, 260);
}

void TUserForm::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  OldLogin = S(LoginEdit->text());
  if (IsEdit) CancelButton->setFocus();
  else LoginEdit->setFocus();
}

void TUserForm::done(int r) {
  if (r == QDialog::Accepted) {
    // Names the field to return to after a refusal: 0 is the login box, another value the profile
    // list. With no profiles currentIndex() is -1, so the check is told that none is chosen.
    int focus = 0;
    std::string msg = CheckUserDialog(Users, S(LoginEdit->text()), IsEdit, OldLogin,
                                      ProfileComboBox->currentIndex() >= 0, &focus);
    if (!msg.empty()) {
      ShowBox(this, TBoxKind::Question, S(windowTitle()), msg);
      (focus == 0 ? static_cast<QWidget*>(LoginEdit) : ProfileComboBox)->setFocus();
      // Leaving before the base call keeps the dialog open with the typed values. Cancel skips the
      // check altogether.
      return;
    }
  }
  QDialog::done(r);
}

}  // namespace koru
