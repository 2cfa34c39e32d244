#pragma once
// Helpers for the call-history tests: a temporary program folder, the calls on disk as a
// separate read-only connection sees them, waiting on the event loop.
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "SampleCalls.h"
#include "TestSupport.h"
#include "history/CallHistory.h"
#include "history/HistoryTable.h"

namespace history_test {

// Every field of a call, for comparisons with a readable failure.
inline std::string Fields(const CompletedCall& c) {
  return std::to_string(HistoryTime(c.time)) + "|" + c.number + "|" + c.receivedNumber + "|" +
         c.displayNumber + "|" + c.callerIdName + "|" + c.name + "|" +
         std::string(NamedByText(c.namedBy)) + "|" + std::string(CallSourceText(c.source)) + "|" +
         c.sourceDetail + "|" + c.firstName + "|" + c.facts.e164 + "|" + c.facts.country + "|" +
         c.facts.place + "|" + c.facts.numberType + "|" + c.line;
}

// The calls in file, newest first, as another process reading it would see them; empty
// when it cannot be read.
inline std::vector<StoredCall> OnDisk(const std::string& file, int limit = 1000) {
  static int n = 0;
  const QString name = QStringLiteral("history_test_reader_%1").arg(++n);
  std::vector<StoredCall> calls;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(QString::fromStdString(file));
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    QSqlError error;
    if (db.open()) SelectCalls(db, CallQuery(limit), calls, error);
    db.close();
  }
  QSqlDatabase::removeDatabase(name);
  return calls;
}

// A history file as the first layout of the table wrote it (no received number, no search
// columns), holding two calls: "(617) 555-0188" named "Émilie Durand" (UTF-8) at
// BaseTime(), and "1555 123 0003" named "Old Two", first name "First Name", a minute later.
// True when it was made.
inline bool MakeFirstLayoutFile(const std::string& file) {
  bool ok = true;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "first_layout");
    db.setDatabaseName(QString::fromStdString(file));
    ok = db.open();
    const std::string base = std::to_string(HistoryTime(BaseTime()));
    const std::string later = std::to_string(HistoryTime(BaseTime()) + 60000);
    for (const std::string& sql :
         {std::string("CREATE TABLE schema_version (version INTEGER NOT NULL)"),
          std::string("INSERT INTO schema_version (version) VALUES (1)"),
          std::string("CREATE TABLE calls (id INTEGER PRIMARY KEY, time INTEGER NOT NULL,"
                      " number TEXT NOT NULL, display_number TEXT, caller_id_name TEXT,"
                      " name TEXT, named_by INTEGER, source INTEGER, source_detail TEXT,"
                      " first_name TEXT)"),
          std::string("CREATE INDEX calls_time ON calls (time)"),
          std::string("CREATE INDEX calls_number ON calls (number)"),
          "INSERT INTO calls VALUES (1, " + base +
              ", '(617) 555-0188', '(617) 555-0188', 'DURAND EMILIE',"
              " '\xC3\x89milie Durand', 1, 1, '/dev/ttyACM0', NULL)",
          "INSERT INTO calls VALUES (2, " + later +
              ", '1555 123 0003', '1555 123 0003', 'OLD TWO', 'Old Two', 3, 2,"
              " '192.168.1.20:3333', 'First Name')"})
      ok = ok && QSqlQuery(db).exec(QString::fromStdString(sql));
    db.close();
  }
  QSqlDatabase::removeDatabase("first_layout");
  return ok;
}

// A program folder of its own; the log lines of the history under test.
struct Home {
  QTemporaryDir dir;
  std::string home = dir.path().toStdString();
  std::string file = CallHistoryFile(home);
  std::vector<std::string> log;

  CallHistoryConfig Config(int flushMs = 3600000) const {
    CallHistoryConfig c;
    c.file = file;
    c.flushIntervalMs = flushMs;
    return c;
  }
  CallHistory::Log Logger() {
    return [this](const std::string& text) { log.push_back(text); };
  }
};

}  // namespace history_test
