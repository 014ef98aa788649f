// The dialogs' grid model (see DataSetModel.h).
#include "ReportsSRC/Reports/forms/qt/DataSetModel.h"

#include "ReportsSRC/Common/qt/QtText.h"

namespace koru {

// Serves grid cells straight from a dataset it does not own and keeps no rows of its own. A cell
// request moves the dataset to the row, reads it and moves back, so the Text and Background
// functions find the dataset on the row asked for. The dataset must outlive the model, and Reload
// has to follow a change of its rows or columns.
TDataSetModel::TDataSetModel(TClientDataSet& data, std::vector<TColumn> columns, QObject* parent)
    : QAbstractTableModel(parent), data_(data), columns_(std::move(columns)) {}

// Nothing happens between the two calls because the rows live in the dataset; the reset makes the
// views ask for counts and cells again.
void TDataSetModel::Reload() {
  beginResetModel();
  endResetModel();
}

int TDataSetModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() || !data_.Active() ? 0 : data_.RecordCount();
}

int TDataSetModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

// Dataset rows count from 1: model row 0 is record 1.
void TDataSetModel::MoveTo(int row) const { data_.SetRecNo(row + 1); }

QVariant TDataSetModel::data(const QModelIndex& index, int role) const {
  // An index may be older than the dataset's last change, so a row past the end gives an empty
  // value.
  if (!index.isValid() || !data_.Active() || index.row() >= data_.RecordCount()) return QVariant();
  if (role == Qt::TextAlignmentRole)
    return columns_[static_cast<std::size_t>(index.column())].Number
               ? QVariant(static_cast<int>(Qt::AlignRight | Qt::AlignVCenter))
               : QVariant();
  if (role != Qt::DisplayRole && role != Qt::BackgroundRole) return QVariant();
  // Painting must not move the row the dialog reads.
  const int keep = data_.RecNo();
  MoveTo(index.row());
  QVariant out;
  const TColumn& col = columns_[static_cast<std::size_t>(index.column())];
  if (role == Qt::DisplayRole) {
    if (col.Text) {
      out = Q(col.Text(data_));
    } else if (TClientField* f = data_.FindField(col.Field)) {
      out = f->IsNull() ? QString() : Q(f->AsString());
    }
  } else if (Background) {
    const QColor c = Background(data_, index.column());
    if (c.isValid()) out = c;
  }
  // A position of 0 or less is no row to go back to.
  if (keep > 0) data_.SetRecNo(keep);
  return out;
}

QVariant TDataSetModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return QVariant();
  if (orientation == Qt::Vertical) return section + 1;
  if (section < 0 || section >= static_cast<int>(columns_.size())) return QVariant();
  return Q(columns_[static_cast<std::size_t>(section)].Caption);
}

}  // namespace koru
