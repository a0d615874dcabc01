/*
 * Translates the station model into what a Qt table view asks for, keeping no copy of the rows:
 * the cells are read from the model at each call. Display text and tooltip come from one function,
 * while the raw progress, the result's colour and the alignment of elapsed times are answered by
 * role. In the other direction, Follow turns row events into Qt's change signals. The view stays
 * right only if an insertion or removal reaches Follow both before and after the model makes it.
 */
#include "gui/StationTableModel.h"

#include <QColor>

#include "gui/StationWindow.h"
#include "gui/ViewHelpers.h"
#include "models/RunLog.h"

namespace orbex {

namespace {

struct ColumnHead {
  const char* title;
  int width;
};
constexpr ColumnHead kColumns[StationWindow::kColumnCount] = {
    {"Link", 190},   {"Device ID", 70}, {"Step", 220},   {"Component", 210}, {"Progress", 130},
    {"Elapsed", 60}, {"Ended", 70},     {"Result", 160}, {"Units", 280},
};

// Results without a colour of their own give an invalid QColor, which data() turns into an empty
// QVariant so that the view keeps its normal text colour.
QColor ResultColour(StationResult result) {
  switch (result) {
    case StationResult::kCompleted:
      return QColor(0x1b, 0x7a, 0x2e);
    case StationResult::kFailed:
      return QColor(0xc0, 0x23, 0x1c);
    case StationResult::kStopped:
      return QColor(0x80, 0x80, 0x80);
    default:
      return {};
  }
}

}  // namespace

int StationTableModel::ColumnWidth(int column) { return kColumns[column].width; }

int StationTableModel::rowCount(const QModelIndex& parent) const {
  // The table is flat: only the invalid root index has rows, and a cell has no children.
  return parent.isValid() ? 0 : static_cast<int>(model_.RowCount());
}

int StationTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : StationWindow::kColumnCount;
}

QVariant StationTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
      section < StationWindow::kColumnCount)
    return QString::fromLatin1(kColumns[section].title);
  return QAbstractTableModel::headerData(section, orientation, role);
}

QVariant StationTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || static_cast<size_t>(index.row()) >= model_.RowCount()) return {};
  const size_t row_index = static_cast<size_t>(index.row());
  const StationRow& row = model_.Row(row_index);
  const int column = index.column();
  // The bar's painter needs the raw value, not the percentage that CellText gives.
  if (role == Qt::UserRole && column == StationWindow::kProgressColumn) return row.progress.Value();
  if (role == Qt::ForegroundRole && column == StationWindow::kResultColumn) {
    const QColor colour = ResultColour(row.result);
    return colour.isValid() ? QVariant(colour) : QVariant();
  }
  if (role == Qt::TextAlignmentRole && column == StationWindow::kElapsedColumn)
    return QVariant(Qt::AlignRight | Qt::AlignVCenter);
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
  return CellText(row_index, column);
}

QVariant StationTableModel::CellText(size_t row_index, int column) const {
  const StationRow& row = model_.Row(row_index);
  switch (column) {
    case StationWindow::kLinkColumn:
      return ToQt(row.link_text);
    case StationWindow::kDeviceColumn:
      return ToQt(row.device_id);
    case StationWindow::kStepColumn:
      return ToQt(row.step);
    case StationWindow::kComponentColumn:
      return ToQt(row.component);
    case StationWindow::kProgressColumn:
      // Multiplied before the integer division: dividing first would give 0 until the maximum is
      // reached. A remainder is dropped, so the percentage is rounded down.
      return QStringLiteral("%1%").arg(row.progress.Value() * 100 / kStationProgressMax);
    case StationWindow::kElapsedColumn:
      return row.started ? ToQt(DurationText(model_.ElapsedMs(row_index))) : QString();
    case StationWindow::kEndedColumn:
      return ToQt(row.ended_at);
    case StationWindow::kResultColumn:
      return ToQt(row.result_text);
    case StationWindow::kUnitsColumn:
      return ToQt(row.units);
    default:
      return {};
  }
}

void StationTableModel::Follow(StationModel::RowEvent event, size_t index) {
  const int row = static_cast<int>(index);
  // Qt needs the begin call while the model still has its old row count and the end call once it
  // has the new one. First and last are the same number because an event is about one row.
  switch (event) {
    case StationModel::RowEvent::kInserting:
      beginInsertRows(QModelIndex(), row, row);
      break;
    case StationModel::RowEvent::kInserted:
      endInsertRows();
      break;
    case StationModel::RowEvent::kRemoving:
      beginRemoveRows(QModelIndex(), row, row);
      break;
    case StationModel::RowEvent::kRemoved:
      endRemoveRows();
      break;
    case StationModel::RowEvent::kChanged:
      emit dataChanged(this->index(row, 0), this->index(row, StationWindow::kColumnCount - 1));
      break;
  }
}

void StationTableModel::ElapsedMoved() {
  // With no rows the last index would be row -1, which is not a valid cell.
  if (model_.RowCount() == 0) return;
  emit dataChanged(index(0, StationWindow::kElapsedColumn),
                   index(static_cast<int>(model_.RowCount()) - 1, StationWindow::kElapsedColumn));
}

}  // namespace orbex
