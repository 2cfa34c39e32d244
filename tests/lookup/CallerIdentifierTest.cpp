// The caller identifier against real files and a real HTTP server on 127.0.0.1.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "HttpStub.h"
#include "LookupTestUtil.h"
#include "Loopback.h"
#include "lookup/CallerIdentifier.h"
#include "lookup/PhonebookReaders.h"

namespace {

// One rename announcement as the Renamed hook reports it. name and callerName both hold the found
// name. The defaulted == lets whole vectors be compared.
struct Announcement {
  std::string name;
  std::string callerName;
  std::string number;
  bool operator==(const Announcement&) const = default;
};

// What the displays receive for a renamed call: the name and the number.
struct Sentry {
  std::string callerName;
  std::string displayNumber;
  bool operator==(const Sentry&) const = default;
};

// Printers so that gtest failure messages show the fields instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Announcement& a) {
  return os << "{" << a.name << "|" << a.callerName << "|" << a.number << "}";
}
std::ostream& operator<<(std::ostream& os, const Sentry& s) {
  return os << "{" << s.callerName << "|" << s.displayNumber << "}";
}

// Answers each request with the listing for its telephone part, after its delay.
struct Listing {
  std::string telephone;  // the last seven digits of the key
  std::string listing;
  // How long the stub waits before answering. A delay keeps a lookup in flight while another call
  // arrives.
  int delayMs = 0;
};

// Each test gets a stub HTTP server, a temporary folder with a contacts subfolder, and a
// CallerIdentifier built from settings that point at both. Several tests change settings after
// SetUp without rebuilding the identifier and expect the change to take effect, such as clearing
// ReverseLookupBaseURL.
class CallerIdentifierTest : public testing::Test {
 protected:
  void SetUp() override {
    // Stops at once if the stub has no listening port or the temp folder was not made, so later
    // failures are not misread.
    ASSERT_TRUE(stub.Listening());
    ASSERT_FALSE(dir.path().empty());
    settings.FormatSuffix = true;
    settings.Outlook = true;
    // FriendsLocation is a folder prefix ending in a slash. Friends.txt is then written directly
    // into dir.
    settings.FriendsLocation = dir.path() + "/";
    settings.ContactBookFolder = dir / "contacts";
    // The contact folder must exist for contacts to be written. The no-such-folder test shows that
    // found names then live only in memory.
    std::filesystem::create_directories(settings.ContactBookFolder);
    settings.ReverseLookupBaseURL = stub.BaseURL();
    Make();
  }

  // Wires the hooks into the fixture's recorders and builds the phonebook once. Tests call
  // BuildPhonebook again after writing files.
  void Make() {
    CallerIdentifier::Hooks hooks;
    hooks.LogEvent = [this](const std::string& type, const std::string& text) {
      logs.push_back(type + ": " + text + pendingError);
      pendingError.clear();
    };
    hooks.SetError = [this](int location, const std::string& d) {
      pendingError = " Line " + std::to_string(location) + " " + d;
    };
    // The program announces a renamed call as (name, name, number) and sends the
    // displays (name, number).
    hooks.Renamed = [this](const std::string& n, const std::string& num) {
      announced.push_back({n, n, num});
      sentries.push_back({n, num});
    };
    id = std::make_unique<CallerIdentifier>(settings, hooks);
    id->BuildPhonebook();
  }

  // The listings are captured by value, so the handler keeps working after Serve returns. Only the
  // seven digits between "&telephone=" and "&" choose the answer, and any other path gets a page
  // without a listing.
  void Serve(std::vector<Listing> listings) {
    stub.handler = [listings](const std::string& path) {
      for (const Listing& l : listings) {
        if (path.find("&telephone=" + l.telephone + "&") != std::string::npos) {
          // Fields as the tests use them: whether to answer at all, the delay, the HTTP status and
          // the body.
          return HttpStub::Answer{true, l.delayMs, 200, ListingPage(l.listing)};
        }
      }
      return HttpStub::Answer{true, 0, 200, "<HTML>nothing listed</HTML>"};
    };
  }

  // Each written contact is one file, so the file count is the contact count.
  std::vector<std::string> Contacts() { return FileNames(settings.ContactBookFolder); }

  HttpStub stub;
  LookupTempDir dir;
  Settings settings;
  std::unique_ptr<CallerIdentifier> id;
  std::vector<std::string> logs;
  std::string pendingError;
  std::vector<Announcement> announced;
  std::vector<Sentry> sentries;
};

// Full round trip. An unknown caller first gets the area-code text while the reverse lookup runs
// in the background. The listing "DOE, JANE" comes back as "JANE DOE", with the part after the
// comma first. It is then announced, written as a contact, and used for the next call with " from
// home" and no second request.
TEST_F(CallerIdentifierTest, FoundNameIsAnnouncedStoredAndKnownNextTime) {
  Serve({{"5551234", "DOE, JANE"}});
  EXPECT_EQ(id->HSPAddressBookLookup("(201) 555-1234", "Unknown"),
            "(201) 555-1234 : N New Jersey: Jersey City, Hackensack Bayone");
  EXPECT_EQ(id->LookupNumber(), "(201) 555-1234");
  // WaitFor polls until the background answer has been announced.
  ASSERT_TRUE(WaitFor([&] { return !announced.empty(); }));

  ASSERT_EQ(stub.paths.size(), 1u);
  // The request carries the first three digits as npa and the last seven as telephone.
  EXPECT_EQ(stub.paths[0], "/qry/wp_rl?npa=201&telephone=5551234&btnsubmit.x=22&btnsubmit.y=16");
  EXPECT_EQ(announced, (std::vector<Announcement>{{"JANE DOE", "JANE DOE", "(201) 555-1234"}}));
  EXPECT_EQ(sentries, (std::vector<Sentry>{{"JANE DOE", "(201) 555-1234"}}));
  EXPECT_EQ(id->LastFoundName(), "JANE DOE");

  const std::vector<std::string> files = Contacts();
  ASSERT_EQ(files.size(), 1u);
  const VCardReadResult card =
      ReadVCards(ReadFileBytes(settings.ContactBookFolder + "/" + files[0]));
  ASSERT_EQ(card.contacts.size(), 1u);
  EXPECT_EQ(card.contacts[0].FirstName, "JANE");
  EXPECT_EQ(card.contacts[0].LastName, "DOE");
  EXPECT_EQ(card.contacts[0].HomeTelephoneNumber, "(201) 555-1234");

  EXPECT_EQ(id->HSPAddressBookLookup("(201) 555-1234", "Unknown"),
            "(201) 555-1234 : JANE DOE from home");
  EXPECT_FALSE(id->LookupBusy());
  // Still one request: a number already in the phonebook starts no lookup.
  EXPECT_EQ(stub.paths.size(), 1u);

  // The contact folder brings the name back after a rebuild.
  id->BuildPhonebook();
  // After a rebuild the name comes back from the contact file, and a bare ten-digit key is shown
  // in the formatted form.
  EXPECT_EQ(id->HSPAddressBookLookup("2015551234", ""), "(201) 555-1234 : JANE DOE from home");
  EXPECT_TRUE(logs.empty());
}

// A caller-ID name is stored as a contact split at its first space ("DOE JOHN" gives first DOE,
// last JOHN). The answer still shows the area-code text.
TEST_F(CallerIdentifierTest, CallerIdNameBecomesAContactBeforeTheAreaCodeReplacesIt) {
  Serve({});
  EXPECT_EQ(id->HSPAddressBookLookup("(212) 555-0101", "DOE JOHN"),
            "(212) 555-0101 : New York: New York City");
  const std::vector<std::string> files = Contacts();
  ASSERT_EQ(files.size(), 1u);
  const VCardReadResult card =
      ReadVCards(ReadFileBytes(settings.ContactBookFolder + "/" + files[0]));
  ASSERT_EQ(card.contacts.size(), 1u);
  EXPECT_EQ(card.contacts[0].FirstName, "DOE");
  EXPECT_EQ(card.contacts[0].LastName, "JOHN");
  EXPECT_EQ(card.contacts[0].HomeTelephoneNumber, "(212) 555-0101");

  // A page without a listing: nothing announced, nothing logged, nothing learned.
  ASSERT_TRUE(WaitFor([&] { return stub.paths.size() == 1 && !id->LookupBusy(); }));
  EXPECT_TRUE(announced.empty());
  EXPECT_TRUE(logs.empty());
  EXPECT_EQ(id->Entries().count("2125550101"), 0u);
}

// Naming a call writes nothing and asks nobody: the contact and the reverse lookup wait
// for FinishCall, which the program runs once the call is announced.
TEST_F(CallerIdentifierTest, NamingLeavesContactAndReverseLookupToFinishCall) {
  Serve({});
  // Gives the same answer HSPAddressBookLookup would, but writes no contact and sends no request
  // until FinishCall runs.
  EXPECT_EQ(id->NameCall("(212) 555-0101", "DOE JOHN"), "(212) 555-0101 : New York: New York City");
  EXPECT_TRUE(Contacts().empty());
  EXPECT_FALSE(id->LookupBusy());
  id->FinishCall();
  EXPECT_EQ(Contacts().size(), 1u);
  ASSERT_TRUE(WaitFor([&] { return stub.paths.size() == 1; }));
  // What was finished is not done again.
  ASSERT_TRUE(WaitFor([&] { return !id->LookupBusy(); }));
  // A second FinishCall after the lookup has ended. Spin gives any stray request or write time to
  // show, and both counts must stay at one.
  id->FinishCall();
  Spin(50);
  EXPECT_EQ(Contacts().size(), 1u);
  EXPECT_EQ(stub.paths.size(), 1u);
}

// Seven-digit numbers and eleven-digit numbers starting with 1 are named by their caller-ID name
// and never sent to the reverse lookup. The caller-ID "O" is shown as "Unknown" and is not saved,
// so only two files appear.
TEST_F(CallerIdentifierTest, ShortAndElevenDigitCallsMakeNoRequest) {
  Serve({});
  EXPECT_EQ(id->HSPAddressBookLookup("555-1234", "CHARLIE"), "555-1234 : CHARLIE");
  EXPECT_EQ(id->HSPAddressBookLookup("1201 555 1234", "JOHN DOE"), "1201 555 1234 : JOHN DOE");
  EXPECT_EQ(id->HSPAddressBookLookup("555-1234", "O"), "555-1234 : Unknown");
  EXPECT_FALSE(id->LookupBusy());
  EXPECT_EQ(Contacts().size(), 2u);  // CHARLIE and JOHN DOE; not "Unknown"
  Spin(50);
  // Spin waits long enough for a late request to appear in paths.
  EXPECT_TRUE(stub.paths.empty());
}

TEST_F(CallerIdentifierTest, WithoutBaseUrlNoRequestIsMade) {
  settings.ReverseLookupBaseURL.clear();
  EXPECT_EQ(id->HSPAddressBookLookup("(212) 555-0101", "Unknown"),
            "(212) 555-0101 : New York: New York City");
  EXPECT_FALSE(id->LookupBusy());
  Spin(50);
  EXPECT_TRUE(stub.paths.empty());
  EXPECT_TRUE(logs.empty());
}

// With Outlook false, the found name is announced and sent to the displays but neither written nor
// kept. The next lookup answers with the area-code text again.
TEST_F(CallerIdentifierTest, OutlookOffAnnouncesButRemembersNothing) {
  settings.Outlook = false;
  Serve({{"5551234", "DOE, JANE"}});
  id->HSPAddressBookLookup("(201) 555-1234", "JANE DOE");
  ASSERT_TRUE(WaitFor([&] { return !announced.empty(); }));
  EXPECT_EQ(sentries, (std::vector<Sentry>{{"JANE DOE", "(201) 555-1234"}}));
  EXPECT_TRUE(Contacts().empty());
  EXPECT_EQ(id->HSPAddressBookLookup("(201) 555-1234", "Unknown"),
            "(201) 555-1234 : N New Jersey: Jersey City, Hackensack Bayone");
}

// A listing with no comma is used as it stands, with no blank added before or after it.
TEST_F(CallerIdentifierTest, NameWithoutSpaceAddsNoBlank) {
  Serve({{"5551234", "PRINCE"}});
  id->HSPAddressBookLookup("(201) 555-1234", "Unknown");
  ASSERT_TRUE(WaitFor([&] { return !announced.empty(); }));
  EXPECT_EQ(announced[0], (Announcement{"PRINCE", "PRINCE", "(201) 555-1234"}));
  EXPECT_EQ(id->HSPAddressBookLookup("(201) 555-1234", ""), "(201) 555-1234 : PRINCE from home");
}

// The third argument marks a network call. Such a call writes a contact only once
// LearnFromNetworkCalls is set. The base URL is cleared so that only contact writing is tested.
TEST_F(CallerIdentifierTest, NetworkCallsLearnNothingUnlessAllowed) {
  settings.ReverseLookupBaseURL.clear();
  id->HSPAddressBookLookup("(201) 555-1234", "BANK OF TRUST", true);
  EXPECT_TRUE(Contacts().empty());
  settings.LearnFromNetworkCalls = true;
  id->HSPAddressBookLookup("(201) 555-1234", "BANK OF TRUST", true);
  EXPECT_EQ(Contacts().size(), 1u);
}

// Repeats of one number, also in its 1- form, give one contact. Then 20 new numbers at once stop
// the total, first contact included, at kContactsPerMinute.
TEST_F(CallerIdentifierTest, OneContactPerNumberAndTenAMinute) {
  settings.ReverseLookupBaseURL.clear();
  for (int i = 0; i < 3; ++i) id->HSPAddressBookLookup("(201) 555-1234", "JANE DOE");
  id->HSPAddressBookLookup("1-201-555-1234", "JANE DOE");
  EXPECT_EQ(Contacts().size(), 1u);
  for (int i = 0; i < 20; ++i) {
    // Numbers 555-1010 to 555-1029, each with its own name.
    id->HSPAddressBookLookup("(201) 555-10" + std::to_string(10 + i), "NAME " + std::to_string(i));
  }
  EXPECT_EQ(Contacts().size(), CallerIdentifier::kContactsPerMinute);
}

// Without a contact folder, a found name lives only in the in-memory phonebook and is dropped by
// BuildPhonebook. The missing folder itself logs nothing.
TEST_F(CallerIdentifierTest, LearnedNamesWithoutContactFolderLastUntilTheRebuild) {
  settings.ContactBookFolder = dir / "no-such-folder";
  Serve({{"5550101", "DOE, JANE"}});
  id->HSPAddressBookLookup("(212) 555-0101", "Unknown");
  ASSERT_TRUE(WaitFor([&] { return !announced.empty(); }));
  EXPECT_EQ(id->HSPAddressBookLookup("(212) 555-0101", ""), "(212) 555-0101 : JANE DOE from home");
  id->BuildPhonebook();
  EXPECT_EQ(id->HSPAddressBookLookup("(212) 555-0101", ""),
            "(212) 555-0101 : New York: New York City");
  EXPECT_TRUE(logs.empty());
}

// A 100 ms timer and a server that accepts but never answers. The lookup stays busy until the
// timer closes the connection (counted by closedByClient), then ends with nothing announced,
// logged or stored.
TEST_F(CallerIdentifierTest, ServerThatNeverAnswersIsAbandonedSilently) {
  id->SetInetTimerInterval(100);
  stub.handler = [](const std::string&) { return HttpStub::Answer{false, 0, 200, ""}; };
  id->HSPAddressBookLookup("(201) 555-1234", "Unknown");
  ASSERT_TRUE(WaitFor([&] { return stub.paths.size() == 1; }));
  EXPECT_TRUE(id->LookupBusy());
  ASSERT_TRUE(WaitFor([&] { return !id->LookupBusy(); }));
  ASSERT_TRUE(WaitFor([&] { return stub.closedByClient == 1; }));
  EXPECT_TRUE(announced.empty());
  EXPECT_TRUE(sentries.empty());
  EXPECT_TRUE(logs.empty());
  EXPECT_TRUE(Contacts().empty());

  // The next call is handled as usual.
  Serve({{"5550101", "ROE, RICHARD"}});
  EXPECT_EQ(id->HSPAddressBookLookup("(212) 555-0101", "Unknown"),
            "(212) 555-0101 : New York: New York City");
  ASSERT_TRUE(WaitFor([&] { return !announced.empty(); }));
  EXPECT_EQ(announced,
            (std::vector<Announcement>{{"RICHARD ROE", "RICHARD ROE", "(212) 555-0101"}}));
}

// The answer for 201 arrives 300 ms late, after a known caller has rung. LookupNumber then shows
// the newest call, yet the found name goes to the number that was looked up, and Mum's entry is
// untouched.
TEST_F(CallerIdentifierTest, SlowAnswerIsAttributedToItsOwnNumber) {
  WriteFileBytes(dir / "Friends.txt", "(303) 555-0000\tMum\r\n");
  id->BuildPhonebook();
  Serve({{"5551234", "DOE, JANE", 300}});
  id->HSPAddressBookLookup("(201) 555-1234", "Unknown");
  ASSERT_TRUE(WaitFor([&] { return stub.paths.size() == 1; }));
  // A known caller rings while the answer is on its way.
  EXPECT_EQ(id->HSPAddressBookLookup("(303) 555-0000", ""), "(303) 555-0000 : Mum");
  EXPECT_EQ(id->LookupNumber(), "(303) 555-0000");

  ASSERT_TRUE(WaitFor([&] { return !announced.empty(); }));
  EXPECT_EQ(announced, (std::vector<Announcement>{{"JANE DOE", "JANE DOE", "(201) 555-1234"}}));
  EXPECT_EQ(sentries, (std::vector<Sentry>{{"JANE DOE", "(201) 555-1234"}}));
  EXPECT_EQ(id->HSPAddressBookLookup("(303) 555-0000", ""), "(303) 555-0000 : Mum");
  EXPECT_EQ(id->HSPAddressBookLookup("(201) 555-1234", ""), "(201) 555-1234 : JANE DOE from home");
  const VCardReadResult card =
      ReadVCards(ReadFileBytes(settings.ContactBookFolder + "/" + Contacts().at(0)));
  ASSERT_EQ(card.contacts.size(), 1u);
  EXPECT_EQ(card.contacts[0].HomeTelephoneNumber, "(201) 555-1234");
}

// A second lookup while the first is in flight closes the first connection, and that answer is
// never used: no announcement and no entry for 2015551234. Lookups made one after another each
// keep their own number.
TEST_F(CallerIdentifierTest, LaterLookupCancelsTheEarlierAndEachAnswerKeepsItsNumber) {
  Serve({{"5551234", "DOE, JANE", 400}, {"5550101", "ROE, RICHARD", 50}, {"5550202", "POE, ED"}});
  id->HSPAddressBookLookup("(201) 555-1234", "Unknown");
  ASSERT_TRUE(WaitFor([&] { return stub.paths.size() == 1; }));
  id->HSPAddressBookLookup("(212) 555-0101", "Unknown");
  ASSERT_TRUE(WaitFor([&] { return !announced.empty(); }));
  // 500 ms is past the 400 ms delay of the first answer, so a late use of it would show.
  Spin(500);  // past the time the first answer would have come
  EXPECT_EQ(stub.closedByClient, 1);
  EXPECT_EQ(announced,
            (std::vector<Announcement>{{"RICHARD ROE", "RICHARD ROE", "(212) 555-0101"}}));
  EXPECT_EQ(id->Entries().count("2015551234"), 0u);

  // One after the other, each answer names its own caller.
  id->HSPAddressBookLookup("(303) 555-0202", "Unknown");
  ASSERT_TRUE(WaitFor([&] { return announced.size() == 2; }));
  EXPECT_EQ(announced[1], (Announcement{"ED POE", "ED POE", "(303) 555-0202"}));
  EXPECT_EQ(id->HSPAddressBookLookup("2125550101", ""), "(212) 555-0101 : RICHARD ROE from home");
  EXPECT_EQ(id->HSPAddressBookLookup("3035550202", ""), "(303) 555-0202 : ED POE from home");
}

// A 404 page is not read for a name, even though its body holds a listing.
TEST_F(CallerIdentifierTest, ErrorStatusIsIgnored) {
  stub.handler = [](const std::string&) {
    return HttpStub::Answer{true, 0, 404, ListingPage("DOE, JANE")};
  };
  id->HSPAddressBookLookup("(201) 555-1234", "Unknown");
  ASSERT_TRUE(WaitFor([&] { return stub.paths.size() == 1 && !id->LookupBusy(); }));
  Spin(20);
  EXPECT_TRUE(announced.empty());
  EXPECT_TRUE(logs.empty());
}

// A contact that cannot be written produces one log line, with SetError location 2. rfind at
// position 0 checks only the start of the line, leaving the description free.
TEST_F(CallerIdentifierTest, ContactThatCannotBeWrittenIsLoggedAndTheCallStillNamed) {
  settings.ContactBookFolder = "/proc";  // a folder nobody can create files in
  settings.ReverseLookupBaseURL.clear();
  EXPECT_EQ(id->HSPAddressBookLookup("(212) 555-0101", "DOE JOHN"),
            "(212) 555-0101 : New York: New York City");
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].rfind("xapvynCID: HSPAddressBookLookup  Line 2 ", 0), 0u) << logs[0];
}

// An ftp URL is refused before any connection, so the lookup never becomes busy. The log holds the
// full request URL, location 1 and the reason.
TEST_F(CallerIdentifierTest, InvalidBaseUrlIsLogged) {
  settings.ReverseLookupBaseURL = "ftp://127.0.0.1";
  id->HSPAddressBookLookup("(212) 555-0101", "Unknown");
  EXPECT_FALSE(id->LookupBusy());
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0],
            "xapvynCID: TCPClient GetURL ftp://127.0.0.1/qry/wp_rl?npa=212&telephone=5550101"
            "&btnsubmit.x=22&btnsubmit.y=16 Line 1 the URL is not a valid http address");
}

}  // namespace

// [General] Country and PlaceLanguage are taken again when the program reloads its settings
// (it rebuilds the phonebook then): numbers are read under the new home, the contact of a new
// caller is written in international form, and a code that is no country is logged.
TEST_F(CallerIdentifierTest, HomeCountryIsTakenOnReloadAndAnUnknownOneIsLogged) {
  Serve({});
  // Under the default home this number has no known form. It is shown as received, named
  // "Unknown", and its facts stay empty.
  EXPECT_EQ(id->HSPAddressBookLookup("0207 946 0018", ""), "0207 946 0018 : Unknown");
  EXPECT_EQ(id->LastFacts(), NumberFacts{});

  settings.Country = "GB";
  settings.PlaceLanguage = "de";
  // RebuildPhonebook takes Country and PlaceLanguage again, and Numbers() then reports the new
  // home.
  id->RebuildPhonebook();
  EXPECT_EQ(id->Numbers().Country(), "GB");
  // The answer shows the national display and the place, while the caller-ID name goes into the
  // contact.
  EXPECT_EQ(id->HSPAddressBookLookup("0207 946 0018", "HOLMES SHERLOCK"), "020 7946 0018 : London");
  EXPECT_EQ(id->LastFacts(), (NumberFacts{"+442079460018", "GB", "London", "fixed_line"}));
  // The place of a foreign number comes in PlaceLanguage, so "de" gives "Frankreich".
  EXPECT_EQ(id->HSPAddressBookLookup("+33612345678", ""), "+33 6 12 34 56 78 : Frankreich");
  const std::vector<std::string> files = Contacts();
  ASSERT_EQ(files.size(), 1u);
  const VCardReadResult card =
      ReadVCards(ReadFileBytes(settings.ContactBookFolder + "/" + files[0]));
  ASSERT_EQ(card.contacts.size(), 1u);
  // The contact stores the number in international form, not as it was shown.
  EXPECT_EQ(card.contacts[0].HomeTelephoneNumber, "+44 20 7946 0018");
  EXPECT_TRUE(stub.paths.empty());  // no reverse lookup for a number of another plan
  EXPECT_TRUE(logs.empty()) << logs.front();

  settings.Country = "UK";
  id->RebuildPhonebook();
  // A code that is no country logs one line, and numbers are then read as in US.
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0],
            "xapvynCID: [General] Country=UK is not an ISO 3166 country code; numbers are read "
            "as in US");
  EXPECT_EQ(id->HSPAddressBookLookup("0207 946 0018", ""), "0207 946 0018 : Unknown");
  EXPECT_EQ(logs.size(), 1u);  // said once, not on every call
  // Waits until no rebuild is running before the test ends and the fixture is torn down.
  ASSERT_TRUE(WaitFor([&] { return !id->RebuildRunning(); }));
}
