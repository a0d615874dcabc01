// A progress bar painted in a table cell: one style call per paint instead of a widget per row. The
// cell's Qt::UserRole holds the progress (of kStationProgressMax), its display text the bar's text.
#pragma once

#include <QStyledItemDelegate>

namespace orbex {

class ProgressDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace orbex
