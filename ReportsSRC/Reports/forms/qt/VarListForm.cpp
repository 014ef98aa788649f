// The property tree (see VarListForm.h).
#include "ReportsSRC/Reports/forms/qt/VarListForm.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <climits>
#include <cmath>

#include "ReportsSRC/Common/qt/QtText.h"
#include "ReportsSRC/Reports/forms/qt/FormPlacement.h"
#include "platform/rtl/Cp1251.h"

namespace koru {
namespace {

// A path edit with its choice button.
class TPathEdit : public QWidget {
 public:
  // dialogActive is kept by reference and used at each press of the button, so the flag's owner
  // must outlive this widget.
  TPathEdit(QWidget* parent, bool folder, const QString& filter, bool& dialogActive)
      : QWidget(parent), Edit(new QLineEdit(this)) {
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    l->addWidget(Edit, 1);
    auto* b = new QToolButton(this);
    b->setText("...");
    b->setObjectName("ChooseButton");
    l->addWidget(b);
    // Focus given to the whole editor goes on to the line edit, so typing can start at once.
    setFocusProxy(Edit);
    connect(b, &QToolButton::clicked, this, [this, folder, filter, &dialogActive] {
      // The flag is raised before the dialog takes the focus and lowered after it closes;
      // meanwhile the delegate's event filter lets the focus loss pass without ending the edit.
      dialogActive = true;
      const QString chosen = folder ? QFileDialog::getExistingDirectory(this, QString(), Edit->text())
                                    : QFileDialog::getOpenFileName(this, QString(), Edit->text(), filter);
      dialogActive = false;
      // A cancelled dialog gives an empty string, and the old path then stays.
      if (!chosen.isEmpty()) Edit->setText(chosen);
      Edit->setFocus();
    });
  }
  QLineEdit* Edit;
};

// "a|*.x|b|*.y" as a Qt filter.
QString QtFilter(const std::string& filter) {
  QStringList parts = Q(filter).split('|');
  QStringList out;
  // The parts are taken in pairs of name and masks: "Text|*.txt;*.log" becomes "Text (*.txt
  // *.log)". A last part without a partner is dropped.
  for (int i = 0; i + 1 < parts.size(); i += 2) out << parts[i] + " (" + QString(parts[i + 1]).replace(';', ' ') + ")";
  return out.join(";;");
}

}  // namespace

TPropertyEditLink::TPropertyEditLink(TVarListForm& form) : QStyledItemDelegate(&form), form_(form) {}

QWidget* TPropertyEditLink::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const {
  TVarItem* it = static_cast<TVarItem*>(index.data(Qt::UserRole).value<void*>());
  // A null editor tells the view that the cell can't be edited; this covers the name column and
  // the properties that are not editable.
  if (!it || index.column() != 1 || !it->Editable()) return nullptr;
  const Variant v = it->GetValue();
  switch (ClassOf(v)) {
    case TValueClass::Boolean: {
      auto* c = new QComboBox(parent);
      // The order matters: setEditorData() selects "Да" by index 1, while setModelData()
      // recognises it by its text. Both must be changed together with this list.
      c->addItems({Q("Нет"_cp), Q("Да"_cp)});
      return c;
    }
    case TValueClass::Integer: {
      // An integer with a list of choices holds the index of its choice, not the text.
      if (it->Items) {
        auto* c = new QComboBox(parent);
        for (const auto& s : *it->Items) c->addItem(Q(s));
        return c;
      }
      auto* s = new QSpinBox(parent);
      // Equal limits (both 0 unless set) leave the range open.
      if (it->MinValue < it->MaxValue) s->setRange(static_cast<int>(it->MinValue), static_cast<int>(it->MaxValue));
      else s->setRange(INT_MIN, INT_MAX);
      // The step is cut to a whole number and is at least 1: an increment of 0.5 would otherwise
      // become 0 and the arrows would do nothing.
      s->setSingleStep(std::max(1, static_cast<int>(it->Increment)));
      return s;
    }
    case TValueClass::Currency: {
      auto* s = new QDoubleSpinBox(parent);
      // The open range ends just inside what a Currency can hold: setModelData() multiplies by
      // 10000, and the product still fits in 64 bits.
      if (it->MinValue < it->MaxValue) s->setRange(it->MinValue, it->MaxValue);
      else s->setRange(-922337203685477.0, 922337203685477.0);
      s->setSingleStep(it->Increment);
      s->setDecimals(it->Decimals);
      return s;
    }
    case TValueClass::String: {
      if (it->EditKind == kEditFolder || it->EditKind == kEditFile) {
        auto* p = new TPathEdit(parent, it->EditKind == kEditFolder, QtFilter(it->Filter), DialogActive);
        p->setObjectName(it->EditKind == kEditFolder ? "DirEdit" : "FileEdit");
        // The view knows only the outer widget, but the keys go to the line edit inside it.
        // Without this filter on the inner edit, Enter there would not reach the delegate first.
        p->Edit->installEventFilter(const_cast<TPropertyEditLink*>(this));
        return p;
      }
      auto* e = new QLineEdit(parent);
      e->setMaxLength(1023);
      return e;
    }
    case TValueClass::Other: break;
  }
  return nullptr;
}

void TPropertyEditLink::setEditorData(QWidget* editor, const QModelIndex& index) const {
  TVarItem* it = static_cast<TVarItem*>(index.data(Qt::UserRole).value<void*>());
  if (!it) return;
  const Variant v = it->GetValue();
  if (auto* c = qobject_cast<QComboBox*>(editor)) {
    if (ClassOf(v) == TValueClass::Boolean) c->setCurrentIndex(v.AsBoolean() ? 1 : 0);
    else c->setCurrentIndex(static_cast<int>(std::clamp<std::int64_t>(v.AsInt64(), 0, c->count() - 1)));
  } else if (auto* s = qobject_cast<QSpinBox*>(editor)) {
    s->setValue(v.AsInteger());
  } else if (auto* d = qobject_cast<QDoubleSpinBox*>(editor)) {
    d->setValue(v.AsDouble());
  } else if (auto* p = dynamic_cast<TPathEdit*>(editor)) {
    // TPathEdit declares no Q_OBJECT, so it is found by dynamic_cast; qobject_cast can't tell it
    // from other widgets.
    p->Edit->setText(Q(v.AsString()));
  } else if (auto* e = qobject_cast<QLineEdit*>(editor)) {
    e->setText(Q(v.AsString()));
  }
}

void TPropertyEditLink::setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const {
  TVarItem* it = static_cast<TVarItem*>(index.data(Qt::UserRole).value<void*>());
  if (!it) return;
  const Variant cur = it->GetValue();
  Variant next;
  if (auto* c = qobject_cast<QComboBox*>(editor)) {
    if (ClassOf(cur) == TValueClass::Boolean) next = Variant(S(c->currentText()) == "Да"_cp);
    else next = Variant(c->currentIndex());
  } else if (auto* s = qobject_cast<QSpinBox*>(editor)) {
    next = Variant(s->value());
  } else if (auto* d = qobject_cast<QDoubleSpinBox*>(editor)) {
    // A Currency counts ten-thousandths: 12.34 becomes 123400. Rounding is needed because the
    // product may come out slightly below the whole number, and a plain cast would then lose a
    // unit.
    next = Variant::Currency(static_cast<std::int64_t>(std::llround(d->value() * 10000.0)));
  } else if (auto* p = dynamic_cast<TPathEdit*>(editor)) {
    // The path editor sets no length limit on its field, so the 1023 characters are enforced here.
    next = Variant(S(p->Edit->text().left(1023)));
  } else if (auto* e = qobject_cast<QLineEdit*>(editor)) {
    next = Variant(S(e->text().left(1023)));
  } else {
    return;
  }
  // Editors open on mere selection of a row, so most commits may bring no change; SetValue() is
  // called only when the value differs.
  if (!(next == cur)) {
    // An integer property keeps its own variant type; a bound variable converts.
    it->SetValue(next);
    // The cell is written from the property's own display text, not from the editor, so it shows
    // what the property took.
    form_.Repaint(form_.RowOf(it));
  }
}

bool TPropertyEditLink::eventFilter(QObject* object, QEvent* event) {
  QWidget* editor = qobject_cast<QWidget*>(object);
  // For a path, events come from the inner line edit, but the commit and close signals must name
  // the outer widget, the one the view opened.
  if (auto* inner = qobject_cast<QLineEdit*>(object); inner && dynamic_cast<TPathEdit*>(inner->parentWidget()))
    editor = inner->parentWidget();
  if (event->type() == QEvent::FocusOut && DialogActive) return false;
  if (event->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(event);
    auto* combo = qobject_cast<QComboBox*>(editor);
    // While a combo box shows its list, Enter is left to the list to pick an entry; the next Enter
    // ends the edit.
    if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && k->modifiers() == Qt::NoModifier &&
        !(combo && combo->view()->isVisible())) {
      // The value must be committed first, as closing gives up the editor that holds it.
      emit commitData(editor);
      emit closeEditor(editor, QAbstractItemDelegate::NoHint);
      // The move waits for the event loop, so that the view is done with this key press and the
      // closed editor before another opens. With the form as context, the call is dropped if the
      // form is gone.
      QTimer::singleShot(0, &form_, [f = &form_] { f->EditNext(); });
      return true;
    }
  }
  // The base filter expects one of the view's own editors, so other events of the inner line edit
  // simply go on to it.
  if (object != editor) return false;
  return QStyledItemDelegate::eventFilter(object, event);
}

TVarListForm::TVarListForm(TVarList& list) : list_(list) {
  setObjectName("VarListForm");
  setWindowTitle(list.Caption.empty() ? Q("Настройка свойств"_cp) : Q(list.Caption));
  KeepTitleWhole(*this);
  auto* outer = new QVBoxLayout(this);
  VST = new QTreeWidget(this);
  VST->setObjectName("VST");
  VST->setColumnCount(2);
  VST->setHeaderLabels({Q("Параметр"_cp), Q("Значение"_cp)});
  VST->setEditTriggers(QAbstractItemView::AllEditTriggers);
  VST->header()->setSectionResizeMode(0, QHeaderView::Interactive);
  VST->header()->resizeSection(0, 360);
  EditLink = new TPropertyEditLink(*this);
  // The tree does not own its delegate; the form does, as its parent.
  VST->setItemDelegate(EditLink);
  outer->addWidget(VST, 1);
  auto* buttons = new QHBoxLayout();
  CollapsAll = new QPushButton(Q("Свернуть все"_cp), this);
  CollapsAll->setObjectName("CollapsAll");
  ExpandAll = new QPushButton(Q("Развернуть все"_cp), this);
  ExpandAll->setObjectName("ExpandAll");
  BitBtn1 = new QPushButton(Q("&Ввод"_cp), this);
  BitBtn1->setObjectName("BitBtn1");
  BitBtn2 = new QPushButton(Q("&Отмена"_cp), this);
  BitBtn2->setObjectName("BitBtn2");
  buttons->addWidget(CollapsAll);
  buttons->addWidget(ExpandAll);
  buttons->addStretch(1);
  buttons->addWidget(BitBtn1);
  buttons->addWidget(BitBtn2);
  outer->addLayout(buttons);
  connect(CollapsAll, &QPushButton::clicked, VST, &QTreeWidget::collapseAll);
  connect(ExpandAll, &QPushButton::clicked, VST, &QTreeWidget::expandAll);
  // The codes also decide the fate of an open edit in done(): 1 keeps its value, 2 drops it.
  connect(BitBtn1, &QPushButton::clicked, this, [this] { done(1); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { done(2); });
  connect(VST, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* row, QTreeWidgetItem* previous) {
    // The view closes only an editor of the cell that was current; the value
    // cell's editor of the row left is committed and closed here.
    EndEditOf(previous, true);
    TVarItem* it = ItemOf(row);
    // Selecting a row by mouse, by key or through EditNext() comes here, so this is the one place
    // that opens the value editor.
    if (it && it->Editable()) VST->editItem(row, 1);
  });
  resize(640, 380);
  FormShow();
}

TVarItem* TVarListForm::ItemOf(QTreeWidgetItem* row) {
  return row ? static_cast<TVarItem*>(row->data(1, Qt::UserRole).value<void*>()) : nullptr;
}

QTreeWidgetItem* TVarListForm::RowOf(const TVarItem* item) const {
  for (QTreeWidgetItemIterator i(VST); *i; ++i)
    if (ItemOf(*i) == item) return *i;
  return nullptr;
}

// Each call scans the whole list for the direct children of one parent and then descends into
// each, so siblings keep the list's order. The children of an invisible property are never reached
// and get no rows, even when visible themselves.
void TVarListForm::AddChildren(QTreeWidgetItem* parentRow, const TVarItem* parent) {
  for (int i = 0; i < list_.Count(); ++i) {
    TVarItem& it = list_.Item(i);
    if (!it.Visible || it.Parent != parent) continue;
    auto* row = parentRow ? new QTreeWidgetItem(parentRow) : new QTreeWidgetItem(VST);
    // The row holds a bare pointer to the property, so the list must not drop or move its items
    // while the tree shows them.
    row->setData(1, Qt::UserRole, QVariant::fromValue(static_cast<void*>(&it)));
    row->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void*>(&it)));
    row->setText(0, Q(it.Caption));
    row->setFirstColumnSpanned(it.IsInfo);  // an information line has no value
    if (it.Editable()) row->setFlags(row->flags() | Qt::ItemIsEditable);
    Repaint(row);
    AddChildren(row, &it);
  }
}

void TVarListForm::FormShow() {
  VST->clear();
  AddChildren(nullptr, nullptr);
  VST->expandAll();
}

void TVarListForm::Repaint(QTreeWidgetItem* row) {
  if (TVarItem* it = ItemOf(row)) row->setText(1, it->IsInfo ? QString() : Q(it->DisplayText()));
}

void TVarListForm::EndEditOf(QTreeWidgetItem* row, bool commit) {
  // No widgets are placed in the tree by hand, so a widget found in the value cell is its open
  // editor.
  QWidget* editor = row ? VST->itemWidget(row, 1) : nullptr;
  if (!editor) return;
  if (commit) emit EditLink->commitData(editor);
  emit EditLink->closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void TVarListForm::EndEdit(bool commit) { EndEditOf(VST->currentItem(), commit); }

void TVarListForm::EditNext() {
  // Rows inside a collapsed branch are skipped. On the last row there is nothing below, and the
  // edit just stays closed.
  QTreeWidgetItem* next = VST->currentItem() ? VST->itemBelow(VST->currentItem()) : nullptr;
  if (!next) return;
  // The tree takes the focus first: the new row's editor then keeps it.
  VST->setFocus();
  VST->setCurrentItem(next);
}

bool TVarListForm::Editing() const {
  QTreeWidgetItem* row = VST->currentItem();
  return row && VST->itemWidget(row, 1);
}

void TVarListForm::done(int result) {
  // A close request while a value is open only ends that edit (kept on OK,
  // dropped otherwise); the next request closes the form.
  if (Editing()) {
    // Only the OK code commits; Cancel and any other way of closing drop the typed value.
    EndEdit(result == 1);
    return;
  }
  QDialog::done(result);
}

int ExecuteVarList(TVarList& list) {
  // The form lives only inside this callback, so it is built from the list that Execute() hands
  // over and is gone before Execute() goes on with the modal result.
  return list.Execute([](TVarList& l) {
    TVarListForm form(l);
    return form.exec();
  });
}

}  // namespace koru
