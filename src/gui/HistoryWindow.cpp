/*
 * Shows recorded runs in a table, with the details of the selected run below it. The filter fields
 * are handed to browser_ in Refresh, which reloads the runs and has FillTable rebuild the rows. A
 * change of selection leads to ShowDetails, which uses the table row as an index into the
 * browser's runs, so rows must stay in the order of browser_.Runs(). Export takes its text from
 * browser_ as well, not from the table's cells.
 */
#include "gui/HistoryWindow.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include "gui/ViewHelpers.h"

namespace orbex {

HistoryWindow::HistoryWindow(RunHistory& history, QWidget* parent) : QDialog(parent), browser_(history) {
  setObjectName(QStringLiteral("historyWindow"));
  setWindowTitle(QStringLiteral("Run history"));
  resize(900, 560);
  auto* layout = new QVBoxLayout(this);
  BuildFilters(layout);
  auto* splitter = new QSplitter(Qt::Vertical, this);
  BuildRuns(splitter);
  layout->addWidget(splitter, 1);
  BuildButtons(layout);
  // Connected last because runs_ is null until BuildRuns has created the table.
  connect(runs_, &QTableWidget::itemSelectionChanged, this, &HistoryWindow::ShowDetails);
}

void HistoryWindow::BuildFilters(QVBoxLayout* layout) {
  auto* filters = new QHBoxLayout;
  auto* device_label = new QLabel(QStringLiteral("&Device ID:"), this);
  device_ = new QLineEdit(this);
  device_->setObjectName(QStringLiteral("deviceFilter"));
  device_->setPlaceholderText(QStringLiteral("any"));
  device_->setMaxLength(6);
  device_label->setBuddy(device_);
  auto* result_label = new QLabel(QStringLiteral("&Result:"), this);
  result_ = new QComboBox(this);
  result_->setObjectName(QStringLiteral("resultFilter"));
  // The order matters: Refresh casts the index of the chosen entry straight to
  // HistoryResultFilter, so entries and enumerators must be changed together.
  result_->addItems({QStringLiteral("All"), QStringLiteral("Completed"), QStringLiteral("Not completed")});
  result_label->setBuddy(result_);
  auto* refresh = new QPushButton(QStringLiteral("Re&fresh"), this);
  refresh->setObjectName(QStringLiteral("refreshButton"));
  for (QWidget* widget :
       std::initializer_list<QWidget*>{device_label, device_, result_label, result_, refresh})
    filters->addWidget(widget);
  filters->addStretch();
  layout->addLayout(filters);
  connect(device_, &QLineEdit::returnPressed, this, &HistoryWindow::Refresh);
  // Connected only after the entries are added. Filling an empty combo box moves its index from -1
  // to 0 and emits this signal, which would run Refresh before the table and the count label
  // exist.
  connect(result_, &QComboBox::currentIndexChanged, this, &HistoryWindow::Refresh);
  connect(refresh, &QPushButton::clicked, this, &HistoryWindow::Refresh);
}

void HistoryWindow::BuildRuns(QSplitter* splitter) {
  QStringList titles;
  for (const std::string& title : HistoryBrowser::ColumnTitles()) titles << ToQt(title);
  runs_ = new QTableWidget(0, static_cast<int>(titles.size()), splitter);
  runs_->setObjectName(QStringLiteral("runTable"));
  runs_->setHorizontalHeaderLabels(titles);
  runs_->setSelectionBehavior(QAbstractItemView::SelectRows);
  // With whole rows and single selection, all selected items share one row, so ShowDetails can
  // take the row of the first.
  runs_->setSelectionMode(QAbstractItemView::SingleSelection);
  runs_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  runs_->verticalHeader()->hide();
  runs_->horizontalHeader()->setStretchLastSection(true);
  // Being created with the splitter as parent adds a widget to it, so creation order puts the
  // details under the table.
  details_ = new QPlainTextEdit(splitter);
  details_->setObjectName(QStringLiteral("runDetails"));
  details_->setReadOnly(true);
  details_->setLineWrapMode(QPlainTextEdit::NoWrap);
}

void HistoryWindow::BuildButtons(QVBoxLayout* layout) {
  auto* bottom = new QHBoxLayout;
  count_ = new QLabel(this);
  count_->setObjectName(QStringLiteral("runCount"));
  auto* export_csv = new QPushButton(QStringLiteral("&Export CSV..."), this);
  export_csv->setObjectName(QStringLiteral("exportCsvButton"));
  auto* close_button = new QPushButton(QStringLiteral("Close"), this);
  bottom->addWidget(count_, 1);
  bottom->addWidget(export_csv);
  bottom->addWidget(close_button);
  layout->addLayout(bottom);
  connect(export_csv, &QPushButton::clicked, this, &HistoryWindow::ExportCsv);
  connect(close_button, &QPushButton::clicked, this, &QDialog::close);
}

void HistoryWindow::Open(const QString& device) {
  // A null string keeps the filter as it stands, while an empty but non-null one clears it.
  // setText does not emit returnPressed, hence the explicit Refresh that follows.
  if (!device.isNull()) device_->setText(device);
  Refresh();
  show();
  CentreOnParent(this);
  raise();
  activateWindow();
}

void HistoryWindow::Refresh() {
  // When the browser rejects the device text, its error takes the place of the run count and the
  // table keeps the rows it had.
  if (!browser_.SetDeviceFilter(device_->text().toStdString())) {
    count_->setText(ToQt(browser_.Error()));
    return;
  }
  // A combo box without a current entry reports -1, which is raised to 0, the first entry.
  browser_.SetResultFilter(static_cast<HistoryResultFilter>(std::max(0, result_->currentIndex())));
  browser_.Refresh();
  FillTable();
}

void HistoryWindow::FillTable() {
  const std::vector<RunRecord>& runs = browser_.Runs();
  runs_->clearContents();
  runs_->setRowCount(static_cast<int>(runs.size()));
  for (size_t row = 0; row < runs.size(); ++row) {
    const std::vector<std::string> texts = HistoryBrowser::RowTexts(runs[row]);
    // The table takes ownership of the items, and clearContents deletes them at the next fill.
    for (size_t column = 0; column < texts.size(); ++column)
      runs_->setItem(static_cast<int>(row), static_cast<int>(column),
                     new QTableWidgetItem(ToQt(texts[column])));
  }
  runs_->resizeColumnsToContents();
  count_->setText(ToQt(browser_.CountText()));
  details_->clear();
  if (!runs.empty()) runs_->selectRow(0);
}

void HistoryWindow::ShowDetails() {
  const QList<QTableWidgetItem*> selected = runs_->selectedItems();
  // An empty selection, as after a filter without matches, blanks the details instead of calling
  // first() on an empty list.
  details_->setPlainText(selected.isEmpty()
                             ? QString()
                             : ToQt(browser_.DetailsText(static_cast<size_t>(selected.first()->row()))));
}

void HistoryWindow::ExportCsv() {
  AskAndSaveText(this, QStringLiteral("Export CSV"), QStringLiteral("run-history.csv"), ToQt(browser_.Csv()));
}

}  // namespace orbex
