// The field-profile editor.
#include "jsongate/window/UFieldsForm.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "ReportsSRC/Common/qt/WindowPlacement.h"
#include "jsongate/window/InputForm.h"
#include "jsongate/window/WindowTools.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/StrUtils.h"

namespace koru {

// Shows the selected profile as checkable field lists, one tab per field group, and turns the
// edits into a new stored text. The grids and table models keep no field data: they read the
// profile through the editor object, so a change goes to the editor first and the model is reset
// afterwards. The current profile is held twice, as the combo box index and as the model's
// selection. The two must stay equal, because clicks use the first and painting uses the second.
// Closing goes through done(), which produces the result text or asks before dropping changes.
int TFieldsModel::rowCount(const QModelIndex&) const {
  int p = editor_.Model().Selected();
  // Without a valid selection the table is empty: a Selected() of -1, or of 3 with three profiles,
  // gives 0 rows instead of an out-of-range lookup.
  if (p < 0 || p >= static_cast<int>(editor_.Model().Profiles().size())) return 0;
  return static_cast<int>(editor_.Model().Profiles()[p].Groups.at(GroupIndex).Fields.size());
}

const TProfileField* TFieldsModel::Field(int row) const {
  int p = editor_.Model().Selected();
  // rowCount() is 0 when no profile is selected, so null covers that case too. The pointer
  // returned below leads into the editor's own data; do not keep it across an edit.
  if (row < 0 || row >= rowCount()) return nullptr;
  return &editor_.Model().Profiles()[p].Groups.at(GroupIndex).Fields[row];
}

QVariant TFieldsModel::data(const QModelIndex& index, int role) const {
  const TProfileField* f = Field(index.row());
  if (!f) return {};
  switch (role) {
    case Qt::DisplayRole:
      if (index.column() == 1) return Q(f->Name);
      if (index.column() == 2) return Q(f->Type);
      if (index.column() == 3) return Q(f->Description);
      return {};
    case Qt::DecorationRole:
      if (index.column() == 0) return CheckImage(f->Enabled);
      return {};
    case Qt::FontRole: {
      QFont font;
      font.setPointSize(10);
      font.setBold(f->Default);
      return font;
    }
    case Qt::BackgroundRole:
      return f->Enabled ? QColor(192, 220, 192) : QColor(Qt::white);
    case Qt::TextAlignmentRole:
      return index.column() == 0 ? int(Qt::AlignCenter) : int(Qt::AlignLeft | Qt::AlignVCenter);
  }
  return {};
}

QVariant TFieldsModel::headerData(int section, Qt::Orientation o, int role) const {
  if (o != Qt::Horizontal || role != Qt::DisplayRole) return {};
  const std::string titles[] = {"", "Поле"_cp, "Тип"_cp, "Описание"_cp};
  return Q(titles[section]);
}

TFieldsGrid::TFieldsGrid(TUFieldsForm& form, int groupIndex) : GroupIndex(groupIndex), form_(form) {
  model_ = std::make_unique<TFieldsModel>(form.Editor, groupIndex);
  setModel(model_.get());
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  verticalHeader()->hide();
  verticalHeader()->setDefaultSectionSize(22);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  horizontalHeader()->setStretchLastSection(true);
  setShowGrid(true);
  QFont f = font();
  f.setPointSize(10);
  setFont(f);
  setColumnWidth(0, 48);
  // The columns exist only once the model is attached, so measuring has to follow setModel(). It
  // uses the profile selected at construction; later profile changes do not measure again.
  resizeColumnToContents(1);
  resizeColumnToContents(2);
  setColumnWidth(1, columnWidth(1) + 10);
  setColumnWidth(2, columnWidth(2) + 10);
}

void TFieldsGrid::mousePressEvent(QMouseEvent* e) {
  QTableView::mousePressEvent(e);
  if (e->button() != Qt::LeftButton) return;
  QModelIndex i = indexAt(e->pos());
  if (!i.isValid()) return;
  // A left click in any column flips the row's field. When Toggle() returns false, the beep is the
  // feedback.
  if (!form_.Editor.Toggle(form_.Selected(), GroupIndex, i.row())) QApplication::beep();
  model_->Refresh();
  // The model reset drops the selection, so the clicked row has to be selected again.
  selectRow(i.row());
}

void TFieldsGrid::MenuAction(int action, int row) {
  int p = form_.Selected();
  // The whole-list actions ignore the row, and the group actions do nothing for row -1. An action
  // outside 0 to 3 changes no field and only refreshes.
  switch (action) {
    case 0: form_.Editor.SelectAll(p, GroupIndex); break;
    case 1: form_.Editor.ClearAll(p, GroupIndex); break;
    case 2: if (row >= 0) form_.Editor.SetGroup(p, GroupIndex, row, true); break;
    case 3: if (row >= 0) form_.Editor.SetGroup(p, GroupIndex, row, false); break;
  }
  model_->Refresh();
}

void TFieldsGrid::contextMenuEvent(QContextMenuEvent* e) {
  QModelIndex i = indexAt(viewport()->mapFromGlobal(e->globalPos()));
  int row = i.isValid() ? i.row() : -1;
  // For a click on the empty area row is -1, and the test stops before the prefix is asked for.
  bool group = row >= 0 && !form_.Editor.GroupPrefix(form_.Selected(), GroupIndex, row).empty();
  QMenu menu(this);
  QIcon sel(CheckImage(true)), notSel(CheckImage(false));
  QAction* all = menu.addAction(sel, Q("Выделить всё"_cp));
  QAction* none = menu.addAction(notSel, Q("Очистить всё"_cp));
  QAction *gs = nullptr, *gc = nullptr;
  if (group) {
    menu.addSeparator();
    gs = menu.addAction(sel, Q("Выделить группу"_cp));
    gc = menu.addAction(notSel, Q("Очистить группу"_cp));
  }
  QAction* chosen = menu.exec(e->globalPos());
  if (!chosen) return;
  // gs and gc stay null when the group entries were not added, but chosen is non-null here, so
  // they cannot match by accident. Choosing gc on row 5 calls MenuAction(3, 5).
  MenuAction(chosen == all ? 0 : chosen == none ? 1 : chosen == gs ? 2 : chosen == gc ? 3 : -1, row);
}

void TFieldsGrid::resizeEvent(QResizeEvent* e) { QTableView::resizeEvent(e); }

TUFieldsForm::TUFieldsForm(QWidget* parent, const std::string& structureText, const std::string& storedText,
                           const std::string& profilesInUse)
    : QDialog(parent) {
  setWindowTitle(Q("Настройка полей для JSON API"_cp));
  setMinimumSize(450, 300);
  QFont f("Tahoma");
  f.setPixelSize(13);
  setFont(f);
  // Loading comes before the widgets are built, because the tabs and the combo box take their
  // captions and names from the loaded model.
  Editor.Load(structureText, storedText, profilesInUse, [this](const std::string& c, const std::string& t) {
    ShowBox(this, TBoxKind::Warning, c, t);
  });
  // Holds the starting text until done() replaces it on OK.
  ResultText = Editor.Model().InitialText();

  auto* l = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  ProfileTitleLabel = new QLabel(Q("Профиль"_cp), this);
  ProfilesComboBox = new QComboBox(this);
  AddProfileButton = new QPushButton(Q("Добавить"_cp), this);
  EditProfileButton = new QPushButton(Q("Изменить"_cp), this);
  DeleteProfileButton = new QPushButton(Q("Удалить"_cp), this);
  EditProfileButton->setEnabled(false);
  DeleteProfileButton->setEnabled(false);
  top->addWidget(ProfileTitleLabel);
  top->addWidget(ProfilesComboBox, 1);
  for (auto* b : {AddProfileButton, EditProfileButton, DeleteProfileButton}) {
    b->setAutoDefault(false);
    top->addWidget(b);
  }
  l->addLayout(top);
  PageControl = new QTabWidget(this);
  PageControl->setUsesScrollButtons(true);
  QIcon tabIcon(CheckImage(true));
  // Tab index, position in grids_ and group index are the same number. The tab-change handler
  // relies on this, so a tab that is not a grid must not be inserted between them.
  for (std::size_t i = 0; i < Editor.Model().GroupCaptions().size(); ++i) {
    auto* g = new TFieldsGrid(*this, static_cast<int>(i));
    grids_.push_back(g);
    PageControl->addTab(g, tabIcon, Q(Editor.Model().GroupCaptions()[i]));
  }
  PageControl->setCurrentIndex(0);
  l->addWidget(PageControl, 1);
  auto* bottom = new QHBoxLayout;
  ProfileCountLabel = new QLabel(Q("Профилей: 1"_cp), this);
  ProfileCountLabel->setStyleSheet("color: #808080");
  OkButton = new QPushButton("OK", this);
  CancelButton = new QPushButton(Q("Отмена"_cp), this);
  for (auto* b : {OkButton, CancelButton}) b->setAutoDefault(false);
  bottom->addWidget(ProfileCountLabel);
  bottom->addStretch();
  bottom->addWidget(OkButton);
  bottom->addWidget(CancelButton);
  l->addLayout(bottom);
  FillCombo();
  ProfileCountLabel->setText(Q(Editor.Model().CountLabel()));
  // The default size is set first so that a restored one can replace it.
  resize(467, 580);

  auto st = WindowSettings("JsonFieldsForm");
  int remembered = st->value("JsonFieldsForm/ProfileIndex", 0).toInt();
  UserPlacement("JsonFieldsForm", "JsonFieldsForm").Restore(*this, TWindowPlacement::TRestore::Size);
  // A remembered profile that no longer exists falls back to the first one.
  if (remembered < 0 || remembered >= ProfilesComboBox->count()) remembered = 0;
  // The combo box handler is not connected yet, so the model is told separately. With a remembered
  // index of 5 and three profiles, both end up at 0.
  ProfilesComboBox->setCurrentIndex(remembered);
  Editor.Model().Select(remembered);
  loading_ = false;

  connect(ProfilesComboBox, &QComboBox::currentIndexChanged, this, [this](int i) {
    // FillCombo() raises loading_ while it rebuilds the list; without this check, clearing and
    // refilling would select passing entries in the model.
    if (loading_ || i < 0) return;
    Editor.Model().Select(i);
    SelectionChanged();
  });
  connect(PageControl, &QTabWidget::currentChanged, this, [this](int i) {
    if (i >= 0 && i < static_cast<int>(grids_.size())) grids_[i]->setFocus();
  });
  connect(AddProfileButton, &QPushButton::clicked, this, [this] { AddClick(); });
  connect(EditProfileButton, &QPushButton::clicked, this, [this] { EditClick(); });
  connect(DeleteProfileButton, &QPushButton::clicked, this, [this] { DeleteClick(); });
  connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  SelectionChanged();
}

TUFieldsForm::~TUFieldsForm() {
  // Runs after OK and Cancel alike, so the profile index is remembered even when the edits are
  // dropped. The combo box is still readable because Qt deletes child widgets later, in the base
  // destructor.
  WindowSettings("JsonFieldsForm")->setValue("JsonFieldsForm/ProfileIndex", Selected());
  UserPlacement("JsonFieldsForm", "JsonFieldsForm").Save(*this);
}

void TUFieldsForm::FillCombo() {
  bool was = loading_;
  loading_ = true;
  ProfilesComboBox->clear();
  for (const auto& n : Editor.Model().Names()) ProfilesComboBox->addItem(Q(n));
  int sel = Editor.Model().Selected();
  ProfilesComboBox->setCurrentIndex(sel >= 0 ? sel : 0);
  // Puts the earlier value back instead of false, because the constructor calls this while
  // loading_ must remain true.
  loading_ = was;
}

void TUFieldsForm::RefreshGrids() {
  for (auto* g : grids_) g->Model()->Refresh();
}

void TUFieldsForm::SelectionChanged() {
  RefreshGrids();
  // The first profile can be neither renamed nor deleted: an index of 0 or -1 disables both
  // buttons, 1 and above enables them.
  bool notFirst = Selected() > 0;
  EditProfileButton->setEnabled(notFirst);
  DeleteProfileButton->setEnabled(notFirst);
  if (auto* g = PageControl->currentWidget()) g->setFocus();
}

void TUFieldsForm::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  SelectionChanged();
}

// Takes the proposed name in value and returns the accepted one there. With InputHook set no
// dialog opens: a refused name shows the error, puts the incoming value back and returns false
// without a second attempt.
bool TUFieldsForm::AskName(const QString& caption, const QString& prompt, bool excludeCurrent, std::string& value) {
  auto validator = [this](const std::string& n, std::string& m, const std::string& ex) {
    return Editor.CheckProfileName(n, m, ex);
  };
  if (InputHook) {
    std::string initial = value;
    if (!InputHook(value)) return false;
    std::string msg;
    // A rename passes the starting name as the one to exclude; a new profile passes an empty
    // string.
    if (!validator(value, msg, excludeCurrent ? initial : std::string())) {
      ShowBox(this, TBoxKind::Error, S(caption), msg);
      value = initial;
      return false;
    }
    value = Trim(value);
    return true;
  }
  return ShowInputDialog(this, caption, prompt, excludeCurrent, validator, value);
}

void TUFieldsForm::AddClick() {
  std::string name = Editor.ProposedName();
  if (AskName(Q("Добавление профиля"_cp), Q("Введите наименование нового профиля"_cp), false, name)) {
    try {
      Editor.Model().AddProfile(name);
    } catch (const Exception& e) {
      // After a failed add the refresh below still runs, so the window shows the list the model
      // really holds.
      ShowBox(this, TBoxKind::Error, "Ошибка"_cp, e.Message());
    }
    FillCombo();
    ProfileCountLabel->setText(Q(Editor.Model().CountLabel()));
    // FillCombo() keeps the selection handler quiet, so the grids and buttons need this explicit
    // call.
    SelectionChanged();
  }
  if (auto* g = PageControl->currentWidget()) g->setFocus();
}

void TUFieldsForm::EditClick() {
  int i = Selected();
  if (i <= 0) return;
  // The refusal is checked before the name dialog opens, so nobody types a name that cannot be
  // used.
  std::string refusal = Editor.RenameRefusal(i);
  if (!refusal.empty()) {
    ShowBox(this, TBoxKind::Warning, "Изменение профиля"_cp, refusal);
    return;
  }
  std::string name = Editor.Model().Names()[i];
  // Confirming the same name counts as no edit and does not reach RenameProfile().
  if (AskName(Q("Изменение профиля"_cp), Q("Измените наименование профиля"_cp), true, name) &&
      name != Editor.Model().Names()[i]) {
    Editor.Model().RenameProfile(i, name);
    FillCombo();
  }
  if (auto* g = PageControl->currentWidget()) g->setFocus();
}

void TUFieldsForm::DeleteClick() {
  int i = Selected();
  if (i <= 0) return;
  std::string refusal = Editor.DeleteRefusal(i);
  if (!refusal.empty()) {
    ShowBox(this, TBoxKind::Warning, "Удаление профиля"_cp, refusal);
    return;
  }
  if (ShowBox(this, TBoxKind::QuestionYesNo, "Удаление профиля"_cp, Editor.DeleteQuestion(i))) {
    Editor.Model().DeleteProfile(i);
    FillCombo();
    // Must follow FillCombo(), since the button states come from the combo box index, which is out
    // of date until the list is rebuilt.
    SelectionChanged();
    ProfileCountLabel->setText(Q(Editor.Model().CountLabel()));
  }
  if (auto* g = PageControl->currentWidget()) g->setFocus();
}

// OK, Cancel, Escape and the title bar's close button all lead here. Returning without the base
// call keeps the dialog open, which is how answering No works.
void TUFieldsForm::done(int r) {
  if (r == QDialog::Accepted) {
    ResultText = Editor.Result();
  } else if (Editor.Changed() &&
             !ShowBox(this, TBoxKind::WarningYesNo, S(windowTitle()),
                      "Настройки полей были изменены! \r\nВы действительно хотите закрыть окно без сохранения "_cp
                      "настроек?"_cp)) {
    return;
  }
  QDialog::done(r);
}

void TUFieldsForm::keyPressEvent(QKeyEvent* e) {
  // Dropping the event here keeps this key press from the base class.
  if (e->key() == Qt::Key_F4 && (e->modifiers() & Qt::AltModifier)) return;
  QDialog::keyPressEvent(e);
}

int EditFieldProfiles(QWidget* owner, const std::string& structureText, const std::string& storedText,
                      std::string& resultText, const std::string& profilesInUse) {
  TUFieldsForm f(owner, structureText, storedText, profilesInUse);
  int r = f.exec();
  // The caller's text stays untouched unless the dialog was accepted.
  if (r == QDialog::Accepted) resultText = f.ResultText;
  return r;
}

}  // namespace koru
