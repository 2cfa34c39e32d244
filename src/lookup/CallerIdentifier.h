#pragma once
// CallerIdentifier: names the callers. It owns the phonebook (PhonebookEntries), the
// area-code table and the reverse lookup, reads its options from the program's
// Settings on every call, and reaches the rest of the program only through the hooks
// it is given.
//
// - BuildPhonebook(): empties the phonebook and reads Friends.txt, the CSV address
//   book and the vCard contact folder again; names learned at run time are dropped.
//   Malformed records cost one log line each and never end the build.
// - RebuildPhonebook(): the same build on a worker thread, from a copy of the settings
//   as they are now, so the event loop goes on; calls meanwhile are named from the
//   current phonebook. The new one replaces it whole, on this thread, then its log lines
//   are written and phonebookRebuilt() is emitted; names the reverse lookup learned
//   during the build are kept. Asked again while one runs, one more build follows it
//   (however often it was asked). A BuildPhonebook() meanwhile makes the running one's
//   result stale: it is dropped. Destroying the object waits for a running build.
// - HSPAddressBookLookup(number, name): "display number : caller name" (see
//   LookupName; numbers are read under [General] Country, places named in PlaceLanguage,
//   both taken again on every build and lookup, so a reload applies them), and for an unknown
//   caller the side work: a new contact in the contact folder for a caller-ID name (Outlook setting
//   on, folder present) and, for a ten-character key, a reverse-lookup request when [ReverseLookup]
//   BaseURL is set. A contact is written only for a number no contact holds (the phonebook read
//   from the folder, and the contacts written since), at most kContactsPerMinute a
//   minute, with the name cut to kMaxContactName bytes.
//   Sets LookupNumber() to the display number and LastNamedBy() to where the name
//   came from. A failure is logged with
//   "HSPAddressBookLookup " and the answer is then empty; a failed contact write is
//   logged the same way but does not spoil the answer.
// - When a reverse-lookup answer names someone, for the number of that very request:
//   Renamed(name, display number) (the program announces the new name) and, with the
//   Outlook setting on, a contact (when the folder exists) and a phonebook entry
//   (always) named first + " " + last with Location "home". No name, no answer, a
//   network error or the watchdog: nothing happens and nothing is logged.
// Hooks may be left empty; an empty hook does nothing. All on the event-loop thread.
#include <QObject>
#include <QThread>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/CompletedCall.h"
#include "common/Settings.h"
#include "host/HostHooks.h"
#include "lookup/AreaCodes.h"
#include "lookup/NameLookup.h"
#include "lookup/PhoneNumbers.h"
#include "lookup/Phonebook.h"

class ReverseLookup;

class CallerIdentifier : public QObject {
  Q_OBJECT
 public:
  struct Hooks {
    // The event log: pending error first (location, description), then the line.
    std::function<void(const std::string& type, const std::string& text)> LogEvent;
    std::function<void(int location, const std::string& description)> SetError;
    // The reverse lookup named the caller of an earlier call.
    std::function<void(const std::string& name, const std::string& displayNumber)> Renamed;
  };

  // settings must outlive the object. The area-code table is loaded here.
  CallerIdentifier(const Settings& settings, Hooks hooks, QObject* parent = nullptr);
  ~CallerIdentifier() override;

  void BuildPhonebook();
  void RebuildPhonebook();
  bool RebuildRunning() const { return rebuild_ != nullptr; }
  // Builds started by RebuildPhonebook() so far.
  int RebuildsStarted() const { return rebuildsStarted_; }
  void LoadAreaCodes() { areaCodes_.LoadAreaCodes(); }
  // fromNetwork: the call came from another device on the xAP network; it creates
  // no contact and starts no reverse lookup unless LearnFromNetworkCalls is on.
  std::string HSPAddressBookLookup(const std::string& number, const std::string& name,
                                   bool fromNetwork = false);
  // HSPAddressBookLookup in two halves, so a call is announced before the slow half:
  // NameCall gives the same answer and only notes what the lookup goes on to do (write
  // the caller's contact, start the reverse lookup); FinishCall does it.
  std::string NameCall(const std::string& number, const std::string& name,
                       bool fromNetwork = false);
  // NameCall's answer as a value: the display number, the announced name and how the caller
  // was named; none when the lookup failed (the failure is logged).
  std::optional<LookupResult> Identify(const std::string& number, const std::string& name,
                                       bool fromNetwork = false);
  void FinishCall();

  // Most contacts written in one minute, and the longest name written into one.
  static constexpr std::size_t kContactsPerMinute = 10;
  static constexpr std::size_t kMaxContactName = 64;

  // The display number of the most recent lookup, and what reading its number gave.
  const std::string& LookupNumber() const { return lookupNumber_; }
  const NumberFacts& LastFacts() const { return lastFacts_; }
  const PhoneNumbers& Numbers() const { return numbers_; }
  NamedBy LastNamedBy() const { return lastNamedBy_; }
  // The name read from the most recent reverse-lookup answer (empty when none).
  const std::string& LastFoundName() const { return lastFoundName_; }
  const PhonebookEntries& Entries() const { return entries_; }
  const AreaCodeTable& AreaCodes() const { return areaCodes_; }

  // The reverse lookup's watchdog interval (45 s by default).
  void SetInetTimerInterval(int ms);
  bool LookupBusy() const;
  // Abandons a reverse lookup under way (for shutdown); nothing is announced for it.
  void CancelLookup();

 signals:
  void phonebookRebuilt();

 private:
  struct Rebuild;
  void StartRebuild();
  void FinishRebuild(const std::shared_ptr<Rebuild>& done);
  // AddHSP into the phonebook, remembered for the one being rebuilt.
  void Learn(const adr& record, const std::string& number);
  void GetURL(const std::string& key, const std::string& displayNumber);
  void InetAnswer(const std::string& page, const std::string& number);
  void Report(const std::string& text, int location = 0, const std::string& description = {});
  // True when a contact may be written for the number now (and counts it as written).
  bool MayCreateContact(const std::string& number);
  // Takes [General] Country and PlaceLanguage when they changed; an unknown country is logged.
  void ApplyHomeCountry();

  const Settings& settings_;
  Hooks hooks_;
  HostHooks log_;
  PhonebookEntries entries_;
  AreaCodeTable areaCodes_;
  ReverseLookup* reverse_;
  PhoneNumbers numbers_;
  std::string appliedCountry_ = "US", appliedLanguage_ = "en";
  std::string lookupNumber_;
  NumberFacts lastFacts_;
  NamedBy lastNamedBy_ = NamedBy::CallerId;
  std::string lastFoundName_;
  struct FollowUp {
    std::string contactName;  // a contact to write for this number (empty: none)
    std::string key, display;
    std::string contactNumber;  // the number the contact is written with
    bool reverseLookup = false;
  };
  FollowUp followUp_;                               // what the last NameCall left for FinishCall
  std::unordered_set<std::string> contactNumbers_;  // numbers given a contact at run time
  std::deque<std::chrono::steady_clock::time_point> contactTimes_;
  QThread* rebuild_ = nullptr;  // the worker of the build under way
  bool rebuildPending_ = false;
  int rebuildsStarted_ = 0;
  int generation_ = 0;  // counts builds on this thread, which make a running one stale
  struct LearnedName {
    adr record;
    std::string number;
  };
  std::vector<LearnedName> learnedDuringRebuild_;
};
