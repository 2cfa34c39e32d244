#include "history/HistoryReader.h"

#include <sys/stat.h>

#include <QSqlDatabase>
#include <QSqlError>

#include "history/HistoryTable.h"

namespace {
std::atomic<int> readers{0};
}  // namespace

struct HistoryReader::Connection {
  std::string file;
  QString name;
  bool open = false;
  std::uint64_t device = 0, inode = 0;  // the file this connection has open

  bool Replaced() const {
    struct stat st;
    return ::stat(file.c_str(), &st) != 0 || st.st_dev != device || st.st_ino != inode;
  }
  void Close() {
    if (!open) return;
    open = false;
    {
      QSqlDatabase db = QSqlDatabase::database(name, false);
      db.close();
    }
    QSqlDatabase::removeDatabase(name);
  }
  bool Open(QSqlError& error) {
    if (open && !Replaced()) return true;
    Close();
    struct stat st;
    if (::stat(file.c_str(), &st) == 0) device = st.st_dev, inode = st.st_ino;
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(QString::fromStdString(file));
    // Read-only, so a missing file is an error rather than a new empty history.
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000"));
    open = true;
    if (db.open()) return true;
    error = db.lastError();
    Close();
    return false;
  }
  // Runs query; an error closes the connection, so the next query opens it anew.
  bool Select(const CallQuery& query, std::vector<StoredCall>& out, QSqlError& error) {
    if (!Open(error)) return false;
    QSqlDatabase db = QSqlDatabase::database(name, false);
    if (SelectCalls(db, query, out, error)) return true;
    Close();
    return false;
  }
};

HistoryReader::HistoryReader(std::string file, QObject* parent)
    : QObject(parent),
      connection_(std::make_shared<Connection>()),
      stopping_(std::make_shared<std::atomic<bool>>(false)) {
  connection_->file = std::move(file);
  connection_->name = QStringLiteral("vyn_history_reader_%1").arg(++readers);
  thread_.setObjectName(QStringLiteral("history reader"));
  worker_ = new QObject;
  worker_->moveToThread(&thread_);
  connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
  thread_.start();
}

HistoryReader::~HistoryReader() {
  stopping_->store(true);
  // The connection belongs to the reading thread: it is closed there, after the queries
  // still queued have been passed over.
  QMetaObject::invokeMethod(
      worker_,
      [connection = connection_] {
        connection->Close();
        QThread::currentThread()->quit();
      },
      Qt::QueuedConnection);
  thread_.wait();
}

void HistoryReader::Read(CallQuery query, QObject* context, Done done) {
  const std::uint64_t ticket = ++lastTicket_;
  waiting_[ticket] = {QPointer<QObject>(context), std::move(done)};
  // Only the query and its ticket cross to the reading thread, and only plain values back.
  QMetaObject::invokeMethod(
      worker_,
      [this, ticket, query = std::move(query), connection = connection_, stopping = stopping_] {
        if (stopping->load()) return;
        std::vector<StoredCall> calls;
        QSqlError error;
        const bool ok = connection->Select(query, calls, error);
        // Dropped by Qt when this reader is gone by then (its destructor waits for us).
        QMetaObject::invokeMethod(
            this,
            [this, ticket, calls = std::move(calls), ok,
             text = ok ? std::string() : ErrorText(error)]() mutable {
              Answer(ticket, std::move(calls), ok, std::move(text));
            },
            Qt::QueuedConnection);
      },
      Qt::QueuedConnection);
}

void HistoryReader::Answer(std::uint64_t ticket, std::vector<StoredCall> calls, bool ok,
                           std::string error) {
  const auto it = waiting_.find(ticket);
  if (it == waiting_.end()) return;
  Waiting waiting = std::move(it->second);
  waiting_.erase(it);
  if (waiting.context && waiting.done) waiting.done(std::move(calls), ok, std::move(error));
}
