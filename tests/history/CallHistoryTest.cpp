// The call history on real SQLite files in a temporary folder: what goes in comes back,
// updates, the write timer, queries, damaged files and retention.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <filesystem>
#include <fstream>

#include "HistoryRig.h"
#include "history/CallHistory.h"

namespace history_test {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The files of the Data folder whose names start with "calls.sqlite.corrupt-".
std::vector<std::string> Aside(const Home& h) {
  std::vector<std::string> out;
  // Looks in the folder that holds the history file; rfind with position 0 is a starts-with test
  // on the file name.
  for (const auto& e : fs::directory_iterator(fs::path(h.file).parent_path())) {
    const std::string name = e.path().filename().string();
    if (name.rfind("calls.sqlite.corrupt-", 0) == 0) out.push_back(e.path().string());
  }
  // Directory order is unspecified, so the list is sorted to give the tests a stable order.
  std::sort(out.begin(), out.end());
  return out;
}

// Another connection that holds the write lock of file while it lives.
class WriteLock {
 public:
  // Opens a second connection to the same file under its own name and runs BEGIN IMMEDIATE, which
  // takes the write lock at once instead of at the first write. Until the destructor runs, the
  // history's own writes fail and its calls stay queued in memory. Failures are recorded as EXPECT
  // so the test still runs on.
  explicit WriteLock(const std::string& file) {
    db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
    db_.setDatabaseName(QString::fromStdString(file));
    EXPECT_TRUE(db_.open());
    QSqlQuery q(db_);
    EXPECT_TRUE(q.exec(QStringLiteral("BEGIN IMMEDIATE")));
  }
  // The query lives in an inner scope so it is gone before close. The handle is then emptied
  // before removeDatabase, because Qt warns about a connection that is removed while a
  // QSqlDatabase still refers to it.
  ~WriteLock() {
    {
      QSqlQuery q(db_);
      q.exec(QStringLiteral("ROLLBACK"));
    }
    db_.close();
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(name_);
  }

 private:
  // The connection name is fixed, so the tests use one WriteLock at a time.
  QString name_ = QStringLiteral("history_test_lock");
  QSqlDatabase db_;
};

// Five calls that differ in time, naming, source and texts are written, then read back by a second
// CallHistory. Recent returns the newest first, so back[i] is calls[4 - i]. Ids follow the
// insertion order, so back[0] has id 5 and back[4] has id 1.
TEST(CallHistoryStore, EveryFieldComesBackFromDisk) {
  Home h;
  std::vector<CompletedCall> calls;
  const NamedBy namedBy[] = {NamedBy::Phonebook, NamedBy::AreaCode, NamedBy::ReverseLookup,
                             NamedBy::CallerId, NamedBy::Withheld};
  const CallSource sources[] = {CallSource::Serial, CallSource::NetworkBox, CallSource::Xap,
                                CallSource::Ncid};
  for (int i = 0; i < 5; ++i) {
    CompletedCall c = Call(i);
    // Offsets of 0, 7, 14, 21 and 28 ms would be lost if only whole seconds were stored.
    c.time += std::chrono::milliseconds(i * 7);  // milliseconds are kept
    c.namedBy = namedBy[i];
    // There are only four sources, so call 4 reuses the first one (4 % 4 = 0).
    c.source = sources[i % 4];
    c.sourceDetail = "detail " + std::to_string(i);
    calls.push_back(c);
  }
  // 8-bit texts come back byte for byte: Latin-1, UTF-8, quotes, control bytes, a NUL.
  calls[1].name = "Zo\xEB \"M\xFCller\"\x01\x1B[0m";
  // The explicit length of 3 keeps the embedded NUL; a plain literal would end after "A".
  calls[2].callerIdName = std::string("A\0B", 3);
  calls[2].name = "Ren\xC3\xA9 50%_off";
  calls[2].firstName = "FIRST";
  // An empty number must round-trip as well.
  calls[3].number = "";
  calls[3].displayNumber = "";
  // The number as received is kept beside the parser's form.
  calls[0].number = "(617) 555-0188";
  calls[0].receivedNumber = "6175550188";
  calls[4].number = "1555 123 0003";
  calls[4].receivedNumber = "15551230003";
  // The line it rang on, one or several.
  calls[0].line = "home";
  calls[4].line = "landline, router";
  // What reading the number gave, beside it.
  calls[0].facts = {"+16175550188", "US", "Massachusetts: Boston", "fixed_line_or_mobile"};
  calls[2].facts = {"+551123456789", "BR", "S\xC3\xA3o Paulo", "fixed_line"};
  {
    // The scope destroys this history, and closes its connection, before the reopened one reads.
    CallHistory history(h.Config(), h.Logger());
    ASSERT_TRUE(history.Enabled());
    for (const CompletedCall& c : calls) history.Record(c);
    EXPECT_TRUE(history.Flush());
  }
  CallHistory reopened(h.Config(), h.Logger());
  const std::vector<StoredCall> back = reopened.Recent(10);
  ASSERT_EQ(back.size(), calls.size());
  for (std::size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(Fields(back[i]), Fields(calls[calls.size() - 1 - i])) << i;
    EXPECT_EQ(back[i].id, static_cast<std::int64_t>(calls.size() - i));
  }
  // A clean run logs nothing at all.
  EXPECT_TRUE(h.log.empty());
  // Another reader sees the same.
  EXPECT_EQ(Fields(OnDisk(h.file).at(3)), Fields(calls[1]));
}

struct UpdateCase {
  const char* name;
  // When true, the call is written by Flush before any update arrives; when false, the updates
  // meet it while it is still queued.
  bool flushFirst;          // the call is on disk before the update comes
  std::string updateFirst;  // the update's firstName
  int updates;              // how many updates arrive, each with a new name
  // The first name expected on disk after all updates.
  std::string wantFirst;
};

class CallHistoryUpdate : public ::testing::TestWithParam<UpdateCase> {};

// The update must hit the call an hour after BaseTime and not the earlier call with the same
// number. On disk, newest first, the rows are Call(90), then `call` at 60 minutes, then Call(1),
// then `earlier`. So the renamed row is disk[1] with id 3, the third one recorded, and disk[3]
// stays untouched.
TEST_P(CallHistoryUpdate, RenamesTheCallAndKeepsTheFirstName) {
  const UpdateCase& u = GetParam();
  Home h;
  const CompletedCall earlier = Call(0);  // the same number, an hour before
  CompletedCall call = Call(0, BaseTime() + 1h);
  {
    CallHistory history(h.Config(), h.Logger());
    history.Record(earlier);
    history.Record(Call(1));
    history.Record(call);
    history.Record(Call(90));
    if (u.flushFirst) {
      ASSERT_TRUE(history.Flush());
    }
    // Each update carries a new name, and the last name wins. The first name stays the one the
    // call had before its first rename, even when an update brings an empty firstName.
    for (int i = 1; i <= u.updates; ++i) {
      CompletedCall update = call;
      update.name = "Renamed " + std::to_string(i);
      update.namedBy = NamedBy::ReverseLookup;
      update.firstName = u.updateFirst;
      history.Update(update);
    }
    ASSERT_TRUE(history.Flush());
  }
  const std::vector<StoredCall> disk = OnDisk(h.file);
  ASSERT_EQ(disk.size(), 4u);
  const StoredCall& row = disk[1];
  EXPECT_EQ(HistoryTime(row.time), HistoryTime(call.time));
  EXPECT_EQ(row.name, "Renamed " + std::to_string(u.updates));
  EXPECT_EQ(row.namedBy, NamedBy::ReverseLookup);
  EXPECT_EQ(row.firstName, u.wantFirst);
  EXPECT_EQ(row.id, 3);
  EXPECT_EQ(Fields(disk[3]), Fields(earlier));
  // The search knows the call by its new name.
  CallHistory reopened(h.Config(), h.Logger());
  const std::vector<StoredCall> found =
      reopened.Recent(10, {}, "RENAMED " + std::to_string(u.updates));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].id, 3);
  EXPECT_TRUE(h.log.empty());
}

// The cases cross queued and flushed calls with a given or an empty firstName and with one to
// three updates. All of them expect "Caller 0".
INSTANTIATE_TEST_SUITE_P(
    History, CallHistoryUpdate,
    ::testing::Values(UpdateCase{"WhileQueued", false, "Caller 0", 1, "Caller 0"},
                      UpdateCase{"OnDisk", true, "Caller 0", 1, "Caller 0"},
                      UpdateCase{"OnDiskWithoutFirstName", true, "", 1, "Caller 0"},
                      UpdateCase{"QueuedWithoutFirstName", false, "", 1, "Caller 0"},
                      UpdateCase{"TwiceOnDiskKeepsTheFirstOfAll", true, "", 2, "Caller 0"},
                      UpdateCase{"TwiceQueuedKeepsTheFirstOfAll", false, "", 3, "Caller 0"}),
    [](const auto& info) { return std::string(info.param.name); });

// An update for a call the history does not hold is stored like a Record, with every field as
// given, including its own firstName.
TEST(CallHistoryStore, UpdateOfAnUnknownCallIsStoredAsACall) {
  Home h;
  CallHistory history(h.Config(), h.Logger());
  CompletedCall update = Call(5);
  update.name = "Late Name";
  update.firstName = "Early Name";
  history.Update(update);
  ASSERT_TRUE(history.Flush());
  const std::vector<StoredCall> disk = OnDisk(h.file);
  ASSERT_EQ(disk.size(), 1u);
  EXPECT_EQ(Fields(disk[0]), Fields(update));
}

// The argument to Config sets the write interval. With 50 ms, Record only queues the call and the
// timer writes it within the wait. With an hour, nothing is written after 100 ms, Flush writes at
// once, and the last call still queued is written by the destructor.
TEST(CallHistoryStore, TimerWritesWithinTheIntervalAndFlushWritesAtOnce) {
  Home h;
  {
    CallHistory history(h.Config(50), h.Logger());
    history.Record(Call(1));
    history.Record(Call(2));
    EXPECT_EQ(history.PendingCount(), 2u);
    EXPECT_TRUE(OnDisk(h.file).empty());  // queued only: Record returned without writing
    EXPECT_TRUE(Wait([&] { return OnDisk(h.file).size() == 2; }, 3000));
    EXPECT_EQ(history.PendingCount(), 0u);
  }
  {
    CallHistory history(h.Config(3600000), h.Logger());
    history.Record(Call(3));
    Pause(100);
    EXPECT_EQ(OnDisk(h.file).size(), 2u);
    EXPECT_TRUE(history.Flush());
    EXPECT_EQ(OnDisk(h.file).size(), 3u);
    history.Record(Call(4));
  }  // the destructor writes what is left
  EXPECT_EQ(OnDisk(h.file).size(), 4u);
  EXPECT_TRUE(h.log.empty());
}

// The queue is capped at five while the WriteLock blocks writing. Five records and one update make
// six entries, so the oldest queued call, Caller 1, is dropped. The queued update is applied to
// the Caller 0 row read from disk. Repeated failures from Flush and from the 20 ms timer give a
// single log line.
TEST(CallHistoryStore, RecentSeesQueuedCallsAndWriteFailuresAreRetriedQuietly) {
  Home h;
  CallHistoryConfig config = h.Config(20);
  config.maxPending = 5;
  CallHistory history(config, h.Logger());
  history.Record(Call(0));
  ASSERT_TRUE(history.Flush());
  {
    WriteLock lock(h.file);
    for (int i = 1; i <= 5; ++i) history.Record(Call(i));
    CompletedCall renamed = Call(0);
    renamed.name = "Renamed";
    history.Update(renamed);  // one more than maxPending: the oldest queued call goes
    EXPECT_FALSE(history.Flush());
    Pause(150);  // several timed retries fail too
    EXPECT_EQ(history.PendingCount(), 5u);

    // Queued calls are merged into Recent, newest first; they carry id 0 because no row exists for
    // them yet.
    const std::vector<StoredCall> recent = history.Recent(3);
    ASSERT_EQ(recent.size(), 3u);
    EXPECT_EQ(recent[0].name, "Caller 5");
    EXPECT_EQ(recent[0].id, 0);  // not written yet
    EXPECT_EQ(recent[2].name, "Caller 3");
    const std::vector<StoredCall> all = history.Recent(10);
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[3].name, "Caller 2");
    EXPECT_EQ(all[4].name, "Renamed");  // a queued update applies to the row read
    EXPECT_EQ(all[4].firstName, "Caller 0");
    EXPECT_EQ(all[4].id, 1);
    // The search also covers queued calls.
    EXPECT_EQ(history.Recent(10, {}, "caller 4").size(), 1u);
    // One line for all of it: failures are reported at most once a minute.
    ASSERT_EQ(h.log.size(), 1u) << h.log.back();
    EXPECT_NE(h.log[0].find("too many calls"), std::string::npos) << h.log[0];
  }
  // The lock is gone: the timer's next try writes the queue.
  EXPECT_TRUE(Wait([&] { return OnDisk(h.file).size() == 5; }, 3000));
  const std::vector<StoredCall> disk = OnDisk(h.file);
  EXPECT_EQ(disk[0].name, "Caller 5");
  EXPECT_EQ(disk[3].name, "Caller 2");
  EXPECT_EQ(disk[4].name, "Renamed");
  EXPECT_EQ(h.log.size(), 1u);
}

// 25 calls are read in pages of 10, each page asking for calls before the time of the last call
// seen. The pages hold 10, 10, 5 and 0 calls. The boundary call never appears twice, so `before`
// is exclusive. Names are "Caller N", and substr(7) cuts off the seven characters of "Caller ".
TEST(CallHistoryStore, PagesGoBackInTimeWithoutGapsOrRepeats) {
  Home h;
  CallHistory history(h.Config(), h.Logger());
  for (int i = 0; i < 25; ++i) history.Record(Call(i));
  std::vector<int> seen;
  std::optional<Clock::time_point> before;
  for (int page = 0; page < 4; ++page) {
    const std::vector<StoredCall> calls = history.Recent(10, before);
    EXPECT_EQ(calls.size(), page < 2 ? 10u : page == 2 ? 5u : 0u) << page;
    for (const StoredCall& c : calls) seen.push_back(std::stoi(c.name.substr(7)));
    if (!calls.empty()) before = calls.back().time;
  }
  ASSERT_EQ(seen.size(), 25u);
  for (int i = 0; i < 25; ++i) EXPECT_EQ(seen[i], 24 - i);
  // A count of zero gives an empty result.
  EXPECT_TRUE(history.Recent(0).empty());
}

struct SearchCase {
  const char* name;
  std::string search;
  // Each entry is a call number from SearchSample, which is also its minute after BaseTime.
  std::vector<int> want;  // the calls found, newest first
};

class CallHistorySearch : public ::testing::TestWithParam<SearchCase> {};

// Six calls, each making one field worth searching: the name against the caller-ID name, a first
// name, LIKE wildcard characters, Latin-1 and UTF-8 accents, the number as parsed against the
// digits as received, and Cyrillic.
std::vector<CompletedCall> SearchSample() {
  CompletedCall c0 = Call(0);
  c0.name = "John Smith";
  c0.callerIdName = "SMITH JOHN";
  CompletedCall c1 = Call(1);
  c1.name = "50% Discount_Line";
  c1.number = "8005550199";
  c1.displayNumber = "(800)555-0199";
  CompletedCall c2 = Call(2);
  c2.name = "Mary Jones";
  c2.firstName = "Smithfield Deli";
  CompletedCall c3 = Call(3);
  c3.name = "Ren\xE9 Dupont";
  CompletedCall c4 = Call(4);  // the parser's form, the digits as received
  c4.number = "(617) 555-0188";
  c4.receivedNumber = "6175550188";
  c4.displayNumber = "(617) 555-0188";
  c4.name = "\xC3\x89milie Durand";  // UTF-8
  c4.callerIdName = "DURAND EMILIE";
  CompletedCall c5 = Call(5);
  c5.name = "\xC9lo\xEFse";                                                   // Latin-1
  c5.firstName = "\xD0\x94\xD0\xBC\xD0\xB8\xD1\x82\xD1\x80\xD0\xB8\xD0\xB9";  // Дмитрий
  return {c0, c1, c2, c3, c4, c5};
}

// The minutes after BaseTime of the calls found, newest first.
std::vector<int> Found(CallHistory& history, const std::string& search) {
  std::vector<int> found;
  for (const StoredCall& c : history.Recent(10, {}, search))
    found.push_back(static_cast<int>(HistoryTime(c.time) - HistoryTime(BaseTime())) / 60000);
  return found;
}

// Every search is run twice: on calls already on disk, and on a second home whose calls stay
// queued behind a WriteLock. Both paths must give the same answer. PendingCount equal to the
// sample size shows that none of the second set reached disk.
TEST_P(CallHistorySearch, FindsNameOrNumber) {
  Home h;
  CallHistory history(h.Config(), h.Logger());
  for (const CompletedCall& c : SearchSample()) history.Record(c);
  EXPECT_EQ(Found(history, GetParam().search), GetParam().want) << "on disk";

  // The same calls while another writer keeps them waiting in memory.
  Home q;
  CallHistory queued(q.Config(), q.Logger());
  WriteLock lock(q.file);
  for (const CompletedCall& c : SearchSample()) queued.Record(c);
  EXPECT_EQ(Found(queued, GetParam().search), GetParam().want) << "in memory";
  EXPECT_EQ(queued.PendingCount(), SearchSample().size());
}

// Matching is a case-insensitive substring test over the name, first name, caller-ID name and both
// number forms. % and _ match only themselves. Digits typed with dashes or blanks match the digits
// as received, so "555 0188" finds 6175550188. "caller 1" contains a digit but is searched as
// text, so only the name "Caller 1" matches.
INSTANTIATE_TEST_SUITE_P(
    History, CallHistorySearch,
    ::testing::Values(SearchCase{"Everything", "", {5, 4, 3, 2, 1, 0}},
                      SearchCase{"NamePartInAnyCase", "smith", {2, 0}},
                      SearchCase{"CallerIdName", "SMITH JOHN", {0}},
                      SearchCase{"RawNumberPart", "5550199", {1}},
                      SearchCase{"DisplayNumberPart", "(800)", {1}},
                      SearchCase{"PercentIsLiteral", "50%", {1}},
                      SearchCase{"UnderscoreIsLiteral", "t_L", {1}},
                      SearchCase{"WildcardsDoNotMatchOtherText", "%_", {}},
                      SearchCase{"Latin1Byte", "Ren\xE9", {3}}, SearchCase{"Nothing", "Nobody", {}},
                      SearchCase{"DigitsAsReceived", "6175550188", {4}},
                      SearchCase{"DigitsWithDashes", "617-555-0188", {4}},
                      SearchCase{"DigitsWithABlank", "555 0188", {4}},
                      SearchCase{"NumberAsShown", "(617) 555-0188", {4}},
                      SearchCase{"TextWithADigitIsNotANumber", "caller 1", {1}},
                      SearchCase{"AccentedNameInLowerCase", "\xC3\xA9milie", {4}},
                      SearchCase{"Latin1NameFoundByUtf8Capitals", "\xC3\x89LO\xC3\x8FSE", {5}},
                      SearchCase{"CyrillicFirstNameInCapitals",
                                 "\xD0\x94\xD0\x9C\xD0\x98\xD0\xA2\xD0\xA0\xD0\x98\xD0\x99",
                                 {5}}),
    [](const auto& info) { return std::string(info.param.name); });

// A file of the first layout opened by this program: every call kept, the new columns
// added and filled for searching, new calls stored with the number as received.
TEST(CallHistoryStore, FileOfTheFirstLayoutIsUpgradedAndKeepsItsCalls) {
  // The helper writes a first-layout file holding two calls, which OnDisk can already read.
  // Opening it upgrades the file: both calls come back, the stored number stands in for the
  // received number, and the search keys are filled in for the old rows. The new call gets id 3.
  // Searching "555 123 000" gives the digits 555123000, which occur in both 15551230005 and
  // 15551230003, so calls 5 and 1 are found.
  Home h;
  fs::create_directories(fs::path(h.file).parent_path());
  ASSERT_TRUE(MakeFirstLayoutFile(h.file));
  ASSERT_EQ(OnDisk(h.file).size(), 2u);  // read as it is, before any upgrade
  CompletedCall old1;
  old1.time = BaseTime();
  old1.number = old1.displayNumber = "(617) 555-0188";
  old1.callerIdName = "DURAND EMILIE";
  old1.name = "\xC3\x89milie Durand";
  old1.namedBy = NamedBy::Phonebook;
  old1.sourceDetail = "/dev/ttyACM0";
  CompletedCall old2;
  old2.time = BaseTime() + 1min;
  old2.number = old2.displayNumber = "1555 123 0003";
  old2.callerIdName = "OLD TWO";
  old2.name = "Old Two";
  old2.namedBy = NamedBy::ReverseLookup;
  old2.source = CallSource::NetworkBox;
  old2.sourceDetail = "192.168.1.20:3333";
  old2.firstName = "First Name";
  CompletedCall fresh = Call(5);
  fresh.number = "1555 123 0005";
  fresh.receivedNumber = "15551230005";
  {
    CallHistory history(h.Config(), h.Logger());
    ASSERT_TRUE(history.Enabled());
    const std::vector<StoredCall> kept = history.Recent(10);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(Fields(kept[0]), Fields(old2));
    EXPECT_EQ(Fields(kept[1]), Fields(old1));
    EXPECT_EQ(ReceivedNumber(kept[1]), "(617) 555-0188");  // the stored number stands in
    EXPECT_EQ(kept[1].id, 1);
    EXPECT_EQ(Found(history, "617-555-0188"), std::vector<int>{0});
    EXPECT_EQ(Found(history, "\xC3\xA9MILIE"), std::vector<int>{0});
    EXPECT_EQ(Found(history, "first name"), std::vector<int>{1});
    history.Record(fresh);
    ASSERT_TRUE(history.Flush());
  }
  const std::vector<StoredCall> disk = OnDisk(h.file);
  ASSERT_EQ(disk.size(), 3u);
  EXPECT_EQ(Fields(disk[0]), Fields(fresh));
  EXPECT_EQ(disk[0].id, 3);
  // Opened again: already upgraded, nothing to say, everything still found.
  CallHistory again(h.Config(), h.Logger());
  EXPECT_EQ(Found(again, "5551230005"), std::vector<int>{5});
  EXPECT_EQ(Found(again, "555 123 000"), (std::vector<int>{5, 1}));
  // A second open of an already upgraded file logs nothing.
  EXPECT_TRUE(h.log.empty()) << h.log.front();
}

// A file of the second layout: its calls kept without number facts, the facts' columns
// added, the layout made 3, and new calls stored with their facts; a later rename that
// does not know them keeps them.
TEST(CallHistoryStore, FileOfTheSecondLayoutGainsTheNumberFacts) {
  // A version-2 file is built by hand with an empty search key. Opening it must add the facts
  // columns and set the current version. An update that carries no facts keeps the stored ones,
  // and the name before the rename becomes the first name.
  Home h;
  fs::create_directories(fs::path(h.file).parent_path());
  CompletedCall old = Call(1);
  old.number = old.displayNumber = "(617) 555-0188";
  old.namedBy = NamedBy::CallerId;
  {
    // The handle lives in an inner scope so it is gone before removeDatabase below.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "second_layout");
    db.setDatabaseName(QString::fromStdString(h.file));
    ASSERT_TRUE(db.open());
    for (const std::string& sql :
         {std::string("CREATE TABLE schema_version (version INTEGER NOT NULL)"),
          std::string("INSERT INTO schema_version (version) VALUES (2)"),
          std::string("CREATE TABLE calls (id INTEGER PRIMARY KEY, time INTEGER NOT NULL,"
                      " number TEXT NOT NULL, display_number TEXT, caller_id_name TEXT,"
                      " name TEXT, named_by INTEGER, source INTEGER, source_detail TEXT,"
                      " first_name TEXT, received_number TEXT, search_key TEXT)"),
          "INSERT INTO calls (time, number, display_number, caller_id_name, name, named_by,"
          " source, source_detail, search_key) VALUES (" +
              std::to_string(HistoryTime(old.time)) + ", '" + old.number + "', '" +
              old.displayNumber + "', '" + old.callerIdName + "', '" + old.name + "', 4, 1, '" +
              old.sourceDetail + "', '')"})
      ASSERT_TRUE(QSqlQuery(db).exec(QString::fromStdString(sql))) << sql;
    // The single quotes are spliced in directly, so these test values must not contain a quote.
    db.close();
  }
  QSqlDatabase::removeDatabase("second_layout");
  CompletedCall fresh = Call(2);
  fresh.facts = {"+442079460018", "GB", "London", "fixed_line"};
  {
    CallHistory history(h.Config(), h.Logger());
    ASSERT_TRUE(history.Enabled());
    history.Record(fresh);
    ASSERT_TRUE(history.Flush());
    CompletedCall renamed = fresh;
    renamed.facts = {};
    renamed.name = "Sherlock";
    history.Update(renamed);
    ASSERT_TRUE(history.Flush());
  }
  const std::vector<StoredCall> disk = OnDisk(h.file);
  ASSERT_EQ(disk.size(), 2u);
  fresh.name = "Sherlock";
  fresh.firstName = Call(2).name;
  EXPECT_EQ(Fields(disk[0]), Fields(fresh));
  EXPECT_EQ(Fields(disk[1]), Fields(old));
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "layout_check");
    db.setDatabaseName(QString::fromStdString(h.file));
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT version FROM schema_version")) && q.next());
    EXPECT_EQ(q.value(0).toInt(), kHistorySchemaVersion);
    // Exactly one version row remains after the upgrade.
    EXPECT_FALSE(q.next());
    q.finish();
    db.close();
  }
  QSqlDatabase::removeDatabase("layout_check");
  EXPECT_TRUE(h.log.empty()) << h.log.front();
}

// A file of the third layout (no line column): its calls kept without a line, the column
// added and the layout set to 4; a call heard again later gets its second line in place.
TEST(CallHistoryStore, FileOfTheThirdLayoutGetsTheLineOfEachCall) {
  // A current file is written first and then turned back into layout 3 by dropping the line column
  // and setting the version. The upgrade must bring it to 4. Updating the same call with a second
  // line changes that row in place, so there are still two rows.
  Home h;
  CompletedCall old = Call(1);
  {
    CallHistory history(h.Config(), h.Logger());
    history.Record(old);
    ASSERT_TRUE(history.Flush());
  }
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "third_layout");
    db.setDatabaseName(QString::fromStdString(h.file));
    ASSERT_TRUE(db.open());
    ASSERT_TRUE(QSqlQuery(db).exec(QStringLiteral("ALTER TABLE calls DROP COLUMN line")));
    ASSERT_TRUE(QSqlQuery(db).exec(QStringLiteral("UPDATE schema_version SET version = 3")));
    db.close();
  }
  QSqlDatabase::removeDatabase("third_layout");
  ASSERT_EQ(Fields(OnDisk(h.file).at(0)), Fields(old));  // read as it is, before the upgrade
  CompletedCall fresh = Call(2);
  fresh.line = "landline";
  {
    CallHistory history(h.Config(), h.Logger());
    ASSERT_TRUE(history.Enabled());
    history.Record(fresh);
    ASSERT_TRUE(history.Flush());
    fresh.line = "landline, router";
    history.Update(fresh);
    ASSERT_TRUE(history.Flush());
  }
  const std::vector<StoredCall> disk = OnDisk(h.file);
  ASSERT_EQ(disk.size(), 2u);
  EXPECT_EQ(Fields(disk[0]), Fields(fresh));
  EXPECT_EQ(Fields(disk[1]), Fields(old));
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "layout_check");
    db.setDatabaseName(QString::fromStdString(h.file));
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT version FROM schema_version")) && q.next());
    EXPECT_EQ(q.value(0).toInt(), 4);
    q.finish();
    db.close();
  }
  QSqlDatabase::removeDatabase("layout_check");
  EXPECT_TRUE(h.log.empty()) << h.log.front();
}

// What stands where the history should be.
struct DamageCase {
  const char* name;
  std::function<void(const std::string& file)> make;
  // When true, the moved file must hold the same bytes as before; for a folder or a link loop
  // there is nothing to compare.
  bool keepsContent;  // the moved file still holds what was there
};

class CallHistoryDamage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(CallHistoryDamage, IsMovedAsideAndANewHistoryWorks) {
  Home h;
  fs::create_directories(fs::path(h.file).parent_path());
  GetParam().make(h.file);
  const std::string before = GetParam().keepsContent ? Slurp(h.file) : "";
  {
    CallHistory history(h.Config(), h.Logger());
    ASSERT_TRUE(history.Enabled());
    ASSERT_EQ(h.log.size(), 1u);
    EXPECT_NE(h.log[0].find("moved it to " + h.file + ".corrupt-"), std::string::npos) << h.log[0];
    history.Record(Call(1));
    ASSERT_TRUE(history.Flush());
  }
  const std::vector<std::string> aside = Aside(h);
  ASSERT_EQ(aside.size(), 1u);
  if (GetParam().keepsContent) {
    EXPECT_TRUE(Slurp(aside[0]) == before);
  }
  ASSERT_EQ(OnDisk(h.file).size(), 1u);
  EXPECT_EQ(OnDisk(h.file)[0].name, "Caller 1");
  // The new file is a good history: it opens again without a word.
  CallHistory again(h.Config(), h.Logger());
  EXPECT_EQ(again.Recent(5).size(), 1u);
  EXPECT_EQ(h.log.size(), 1u);
}

// Writes in binary mode and replaces any content already there.
void Write(const std::string& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

INSTANTIATE_TEST_SUITE_P(
    History, CallHistoryDamage,
    ::testing::Values(
        DamageCase{
            "GarbageFile",
            [](const std::string& f) { Write(f, std::string(5000, '\x5a') + "not a database"); },
            true},
        DamageCase{"FolderInTheWay",
                   [](const std::string& f) {
                     // A directory, holding one file, stands at the history's path.
                     fs::create_directories(f);
                     Write(f + "/inside", "x");
                   },
                   false},
        DamageCase{"LinkLoop", [](const std::string& f) { fs::create_symlink(f, f); }, false},
        DamageCase{"ForeignCallsTable",
                   [](const std::string& f) {
                     // A valid SQLite file whose calls table has other columns, so only the layout
                     // check can reject it.
                     QSqlDatabase db =
                         QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "foreign");
                     db.setDatabaseName(QString::fromStdString(f));
                     db.open();
                     QSqlQuery(db).exec(QStringLiteral("CREATE TABLE calls (who TEXT, at TEXT)"));
                     db.close();
                     db = QSqlDatabase();
                     QSqlDatabase::removeDatabase("foreign");
                   },
                   false},
        DamageCase{"HeaderOfAnotherFormat",
                   [](const std::string& f) {
                     // The explicit length of 16 keeps the header's closing NUL; with 4080 bytes
                     // after it, the file is 4096 bytes long.
                     Write(f, std::string("SQLite format 3\0", 16) + std::string(4080, '\xff'));
                   },
                   true}),
    [](const auto& info) { return std::string(info.param.name); });

// A history file its user may not read, opened by a process of that user (root drops to
// nobody for this, since root may read any file).
TEST(CallHistoryStore, FileWithoutPermissionIsMovedAside) {
  // The history file gets no permission bits. The home folder gets search rights for others, and
  // the Data folder gets every right, so another user can create files beside the history but
  // cannot read it. The helper opens the history as that user and logs one line. The unreadable
  // file is moved aside with its permissions kept, and a file holding one call stands at the old
  // name again.
  Home h;
  {
    CallHistory history(h.Config(), h.Logger());
    history.Record(Call(1));
  }
  fs::permissions(h.file, fs::perms::none);
  fs::permissions(h.home, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::permissions(fs::path(h.file).parent_path(), fs::perms::all);
  // A copy of the helper that nobody can reach wherever the build folder is.
  QTemporaryDir bin;
  const std::string helper =
      testsupport::CopyForOtherUsers(HISTORY_HELPER_EXE, bin.path().toStdString());
  ASSERT_FALSE(helper.empty());
  QProcess p;
  if (geteuid() == 0)
    p.setChildProcessModifier([] {
      // The group is changed before the user, because after setuid to a non-root id the group
      // could no longer be changed. Exit code 9 marks a failed drop, which the exit-code check
      // then shows.
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(9);
    });
  p.start(QString::fromStdString(helper), {"open", QString::fromStdString(h.home)});
  ASSERT_TRUE(p.waitForFinished(10000));
  const std::string log = p.readAllStandardOutput().toStdString();
  EXPECT_EQ(p.exitCode(), 0) << log << p.readAllStandardError().toStdString();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_NE(log.find("moved it to " + h.file + ".corrupt-"), std::string::npos) << log;
  const auto aside = Aside(h);
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(fs::status(aside[0]).permissions(), fs::perms::none);
  ASSERT_EQ(OnDisk(h.file).size(), 1u);
}

// The file is deleted under an open connection. The next Flush still succeeds, starts a new file
// holding only Caller 2, and logs one "removed or replaced" line.
TEST(CallHistoryStore, FileRemovedWhileRunningIsStartedAnew) {
  Home h;
  CallHistory history(h.Config(), h.Logger());
  history.Record(Call(1));
  ASSERT_TRUE(history.Flush());
  fs::remove(h.file);  // its -wal and -shm stay behind
  history.Record(Call(2));
  EXPECT_TRUE(history.Flush());
  ASSERT_EQ(OnDisk(h.file).size(), 1u);
  EXPECT_EQ(OnDisk(h.file)[0].name, "Caller 2");
  ASSERT_EQ(h.log.size(), 1u);
  EXPECT_NE(h.log[0].find("removed or replaced"), std::string::npos) << h.log[0];
}

// What is done to a running history's file in place (same name, same inode).
struct InPlaceCase {
  const char* name;
  std::function<void(const std::string& file)> damage;
};

class CallHistoryDamagedWhileRunning : public ::testing::TestWithParam<InPlaceCase> {};

// The damage is noticed at the next write: the file (with its journal) is moved aside with
// one log line, and the calls since are in a new file that the next start opens without
// a word.
TEST_P(CallHistoryDamagedWhileRunning, IsMovedAsideAtOnceAndTheNewCallsKept) {
  // Fifty calls, one second apart, make a file larger than 4096 bytes, so halving it or
  // overwriting its start leaves a partly valid file. The damage is done after a successful Flush.
  // The next Flush must move the file aside with one line, and calls 52 to 54 go to a new file.
  // Call 51 goes with the damaged file, so the next start sees only 54, 53 and 52.
  Home h;
  {
    CallHistory history(h.Config(), h.Logger());
    for (int n = 1; n <= 50; ++n) history.Record(Call(n, BaseTime() + n * 1s));
  }
  ASSERT_GT(fs::file_size(h.file), 4096u);
  {
    CallHistory history(h.Config(), h.Logger());
    ASSERT_TRUE(history.Enabled());
    history.Record(Call(51, BaseTime() + 51s));
    ASSERT_TRUE(history.Flush());
    GetParam().damage(h.file);
    history.Record(Call(52, BaseTime() + 52s));
    history.Record(Call(53, BaseTime() + 53s));
    EXPECT_TRUE(history.Flush());
    const std::vector<StoredCall> recent = history.Recent(10);
    ASSERT_FALSE(recent.empty());
    EXPECT_EQ(recent[0].name, "Caller 53");
    ASSERT_EQ(h.log.size(), 1u);
    EXPECT_NE(h.log[0].find("moved it to " + h.file + ".corrupt-"), std::string::npos) << h.log[0];
    history.Record(Call(54, BaseTime() + 54s));
    EXPECT_TRUE(history.Flush());
  }
  EXPECT_EQ(Aside(h).size(), 1u);
  CallHistory again(h.Config(), h.Logger());
  std::vector<std::string> names;
  for (const StoredCall& c : again.Recent(10)) names.push_back(c.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Caller 54", "Caller 53", "Caller 52"}));
  EXPECT_EQ(h.log.size(), 1u) << h.log.back();
}

// Opening with both in and out keeps the existing bytes; out alone would truncate the file.
void Overwrite(const std::string& file, std::size_t offset, const std::string& bytes) {
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(static_cast<std::streamoff>(offset));
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

INSTANTIATE_TEST_SUITE_P(
    History, CallHistoryDamagedWhileRunning,
    ::testing::Values(
        InPlaceCase{"TruncatedToNothing", [](const std::string& f) { fs::resize_file(f, 0); }},
        InPlaceCase{"TruncatedToHalf",
                    [](const std::string& f) { fs::resize_file(f, fs::file_size(f) / 2); }},
        InPlaceCase{"HeaderOverwritten",
                    [](const std::string& f) { Overwrite(f, 0, std::string(100, '\x5a')); }},
        InPlaceCase{
            "WholeFileOverwritten",
            [](const std::string& f) { Overwrite(f, 0, std::string(fs::file_size(f), '\0')); }}),
    [](const auto& info) { return std::string(info.param.name); });

// A regular file stands where the Data folder belongs, so the history cannot be created and turns
// itself off with one line. After that, Record, Update, Recent and Prune do nothing. The 50 ms
// pause is longer than the 10 ms interval, yet no further line is logged.
TEST(CallHistoryStore, WithNowhereToWriteItTurnsItselfOffQuietly) {
  Home h;
  Write(h.home + "/Data", "a file where the folder should be");
  CallHistory history(h.Config(10), h.Logger());
  EXPECT_FALSE(history.Enabled());
  ASSERT_EQ(h.log.size(), 1u);
  EXPECT_EQ(h.log[0].rfind("Call history: cannot open " + h.file + " (", 0), 0u) << h.log[0];
  EXPECT_NE(h.log[0].find("the call history is off"), std::string::npos) << h.log[0];
  history.Record(Call(1));
  CompletedCall update = Call(1);
  history.Update(update);
  EXPECT_EQ(history.PendingCount(), 0u);
  EXPECT_TRUE(history.Recent(10).empty());
  EXPECT_EQ(history.Prune(), 0);
  Pause(50);
  EXPECT_EQ(h.log.size(), 1u);
}

// A file whose version is higher than the program knows is neither used nor moved aside, and its
// row stays as it was.
TEST(CallHistoryStore, HistoryOfANewerProgramIsLeftAlone) {
  Home h;
  {
    CallHistory history(h.Config(), h.Logger());
    history.Record(Call(1));
  }
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "newer");
    db.setDatabaseName(QString::fromStdString(h.file));
    ASSERT_TRUE(db.open());
    ASSERT_TRUE(QSqlQuery(db).exec(QStringLiteral("UPDATE schema_version SET version = 99")));
    db.close();
  }
  QSqlDatabase::removeDatabase("newer");
  CallHistory history(h.Config(), h.Logger());
  EXPECT_FALSE(history.Enabled());
  ASSERT_EQ(h.log.size(), 1u);
  EXPECT_NE(h.log[0].find("newer program"), std::string::npos) << h.log[0];
  EXPECT_TRUE(Aside(h).empty());
  EXPECT_EQ(OnDisk(h.file).size(), 1u);
}

// With keepDays 0, all four calls survive two opens. With the default of 730 days, opening drops
// the calls 1000 and 731 days old and keeps those 729 days and 1 day old. With pruneIntervalMs at
// 30, an 800-day-old call written after start is on disk right after the Flush and gone within the
// wait.
TEST(CallHistoryStore, OldCallsArePrunedAtStartAndByTheDailyTimer) {
  Home h;
  const Clock::time_point now = Clock::now();
  const auto daysAgo = [&](int days, int n) {
    CompletedCall c = Call(n, now - 24h * days);
    c.time = now - 24h * days;
    return c;
  };
  {
    CallHistoryConfig keepAll = h.Config();
    keepAll.keepDays = 0;
    CallHistory history(keepAll, h.Logger());
    history.Record(daysAgo(1000, 1));
    history.Record(daysAgo(731, 2));
    history.Record(daysAgo(729, 3));
    history.Record(daysAgo(1, 4));
  }
  {
    CallHistoryConfig keepAll = h.Config();
    keepAll.keepDays = 0;
    CallHistory history(keepAll, h.Logger());
    EXPECT_EQ(history.Recent(10).size(), 4u);
  }
  CallHistoryConfig config = h.Config();
  config.pruneIntervalMs = 30;
  CallHistory history(config, h.Logger());  // KeepDays 730
  std::vector<StoredCall> left = OnDisk(h.file);
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].name, "Caller 4");
  EXPECT_EQ(left[1].name, "Caller 3");
  // A call that ages past the limit while the program runs goes at the next daily round.
  history.Record(daysAgo(800, 5));
  ASSERT_TRUE(history.Flush());
  EXPECT_EQ(OnDisk(h.file).size(), 3u);
  EXPECT_TRUE(Wait([&] { return OnDisk(h.file).size() == 2; }, 3000));
  EXPECT_TRUE(h.log.empty());
}

}  // namespace
}  // namespace history_test
