/*
 * Maps calls between their C++ values and the rows of the calls table: the file path, the stored
 * enum codes, times as milliseconds, SQLite error text, the steps that bring an older layout up to
 * date, and the one reading query. SelectCalls checks which columns exist, so it reads every
 * layout. Its search relies on search_key, which UpgradeToLayout2 fills for rows already there,
 * and on the calls_search index.
 */
#include "history/HistoryTable.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include "history/CallSearch.h"

namespace {

// Values are read as bytes, so a text stored in any encoding comes back unchanged.
std::string Text(const QVariant& value) { return value.toByteArray().toStdString(); }

QByteArray Bytes(const std::string& text) {
  return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

bool Exec(QSqlDatabase& db, const char* sql, QSqlError& error) {
  QSqlQuery q(db);
  if (q.exec(QString::fromLatin1(sql))) return true;
  error = q.lastError();
  return false;
}

}  // namespace

std::string CallHistoryFile(const std::string& home) { return home + "/Data/calls.sqlite"; }

// These codes are stored in the file, so each NamedBy must keep its number; CallerId, and any
// value not listed, is written as 4.
int NamedByCode(NamedBy namedBy) {
  switch (namedBy) {
    case NamedBy::Phonebook:
      return 1;
    case NamedBy::AreaCode:
      return 2;
    case NamedBy::ReverseLookup:
      return 3;
    case NamedBy::Withheld:
      return 5;
    case NamedBy::CallerId:
      break;
  }
  return 4;
}

// Any code not listed, 4 and unknown values alike, reads back as CallerId; CallSourceFromCode does
// the same with Serial.
NamedBy NamedByFromCode(int code) {
  switch (code) {
    case 1:
      return NamedBy::Phonebook;
    case 2:
      return NamedBy::AreaCode;
    case 3:
      return NamedBy::ReverseLookup;
    case 5:
      return NamedBy::Withheld;
  }
  return NamedBy::CallerId;
}

int CallSourceCode(CallSource source) {
  switch (source) {
    case CallSource::NetworkBox:
      return 2;
    case CallSource::Xap:
      return 3;
    case CallSource::Ncid:
      return 4;
    case CallSource::Serial:
      break;
  }
  return 1;
}

CallSource CallSourceFromCode(int code) {
  switch (code) {
    case 2:
      return CallSource::NetworkBox;
    case 3:
      return CallSource::Xap;
    case 4:
      return CallSource::Ncid;
  }
  return CallSource::Serial;
}

std::int64_t HistoryTime(std::chrono::system_clock::time_point time) {
  // duration_cast truncates toward zero, so parts of a millisecond are dropped: 1.9 ms after 1970
  // is stored as 1.
  return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

std::chrono::system_clock::time_point HistoryTimePoint(std::int64_t ms) {
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::milliseconds(ms)));
}

int SqliteCode(const QSqlError& error) {
  bool ok = false;
  const int code = error.nativeErrorCode().toInt(&ok);
  // The native code is SQLite's extended code, whose low byte is the primary code, so 2067 gives
  // 19; a code that is not a number gives 0.
  return ok ? (code & 0xff) : 0;
}

std::string ErrorText(const QSqlError& error) {
  std::string text = error.text().toStdString();
  if (!error.nativeErrorCode().isEmpty())
    text += " (" + error.nativeErrorCode().toStdString() + ")";
  return text;
}

// False with error unset means there is no such table; false with error set means the lookup
// failed. Callers tell the two apart by error.isValid().
bool HasCallsTable(QSqlDatabase& db, QSqlError& error) {
  QSqlQuery q(db);
  if (!q.exec("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'calls'")) {
    error = q.lastError();
    return false;
  }
  return q.next();
}

namespace {

bool SetLayout(QSqlDatabase& db, int layout, QSqlError& error) {
  QSqlQuery q(db);
  if (q.exec(QStringLiteral("UPDATE schema_version SET version = %1").arg(layout))) return true;
  error = q.lastError();
  return false;
}

bool HasColumn(QSqlDatabase& db, const char* column) {
  return db.record(QStringLiteral("calls")).contains(QString::fromLatin1(column));
}

}  // namespace

bool UpgradeCallsTable(QSqlDatabase& db, int from, QSqlError& error) {
  // Each step compares from, the layout at the start, with its own layout and does nothing when
  // the table already has it; && stops at the first failing step, with error set.
  return UpgradeToLayout2(db, from, error) && UpgradeToLayout3(db, from, error) &&
         UpgradeToLayout4(db, from, error);
}

bool UpgradeToLayout3(QSqlDatabase& db, int from, QSqlError& error) {
  if (from >= 3) return true;
  // Rows already there get NULL in the new columns, which SelectCalls reads back as empty texts.
  return Exec(db, "ALTER TABLE calls ADD COLUMN e164 TEXT", error) &&
         Exec(db, "ALTER TABLE calls ADD COLUMN country TEXT", error) &&
         Exec(db, "ALTER TABLE calls ADD COLUMN place TEXT", error) &&
         Exec(db, "ALTER TABLE calls ADD COLUMN number_type TEXT", error) &&
         SetLayout(db, 3, error);
}

// Layout 4: the line of each call; the rows already there have none.
bool UpgradeToLayout4(QSqlDatabase& db, int from, QSqlError& error) {
  if (from >= 4) return true;
  // The line column is added only when it is missing, because adding a column that already exists
  // fails.
  return (HasColumn(db, "line") || Exec(db, "ALTER TABLE calls ADD COLUMN line TEXT", error)) &&
         SetLayout(db, 4, error);
}

// Layout 2: the number as received and the search key, made for the rows already there.
bool UpgradeToLayout2(QSqlDatabase& db, int from, QSqlError& error) {
  if (from >= 2) return true;
  if (!Exec(db, "ALTER TABLE calls ADD COLUMN received_number TEXT", error) ||
      !Exec(db, "ALTER TABLE calls ADD COLUMN search_key TEXT", error))
    return false;
  // The keys of the rows already there are made here: SQLite folds ASCII letters only.
  QSqlQuery read(db);
  read.setForwardOnly(true);
  QSqlQuery write(db);
  // Texts are read as blobs so SearchKey folds the bytes as stored; receivedNumber stays empty,
  // since its column was only just added.
  if (!read.exec(QStringLiteral("SELECT id, CAST(number AS BLOB), CAST(display_number AS BLOB),"
                                " CAST(caller_id_name AS BLOB), CAST(name AS BLOB),"
                                " CAST(first_name AS BLOB) FROM calls"))) {
    error = read.lastError();
    return false;
  }
  if (!write.prepare(QStringLiteral(
          "UPDATE calls SET search_key = CAST(:search_key AS TEXT) WHERE id = :id"))) {
    error = write.lastError();
    return false;
  }
  static const QString kKey = QStringLiteral(":search_key"), kId = QStringLiteral(":id");
  while (read.next()) {
    CompletedCall c;
    c.number = Text(read.value(1));
    c.displayNumber = Text(read.value(2));
    c.callerIdName = Text(read.value(3));
    c.name = Text(read.value(4));
    c.firstName = Text(read.value(5));
    write.bindValue(kKey, Bytes(SearchKey(c)));
    write.bindValue(kId, read.value(0));
    if (!write.exec()) {
      error = write.lastError();
      return false;
    }
  }
  // next() returns false both at the end and on a failed step, so the error is checked after the
  // loop.
  if (read.lastError().isValid()) {
    error = read.lastError();
    return false;
  }
  return SetLayout(db, 2, error);
}

bool CreateSearchIndex(QSqlDatabase& db, QSqlError& error) {
  // IF NOT EXISTS lets this run at every start without error; with time first, the index gives
  // newest-first order with the key beside it.
  return Exec(db, "CREATE INDEX IF NOT EXISTS calls_search ON calls (time, search_key)", error);
}

bool SelectCalls(QSqlDatabase& db, const CallQuery& query, std::vector<StoredCall>& out,
                 QSqlError& error) {
  out.clear();
  if (query.limit <= 0) return true;
  const std::string& search = query.search;
  // Rows of layout 1 have no received number; they are read, not searched.
  // The table's columns are read once: each look is a query of its own.
  const QSqlRecord columns = db.record(QStringLiteral("calls"));
  // Old layouts select NULL in place of missing columns, so every field keeps its index from 10 to
  // 15 for the loop below.
  const bool current = columns.contains(QStringLiteral("search_key"));
  const bool lines = columns.contains(QStringLiteral("line"));
  const bool facts = columns.contains(QStringLiteral("e164"));
  // Layout 1 rows have no search_key, so a search there is an error rather than an empty answer.
  if (!search.empty() && !current) {
    error = QSqlError(QStringLiteral("the call history has an old layout and cannot be searched"),
                      {}, QSqlError::StatementError);
    return false;
  }
  // The texts are read back as blobs, so their bytes come back exactly as stored.
  QString sql =
      QStringLiteral(
          "SELECT id, time, CAST(number AS BLOB), CAST(display_number AS BLOB),"
          " CAST(caller_id_name AS BLOB), CAST(name AS BLOB), named_by, source,"
          " CAST(source_detail AS BLOB), CAST(first_name AS BLOB), ") +
      (current ? QStringLiteral("CAST(received_number AS BLOB)") : QStringLiteral("NULL")) +
      (facts ? QStringLiteral(", CAST(e164 AS BLOB), CAST(country AS BLOB),"
                              " CAST(place AS BLOB), CAST(number_type AS BLOB)")
             : QStringLiteral(", NULL, NULL, NULL, NULL")) +
      (lines ? QStringLiteral(", CAST(line AS BLOB)") : QStringLiteral(", NULL")) +
      QStringLiteral(" FROM calls");
  // A search reads the keys from their index, newest first, and only the rows it returns
  // from the table; SQLite would rather walk calls_time and read every row.
  if (!search.empty()) sql += QStringLiteral(" INDEXED BY calls_search");
  // WHERE 1 lets every condition below begin with AND.
  sql += QStringLiteral(" WHERE 1");
  // The cursor: "time <= ?" bounds the index walk, the rest picks within its millisecond.
  const bool cursor = query.beforeMs && query.beforeId;
  // With beforeMs 1000 and beforeId 42, this keeps calls before 1000, and calls at exactly 1000
  // whose id is below 42; beforeId without beforeMs is ignored.
  if (cursor)
    sql += QStringLiteral(" AND time <= ? AND (time < ? OR id < ?)");
  else if (query.beforeMs)
    sql += QStringLiteral(" AND time < ?");
  if (query.sinceMs) sql += QStringLiteral(" AND time >= ?");
  const SearchTerms terms = SearchTermsOf(search);
  // With digits, a call matches when either term occurs in its key: "617-555" tests "617-555" and
  // "617555".
  if (!search.empty())
    sql += terms.digits.empty()
               ? QStringLiteral(" AND instr(search_key, ?)")
               : QStringLiteral(" AND (instr(search_key, ?) OR instr(search_key, ?))");
  sql += QStringLiteral(" ORDER BY time DESC, id DESC LIMIT ?");
  QSqlQuery q(db);
  q.setForwardOnly(true);
  // A search names calls_search, and SQLite rejects the statement when that index does not exist,
  // so CreateSearchIndex must have run.
  if (!q.prepare(sql)) {
    error = q.lastError();
    return false;
  }
  const auto number = [](std::int64_t n) { return QVariant::fromValue<qlonglong>(n); };
  // Values are bound in the order of the ? marks: beforeMs once for "time < ?", or beforeMs,
  // beforeMs and beforeId for the cursor, then sinceMs, the search terms and the limit.
  if (query.beforeMs) q.addBindValue(number(*query.beforeMs));
  if (cursor) {
    q.addBindValue(number(*query.beforeMs));
    q.addBindValue(number(*query.beforeId));
  }
  if (query.sinceMs) q.addBindValue(number(*query.sinceMs));
  if (!search.empty()) {
    q.addBindValue(QString::fromStdString(terms.folded));
    if (!terms.digits.empty()) q.addBindValue(QString::fromStdString(terms.digits));
  }
  q.addBindValue(query.limit);
  if (!q.exec()) {
    error = q.lastError();
    return false;
  }
  // The indexes follow the SELECT: 0 to 9 always, 10 the received number, 11 to 14 the facts, 15
  // the line.
  while (q.next()) {
    StoredCall c;
    c.id = q.value(0).toLongLong();
    c.time = HistoryTimePoint(q.value(1).toLongLong());
    c.number = Text(q.value(2));
    c.displayNumber = Text(q.value(3));
    c.callerIdName = Text(q.value(4));
    c.name = Text(q.value(5));
    c.namedBy = NamedByFromCode(q.value(6).toInt());
    c.source = CallSourceFromCode(q.value(7).toInt());
    c.sourceDetail = Text(q.value(8));
    c.firstName = Text(q.value(9));
    c.receivedNumber = Text(q.value(10));
    c.facts.e164 = Text(q.value(11));
    c.facts.country = Text(q.value(12));
    c.facts.place = Text(q.value(13));
    c.facts.numberType = Text(q.value(14));
    c.line = Text(q.value(15));
    out.push_back(std::move(c));
  }
  if (q.lastError().isValid()) {
    error = q.lastError();
    return false;
  }
  return true;
}
