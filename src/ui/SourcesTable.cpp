/*
 * Shows the further sources as rows kept sorted by section number, which is stored in column 0
 * under a custom data role. The dialog reads the keys Wanted() lists, passes the read values to
 * Load() in that same order, and writes what Values() returns. Add and Remove change only the
 * rows.
 */
#include "ui/SourcesTable.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <array>

#include "calls/SourceConfig.h"
#include "common/SettingsTable.h"
#include "ui/UiText.h"

namespace {

// Also the order of columns 1 to 4 and of each slice Load() takes from its input.
constexpr std::array<const char*, 4> kKeys = {"Port", "Line", "PortString", "InitString"};
// Holds each row's section number on its column-0 item.
constexpr int kNumberRole = Qt::UserRole + 1;

std::string Section(int number) { return "Source" + std::to_string(number); }

}  // namespace

SourcesTable::SourcesTable(QWidget* parent) : QWidget(parent) {
  table_ = new QTableWidget(0, 5, this);
  table_->setObjectName(QStringLiteral("aSources"));
  table_->setHorizontalHeaderLabels({QStringLiteral("Source"), QStringLiteral("Port"),
                                     QStringLiteral("Line"), QStringLiteral("Port Setup"),
                                     QStringLiteral("Modem Init")});
  table_->verticalHeader()->hide();
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setMinimumHeight(110);
  auto* add = new QPushButton(QStringLiteral("Add"), this);
  add->setObjectName(QStringLiteral("aSourcesAdd"));
  add->setAutoDefault(false);
  auto* remove = new QPushButton(QStringLiteral("Remove"), this);
  remove->setObjectName(QStringLiteral("aSourcesRemove"));
  remove->setAutoDefault(false);
  connect(add, &QPushButton::clicked, this, [this] { AddSource(); });
  connect(remove, &QPushButton::clicked, this, [this] {
    // currentRow() is -1 when nothing is selected, so nothing is removed then.
    if (table_->currentRow() >= 0) table_->removeRow(table_->currentRow());
  });
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(add);
  buttons->addWidget(remove);
  buttons->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(table_);
  layout->addLayout(buttons);
}

std::vector<IniSetting> SourcesTable::Wanted() {
  std::vector<IniSetting> wanted;
  // Four entries per section, sections ascending: Load() slices its input by exactly this layout.
  for (int n = kFirstExtraSource; n <= kLastSource; ++n)
    for (const char* key : kKeys)
      wanted.push_back({Section(n), key, TableDefault(Section(n), key)});
  return wanted;
}

int SourcesTable::RowNumber(int row) const {
  // Assumes the row has a column-0 item, which AddRow sets on every row it inserts.
  return table_->item(row, 0)->data(kNumberRole).toInt();
}

void SourcesTable::AddRow(int number, const std::vector<std::string>& fields) {
  int row = 0;
  while (row < table_->rowCount() && RowNumber(row) < number) ++row;
  table_->insertRow(row);
  auto* name = new QTableWidgetItem(ToQ(Section(number)));
  name->setFlags(name->flags() & ~Qt::ItemIsEditable);
  name->setData(kNumberRole, number);
  table_->setItem(row, 0, name);
  for (std::size_t i = 0; i < kKeys.size(); ++i)
    table_->setItem(row, static_cast<int>(i) + 1, new QTableWidgetItem(ToQ(fields[i])));
}

void SourcesTable::Load(const std::vector<std::string>& values) {
  table_->setRowCount(0);
  loaded_.clear();
  std::size_t at = 0;
  // at is the offset of section n's four values: the third section in order starts at 8.
  for (int n = kFirstExtraSource; n <= kLastSource; ++n, at += kKeys.size()) {
    // A short input stops loading at the first section that lacks all four values.
    if (at + kKeys.size() > values.size()) break;
    const std::vector<std::string> fields(values.begin() + static_cast<long>(at),
                                          values.begin() + static_cast<long>(at + kKeys.size()));
    // An empty Port means no source: the section gets no row and is not added to loaded_.
    if (fields[0].empty()) continue;
    loaded_.insert(n);
    AddRow(n, fields);
  }
}

bool SourcesTable::AddSource() {
  std::set<int> used;
  for (int row = 0; row < table_->rowCount(); ++row) used.insert(RowNumber(row));
  for (int n = kFirstExtraSource; n <= kLastSource; ++n) {
    if (used.count(n)) continue;
    std::vector<std::string> fields;
    for (const char* key : kKeys) fields.push_back(TableDefault(Section(n), key));
    AddRow(n, fields);
    table_->setCurrentCell(table_->rowCount() - 1, 1);
    // Selects the new row's Port cell, found by its number, since sorted insertion need not put
    // the row last.
    for (int row = 0; row < table_->rowCount(); ++row)
      if (RowNumber(row) == n) table_->setCurrentCell(row, 1);
    return true;
  }
  return false;
}

std::vector<IniSetting> SourcesTable::Values() const {
  std::vector<IniSetting> values;
  std::set<int> rows;
  for (int row = 0; row < table_->rowCount(); ++row) {
    const int n = RowNumber(row);
    rows.insert(n);
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
      const QTableWidgetItem* item = table_->item(row, static_cast<int>(i) + 1);
      // A cell without an item is written as an empty value.
      values.push_back({Section(n), kKeys[i], item ? FromQ(item->text()) : std::string()});
    }
  }
  // A section that had a Port at load but has no row now gets an empty Port, so it stops being a
  // source; other absent sections are not written.
  for (int n : loaded_)
    if (!rows.count(n)) values.push_back({Section(n), "Port", ""});
  return values;
}
