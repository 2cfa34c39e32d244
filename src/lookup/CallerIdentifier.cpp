/*
 * Identifies callers: Identify names a number from the phonebook entries, and FinishCall may then
 * create a contact and start a reverse web lookup whose answer returns through InetAnswer. The
 * phonebook is built either on the calling thread (BuildPhonebook) or on one low-priority worker
 * (RebuildPhonebook). generation_ marks a worker's result stale when a direct build happened while
 * it ran. Names learned during a worker run are replayed onto its result, and a rebuild requested
 * meanwhile starts once the worker finishes. Contact creation is limited per number and per
 * minute.
 */
#include "lookup/CallerIdentifier.h"

#include <exception>
#include <utility>

#include "common/ControlBytes.h"
#include "lookup/ContactBook.h"
#include "lookup/InternetLookup.h"
#include "lookup/NameLookup.h"
#include "lookup/NumberFormat.h"
#include "lookup/PhonebookBuild.h"
#include "lookup/ReverseLookup.h"

namespace {
constexpr const char* kType = "xapvynCID";
}

CallerIdentifier::CallerIdentifier(const Settings& settings, Hooks hooks, QObject* parent)
    : QObject(parent),
      settings_(settings),
      hooks_(std::move(hooks)),
      reverse_(new ReverseLookup(this)) {
  log_.logEvent = hooks_.LogEvent;
  log_.setError = hooks_.SetError;
  // Area codes are loaded once, at construction.
  areaCodes_.LoadAreaCodes();
  // Pages fetched by the reverse lookup come back through InetAnswer.
  reverse_->SetAnswerHandler(
      [this](const std::string& page, const std::string& number) { InetAnswer(page, number); });
}

CallerIdentifier::~CallerIdentifier() {
  // A running QThread must not be destroyed, so the destructor blocks until the worker ends.
  if (!rebuild_) return;
  rebuild_->wait();
  delete rebuild_;
}

void CallerIdentifier::Report(const std::string& text, int location,
                              const std::string& description) {
  log_.Report(kType, text, location, description);
}

void CallerIdentifier::SetInetTimerInterval(int ms) { reverse_->SetInetTimerInterval(ms); }

bool CallerIdentifier::LookupBusy() const { return reverse_->Busy(); }

void CallerIdentifier::CancelLookup() { reverse_->Cancel(); }

void CallerIdentifier::ApplyHomeCountry() {
  // The number format is reconfigured only when the country or the language has changed since it
  // was last applied.
  if (settings_.Country == appliedCountry_ && settings_.PlaceLanguage == appliedLanguage_) return;
  appliedCountry_ = settings_.Country;
  appliedLanguage_ = settings_.PlaceLanguage;
  if (!numbers_.Configure(settings_.Country, settings_.PlaceLanguage) && log_.logEvent)
    log_.logEvent(kType, "[General] Country=" + settings_.Country +
                             " is not an ISO 3166 country code; numbers are read as in " +
                             numbers_.Country());
}

void CallerIdentifier::BuildPhonebook() {
  ApplyHomeCountry();
  // Bumping the generation makes any running worker's result stale, so its learned-name list is no
  // longer needed.
  ++generation_;
  learnedDuringRebuild_.clear();
  try {
    ::BuildPhonebook(entries_, settings_, log_);
  } catch (const std::exception& e) {
    Report("BuildPhonebook ", 1, e.what());
  }
}

// What a worker builds: the phonebook and its log, kept in order to be written on the
// event-loop thread (the event log is not shared between threads).
struct CallerIdentifier::Rebuild {
  int generation = 0;
  PhonebookEntries entries;
  struct Line {
    bool error = false;  // a pending error (location, text) rather than a log line
    int location = 0;
    std::string type, text;
  };
  std::vector<Line> log;
};

void CallerIdentifier::RebuildPhonebook() {
  ApplyHomeCountry();
  // Only one worker runs at a time; this request is started by FinishRebuild.
  if (rebuild_) {
    rebuildPending_ = true;
    return;
  }
  StartRebuild();
}

void CallerIdentifier::StartRebuild() {
  rebuildPending_ = false;
  ++rebuildsStarted_;
  learnedDuringRebuild_.clear();
  // The worker and the finished slot share the result; the shared_ptr keeps it alive until both
  // release it.
  auto work = std::make_shared<Rebuild>();
  work->generation = generation_;
  // Settings are copied into the worker, so it never reads settings_ while the event-loop thread
  // may change them.
  rebuild_ = QThread::create([work, settings = settings_] {
    HostHooks hooks;
    hooks.setError = [&work](int location, const std::string& d) {
      work->log.push_back({true, location, {}, d});
    };
    hooks.logEvent = [&work](const std::string& type, const std::string& text) {
      work->log.push_back({false, 0, type, text});
    };
    try {
      ::BuildPhonebook(work->entries, settings, hooks);
    } catch (const std::exception& e) {
      hooks.Report(kType, "BuildPhonebook ", 1, e.what());
    }
  });
  // With this as context, FinishRebuild runs on this object's thread, not on the worker's.
  connect(rebuild_, &QThread::finished, this, [this, work] { FinishRebuild(work); });
  rebuild_->start(QThread::LowPriority);
}

void CallerIdentifier::FinishRebuild(const std::shared_ptr<Rebuild>& done) {
  // deleteLater is used because this runs from the thread's own finished signal.
  rebuild_->deleteLater();
  rebuild_ = nullptr;
  // A build on this thread since it started has read the sources again: its result is stale.
  const bool current = done->generation == generation_;
  if (current) {
    entries_ = std::move(done->entries);
    // The worker built from the sources without names learned since it started, so they are added
    // again.
    for (const LearnedName& l : learnedDuringRebuild_) AddHSP(entries_, l.record, l.number, "home");
    learnedDuringRebuild_.clear();
  }
  // A stale build's log lines are dropped along with its entries.
  for (const Rebuild::Line& line : current ? done->log : std::vector<Rebuild::Line>{}) {
    if (line.error) {
      if (log_.setError) log_.setError(line.location, line.text);
    } else if (log_.logEvent) {
      log_.logEvent(line.type, line.text);
    }
  }
  if (rebuildPending_) StartRebuild();
  emit phonebookRebuilt();
}

void CallerIdentifier::Learn(const adr& record, const std::string& number) {
  AddHSP(entries_, record, number, "home");
  // The name is used at once; while a worker runs it is also kept to be replayed onto the worker's
  // result.
  if (rebuild_) learnedDuringRebuild_.push_back({record, number});
}

bool CallerIdentifier::MayCreateContact(const std::string& number) {
  const std::string key = NumberKey(number);
  std::string national = NationalNumber(key);
  if (national.empty()) national = key;
  // Refused when the phonebook knows the number or a contact was already made for the same
  // national number in this object's life.
  if (entries_.FindNumber(key).has_value() || contactNumbers_.count(national) > 0) return false;
  const auto now = std::chrono::steady_clock::now();
  // Sliding window: times a minute old or more are dropped. With times at 0 s and 30 s and now at
  // 65 s, only the 30 s entry remains.
  while (!contactTimes_.empty() && now - contactTimes_.front() >= std::chrono::minutes(1)) {
    contactTimes_.pop_front();
  }
  if (contactTimes_.size() >= kContactsPerMinute) return false;
  contactTimes_.push_back(now);
  contactNumbers_.insert(std::move(national));
  return true;
}

std::string CallerIdentifier::HSPAddressBookLookup(const std::string& number,
                                                   const std::string& name, bool fromNetwork) {
  std::string answer = NameCall(number, name, fromNetwork);
  // The name is computed first; contact creation and any reverse lookup follow.
  FinishCall();
  return answer;
}

std::string CallerIdentifier::NameCall(const std::string& number, const std::string& name,
                                       bool fromNetwork) {
  const std::optional<LookupResult> r = Identify(number, name, fromNetwork);
  return r ? r->Answer() : std::string();
}

std::optional<LookupResult> CallerIdentifier::Identify(const std::string& number,
                                                       const std::string& name, bool fromNetwork) {
  // Both are reset so a lookup that throws leaves nothing from the previous call.
  followUp_ = FollowUp{};
  lastFacts_ = NumberFacts{};
  try {
    ApplyHomeCountry();
    LookupResult r = LookupName(entries_, areaCodes_, settings_, number, name, &numbers_);
    lookupNumber_ = r.display;
    lastNamedBy_ = r.namedBy;
    lastFacts_ = r.facts;
    // A follow-up is made only for unknown numbers, and for network calls only when
    // LearnFromNetworkCalls is set.
    if (!r.known && (!fromNetwork || settings_.LearnFromNetworkCalls))
      followUp_ = FollowUp{r.contactName, r.key, r.display, r.contactNumber, r.reverseLookup};
    return r;
  } catch (const std::exception& e) {
    Report("HSPAddressBookLookup ", 1, e.what());
    return std::nullopt;
  }
}

void CallerIdentifier::FinishCall() {
  // The follow-up is taken and cleared, so a second FinishCall does nothing.
  const FollowUp f = std::exchange(followUp_, FollowUp{});
  // step tells the report which stage threw.
  int step = 2;
  try {
    if (!f.contactName.empty() && ContactBookReady(settings_) && MayCreateContact(f.key)) {
      NewContact contact;
      auto [first, last] =
          SplitAtFirstSpace(CutName(WithControlBytesBlanked(f.contactName), kMaxContactName));
      contact.FirstName = std::move(first);
      contact.LastName = std::move(last);
      contact.HomeTelephoneNumber = f.contactNumber;
      // A contact that cannot be written must not cost the call its name.
      if (CreatedContact made = CreateContact(settings_.ContactBookFolder, contact); !made.status) {
        Report("HSPAddressBookLookup ", made.status.location, made.status.description);
      }
    }
    step = 3;
    // A reverse lookup starts only when the lookup asked for one.
    if (f.reverseLookup) GetURL(f.key, f.display);
  } catch (const std::exception& e) {
    Report("HSPAddressBookLookup ", step, e.what());
  }
}

void CallerIdentifier::GetURL(const std::string& key, const std::string& displayNumber) {
  std::string url;
  try {
    url = ReverseLookupURL(settings_.ReverseLookupBaseURL, key);
  } catch (const std::exception& e) {
    Report("GetURL", 1, e.what());
    return;
  }
  // An empty URL means no lookup is made.
  if (url.empty()) return;
  if (!reverse_->GetURL(url, displayNumber)) {
    Report("TCPClient GetURL " + url, 1, "the URL is not a valid http address");
  }
}

void CallerIdentifier::InetAnswer(const std::string& page, const std::string& number) {
  std::string name;
  try {
    // A parse failure leaves name empty, so the method records that and returns at the check
    // below.
    name = InternetLookup(page);
  } catch (const std::exception& e) {
    Report("InternetLookup", 1, e.what());
  }
  int step = 4;
  try {
    lastFoundName_ = name;
    if (name.empty()) return;
    step = 6;
    if (hooks_.Renamed) hooks_.Renamed(name, number);
    // Contacts and learning happen only when settings_.Outlook is set.
    if (!settings_.Outlook) return;
    step = 9;
    auto [first, last] = SplitAtFirstSpace(CutName(name, kMaxContactName));
    step = 10;
    if (ContactBookReady(settings_) && MayCreateContact(number)) {
      NewContact contact;
      contact.FirstName = first;
      contact.LastName = last;
      contact.HomeTelephoneNumber = number;
      if (CreatedContact made = CreateContact(settings_.ContactBookFolder, contact); !made.status) {
        Report("Inet State_Changed", made.status.location, made.status.description);
        // A contact that cannot be written stops the method before the name is learned.
        return;
      }
    }
    step = 11;
    adr record;
    record.First = std::move(first);
    record.Last = std::move(last);
    // Learning the name makes later calls from this number known without another web lookup.
    Learn(record, number);
  } catch (const std::exception& e) {
    Report("Inet State_Changed", step, e.what());
  }
}
