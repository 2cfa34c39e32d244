#pragma once
// HistoryTable: the layout of the call-history database and the reads shared by the
// history itself and the command-line listing. Works on an open Qt SQLite connection.
//
// Layout (schema_version 4):
//   schema_version(version)  one row
//   calls(id INTEGER PRIMARY KEY, time INTEGER ms since 1970 UTC, number, display_number,
//         caller_id_name, name, named_by INTEGER, source INTEGER, source_detail, first_name,
//         received_number, search_key, line)
//   calls_time on time, calls_number on number, calls_search on (time, search_key).
// number is the parser's form, received_number the number as the caller-ID text carried
// it (NULL when not known, as in rows from layout 1: readers fall back to number).
// search_key is the row's SearchKey (CallSearch.h); a search scans calls_search, newest
// first, without reading the rows it does not return.
// line is the label of the line(s) the call rang on (CompletedCall::line; NULL when none).
// Layout 1 lacked received_number, search_key and calls_search, layout 2 lacked line;
// UpgradeCallsTable adds them, each step on its own.
// named_by: 1 phonebook, 2 area_code, 3 reverse_lookup, 4 caller_id, 5 withheld.
// source: 1 serial, 2 network_box, 3 xap, 4 ncid.
// Texts are stored as TEXT holding the call's bytes exactly as given (8-bit, not re-encoded);
// first_name is empty unless a later answer renamed the call.
#include <QSqlDatabase>
#include <QSqlError>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "history/StoredCall.h"

constexpr int kHistorySchemaVersion = 4;

// <home>/Data/calls.sqlite
std::string CallHistoryFile(const std::string& home);

int NamedByCode(NamedBy namedBy);
NamedBy NamedByFromCode(int code);
int CallSourceCode(CallSource source);
CallSource CallSourceFromCode(int code);

std::int64_t HistoryTime(std::chrono::system_clock::time_point time);  // ms since 1970 UTC
std::chrono::system_clock::time_point HistoryTimePoint(std::int64_t ms);

// The SQLite result code of an error (primary code, e.g. 11 for a corrupt database); 0
// when there is none.
int SqliteCode(const QSqlError& error);
// "<driver text> (<code>)", for log lines.
std::string ErrorText(const QSqlError& error);

// Whether the calls table exists. False with an error when the file cannot be read.
bool HasCallsTable(QSqlDatabase& db, QSqlError& error);

// Brings a calls table of layout `from` to kHistorySchemaVersion, keeping every row: adds
// the new columns (a column already there is kept) and fills search_key of the rows there. Run it
// inside the caller's transaction; schema_version is the caller's.
bool UpgradeCallsTable(QSqlDatabase& db, int from, QSqlError& error);
// Creates calls_search when it is missing (a new file, or one just upgraded).
bool CreateSearchIndex(QSqlDatabase& db, QSqlError& error);

// The newest calls first (time, then id, descending): at most limit of them, older than
// before when given, and when search is not empty only those it finds (CallMatchesSearch).
// A table of layout 1 is read too (without received numbers), but not searched.
bool SelectCalls(QSqlDatabase& db, int limit,
                 std::optional<std::chrono::system_clock::time_point> before,
                 const std::string& search, std::vector<StoredCall>& out, QSqlError& error);
