// The dependency window of the service.
#include "jsongate/window/DependensesForm.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include "jsongate/service/ServiceControl.h"
#include "jsongate/window/ConfigLogic.h"
#include "jsongate/window/WindowTools.h"
#include "platform/rtl/Cp1251.h"

namespace koru {

namespace {

// Shows the service's name, display name and description above a tree of the services it depends
// on. The tree is filled once, in the constructor, by a recursive walk: a node asks for its
// display name and status, then ServiceDependencies names its children, down to a depth limit. A
// service that is not running is drawn in red, and one whose display name cannot be read still
// gets its row. Nothing is refreshed while the dialog is open.
void AddServiceNode(QStandardItem* parent, const std::string& name, int depth) {
  std::string display;
  try {
    GetServiceDisplayName(name, display);
  } catch (const Exception&) {
  }
  int state = GetServiceStatus(name);
  std::string text;
  GetServiceStatusText(state, text);
  QList<QStandardItem*> row{new QStandardItem(QString::fromStdString(name)), new QStandardItem(Q(display)),
                            new QStandardItem(Q(text))};
  if (state != kServiceRunning)
    for (auto* i : row) i->setForeground(Qt::red);
  for (auto* i : row) i->setEditable(false);
  parent->appendRow(row);
  // The limit ends the walk even when services name each other in a circle: the root has depth 0,
  // so rows reach depth 8 at most. row[0] stays usable after appendRow, because the parent item
  // only takes ownership.
  if (depth < 8)
    for (const auto& d : ServiceDependencies(name)) AddServiceNode(row[0], d, depth + 1);
}

QGroupBox* ValueBox(QWidget* parent, const std::string& caption, const std::string& value) {
  auto* g = new QGroupBox(Q(caption), parent);
  g->setStyleSheet("QGroupBox { color: grey; font-size: 8pt; }");
  auto* l = new QVBoxLayout(g);
  auto* v = new QLabel(Q(value), g);
  v->setWordWrap(true);
  v->setStyleSheet("color: black; font-family: Arial; font-size: 10pt;");
  l->addWidget(v);
  return g;
}

}  // namespace

TDependensesForm::TDependensesForm(QWidget* parent) : QDialog(parent) {
  setWindowTitle(Q("Информация о службе"_cp));
  setMinimumSize(520, 200);
  auto* l = new QVBoxLayout(this);
  l->addWidget(ValueBox(this, "Наименование"_cp, kConfigServiceName));
  l->addWidget(ValueBox(this, "Отображаемое имя"_cp, ConfigServiceDisplayName()));
  l->addWidget(ValueBox(this, "Описание"_cp, ConfigServiceDescription()));
  auto* deps = new QGroupBox(Q("Зависимости службы"_cp), this);
  deps->setStyleSheet("QGroupBox { color: grey; }");
  auto* dl = new QVBoxLayout(deps);
  Tree = new QTreeView(deps);
  // Tree deletes the model as its parent; setModel takes no ownership.
  auto* model = new QStandardItemModel(0, 3, Tree);
  model->setHorizontalHeaderLabels({Q("Наименование"_cp), Q("Описание"_cp), Q("Статус"_cp)});
  AddServiceNode(model->invisibleRootItem(), kConfigServiceName, 0);
  // The model goes in before the header calls, since sections 0 to 2 exist only once the view has
  // a model.
  Tree->setModel(model);
  Tree->expandAll();
  Tree->header()->setStretchLastSection(false);
  Tree->header()->setSectionResizeMode(1, QHeaderView::Stretch);
  Tree->header()->resizeSection(2, 130);
  Tree->header()->resizeSection(0, 170);
  dl->addWidget(Tree);
  l->addWidget(deps, 1);
  auto* note = new QLabel(Q("Список служб, необходимых для запуска данной службы. Если какая то служба из списка не "_cp
                            "установлена, её необходимо установить и запустить."_cp),
                          this);
  note->setWordWrap(true);
  l->addWidget(note);
  auto* h = new QHBoxLayout;
  h->addStretch();
  auto* close = new QPushButton(Q("Закрыть"_cp), this);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  h->addWidget(close);
  l->addLayout(h);
  resize(620, 420);
}

}  // namespace koru
