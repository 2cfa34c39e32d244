#pragma once
// A large call history made in one statement: rows straight into the calls table of a
// history that the program has already created (so its layout and indexes are the real
// ones), with their search keys, one second apart from firstMs on.
#include <QSqlDatabase>
#include <QSqlQuery>
#include <cstdint>
#include <string>

namespace history_test {

// Adds n calls numbered 1..n ("Bulk caller <i>", number 555<7 digits>); true when done.
inline bool AddBulkCalls(const std::string& file, int n, std::int64_t firstMs) {
  bool ok = false;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "bulk_calls");
    db.setDatabaseName(QString::fromStdString(file));
    if (db.open()) {
      QSqlQuery q(db);
      ok = q.exec(
          QStringLiteral(
              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1)"
              " INSERT INTO calls (time, number, display_number, caller_id_name, name, named_by,"
              " source, source_detail, search_key)"
              " SELECT %2 + i * 1000, printf('555%07d', i), printf('555%07d', i), 'BULK CALLER',"
              " 'Bulk caller ' || i, 4, 1, '/dev/ttyACM0',"
              " 'bulk caller ' || i || char(10) || 'bulk caller' || char(10) || char(10) ||"
              " printf('555%07d', i) FROM n")
              .arg(n)
              .arg(firstMs));
    }
    db.close();
  }
  QSqlDatabase::removeDatabase("bulk_calls");
  return ok;
}

}  // namespace history_test
