// Speed and size of the call history:
//  - recording: CPU per call for Record plus the Flush that writes it, with one call per
//    write (a call now and then) and with 100 per write (a burst);
//  - a history of 1 000 000 calls (about two years of calls every minute, built once in a
//    temporary folder in one transaction, each row with its number as received and its
//    SearchKey, as the program writes them): the newest 50 through CallHistory::Recent, an
//    older page, a search by name and one by number (each finds the 50 calls of one
//    caller, counter hits), RunCallsCommand(50) in process beside the open writer, and the
//    whole `--calls 50` as a process (history_calls) from start to exit. Goals: under 50 ms
//    for the process, under 250 bytes per call on disk (counter bytes_per_call).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "history/CallHistory.h"
#include "history/CallSearch.h"
#include "history/CallsCommand.h"
#include "history/HistoryTable.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
constexpr long kCalls = 1000000;
constexpr long kCallers = 20000;  // the numbers the million calls come from, in turn

std::string TempFolder(const char* name) {
  std::string tmpl = (fs::temp_directory_path() / name).string() + "_XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) return {};
  return tmpl;
}

CompletedCall SampleCall(long n) {
  CompletedCall c;
  c.time = std::chrono::system_clock::now();
  c.number = "212555" + std::to_string(1000 + n % 9000);
  c.receivedNumber = c.number;
  c.displayNumber = "(212)555-" + std::to_string(1000 + n % 9000);
  c.callerIdName = "SMITH JOHN";
  c.name = "John Smith";
  c.namedBy = NamedBy::Phonebook;
  c.sourceDetail = "/dev/ttyACM0";
  return c;
}

void Record(benchmark::State& state) {
  const std::string home = TempFolder("history_bench_record");
  const int batch = static_cast<int>(state.range(0));
  {
    CallHistoryConfig config;
    config.file = CallHistoryFile(home);
    CallHistory history(config, {});
    long n = 0;
    for (auto _ : state) {
      for (int i = 0; i < batch; ++i) history.Record(SampleCall(++n));
      if (!history.Flush()) state.SkipWithError("flush failed");
    }
    state.SetItemsProcessed(n);
    state.counters["us_per_call"] = benchmark::Counter(
        static_cast<double>(n), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  }
  fs::remove_all(home);
}
BENCHMARK(Record)->Arg(1)->Arg(100)->Unit(benchmark::kMicrosecond);

// The million-call history, built at first use and removed at exit; the writer stays open,
// as in the running program.
struct Million {
  std::string home = TempFolder("history_bench_million");
  std::string file = CallHistoryFile(home);
  double bytesPerCall = 0;
  std::unique_ptr<CallHistory> history;

  Million() {
    CallHistoryConfig config;
    config.file = file;
    CallHistory(config, {});  // creates the layout
    const auto start = HistoryTime(std::chrono::system_clock::now() - std::chrono::hours(24 * 700));
    {
      QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "bulk");
      db.setDatabaseName(QString::fromStdString(file));
      db.open();
      QSqlQuery q(db);
      q.exec("PRAGMA journal_mode=DELETE");
      q.exec("PRAGMA synchronous=OFF");
      // A call every minute or so from 20 000 numbers; names of phonebook size; a tenth
      // named by the area code, one in fifty renamed by the reverse lookup. SQL makes the
      // rows; each is written with the number as received and the SearchKey of its call.
      QSqlQuery rows(db);
      rows.setForwardOnly(true);
      bool ok = rows.exec(
          QStringLiteral(
              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1),"
              " c(i, k) AS (SELECT i, (i * 7919) % 20000 FROM n)"
              " SELECT %2 + i * 60000 + (i * 104729) % 30000, printf('212%07d', 5550000 + k),"
              " printf('(212)%03d-%04d', 555 + k / 10000, k % 10000),"
              " printf('SMITH%05d JOHN', k), printf('John Smith %d', k),"
              " CASE WHEN i % 50 = 0 THEN 3 WHEN i % 10 = 0 THEN 2 ELSE 1 END,"
              " CASE WHEN i % 50 = 0 THEN printf('SMITH%05d JOHN', k) ELSE '' END FROM c")
              .arg(kCalls)
              .arg(start));
      QSqlQuery insert(db);
      ok = ok && db.transaction() &&
           insert.prepare(QStringLiteral(
               "INSERT INTO calls (time, number, display_number, caller_id_name, name, named_by,"
               " source, source_detail, first_name, received_number, search_key)"
               " VALUES (?, ?, ?, ?, ?, ?, 1, '/dev/ttyACM0', NULLIF(?, ''), ?, ?)"));
      while (ok && rows.next()) {
        CompletedCall c;
        c.number = rows.value(1).toString().toStdString();
        c.receivedNumber = c.number;
        c.displayNumber = rows.value(2).toString().toStdString();
        c.callerIdName = rows.value(3).toString().toStdString();
        c.name = rows.value(4).toString().toStdString();
        c.firstName = rows.value(6).toString().toStdString();
        for (int v = 0; v < 7; ++v) insert.bindValue(v, rows.value(v));
        insert.bindValue(7, rows.value(1));
        insert.bindValue(8, QString::fromStdString(SearchKey(c)));
        ok = insert.exec();
      }
      ok = ok && !rows.lastError().isValid() && db.commit();
      if (!ok)
        std::fprintf(stderr, "bulk insert failed: %s %s\n", ErrorText(rows.lastError()).c_str(),
                     ErrorText(insert.lastError()).c_str());
      rows.finish();
      insert.finish();
      q.exec("PRAGMA journal_mode=WAL");
      q.finish();
      db.close();
    }
    QSqlDatabase::removeDatabase("bulk");
    bytesPerCall = static_cast<double>(fs::file_size(file)) / kCalls;
    history = std::make_unique<CallHistory>(
        config, [](const std::string& t) { std::fprintf(stderr, "%s\n", t.c_str()); });
  }
  ~Million() {
    history.reset();
    fs::remove_all(home);
  }
};

Million& TheMillion() {
  static Million m;
  return m;
}

void Recent50(benchmark::State& state) {
  Million& m = TheMillion();
  for (auto _ : state) {
    auto calls = m.history->Recent(50);
    if (calls.size() != 50) state.SkipWithError("not 50 calls");
    benchmark::DoNotOptimize(calls);
  }
  state.counters["bytes_per_call"] = m.bytesPerCall;
}
BENCHMARK(Recent50)->Unit(benchmark::kMicrosecond);

void Recent50OneYearBack(benchmark::State& state) {
  Million& m = TheMillion();
  const auto before = std::chrono::system_clock::now() - std::chrono::hours(24 * 365);
  for (auto _ : state) {
    auto calls = m.history->Recent(50, before);
    if (calls.size() != 50) state.SkipWithError("not 50 calls");
    benchmark::DoNotOptimize(calls);
  }
}
BENCHMARK(Recent50OneYearBack)->Unit(benchmark::kMicrosecond);

// A search that only the 50 calls of caller 12345 match, the oldest of them near the start
// of the history: it reads most of the keys. The counter hits is what it found.
void Search(benchmark::State& state, const std::string& search) {
  Million& m = TheMillion();
  std::vector<StoredCall> calls;
  for (auto _ : state) {
    calls = m.history->Recent(50, {}, search);
    benchmark::DoNotOptimize(calls);
  }
  const auto hits = std::count_if(calls.begin(), calls.end(),
                                  [](const StoredCall& c) { return c.number == "2125562345"; });
  if (hits != kCalls / kCallers || calls.size() != static_cast<std::size_t>(hits))
    state.SkipWithError("the search did not find just the caller's calls");
  state.counters["hits"] = static_cast<double>(hits);
}

// By a name that only that caller carries.
void SearchRareName(benchmark::State& state) { Search(state, "Smith 12345"); }
BENCHMARK(SearchRareName)->Unit(benchmark::kMillisecond);

// By that caller's number, written otherwise than it is stored.
void SearchRareNumber(benchmark::State& state) { Search(state, "(212) 556-2345"); }
BENCHMARK(SearchRareNumber)->Unit(benchmark::kMillisecond);

void CallsCommand50(benchmark::State& state) {
  Million& m = TheMillion();
  std::FILE* null = std::fopen("/dev/null", "w");
  for (auto _ : state)
    if (RunCallsCommand(m.home, 50, false, null, null) != 0) state.SkipWithError("listing failed");
  std::fclose(null);
}
BENCHMARK(CallsCommand50)->Unit(benchmark::kMillisecond);

// `history_calls HOME 50` from spawn to exit, beside the open writer; the counter
// child_cpu_ms is the CPU time the process used.
void CallsProcess50(benchmark::State& state) {
  Million& m = TheMillion();
  const std::string exe = HISTORY_CALLS_EXE;
  char* argv[] = {const_cast<char*>(exe.c_str()), const_cast<char*>(m.home.c_str()),
                  const_cast<char*>("50"), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  double cpuMs = 0;
  for (auto _ : state) {
    pid_t pid;
    if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ) != 0) {
      state.SkipWithError("spawn failed");
      break;
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("listing failed");
    cpuMs += (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
             (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  }
  posix_spawn_file_actions_destroy(&actions);
  state.counters["child_cpu_ms"] = benchmark::Counter(cpuMs, benchmark::Counter::kAvgIterations);
}
BENCHMARK(CallsProcess50)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
