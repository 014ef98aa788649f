// The API users list.
#include "jsongate/window/UsersForm.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "jsongate/Settings.h"
#include "jsongate/window/ConfigLogic.h"
#include "jsongate/window/WindowTools.h"
#include "platform/rtl/Cp1251.h"

namespace koru {

// Edits a private copy of the user list, loaded from JSON and written back to JSON on request, so
// the caller decides after closing whether to take the result. The table model holds no rows of
// its own: an add, edit or delete changes the list, then resets the model and brings selection and
// buttons back in step. View rows equal list positions, which lets the selected row serve as the
// index for editing and deleting.
QVariant TUsersModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const TUser& u = users_.Items()[index.row()];
  if (role == Qt::DisplayRole) {
    switch (index.column()) {
      case 0: return Q(u.Login);
      // The view learns only whether a password is set; the three asterisks say nothing about its
      // length.
      case 1: return u.HasPassword() ? QString("***") : QString();
      case 2: return Q(u.Profile);
    }
  }
  if (role == Qt::DecorationRole && index.column() == 0) return CheckImage(u.Enabled);
  if (role == Qt::TextAlignmentRole && index.column() > 0) return int(Qt::AlignCenter);
  return {};
}

QVariant TUsersModel::headerData(int section, Qt::Orientation o, int role) const {
  if (o != Qt::Horizontal || role != Qt::DisplayRole) return {};
  const std::string titles[] = {"Логин"_cp, "Пароль"_cp, "Профиль"_cp};
  return Q(titles[section]);
}

TUsersForm::TUsersForm(QWidget* parent, const std::string& profilesText, const std::string& usersJson)
    : QDialog(parent) {
  setWindowTitle(Q("Список пользователей"_cp));
  setMinimumSize(372, 260);
  Users.LoadFromJson(usersJson);
  ProfileNames = ProfileNameList(profilesText);
  // The baseline for detecting changes is the loaded list written out again, not the text passed
  // in, so the input's own layout does not enter it.
  InitialJson = Users.SaveToJson();
  auto* l = new QVBoxLayout(this);
  auto* h = new QHBoxLayout;
  AddUserButton = new QPushButton(Q("Добавить"_cp), this);
  EditUserButton = new QPushButton(Q("Изменить"_cp), this);
  DeleteUserButton = new QPushButton(Q("Удалить"_cp), this);
  EditUserButton->setEnabled(false);
  DeleteUserButton->setEnabled(false);
  for (auto* b : {AddUserButton, EditUserButton, DeleteUserButton}) {
    // Push buttons in a dialog are auto-default unless told otherwise; switching it off keeps
    // Enter from pressing one of them.
    b->setAutoDefault(false);
    h->addWidget(b);
  }
  h->addStretch();
  l->addLayout(h);
  UsersListView = new QTreeView(this);
  model_ = std::make_unique<TUsersModel>(Users);
  UsersListView->setModel(model_.get());
  UsersListView->setRootIsDecorated(false);
  UsersListView->setSelectionBehavior(QAbstractItemView::SelectRows);
  UsersListView->setSelectionMode(QAbstractItemView::SingleSelection);
  UsersListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  UsersListView->header()->setSectionsClickable(false);
  UsersListView->header()->setStretchLastSection(false);
  UsersListView->header()->resizeSection(0, 140);
  UsersListView->header()->resizeSection(1, 80);
  UsersListView->header()->resizeSection(2, 110);
  UsersListView->setAlternatingRowColors(false);
  UsersListView->installEventFilter(this);
  // The selected row keeps the highlight colours when the list loses the focus.
  QPalette pal = UsersListView->palette();
  pal.setColor(QPalette::Inactive, QPalette::Highlight, pal.color(QPalette::Active, QPalette::Highlight));
  pal.setColor(QPalette::Inactive, QPalette::HighlightedText, pal.color(QPalette::Active, QPalette::HighlightedText));
  UsersListView->setPalette(pal);
  l->addWidget(UsersListView, 1);
  auto* b = new QHBoxLayout;
  b->addStretch();
  OkButton = new QPushButton("OK", this);
  CancelButton = new QPushButton(Q("Отмена"_cp), this);
  for (auto* x : {OkButton, CancelButton}) x->setAutoDefault(false);
  b->addWidget(OkButton);
  b->addWidget(CancelButton);
  l->addLayout(b);
  resize(356, 221);

  auto st = WindowSettings("VELK MOVRA/JsonGate");
  st->beginGroup("UsersForm");
  for (int i = 0; i < 3; ++i) {
    QString key = QString("Column%1").arg(i);
    // A column without a saved width keeps the default set above, for example 80 for column 1.
    if (st->contains(key)) UsersListView->header()->resizeSection(i, st->value(key).toInt());
  }
  st->endGroup();

  connect(UsersListView->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { UpdateButtons(); });
  connect(UsersListView, &QTreeView::doubleClicked, this, [this] { EditClick(); });
  connect(AddUserButton, &QPushButton::clicked, this, [this] { AddClick(); });
  connect(EditUserButton, &QPushButton::clicked, this, [this] { EditClick(); });
  connect(DeleteUserButton, &QPushButton::clicked, this, [this] { DeleteClick(); });
  connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

TUsersForm::~TUsersForm() {
  auto st = WindowSettings("VELK MOVRA/JsonGate");
  st->beginGroup("UsersForm");
  // The widths are stored after Cancel too. The view still exists here, since child widgets are
  // deleted in the base destructor.
  for (int i = 0; i < 3; ++i) st->setValue(QString("Column%1").arg(i), UsersListView->header()->sectionSize(i));
  st->endGroup();
}

int TUsersForm::SelectedRow() const {
  auto rows = UsersListView->selectionModel()->selectedRows();
  // No selection gives -1, which the edit and delete handlers take as nothing to do.
  return rows.size() == 1 ? rows.first().row() : -1;
}

void TUsersForm::UpdateButtons() {
  bool one = SelectedRow() >= 0;
  EditUserButton->setEnabled(one);
  DeleteUserButton->setEnabled(one);
}

bool TUsersForm::RunUserDialog(TUserForm& f) {
  if (DialogHook) {
    // Showing the dialog runs its showEvent(), which records the old login. The hook then has to
    // accept the dialog itself; otherwise the result stays Rejected and the caller drops the
    // input.
    f.show();
    DialogHook(f);
    return f.result() == QDialog::Accepted;
  }
  return f.exec() == QDialog::Accepted;
}

void TUsersForm::AddClick() {
  TUserForm f(this, Q("Добавление пользователя"_cp), Users, false, ProfileNames);
  if (!RunUserDialog(f)) return;
  TUser u;
  u.Login = S(f.LoginEdit->text());
  u.SetPassword(S(f.PasswordEdit->text()));
  u.Enabled = f.EnabledCheckBox->isChecked();
  u.Profile = S(f.ProfileComboBox->currentText());
  Users.Items().push_back(u);
  model_->Reset();
  // The new user was appended, so it is the last row: with four users before, row 4 becomes
  // current.
  UsersListView->setCurrentIndex(model_->index(model_->rowCount() - 1, 0));
  UpdateButtons();
}

void TUsersForm::EditClick() {
  int row = SelectedRow();
  if (row < 0) return;
  TUser& u = Users.Items()[row];
  TUserForm f(this, Q("Изменение пользователя"_cp), Users, true, ProfileNames);
  f.LoginEdit->setText(Q(u.Login));
  // The stored hash is never shown: an untouched password box keeps it.
  f.PasswordEdit->setPlaceholderText(u.HasPassword() ? "***" : QString());
  f.EnabledCheckBox->setChecked(u.Enabled);
  // A stored profile missing from the list gives -1, and the box stays on its first entry. OK then
  // saves that entry as the user's profile.
  int i = f.ProfileComboBox->findText(Q(u.Profile), Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (i >= 0) f.ProfileComboBox->setCurrentIndex(i);
  if (!RunUserDialog(f)) return;
  TUser& e = Users.Items()[row];
  e.Login = S(f.LoginEdit->text());
  // An empty box means no change, so this dialog can set or replace a password but not clear one.
  if (!f.PasswordEdit->text().isEmpty()) e.SetPassword(S(f.PasswordEdit->text()));
  e.Enabled = f.EnabledCheckBox->isChecked();
  e.Profile = S(f.ProfileComboBox->currentText());
  model_->Reset();
  // The reset dropped the selection; editing does not move the user, so the same row is selected
  // again.
  UsersListView->setCurrentIndex(model_->index(row, 0));
}

void TUsersForm::DeleteClick() {
  int row = SelectedRow();
  if (row < 0) return;
  if (!ShowBox(this, TBoxKind::QuestionYesNo, "Удаление пользователя"_cp,
               "Удалить пользователя: "_cp + Users.Items()[row].Login + "?"))
    return;
  Users.Items().erase(Users.Items().begin() + row);
  model_->Reset();
  // A model reset clears the selection without a selectionChanged signal, so the buttons would
  // stay enabled without this call.
  UpdateButtons();
}

void TUsersForm::done(int r) {
  // The question appears only when closing without OK and with real changes. Answering No returns
  // before the base call, and the window stays open.
  if (r != QDialog::Accepted && UsersChanged(InitialJson, Users) &&
      !ShowBox(this, TBoxKind::WarningYesNo, S(windowTitle()),
               "Настройки были изменены! \r\n\r\nВы действительно хотите закрыть окно без сохранения настроек?"_cp))
    return;
  QDialog::done(r);
}

void TUsersForm::keyPressEvent(QKeyEvent* e) {
  // Alt+F4 is dropped before the base class sees it.
  if (e->key() == Qt::Key_F4 && (e->modifiers() & Qt::AltModifier)) return;
  QDialog::keyPressEvent(e);
}

bool TUsersForm::eventFilter(QObject* o, QEvent* e) {
  if (o == UsersListView && e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    // Enter on the list opens the selected user, like a double click. Returning true consumes the
    // key even when no row is selected and EditClick() does nothing.
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
      EditClick();
      return true;
    }
  }
  return QDialog::eventFilter(o, e);
}

}  // namespace koru
