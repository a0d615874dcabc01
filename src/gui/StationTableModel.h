// The rows of the station model as Qt's table sees them, a row per device link. The station window
// forwards the model's row events, and the once-a-second move of the elapsed times.
#pragma once

#include <QAbstractTableModel>

#include "models/StationModel.h"

namespace orbex {

class StationTableModel : public QAbstractTableModel {
 public:
  StationTableModel(StationModel& model, QObject* parent) : QAbstractTableModel(parent), model_(model) {}

  // The width a column starts with, in pixels.
  static int ColumnWidth(int column);

  int rowCount(const QModelIndex& parent) const override;
  int columnCount(const QModelIndex& parent) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  void Follow(StationModel::RowEvent event, size_t index);
  void ElapsedMoved();

 private:
  // The text of a row's cell, also its tooltip.
  QVariant CellText(size_t row_index, int column) const;

  StationModel& model_;
};

}  // namespace orbex
