#pragma once
// SourcesTable: the further caller-ID sources ([Source2] ... [Source8] of vynRinglet.ini)
// in the setup dialog, one row each: the section, then Port, Line, Port Setup and Modem
// Init, edited in place. "Add" adds a row for the lowest free section, with the table's
// defaults; "Remove" removes the selected row.
//  - Wanted(): the keys to load, each with its default: Port, Line, PortString and
//    InitString of every section in turn.
//  - Load(values): values for Wanted(), quotes removed; a section with a Port is a row.
//  - Values(): what to write: each row's four keys; a section that was loaded and is no
//    longer a row gets an empty Port (and so is no source); others are left out.
// Object names: aSources (the table), aSourcesAdd, aSourcesRemove.
#include <QWidget>
#include <set>
#include <string>
#include <vector>

#include "host/HostHooks.h"

class QTableWidget;

class SourcesTable : public QWidget {
  Q_OBJECT
 public:
  explicit SourcesTable(QWidget* parent = nullptr);

  static std::vector<IniSetting> Wanted();
  void Load(const std::vector<std::string>& values);
  std::vector<IniSetting> Values() const;
  QTableWidget* Table() const { return table_; }
  // Adds a row for the lowest free section; false when all seven are used.
  bool AddSource();

 private:
  void AddRow(int number, const std::vector<std::string>& fields);
  int RowNumber(int row) const;

  QTableWidget* table_;
  std::set<int> loaded_;  // sections that had a Port when loaded
};
