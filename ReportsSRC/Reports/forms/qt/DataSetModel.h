// A read-only Qt item model over a client dataset, for the dialogs' grids:
// one row per shown row of the dataset (its filter and order applied), the
// columns the dialog names with their captions, each cell the field's text
// or a display text the dialog gives. The grid's current row follows the
// dataset's and the other way round through SetCurrent/Current.
#pragma once

#include <QAbstractTableModel>
#include <QColor>

#include <functional>
#include <string>
#include <vector>

#include "platform/db/ClientDataSet.h"

namespace koru {

class TDataSetModel : public QAbstractTableModel {
 public:
  // The display text of the dataset's current row (Windows-1251).
  using TTextFn = std::function<std::string(TClientDataSet&)>;
  struct TColumn {
    std::string Field, Caption;  // Windows-1251
    TTextFn Text;                // empty: the field's own text (null shows empty)
    bool Number = false;         // a figure: set flush to the cell's right
  };
  TDataSetModel(TClientDataSet& data, std::vector<TColumn> columns, QObject* parent = nullptr);

  // The dataset's rows or columns changed (opened, refiltered, reordered).
  void Reload();
  TClientDataSet& Data() { return data_; }
  // Background of a cell (invalid colour: the default); the dataset stands on the row.
  std::function<QColor(TClientDataSet&, int column)> Background;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // Reads a row's values: moves the dataset there (rows from 0).
  void MoveTo(int row) const;

 private:
  TClientDataSet& data_;
  std::vector<TColumn> columns_;
};

}  // namespace koru
