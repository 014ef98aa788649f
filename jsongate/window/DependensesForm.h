// The dependency window of the service: its names and the services it needs.
#pragma once

#include <QDialog>
#include <QTreeView>

namespace koru {

class TDependensesForm : public QDialog {
 public:
  explicit TDependensesForm(QWidget* parent);
  QTreeView* Tree;
};

}  // namespace koru
