/*
 * Paints a table cell in two passes through the style: the ordinary item first, emptied of its
 * text, then over it a horizontal progress bar whose value and caption are read from the cell's
 * model data.
 */
#include "gui/ProgressDelegate.h"

#include <QApplication>
#include <QPainter>

#include "models/StationModel.h"

namespace orbex {

void ProgressDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
  const QWidget* widget = option.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  // The cell's background and selection first, without its text.
  QStyleOptionViewItem cell = option;
  initStyleOption(&cell, index);
  // The bar carries the same text as its caption, so left here it would be painted twice.
  cell.text.clear();
  style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);

  QStyleOptionProgressBar bar;
  bar.initFrom(widget);
  bar.rect = option.rect.adjusted(3, 3, -3, -3);
  bar.minimum = 0;
  bar.maximum = kStationProgressMax;
  bar.progress = index.data(Qt::UserRole).toInt();
  bar.text = index.data(Qt::DisplayRole).toString();
  bar.textVisible = true;
  bar.textAlignment = Qt::AlignCenter;
  bar.state |= QStyle::State_Horizontal;
  style->drawControl(QStyle::CE_ProgressBar, &bar, painter, widget);
}

}  // namespace orbex
