#pragma once
// HistoryTable: the layout of the call-history database and the reads shared by the
// history itself and the command-line listing. Works on an open Qt SQLite connection.
//
// Layout (schema_version 4):
//   schema_version(version)  one row
//   calls(id INTEGER PRIMARY KEY, time INTEGER ms since 1970 UTC, number, display_number,
//         caller_id_name, name, named_by INTEGER, source INTEGER, source_detail, first_name,
//         received_number, search_key, e164, country, place, number_type,
//         line)
//   calls_time on time, calls_number on number, calls_search on (time, search_key).
// number is the parser's form, received_number the number as the caller-ID text carried
// it (NULL when not known, as in rows from layout 1: readers fall back to number).
// search_key is the row's SearchKey (CallSearch.h); a search scans calls_search, newest
// first, without reading the rows it does not return.
// e164, country, place and number_type are the call's NumberFacts (NULL when the number was
// read as none, and in rows from before layout 3).
// A new file's calls table is created at layout 2 and every later layout is reached by its
// own step, run in order by UpgradeCallsTable: each adds only its columns and sets
// schema_version to its layout. Layout 1 lacked received_number, search_key and calls_search
// (step 2); layout 2 lacked the number facts (step 3); layout 3 lacked line (step 4).
// line is the label of the line(s) the call rang on (CompletedCall::line; NULL when none).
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

#include "history/CallQuery.h"
#include "history/StoredCall.h"

constexpr int kHistorySchemaVersion = 4;
// The layout CREATE TABLE makes; a new file is brought to kHistorySchemaVersion by the steps.
constexpr int kHistoryCreatedLayout = 2;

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

// Brings a calls table of layout `from` to kHistorySchemaVersion, keeping every row, by the
// steps below in order. Run it inside the caller's transaction.
bool UpgradeCallsTable(QSqlDatabase& db, int from, QSqlError& error);
// Step 2: adds received_number and search_key and fills search_key of the rows there.
bool UpgradeToLayout2(QSqlDatabase& db, int from, QSqlError& error);
// Step 3: adds e164, country, place and number_type (NULL in the rows there).
bool UpgradeToLayout3(QSqlDatabase& db, int from, QSqlError& error);
// Step 4: adds line (NULL in the rows there).
bool UpgradeToLayout4(QSqlDatabase& db, int from, QSqlError& error);
// Creates calls_search when it is missing (a new file, or one just upgraded).
bool CreateSearchIndex(QSqlDatabase& db, QSqlError& error);

// The calls query asks for, newest first (time, then id, descending; see CallQuery.h).
// A table of layout 1 is read too (without received numbers), but not searched.
bool SelectCalls(QSqlDatabase& db, const CallQuery& query, std::vector<StoredCall>& out,
                 QSqlError& error);
