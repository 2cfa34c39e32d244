#include "history/CallHistory.h"

#include <sys/stat.h>

#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "common/TimeText.h"
#include "history/CallSearch.h"
#include "history/HistoryTable.h"

namespace {

// SQLite result codes this class tells apart.
constexpr int kSqliteError = 1;
constexpr int kSqlitePerm = 3;
constexpr int kSqliteReadOnly = 8;
constexpr int kSqliteIoErr = 10;
constexpr int kSqliteCorrupt = 11;
constexpr int kSqliteCantOpen = 14;
constexpr int kSqliteAuth = 23;
constexpr int kSqliteFormat = 24;
constexpr int kSqliteNotADb = 26;
constexpr int kSqliteReadOnlyDbMoved = 1032;  // the file was removed or renamed while open

int FullCode(const QSqlError& error) {
  bool ok = false;
  const int code = error.nativeErrorCode().toInt(&ok);
  return ok ? code : 0;
}

// Whether a failure to open means the file itself is not a usable history (and so may
// be moved aside), as opposed to a passing state such as a lock or a full disk.
bool FileUnusable(const QSqlError& error) {
  switch (SqliteCode(error)) {
    case kSqliteError:  // a foreign table of the same name
    case kSqlitePerm:
    case kSqliteReadOnly:
    case kSqliteIoErr:
    case kSqliteCorrupt:
    case kSqliteCantOpen:
    case kSqliteAuth:
    case kSqliteFormat:
    case kSqliteNotADb:
      return true;
  }
  return false;
}

// Whether a failed write means the open file is broken or gone, so that only a new file helps.
bool FileLost(const QSqlError& error) {
  const int code = SqliteCode(error);
  return code == kSqliteCorrupt || code == kSqliteNotADb ||
         FullCode(error) == kSqliteReadOnlyDbMoved;
}

QByteArray Bytes(const std::string& text) {
  return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

QVariant Ms(std::chrono::system_clock::time_point time) {
  return QVariant::fromValue<qlonglong>(HistoryTime(time));
}

bool SameCall(const CompletedCall& a, const CompletedCall& b) {
  return a.number == b.number && HistoryTime(a.time) == HistoryTime(b.time);
}

// The first name a call keeps when update renames it: the one it already keeps, else the
// update's, else its name before the update when that differs.
std::string KeptFirstName(const CompletedCall& earlier, const CompletedCall& update) {
  if (!earlier.firstName.empty()) return earlier.firstName;
  if (!update.firstName.empty()) return update.firstName;
  return earlier.name != update.name ? earlier.name : std::string();
}

bool Exec(QSqlDatabase& db, const char* sql, QSqlError& error) {
  QSqlQuery q(db);
  if (q.exec(QString::fromLatin1(sql))) return true;
  error = q.lastError();
  return false;
}

std::string Stamp() { return FileStampText(std::chrono::system_clock::now()); }

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::atomic<int> connections{0};

}  // namespace

struct CallHistory::Statements {
  QSqlQuery insert;
  QSqlQuery find;  // the row an update renames
  QSqlQuery update;
  explicit Statements(QSqlDatabase& db) : insert(db), find(db), update(db) {}
};

CallHistory::CallHistory(CallHistoryConfig config, Log log, QObject* parent)
    : QObject(parent),
      config_(std::move(config)),
      log_(std::move(log)),
      connection_(QStringLiteral("vyn_history_%1").arg(++connections)) {
  db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
  flushTimer_.setSingleShot(true);
  flushTimer_.setInterval(std::max(0, config_.flushIntervalMs));
  connect(&flushTimer_, &QTimer::timeout, this, &CallHistory::Flush);
  pruneTimer_.setInterval(std::max(1, config_.pruneIntervalMs));
  connect(&pruneTimer_, &QTimer::timeout, this, &CallHistory::Prune);
  if (!Open()) return;
  if (config_.keepDays > 0) {
    Prune();
    pruneTimer_.start();
  }
}

CallHistory::~CallHistory() {
  reader_.reset();  // its answers would come back to a history that is gone
  Flush();
  Close();
  db_ = QSqlDatabase();
  QSqlDatabase::removeDatabase(connection_);
}

bool CallHistory::Open() {
  std::error_code ec;
  const std::filesystem::path file(config_.file);
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);

  // A folder, a dangling link or a link loop by that name: not a database.
  struct stat st;
  std::string reason;
  if (Exists(config_.file) && (::stat(config_.file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))) {
    reason = "not a file";
  } else {
    switch (TryOpen(reason)) {
      case Opened::Yes:
        return true;
      case Opened::Off:
        if (log_)
          log_("Call history: cannot open " + config_.file + " (" + reason +
               "); the call history is off");
        return false;
      case Opened::Unusable:
        break;
    }
  }
  return MoveAside(reason);
}

CallHistory::Opened CallHistory::TryOpen(std::string& reason) {
  Close();
  db_.setDatabaseName(QString::fromStdString(config_.file));
  db_.setConnectOptions(
      QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(std::max(0, config_.busyTimeoutMs)));
  const auto fail = [&](const QSqlError& e) {
    reason = ErrorText(e);
    Close();
    return FileUnusable(e) ? Opened::Unusable : Opened::Off;
  };
  if (!db_.open()) return fail(db_.lastError());
  QSqlQuery q(db_);
  if (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL"))) return fail(q.lastError());
  if (!q.next() || q.value(0).toString().compare(QStringLiteral("wal"), Qt::CaseInsensitive) != 0) {
    reason = "cannot use WAL mode";
    Close();
    return Opened::Unusable;
  }
  q.finish();
  if (!q.exec(QStringLiteral("PRAGMA synchronous=NORMAL"))) return fail(q.lastError());
  // The write lock first: a file that cannot be written shows here.
  QSqlError e;
  if (!Exec(db_, "BEGIN IMMEDIATE", e)) return fail(e);
  const bool created =
      Exec(db_, "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)", e) &&
      Exec(db_,
           "CREATE TABLE IF NOT EXISTS calls (id INTEGER PRIMARY KEY, time INTEGER NOT NULL,"
           " number TEXT NOT NULL, display_number TEXT, caller_id_name TEXT, name TEXT,"
           " named_by INTEGER, source INTEGER, source_detail TEXT, first_name TEXT,"
           " received_number TEXT, search_key TEXT)",
           e) &&
      Exec(db_, "CREATE INDEX IF NOT EXISTS calls_time ON calls (time)", e) &&
      Exec(db_, "CREATE INDEX IF NOT EXISTS calls_number ON calls (number)", e);
  if (!created) return fail(e);
  if (!q.exec(QStringLiteral("SELECT max(version) FROM schema_version")) || !q.next())
    return fail(q.lastError());
  const QVariant version = q.value(0);
  q.finish();
  // A new file's table was just made at the created layout; the steps bring it up to date.
  const int layout = version.isNull() ? kHistoryCreatedLayout : version.toInt();
  if (version.isNull()) {
    if (!q.exec(QStringLiteral("INSERT INTO schema_version (version) VALUES (%1)")
                    .arg(kHistoryCreatedLayout)))
      return fail(q.lastError());
  } else if (layout > kHistorySchemaVersion) {
    Exec(db_, "ROLLBACK", e);
    Close();
    reason = "written by a newer program, layout " + std::to_string(layout);
    return Opened::Off;
  }
  if (layout < kHistorySchemaVersion && !UpgradeCallsTable(db_, layout, e)) return fail(e);
  if (!CreateSearchIndex(db_, e)) return fail(e);
  if (!Exec(db_, "COMMIT", e)) return fail(e);

  statements_ = std::make_unique<Statements>(db_);
  // A calls table of another layout fails here.
  if (!statements_->insert.prepare(QStringLiteral(
          "INSERT INTO calls (time, number, display_number, caller_id_name, name, named_by, source,"
          " source_detail, first_name, received_number, search_key, e164, country, place,"
          " number_type, line) VALUES (:time,"
          " CAST(:number AS TEXT), CAST(:display_number AS TEXT), CAST(:caller_id_name AS TEXT),"
          " CAST(:name AS TEXT), :named_by, :source, CAST(:source_detail AS TEXT),"
          " NULLIF(CAST(:first_name AS TEXT), ''), NULLIF(CAST(:received_number AS TEXT), ''),"
          " CAST(:search_key AS TEXT), NULLIF(CAST(:e164 AS TEXT), ''),"
          " NULLIF(CAST(:country AS TEXT), ''), NULLIF(CAST(:place AS TEXT), ''),"
          " NULLIF(CAST(:number_type AS TEXT), ''), NULLIF(CAST(:line AS TEXT), ''))")))
    return fail(statements_->insert.lastError());
  if (!statements_->find.prepare(QStringLiteral(
          "SELECT id, CAST(name AS BLOB), CAST(first_name AS BLOB) FROM calls"
          " WHERE number = CAST(:number AS TEXT) AND time = :time ORDER BY id DESC LIMIT 1")))
    return fail(statements_->find.lastError());
  if (!statements_->update.prepare(QStringLiteral(
          "UPDATE calls SET display_number = CAST(:display_number AS TEXT),"
          " caller_id_name = CAST(:caller_id_name AS TEXT), name = CAST(:name AS TEXT),"
          " named_by = :named_by, source = :source, source_detail = CAST(:source_detail AS TEXT),"
          " first_name = NULLIF(CAST(:first_name AS TEXT), ''),"
          " received_number = NULLIF(CAST(:received_number AS TEXT), ''),"
          " search_key = CAST(:search_key AS TEXT),"
          // An update that does not know the number's facts keeps those stored.
          " e164 = COALESCE(NULLIF(CAST(:e164 AS TEXT), ''), e164),"
          " country = COALESCE(NULLIF(CAST(:country AS TEXT), ''), country),"
          " place = COALESCE(NULLIF(CAST(:place AS TEXT), ''), place),"
          " number_type = COALESCE(NULLIF(CAST(:number_type AS TEXT), ''), number_type),"
          " line = NULLIF(CAST(:line AS TEXT), '')"
          " WHERE id = :id")))
    return fail(statements_->update.lastError());
  struct stat st;
  if (::stat(config_.file.c_str(), &st) == 0) {
    fileDevice_ = st.st_dev;
    fileInode_ = st.st_ino;
  }
  NoteFileSize();
  open_ = true;
  return Opened::Yes;
}

void CallHistory::Close() {
  open_ = false;
  statements_.reset();
  if (db_.isOpen()) db_.close();
}

bool CallHistory::MoveAside(const std::string& reason) {
  Close();
  const std::string what = "Call history: " + config_.file + " could not be used (" + reason + ")";
  if (!Exists(config_.file)) {  // nothing to move: the folder itself is not usable
    if (log_)
      log_("Call history: cannot open " + config_.file + " (" + reason +
           "); the call history is off");
    return false;
  }
  std::string aside = config_.file + ".corrupt-" + Stamp();
  for (int n = 2; Exists(aside) && n < 100; ++n)
    aside = config_.file + ".corrupt-" + Stamp() + "-" + std::to_string(n);
  if (std::rename(config_.file.c_str(), aside.c_str()) != 0) {
    if (log_)
      log_(what + " nor moved aside (" + std::strerror(errno) + "); the call history is off");
    return false;
  }
  // A journal left beside the old file must not be replayed into the new one.
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    const std::string from = config_.file + suffix;
    if (Exists(from) && std::rename(from.c_str(), (aside + suffix).c_str()) != 0)
      std::remove(from.c_str());
  }
  std::string again;
  if (TryOpen(again) != Opened::Yes) {
    if (log_)
      log_(what + "; moved it to " + aside + " but a new history could not be started (" + again +
           "); the call history is off");
    return false;
  }
  if (log_) log_(what + "; moved it to " + aside + " and started a new history");
  return true;
}

void CallHistory::Record(const CompletedCall& call) {
  if (!open_) return;
  Queue({false, call});
}

void CallHistory::Update(const CompletedCall& call) {
  if (!open_) return;
  // While the call still waits in memory, its queued row takes the new name.
  for (auto it = pending_.rbegin(); it != pending_.rend(); ++it) {
    if (it->update || !SameCall(it->call, call)) continue;
    std::string first = KeptFirstName(it->call, call);
    it->call = call;
    it->call.firstName = std::move(first);
    return;
  }
  Queue({true, call});
}

void CallHistory::Queue(Pending item) {
  if (pending_.size() >= std::max<std::size_t>(1, config_.maxPending)) {
    pending_.erase(pending_.begin());
    ReportWriteFailure("Call history: too many calls waiting to be written; dropped the oldest");
  }
  pending_.push_back(std::move(item));
  if (!flushTimer_.isActive()) flushTimer_.start();
}

bool CallHistory::WritePending(QSqlError& error) {
  if (!Exec(db_, "BEGIN IMMEDIATE", error)) return false;
  QSqlQuery& insert = statements_->insert;
  QSqlQuery& find = statements_->find;
  QSqlQuery& update = statements_->update;
  // Bound by name: Qt's positional binding formats a placeholder name for every value.
  // Each name occurs once in its statement, so the values go to SQLite in order.
  static const QString kTime = QStringLiteral(":time"), kNumber = QStringLiteral(":number"),
                       kDisplay = QStringLiteral(":display_number"),
                       kCallerIdName = QStringLiteral(":caller_id_name"),
                       kName = QStringLiteral(":name"), kNamedBy = QStringLiteral(":named_by"),
                       kSource = QStringLiteral(":source"),
                       kDetail = QStringLiteral(":source_detail"),
                       kFirstName = QStringLiteral(":first_name"),
                       kReceived = QStringLiteral(":received_number"),
                       kSearchKey = QStringLiteral(":search_key"), kId = QStringLiteral(":id"),
                       kE164 = QStringLiteral(":e164"), kCountry = QStringLiteral(":country"),
                       kPlace = QStringLiteral(":place"),
                       kNumberType = QStringLiteral(":number_type"),
                       kLine = QStringLiteral(":line");
  // The values both statements take, for call c as it is to be stored.
  const auto bind = [&](QSqlQuery& q, const CompletedCall& c) {
    q.bindValue(kDisplay, Bytes(c.displayNumber));
    q.bindValue(kCallerIdName, Bytes(c.callerIdName));
    q.bindValue(kName, Bytes(c.name));
    q.bindValue(kNamedBy, NamedByCode(c.namedBy));
    q.bindValue(kSource, CallSourceCode(c.source));
    q.bindValue(kDetail, Bytes(c.sourceDetail));
    q.bindValue(kFirstName, Bytes(c.firstName));
    q.bindValue(kReceived, Bytes(c.receivedNumber));
    q.bindValue(kSearchKey, Bytes(SearchKey(c)));
    q.bindValue(kE164, Bytes(c.facts.e164));
    q.bindValue(kCountry, Bytes(c.facts.country));
    q.bindValue(kPlace, Bytes(c.facts.place));
    q.bindValue(kNumberType, Bytes(c.facts.numberType));
    q.bindValue(kLine, Bytes(c.line));
  };
  const auto failed = [&](QSqlQuery& q) {
    error = q.lastError();
    return false;
  };
  bool ok = true;
  for (const Pending& p : pending_) {
    const CompletedCall& c = p.call;
    if (p.update) {
      find.bindValue(kNumber, Bytes(c.number));
      find.bindValue(kTime, Ms(c.time));
      if (!find.exec()) {
        ok = failed(find);
        break;
      }
      if (find.next()) {
        CompletedCall earlier;
        earlier.name = find.value(1).toByteArray().toStdString();
        earlier.firstName = find.value(2).toByteArray().toStdString();
        CompletedCall renamed = c;
        renamed.firstName = KeptFirstName(earlier, c);
        bind(update, renamed);
        update.bindValue(kId, find.value(0));
        find.finish();
        if (!update.exec()) {
          ok = failed(update);
          break;
        }
        continue;
      }
      find.finish();
      // No row of that call (pruned, or lost with an old file): keep it as a call of its own.
    }
    insert.bindValue(kTime, Ms(c.time));
    insert.bindValue(kNumber, Bytes(c.number));
    bind(insert, c);
    if (!insert.exec()) {
      ok = failed(insert);
      break;
    }
  }
  insert.finish();
  find.finish();
  update.finish();
  if (ok && Exec(db_, "COMMIT", error)) return true;
  QSqlError ignored;
  Exec(db_, "ROLLBACK", ignored);
  return false;
}

bool CallHistory::FileReplaced() const {
  struct stat st;
  return ::stat(config_.file.c_str(), &st) != 0 || st.st_dev != fileDevice_ ||
         st.st_ino != fileInode_;
}

void CallHistory::NoteFileSize() {
  struct stat st;
  fileSize_ = ::stat(config_.file.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

std::string CallHistory::FileDamage() const {
  // SQLite never shrinks the file without VACUUM, and it rewrites the header only with
  // the same first bytes: anything else is someone writing over the file.
  struct stat st;
  if (::stat(config_.file.c_str(), &st) != 0) return {};
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size < fileSize_)
    return "damaged while in use: cut from " + std::to_string(fileSize_) + " to " +
           std::to_string(size) + " bytes";
  if (size == 0) return {};
  static constexpr char kMagic[] = "SQLite format 3";  // and its closing zero byte
  char head[sizeof kMagic] = {};
  std::FILE* f = std::fopen(config_.file.c_str(), "rb");
  if (f == nullptr) return {};  // unreadable now: the write says what is wrong
  const std::size_t got = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  if (got != sizeof head || std::memcmp(head, kMagic, sizeof kMagic) != 0)
    return "damaged while in use: its header was overwritten";
  return {};
}

bool CallHistory::Flush() {
  flushTimer_.stop();
  if (!open_ || pending_.empty()) return pending_.empty();
  // SQLite keeps writing to a removed file in WAL mode: look at the name before each write.
  if (FileReplaced()) {
    if (log_)
      log_("Call history: " + config_.file +
           " was removed or replaced while in use; opening it anew");
    if (!Open()) {
      pending_.clear();
      return false;
    }
  } else if (const std::string damage = FileDamage(); !damage.empty()) {
    // Written over in place: what this connection writes would only join the damage.
    if (!MoveAside(damage)) {
      pending_.clear();
      return false;
    }
  }
  QSqlError error;
  if (WritePending(error)) {
    pending_.clear();
    NoteFileSize();
    return true;
  }
  // The file was damaged or removed under us: start a new one and write there.
  if (FileLost(error) && MoveAside(ErrorText(error)) && WritePending(error)) {
    pending_.clear();
    NoteFileSize();
    return true;
  }
  if (!open_) {
    pending_.clear();
    return false;
  }
  ReportWriteFailure("Call history: could not write " + std::to_string(pending_.size()) +
                     " calls to " + config_.file + " (" + ErrorText(error) + "); will retry");
  flushTimer_.start();
  return false;
}

int CallHistory::Prune() {
  if (!open_ || config_.keepDays <= 0) return 0;
  const auto cutoff = std::chrono::system_clock::now() - std::chrono::hours(24) * config_.keepDays;
  QSqlQuery q(db_);
  q.prepare(QStringLiteral("DELETE FROM calls WHERE time < ?"));
  q.addBindValue(Ms(cutoff));
  if (!q.exec()) {
    ReportWriteFailure("Call history: could not remove old calls from " + config_.file + " (" +
                       ErrorText(q.lastError()) + ")");
    return -1;
  }
  return q.numRowsAffected();
}

std::vector<StoredCall> CallHistory::Recent(int limit, std::optional<Time> before,
                                            const std::string& search) {
  CallQuery query{limit};
  if (before) query.beforeMs = HistoryTime(*before);
  query.search = search;
  return Recent(query);
}

std::vector<StoredCall> CallHistory::Recent(const CallQuery& query) {
  std::vector<StoredCall> calls;
  if (!open_ || query.limit <= 0) return calls;
  Flush();
  QSqlError error;
  if (open_ && !SelectCalls(db_, query, calls, error))
    ReportWriteFailure("Call history: could not read " + config_.file + " (" + ErrorText(error) +
                       ")");
  MergePending(calls, query);
  return calls;
}

void CallHistory::Query(CallQuery query, QObject* context, Done done) {
  if (!open_ || query.limit <= 0) {
    QMetaObject::invokeMethod(
        context, [done = std::move(done)] { done({}, true); }, Qt::QueuedConnection);
    return;
  }
  // Every call completed so far is on disk (or left in memory) before the reader looks.
  Flush();
  if (!reader_) reader_ = std::make_unique<HistoryReader>(config_.file);
  reader_->Read(
      query, context,
      [this, query, done = std::move(done)](std::vector<StoredCall> calls, bool ok,
                                            std::string error) {
        if (!ok)
          ReportWriteFailure("Call history: could not read " + config_.file + " (" + error + ")");
        MergePending(calls, query);
        done(std::move(calls), ok);
      });
}

int CallHistory::QueriesWaiting() const { return reader_ ? reader_->Outstanding() : 0; }

void CallHistory::MergePending(std::vector<StoredCall>& calls, const CallQuery& query) const {
  if (pending_.empty()) return;
  // Calls that could not be written yet: updates apply to the rows read, the rest join them.
  const auto matches = [&](const CompletedCall& c) {
    const std::int64_t ms = HistoryTime(c.time);
    if (query.beforeMs && ms >= *query.beforeMs &&
        !(ms == *query.beforeMs && query.beforeId && *query.beforeId > 0))
      return false;
    if (query.sinceMs && ms < *query.sinceMs) return false;
    return CallMatchesSearch(c, query.search);
  };
  for (const Pending& p : pending_) {
    auto row = std::find_if(calls.begin(), calls.end(),
                            [&](const StoredCall& s) { return SameCall(s, p.call); });
    if (p.update && row != calls.end()) {
      std::string first = KeptFirstName(*row, p.call);
      const std::int64_t id = row->id;
      static_cast<CompletedCall&>(*row) = p.call;
      row->firstName = std::move(first);
      row->id = id;
    } else if (matches(p.call)) {
      StoredCall s;
      static_cast<CompletedCall&>(s) = p.call;
      calls.push_back(std::move(s));
    }
  }
  std::stable_sort(calls.begin(), calls.end(), [](const StoredCall& a, const StoredCall& b) {
    const std::int64_t ta = HistoryTime(a.time), tb = HistoryTime(b.time);
    return ta != tb ? ta > tb : a.id > b.id;
  });
  const auto limit = static_cast<std::size_t>(std::max(0, query.limit));
  if (calls.size() > limit) calls.resize(limit);
}

void CallHistory::ReportWriteFailure(const std::string& text) {
  const auto now = std::chrono::steady_clock::now();
  if (lastWriteReport_ && now - *lastWriteReport_ < std::chrono::minutes(1)) return;
  lastWriteReport_ = now;
  if (log_) log_(text);
}
