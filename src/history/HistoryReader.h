#pragma once
// HistoryReader: reads the call-history file on a thread of its own, over a read-only
// SQLite connection of that thread, so that a long search or a long call log never holds
// up the thread that owns the history (and with it every call). The file is in WAL mode:
// the reader reads beside the writer and neither waits for the other.
//
// Read queues a query and returns at once; queries run one after another, in the order
// asked. The answer comes back on this object's thread, from its event loop, to done; not
// at all when context is gone by then or the reader is destroyed first. The connection is
// opened at the first query and opened anew when the file was replaced (a history moved
// aside) or a read failed. Nothing throws.
#include <QObject>
#include <QPointer>
#include <QThread>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "history/CallQuery.h"
#include "history/StoredCall.h"

class HistoryReader : public QObject {
  Q_OBJECT
 public:
  // ok false: the file could not be read; error says why ("<driver text> (<code>)").
  using Done = std::function<void(std::vector<StoredCall> calls, bool ok, std::string error)>;

  explicit HistoryReader(std::string file, QObject* parent = nullptr);
  // Waits for the query that runs, if any; the others are dropped.
  ~HistoryReader() override;

  void Read(CallQuery query, QObject* context, Done done);
  // Queries asked whose answer has not come back yet.
  int Outstanding() const { return static_cast<int>(waiting_.size()); }

 private:
  struct Connection;
  struct Waiting {
    QPointer<QObject> context;
    Done done;
  };

  void Answer(std::uint64_t ticket, std::vector<StoredCall> calls, bool ok, std::string error);

  QThread thread_;
  QObject* worker_ = nullptr;               // lives on thread_, runs the queries
  std::shared_ptr<Connection> connection_;  // used on thread_ only
  std::shared_ptr<std::atomic<bool>> stopping_;
  std::map<std::uint64_t, Waiting> waiting_;  // on this object's thread only
  std::uint64_t lastTicket_ = 0;
};
