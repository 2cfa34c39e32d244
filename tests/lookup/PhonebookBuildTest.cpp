/*
 * Tests that BuildPhonebook fills a PhonebookEntries from three sources kept in one temporary
 * folder: a tab-separated Friends.txt under FriendsLocation, a CSV address book, and a folder of
 * vCard files. It should also write one log line per skipped record through the LogRecorder hooks.
 * Each test writes source files, calls Build, then looks up entries by digit key with At or Find,
 * or by a caller's number with FindNumber. Two tests build an expected PhonebookEntries another
 * way and require the build to match it exactly. One feeds the records to AddHSP one at a time;
 * the other takes ReadAddressBook's parse of the whole file, skip reasons included.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "LookupTestUtil.h"
#include "lookup/PhonebookBuild.h"
#include "lookup/PhonebookReaders.h"

namespace {

// Builds one vCard 3.0 text with CRLF line ends. N gets "last;first;;;" and FN gets "first last".
// tels must already be whole TEL lines, each ending in CRLF. For example, VCard("Doe", "Bob",
// "TEL:1\r\n") gives "N:Doe;Bob;;;" and "FN:Bob Doe".
std::string VCard(const std::string& last, const std::string& first, const std::string& tels) {
  return "BEGIN:VCARD\r\nVERSION:3.0\r\nN:" + last + ";" + first + ";;;\r\nFN:" + first + " " +
         last + "\r\n" + tels + "END:VCARD\r\n";
}

// Points all three phonebook sources at one fresh temporary folder, so each test controls exactly
// which sources exist and what they hold.
class PhonebookBuildTest : public testing::Test {
 protected:
  void SetUp() override {
    // An empty temporary path would leave every source path relative to the working folder, so the
    // test stops here instead.
    ASSERT_FALSE(dir.path().empty());
    // The Friends test expects Wav to be dir.path() + "/mum.wav", so the build has to supply the
    // separator itself.
    settings.FriendsLocation = dir.path();  // without the trailing "/" on purpose
    settings.AddressBookFile = dir / "addressbook.csv";
    settings.ContactBookFolder = dir / "contacts";
    // The contact folder exists by default. Tests that want it absent point ContactBookFolder
    // elsewhere rather than deleting it.
    std::filesystem::create_directories(settings.ContactBookFolder);
  }

  // Passing log.Hooks() sends every skip message of the build into log.lines, which several tests
  // compare whole and in order.
  void Build() { BuildPhonebook(entries, settings, log.Hooks()); }

  // A missing key is reported as a failure, but a default Phonebook is still returned. The EXPECTs
  // that follow then fail on empty fields instead of crashing.
  Phonebook At(const std::string& key) {
    std::optional<Phonebook> found = entries.Find(key);
    EXPECT_TRUE(found.has_value()) << "no entry " << key;
    return found.value_or(Phonebook());
  }

  LookupTempDir dir;
  Settings settings;
  PhonebookEntries entries;
  LogRecorder log;
};

// Header naming all six columns the reader recognises; tests append their data rows after it.
const std::string kCsvHeader =
    "First,Last,home_phone,cell_phone,business_phone,announce_local_wav\r\n";

// "(201) 555-1234" and "201-555-1234" both key to 2015551234, so only the first line's name and
// sound are kept. The ";" line adds nothing and nothing is logged. The number stays as written,
// and the relative wav is joined to FriendsLocation.
TEST_F(PhonebookBuildTest, FriendsFileFirstLineForANumberWins) {
  WriteFileBytes(dir / "Friends.txt",
                 "; my callers\r\n(201) 555-1234\tMum\tmum.wav\r\n201-555-1234\tNot Mum\r\n");
  Build();
  ASSERT_EQ(entries.size(), 1u);
  const Phonebook& mum = At("2015551234");
  EXPECT_EQ(mum.Name(), "Mum");
  EXPECT_EQ(mum.PhoneNumber(), "(201) 555-1234");
  EXPECT_EQ(mum.Wav(), dir.path() + "/mum.wav");
  EXPECT_EQ(mum.Location(), "");
  EXPECT_EQ(mum.FirstName(), "");
  EXPECT_EQ(mum.LastName(), "");
  EXPECT_TRUE(log.lines.empty());
}

// Empty fields between TABs are passed over, so "Mum" is taken as the name although it sits in the
// third field. The trailing empty field gives no wav.
TEST_F(PhonebookBuildTest, FriendsLineWithEmptyFieldsTakesTheName) {
  WriteFileBytes(dir / "Friends.txt", "2015551234\t\tMum\t\r\n");
  Build();
  EXPECT_EQ(At("2015551234").Name(), "Mum");
  EXPECT_EQ(At("2015551234").Wav(), "");
}

// With no Friends.txt, no address book file and no contact folder, the build gives an empty
// phonebook and writes no log lines.
TEST_F(PhonebookBuildTest, MissingSourcesAreSkippedSilently) {
  settings.ContactBookFolder = dir / "no-such-folder";
  Build();
  EXPECT_TRUE(entries.empty());
  EXPECT_TRUE(log.lines.empty());
}

// Clearing FriendsLocation stops Friends.txt from being read even though the file exists in dir.
TEST_F(PhonebookBuildTest, EmptyFriendsLocationReadsNoFriendsFile) {
  WriteFileBytes(dir / "Friends.txt", "2015551234\tMum\r\n");
  settings.FriendsLocation.clear();
  Build();
  EXPECT_TRUE(entries.empty());
}

// Each non-empty phone column of a row makes its own entry, tagged home, cell or work by the
// column. John's three numbers plus Ann's one make four entries. The wav column is stored as
// written, without a folder joined to it.
TEST_F(PhonebookBuildTest, AddressBookAddsHomeCellAndWork) {
  WriteFileBytes(settings.AddressBookFile,
                 kCsvHeader +
                     "John,Smith,(201) 555-0001,(201) 555-0002,(201) 555-0003,j.wav\r\n"
                     "Ann,Lee,,201 555 0009,,\r\n");
  Build();
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(At("2015550001").Location(), "home");
  EXPECT_EQ(At("2015550002").Location(), "cell");
  EXPECT_EQ(At("2015550003").Location(), "work");
  EXPECT_EQ(At("2015550003").Wav(), "j.wav");
  EXPECT_EQ(At("2015550009").Name(), "Ann Lee");
  EXPECT_EQ(At("2015550009").Location(), "cell");
}

// Three records on one number merge into one entry. Jane shares John's last name, so the first
// names join as "John or Jane" under a single "Smith". Bob Doe has another last name and is
// appended whole. Location and the written number come from the first record, the address book
// row.
TEST_F(PhonebookBuildTest, AddressBookAndContactBookMergeOnOneNumber) {
  WriteFileBytes(settings.AddressBookFile, kCsvHeader + "John,Smith,(201) 555-1234,,,\r\n");
  WriteFileBytes(settings.ContactBookFolder + "/a.vcf",
                 VCard("Smith", "Jane", "TEL;TYPE=WORK:201-555-1234\r\n"));
  WriteFileBytes(settings.ContactBookFolder + "/b.vcf",
                 VCard("Doe", "Bob", "TEL;TYPE=CELL:2015551234\r\n"));
  Build();
  ASSERT_EQ(entries.size(), 1u);
  const Phonebook& e = At("2015551234");
  EXPECT_EQ(e.FirstName(), "John or Jane");
  EXPECT_EQ(e.Name(), "John or Jane Smith or Bob Doe");
  EXPECT_EQ(e.Location(), "home");
  EXPECT_EQ(e.PhoneNumber(), "(201) 555-1234");
}

TEST_F(PhonebookBuildTest, FriendsNameMeetsContactWithoutLastName) {
  WriteFileBytes(dir / "Friends.txt", "2015551234\tMum\r\n3035550000\tDad\r\n");
  WriteFileBytes(settings.ContactBookFolder + "/a.vcf",
                 VCard("", "Jane", "TEL;TYPE=HOME:2015551234\r\n") +
                     VCard("Doe", "John", "TEL;TYPE=HOME:3035550000\r\n"));
  Build();
  // A Friends.txt name has no last name to share: the contact's name is added whole.
  EXPECT_EQ(At("2015551234").FirstName(), "");
  EXPECT_EQ(At("2015551234").Name(), "Mum or Jane");
  EXPECT_EQ(At("3035550000").Name(), "Dad or John Doe");
  // The merged entry keeps the Friends entry's empty location, not the card's home.
  EXPECT_EQ(At("3035550000").Location(), "");
}

// Two TEL lines of one card on the same number count as two records. The second shares the last
// name, so only its first name is added, giving "John or John Smith".
TEST_F(PhonebookBuildTest, ContactWithSameHomeAndWorkNumber) {
  WriteFileBytes(
      settings.ContactBookFolder + "/a.vcf",
      VCard("Smith", "John", "TEL;TYPE=HOME:2015551234\r\nTEL;TYPE=WORK:2015551234\r\n"));
  Build();
  EXPECT_EQ(At("2015551234").Name(), "John or John Smith");
  EXPECT_EQ(At("2015551234").Location(), "home");  // the card's first TEL
}

TEST_F(PhonebookBuildTest, ContactFilesAreReadInFileNameOrder) {
  WriteFileBytes(settings.ContactBookFolder + "/b.vcf",
                 VCard("Brown", "Bob", "TEL;TYPE=HOME:2015551234\r\n"));
  WriteFileBytes(settings.ContactBookFolder + "/a.VCF",
                 VCard("Adams", "Al", "TEL;TYPE=HOME:2015551234\r\n"));
  WriteFileBytes(settings.ContactBookFolder + "/c.txt",
                 VCard("Carr", "Cy", "TEL;TYPE=HOME:2015551234\r\n"));
  Build();
  EXPECT_EQ(At("2015551234").Name(), "Al Adams or Bob Brown");
}

// With the Outlook setting off, the contact folder is never opened, so its card adds nothing.
TEST_F(PhonebookBuildTest, OutlookSettingOffSkipsTheContactFolder) {
  WriteFileBytes(settings.ContactBookFolder + "/a.vcf",
                 VCard("Smith", "John", "TEL;TYPE=HOME:2015551234\r\n"));
  settings.Outlook = false;
  Build();
  EXPECT_TRUE(entries.empty());
}

// Each bad record in any source costs exactly one log line, and the good records around it are
// still read.
TEST_F(PhonebookBuildTest, MalformedRecordsCostOneLogLineEachAndTheBuildGoesOn) {
  WriteFileBytes(dir / "Friends.txt", "\tNo number\r\n2015550001\tMum\r\n");
  WriteFileBytes(settings.AddressBookFile,
                 kCsvHeader + "John,Smith,1\r\nAnn,Lee,2015550002,,,\r\n\"Bo,Bell,3,,,\r\n");
  WriteFileBytes(settings.ContactBookFolder + "/a.vcf", "BEGIN:VCARD\r\nN:Broken;Card\r\n");
  WriteFileBytes(settings.ContactBookFolder + "/b.vcf", "not a vcard at all\r\n");
  WriteFileBytes(settings.ContactBookFolder + "/c.vcf",
                 VCard("Good", "Card", "TEL;TYPE=HOME:2015550003\r\n"));
  std::filesystem::create_directory(settings.ContactBookFolder + "/d.vcf");  // a folder: not read
  Build();

  EXPECT_EQ(At("2015550001").Name(), "Mum");
  EXPECT_EQ(At("2015550002").Name(), "Ann Lee");
  EXPECT_EQ(At("2015550003").Name(), "Card Good");
  EXPECT_EQ(At("1").Name(), "John Smith");  // a short row is read
  EXPECT_EQ(entries.size(), 4u);
  const std::string friends = dir / "Friends.txt";
  const std::string& csv = settings.AddressBookFile;
  const std::string& vcf = settings.ContactBookFolder;
  // Log lines follow the reading order: Friends.txt, then the address book, then cards by file
  // name. b.vcf holds no card, so its message carries no line number. d.vcf is a folder and is not
  // logged at all.
  EXPECT_EQ(
      log.lines,
      (std::vector<std::string>{
          "xapvynCID: BuildFriendsPhonebook " + friends +
              " line 1 skipped: no number before the first TAB",
          "xapvynCID: BuildHSPPhonebook " + csv +
              " line 4 skipped: a quoted field is never closed; it ends at the end of its line",
          "xapvynCID: BuildOutlookPhonebook " + vcf + "/a.vcf line 1 skipped: no END:VCARD",
          "xapvynCID: BuildOutlookPhonebook " + vcf + "/b.vcf skipped: no vCard in the file",
      }));
}

// Numbers as people and phones write them name the caller of a plain call.
struct SpellingCase {
  // Used both as the gtest case name and by PrintTo.
  const char* name;
  std::string card;  // the TEL lines of one contact
  // Expected Location; empty where the TEL names none of home, cell or work.
  std::string kind;
};
// Lets gtest print a failing case by its name instead of dumping its bytes.
void PrintTo(const SpellingCase& c, std::ostream* os) { *os << c.name; }

// Reuses the fixture's temporary folder and settings for each table row.
class NumberSpellingTest : public PhonebookBuildTest,
                           public ::testing::WithParamInterface<SpellingCase> {};

// Each spelling in the card must be found from a call given as ten digits, with a leading 1, and
// with +1. Each time it must give the same name and the location the TYPE names.
TEST_P(NumberSpellingTest, VCardNumberNamesTheCall) {
  WriteFileBytes(settings.ContactBookFolder + "/a.vcf", VCard("Smith", "John", GetParam().card));
  Build();
  for (const char* call : {"5559876543", "15559876543", "+15559876543"}) {
    const std::optional<Phonebook> e = entries.FindNumber(call);
    ASSERT_TRUE(e.has_value()) << call;
    EXPECT_EQ(e->Name(), "John Smith");
    EXPECT_EQ(e->Location(), GetParam().kind);
  }
}

// VOICE, pref, an untyped TEL and a group-prefixed TEL all leave the location empty. A tel: URI
// value is still matched after its "tel:" prefix.
INSTANTIATE_TEST_SUITE_P(
    Table, NumberSpellingTest,
    ::testing::Values(SpellingCase{"PlusOneSpaces", "TEL;TYPE=HOME:+1 555 987 6543\r\n", "home"},
                      SpellingCase{"Dots", "TEL;TYPE=CELL:555.987.6543\r\n", "cell"},
                      SpellingCase{"OneDashes", "TEL;TYPE=WORK:1-555-987-6543\r\n", "work"},
                      SpellingCase{"Untyped", "TEL:5559876543\r\n", ""},
                      SpellingCase{"Voice", "TEL;TYPE=VOICE:5559876543\r\n", ""},
                      SpellingCase{"Pref", "TEL;TYPE=pref:5559876543\r\n", ""},
                      SpellingCase{"AppleGroup", "item1.TEL:+1 (555) 987-6543\r\n", ""},
                      SpellingCase{"TelUri", "TEL;VALUE=uri;TYPE=home:tel:+1-555-987-6543\r\n",
                                   "home"}),
    [](const auto& info) { return std::string(info.param.name); });

// Numbers written with +1, dots or dashes in the home column are found from calls spelled as plain
// digits or with a leading 1.
TEST_F(PhonebookBuildTest, CsvNumberSpellingsNameTheCall) {
  WriteFileBytes(settings.AddressBookFile,
                 kCsvHeader +
                     "Ann,Lee,+1 555 987 6543,,,\r\nBo,Bell,555.987.6500,,,\r\n"
                     "Cy,Cole,1-555-987-6511,,,\r\n");
  Build();
  for (const char* call : {"5559876543", "5559876500", "15559876511"}) {
    EXPECT_TRUE(entries.FindNumber(call).has_value()) << call;
  }
}

// The card tagged CATEGORIES:New Caller is treated as one the program made. In the merged name it
// goes after the user's card, although its file is read first.
TEST_F(PhonebookBuildTest, UserContactsWinOverTheProgramsInEveryOrder) {
  const std::string made =
      "BEGIN:VCARD\r\nVERSION:3.0\r\nN:CALLER;PIZZA;;;\r\nTEL;TYPE=HOME:(555) 987-6543\r\n"
      "CATEGORIES:New Caller\r\nEND:VCARD\r\n";
  // The program's contact sorts first by file name; the user's still wins.
  WriteFileBytes(settings.ContactBookFolder + "/0000.vcf", made);
  WriteFileBytes(settings.ContactBookFolder + "/ffff.vcf",
                 VCard("Smith", "John", "TEL;TYPE=HOME:+1 555 987 6543\r\n"));
  Build();
  const std::optional<Phonebook> e = entries.FindNumber("5559876543");
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->Name(), "John Smith or PIZZA CALLER");
}

// 1ull << 40 makes a 1 TiB file. It is refused by size with a single log line containing "larger
// than", and b.vcf is still read.
TEST_F(PhonebookBuildTest, OversizedAndSparseFilesAreSkippedAndTheRestRead) {
  const std::string huge = settings.ContactBookFolder + "/a.vcf";
  { std::ofstream(huge).put('x'); }
  std::filesystem::resize_file(huge, 1ull << 40);  // sparse: costs no disk
  WriteFileBytes(settings.ContactBookFolder + "/b.vcf",
                 VCard("Good", "Card", "TEL;TYPE=HOME:2015550003\r\n"));
  Build();
  EXPECT_EQ(At("2015550003").Name(), "Card Good");
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_NE(log.lines[0].find("a.vcf skipped: larger than"), std::string::npos);
}

// A header without First, Last and a phone column skips the whole address book with one log line
// that has no line number. The card is still read, giving one entry.
TEST_F(PhonebookBuildTest, AddressBookWithoutValidHeaderIsLoggedAndSkipped) {
  WriteFileBytes(settings.AddressBookFile, "Name,Phone\r\nJohn Smith,2015551234\r\n");
  WriteFileBytes(settings.ContactBookFolder + "/a.vcf",
                 VCard("Smith", "John", "TEL;TYPE=HOME:2015550003\r\n"));
  Build();
  EXPECT_EQ(entries.size(), 1u);
  EXPECT_EQ(log.lines,
            (std::vector<std::string>{
                "xapvynCID: BuildHSPPhonebook " + settings.AddressBookFile +
                " skipped: the header row does not name First, Last and a phone column"}));
}

// Build starts from an empty phonebook. The entry added with AddHSP between the two builds is gone
// after the second, and the count is back to one.
TEST_F(PhonebookBuildTest, RebuildStartsFromAnEmptyPhonebook) {
  WriteFileBytes(dir / "Friends.txt", "2015550001\tMum\r\n");
  Build();
  AddHSP(entries, {"DOE", "JANE", ""}, "(212) 555-0101", "home");
  ASSERT_EQ(entries.size(), 2u);
  Build();
  EXPECT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries.count("2125550101"), 0u);
}

}  // namespace

// Many records on few numbers (a Friends.txt entry among them) merge, in one build, into
// exactly what AddHSP gives when called once per record: same and other last names in
// every order, empty first or last names, "&" in names, a number spelled another way.
TEST_F(PhonebookBuildTest, ManyRecordsOnOneNumberMergeAsOneAtATime) {
  WriteFileBytes(dir / "Friends.txt", "2015550001\tMum & Dad\r\n");
  const std::vector<adr> people = {
      {"Smith", "John", ""}, {"Smith", "Jane", ""}, {"Doe", "Bob & Al", ""}, {"", "Cher", ""},
      {"Lee &", "", ""},     {"", "", ""},          {"Smith", "", ""},       {"Sm&th", "Ann", ""}};
  // Two spellings of 2015550001 and two other numbers. Half the picks land on the key that already
  // holds the Friends entry.
  const std::vector<std::string> numbers = {"(201) 555-0001", "+1 201 555 0001", "2015550002",
                                            "201-555-0003"};
  std::string csv = kCsvHeader;
  PhonebookEntries expected;
  Phonebook friends;
  friends.SetPhoneNumber("2015550001");
  friends.SetName("Mum & Dad");
  // The Friends entry goes into expected before any address-book record, as Friends.txt comes
  // first in the build.
  expected.Add(friends);
  // A fixed seed gives the same 3000 rows on every run, so a failure can be reproduced.
  unsigned seed = 7;
  for (int i = 0; i < 3000; ++i) {
    // A linear congruential step with unsigned wrap-around. Person and number are taken from bits
    // shifted down by 8 and 16, not from the lowest bits.
    seed = seed * 1103515245u + 12345u;
    const adr& p = people[(seed >> 8) % people.size()];
    const std::string& number = numbers[(seed >> 16) % numbers.size()];
    // Each row fills only the home column, which is why AddHSP is given "home".
    csv += p.First + "," + p.Last + "," + number + ",,,\r\n";
    AddHSP(expected, p, number, "home");
  }
  WriteFileBytes(settings.AddressBookFile, csv);
  Build();
  // Every expected key must exist and match in names, raw name, location and written number, not
  // just in count.
  ASSERT_EQ(entries.size(), expected.size());
  expected.ForEach([&](const Phonebook& want) {
    const Phonebook got = At(want.Key());
    EXPECT_EQ(got.FirstName(), want.FirstName()) << want.Key();
    EXPECT_EQ(got.LastName(), want.LastName()) << want.Key();
    EXPECT_EQ(got.RawName(), want.RawName()) << want.Key();
    EXPECT_EQ(got.Location(), want.Location()) << want.Key();
    EXPECT_EQ(got.PhoneNumber(), want.PhoneNumber()) << want.Key();
  });
}

// A large address book is read in pieces; whatever falls on a piece's edge (a quoted
// field over several lines, a quote never closed, a short row), the phonebook and the
// skipped lines are those of reading the file whole.
TEST_F(PhonebookBuildTest, LargeAddressBookReadsAsIfWhole) {
  std::string csv = kCsvHeader;
  // One row for each edge case: a quoted field over two lines, a quote never closed, a short row,
  // text after a closing quote, and a blank line. None has %s, so these take the branch that
  // formats only the %04d counter.
  const std::vector<std::string> odd = {
      "\"Multi\r\nLine\",\"Row\",\"301555%04d\",,,\r\n",
      "\"Never closed,Row,302555%04d,,,\r\n",
      "Short,Row,303555%04d\r\n",
      "\"Text\"after,Row,304555%04d,,,\r\n",
      "\r\n",
  };
  // 128 bytes holds the longest formatted row with room to spare.
  char row[128];
  bool straddled = false;
  // Rows are added until the text passes 5,500,000 bytes, so the file spans several 1 MiB pieces.
  for (int i = 0; csv.size() < 5'500'000; ++i) {
    // Inserted once, when the text is within 200 bytes of 1 << 20 = 1,048,576. Its 60 extra lines
    // then run across the end of the first 1 MiB piece.
    if (!straddled && csv.size() > (1 << 20) - 200) {
      // A quoted field over many lines across the end of the first 1 MiB read.
      std::string lines = "\"Straddling";
      for (int n = 0; n < 60; ++n) lines += "\r\nline " + std::to_string(n);
      csv += lines + "\",Row,3055550000,,,\r\n";
      straddled = true;
    }
    // Every 997th row takes the next odd pattern, cycling through all five; i=0 gives the
    // multi-line row, i=997 the unclosed quote. Other rows have a quoted first name and a quoted
    // last name that holds a comma.
    const std::string& pattern = i % 997 == 0 ? odd[(i / 997) % odd.size()]
                                              : std::string("\"First%04d\",\"Last, x\",%s,,,\r\n");
    if (pattern.find("%s") != std::string::npos) {
      // The number is "2" followed by 100000000 + i, so i=5 gives 2100000005. Each normal row gets
      // its own ten-digit key.
      std::snprintf(row, sizeof row, pattern.c_str(), i % 10000,
                    ("2" + std::to_string(100000000 + i)).c_str());
    } else {
      std::snprintf(row, sizeof row, pattern.c_str(), i % 10000);
    }
    csv += row;
  }
  WriteFileBytes(settings.AddressBookFile, csv);
  Build();

  PhonebookEntries whole;
  std::vector<std::string> skipped;
  // Reads the same bytes in one call. Only home_phone is used, since every generated and odd row
  // puts its number in the third, home column.
  const AddressBookReadResult read = ReadAddressBook(csv);
  for (const AddressRecord& r : read.records) {
    if (!r.home_phone.empty()) AddHSP(whole, r.person, r.home_phone, "home");
  }
  for (const SkippedRecord& s : read.skipped) {
    // Rebuilds the exact text the build logs for each skipped row. Matching it also proves that
    // line numbers keep counting across pieces.
    skipped.push_back("xapvynCID: BuildHSPPhonebook " + settings.AddressBookFile + " line " +
                      std::to_string(s.line) + " skipped: " + s.reason);
  }
  // Makes sure the odd rows really produced skips, so the log comparison is not between two empty
  // lists.
  ASSERT_GT(read.skipped.size(), 5u);
  EXPECT_EQ(log.lines, skipped);
  ASSERT_EQ(entries.size(), whole.size());
  std::vector<std::string> built;
  std::vector<std::string> expected;
  // Number=name pairs are compared in ForEach order, which checks the names merged for each number
  // as well as the keys.
  entries.ForEach([&](const Phonebook& e) { built.push_back(e.PhoneNumber() + "=" + e.Name()); });
  whole.ForEach([&](const Phonebook& e) { expected.push_back(e.PhoneNumber() + "=" + e.Name()); });
  EXPECT_EQ(built, expected);
}
