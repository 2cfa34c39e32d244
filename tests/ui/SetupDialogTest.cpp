// The setup dialog on real settings files: what it shows, what it writes back and in
// which order, when it writes nothing, the client-service start rule and the
// simulated call.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FileEvents.h"
#include "UiTestSupport.h"
#include "host/Homeseer.h"
#include "ui/SetupDialog.h"
#include "ui/SetupFields.h"

namespace {

// Tests SetupDialog against a real settings file that a host object keeps in a temporary folder.
// The fixture wraps the host's single and batched reads and saves in a UiHost and logs each read
// as group/key/default/file and each save in order, so load order, save order and the reload calls
// that follow can be compared as whole lists. Further hooks log reports, reload steps, the
// client-service start and simulated calls, and ShuttingDown answers from a test-set flag. Open
// creates a dialog that deletes itself when closed; tests either close it and wait with
// CloseAndWait, or delete it directly.
const char* const kCrLf = "\r\n";

std::string Ini(const std::vector<std::string>& lines) {
  std::string text;
  // Each line, the last one included, ends with CR LF.
  for (const std::string& line : lines) text += line + kCrLf;
  return text;
}

// A hand-made settings file: quotes around some values, quotes inside one, 8-bit text,
// and check-box values that are and are not exactly "1".
const std::vector<std::string> kHandMade = {
    "[General]",
    "XAPNode=\"kitchen node\"",
    "XAPPID=\"FF123400\"",
    "CIDCommPort=\"/dev/ttyACM0\"",
    "CIDPortString=19200,e,7,1",
    "CIDModemInitString=AT+VCID=1",
    "CIDNamePrefix=\"NAME =\"",
    "CIDNumberPrefix=NM\"BR =",
    "FriendsLocation=/home/ann/Caf\xe9",
    "FormatPrefix=Incoming call from",
    "CIDIncoming=1",
    "MessageDisplay=0",
    "XapVoice=\" 1\"",
    "FormatSuffix=true",
    "StripPrefix=\"1\"",
    "InsertModemCrLf=1.0",
    "Outlook=1",
    "OCID=2",
    "[ContactBook]",
    "Folder=\"/home/ann/contacts\"",
    "[AddressBook]",
    "File=/home/ann/book.csv",
    "[ReverseLookup]",
    "BaseURL=http://127.0.0.1:8080",
};

// One logged save, compared field by field so that whole save lists can be checked with EXPECT_EQ.
struct Save {
  std::string group, key, value;
  bool operator==(const Save&) const = default;
};

// Lets gtest print a mismatching save as [group] key=value.
std::ostream& operator<<(std::ostream& out, const Save& s) {
  return out << "[" << s.group << "] " << s.key << "=" << s.value;
}

class SetupDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.Path().empty());
    host_ = std::make_unique<Homeseer>(dir_.Path());
    // Logs before forwarding, so reads_ holds both order and defaults, e.g.
    // "General/XAPPID/FF008000/vynRinglet.ini".
    ui_.GetIniSetting = [this](const std::string& g, const std::string& k, const std::string& d,
                               const std::string& f, HostStatus* e) {
      reads_.push_back(g + "/" + k + "/" + d + "/" + f);
      return host_->GetIniSetting(g, k, d, f, e);
    };
    ui_.SaveIniSetting = [this](const std::string& g, const std::string& k, const std::string& v,
                                const std::string& f) {
      // Every save must target vynRinglet.ini.
      EXPECT_EQ(f, "vynRinglet.ini");
      saves_.push_back({g, k, v});
      events_.push_back("save " + k);
      return host_->SaveIniSetting(g, k, v, f);
    };
    // The program loads the dialog in one read and saves it in one write; each value is
    // still recorded in order.
    ui_.GetIniSettings = [this](const std::vector<IniSetting>& wanted, const std::string& f,
                                HostStatus* e) {
      // Each wanted entry is logged in the same format, with its Value as the default, so single
      // and batched loads produce identical logs.
      for (const IniSetting& w : wanted)
        reads_.push_back(w.Group + "/" + w.Key + "/" + w.Value + "/" + f);
      return host_->GetIniSettings(wanted, f, e);
    };
    // The program saves the dialog in one write; each value is still recorded in order.
    ui_.SaveIniSettings = [this](const std::vector<IniSetting>& values, const std::string& f) {
      EXPECT_EQ(f, "vynRinglet.ini");
      for (const IniSetting& v : values) {
        // Each batched value becomes its own Save and event, so saves_ reads the same whether the
        // dialog saved in one write or key by key.
        saves_.push_back({v.Group, v.Key, v.Value});
        events_.push_back("save " + v.Key);
      }
      return host_->SaveIniSettings(values, f);
    };
    ui_.Report = [this](const std::string& type, const std::string& text, int,
                        const std::string& description) {
      // Logged as "type: text", with " / description" only when the description is non-empty; the
      // int argument is ignored.
      reports_.push_back(type + ": " + text + (description.empty() ? "" : " / " + description));
    };
    ui_.InitIniKeys = [this] { events_.push_back("InitIniKeys"); };
    ui_.InitApplication = [this] { events_.push_back("InitApplication"); };
    ui_.StartClientService = [this] { events_.push_back("StartClientService"); };
    // Returns the flag's current value, so a test can set it after opening and before closing.
    ui_.ShuttingDown = [this] { return shuttingDown_; };
    ui_.SimulateCall = [this](const std::string& number) {
      events_.push_back("SimulateCall");
      completed_.push_back(number);
    };
  }

  // The settings file lives under Config below the temporary folder.
  std::string IniPath() const { return dir_.Path() + "/Config/vynRinglet.ini"; }
  void WriteSettings(const std::vector<std::string>& lines) { WriteFile(IniPath(), Ini(lines)); }

  // Opens a dialog the way the tray menu does; it deletes itself when closed.
  QPointer<SetupDialog> Open() {
    // Created without a parent and shown non-modally; the QPointer becomes null once the dialog
    // deletes itself.
    QPointer<SetupDialog> dialog = new SetupDialog(ui_);
    dialog->show();
    return dialog;
  }

  static QString TextOf(SetupDialog* d, const char* name) {
    QLineEdit* edit = d->findChild<QLineEdit*>(name);
    EXPECT_NE(edit, nullptr) << name;
    // A missing box fails the test and reads as empty text rather than crashing.
    return edit ? edit->text() : QString();
  }
  static bool Checked(SetupDialog* d, const char* name) {
    QCheckBox* box = d->findChild<QCheckBox*>(name);
    EXPECT_NE(box, nullptr) << name;
    // A missing box fails the test and reads as unchecked.
    return box && box->isChecked();
  }
  static void SetText(SetupDialog* d, const char* name, const QString& text) {
    // Unlike the readers, the setters use the lookup directly and need the box to exist.
    d->findChild<QLineEdit*>(name)->setText(text);
  }
  static void SetChecked(SetupDialog* d, const char* name, bool on) {
    d->findChild<QCheckBox*>(name)->setChecked(on);
  }
  // Closes a dialog and lets it delete itself.
  static void CloseAndWait(QPointer<SetupDialog>& dialog) {
    dialog->close();
    // WaitFor is given a check that the QPointer has turned null, which confirms the dialog
    // deleted itself after closing.
    EXPECT_TRUE(WaitFor([&] { return dialog.isNull(); }));
  }
  std::string Raw(const std::string& group, const std::string& key) {
    // Reads straight from the host, past the logging hooks, with "<missing>" as the default so an
    // absent key shows up.
    return host_->GetIniSetting(group, key, "<missing>", "vynRinglet.ini");
  }

  TempDir dir_;
  std::unique_ptr<Homeseer> host_;
  UiHost ui_;
  std::vector<std::string> reads_;
  std::vector<Save> saves_;
  std::vector<std::string> events_;
  std::vector<std::string> reports_;
  std::vector<std::string> completed_;  // the numbers of simulated calls
  bool shuttingDown_ = false;
};

TEST_F(SetupDialogTest, ShowsEveryValueOfAHandMadeFileWithoutQuotes) {
  WriteSettings(kHandMade);
  QPointer<SetupDialog> d = Open();
  EXPECT_EQ(d->windowTitle(), "CID Setup");

  const std::map<std::string, QString> texts = {
      {"aXAPNode", "kitchen node"},
      {"aXAPPID", "FF123400"},
      {"aCIDCommPort", "/dev/ttyACM0"},
      {"aCIDPortString", "19200,e,7,1"},
      {"aCIDModemInitString", "AT+VCID=1"},
      {"aCIDNamePrefix", "NAME ="},
      {"aCIDNumberPrefix", "NMBR ="},
      {"aFriendsLocation", QString::fromLatin1("/home/ann/Caf\xe9")},
      {"aFormatPrefix", "Incoming call from"},
      {"aContactBookFolder", "/home/ann/contacts"},
      {"aAddressBookFile", "/home/ann/book.csv"},
      {"aReverseLookupBaseURL", "http://127.0.0.1:8080"},
      {"aCIDDeviceCode", ""},
      {"aSimulateNumber", "123-456-7890"},
  };
  // Quotes around a whole value are gone, the stray quote inside the number prefix is dropped to
  // give "NMBR =", and the 8-bit byte is shown as Latin-1; absent keys show their defaults.
  for (const auto& [name, text] : texts) EXPECT_EQ(TextOf(d, name.c_str()), text) << name;

  // On when the value, quotes gone, reads as 1 the way the program reads it: " 1" and
  // "1.0" are on (the program runs with them on), "true" and "2" are off.
  const std::map<std::string, bool> checks = {
      {"aCIDIncoming", true},   {"aMessageDisplay", false}, {"aXapVoice", true},
      {"aFormatSuffix", false}, {"aStripPrefix", true},     {"aInsertModemCrLf", true},
      {"aOutlook", true},       {"aOCID", false},
  };
  // MessageDisplay=0 clears a box whose default is on.
  for (const auto& [name, on] : checks) EXPECT_EQ(Checked(d, name.c_str()), on) << name;
  // Loading a readable file reports nothing.
  EXPECT_TRUE(reports_.empty());
  delete d.data();
}

// Opening the dialog reads the settings file once, and a missing file stays missing.
TEST_F(SetupDialogTest, OpeningReadsTheFileOnceAndCreatesNothing) {
  FileEvents files(dir_.Path());
  ASSERT_TRUE(files.Ok());
  QPointer<SetupDialog> d = Open();
  // With no settings file, opening must not even create the Config folder.
  EXPECT_FALSE(std::filesystem::exists(dir_.Path() + "/Config"));
  delete d.data();

  WriteSettings(kHandMade);
  FileEvents config(dir_.Path() + "/Config");
  ASSERT_TRUE(config.Ok());
  d = Open();
  // Exactly one open of the settings file per load, so the dialog reads all keys in a single pass.
  EXPECT_EQ(config.Take()["vynRinglet.ini"].opens, 1);
  EXPECT_EQ(TextOf(d, "aXAPNode"), "kitchen node");
  delete d.data();
}

TEST_F(SetupDialogTest, MissingFileShowsTheDefaults) {
  QPointer<SetupDialog> d = Open();
  EXPECT_EQ(TextOf(d, "aXAPNode"), "");
  EXPECT_EQ(TextOf(d, "aXAPPID"), "FF008000");
  EXPECT_EQ(TextOf(d, "aCIDCommPort"), "");
  EXPECT_EQ(TextOf(d, "aCIDPortString"), "9600,n,8,1");
  EXPECT_EQ(TextOf(d, "aCIDModemInitString"), "AT#CID=1");
  EXPECT_EQ(TextOf(d, "aCIDNamePrefix"), "NAME =");
  EXPECT_EQ(TextOf(d, "aCIDNumberPrefix"), "NMBR =");
  EXPECT_EQ(TextOf(d, "aFormatPrefix"), "Call from");
  EXPECT_EQ(TextOf(d, "aFriendsLocation"), "");
  EXPECT_EQ(TextOf(d, "aContactBookFolder"), "");
  EXPECT_EQ(TextOf(d, "aAddressBookFile"), "");
  EXPECT_EQ(TextOf(d, "aReverseLookupBaseURL"), "");
  for (const char* on : {"aCIDIncoming", "aMessageDisplay", "aXapVoice", "aFormatSuffix",
                         "aInsertModemCrLf", "aOutlook", "aOCID"})
    EXPECT_TRUE(Checked(d, on)) << on;
  // StripPrefix is the one box here whose default is off.
  EXPECT_FALSE(Checked(d, "aStripPrefix"));
  delete d.data();
}

TEST_F(SetupDialogTest, ReadsInTheLoadOrderWithTheDefaults) {
  QPointer<SetupDialog> d = Open();
  std::vector<std::string> expected = {
      "General/XAPNode//vynRinglet.ini",
      "General/XAPPID/FF008000/vynRinglet.ini",
      "General/CIDCommPort//vynRinglet.ini",
      "General/CIDPortString/9600,n,8,1/vynRinglet.ini",
      "General/CIDModemInitString/AT#CID=1/vynRinglet.ini",
      "General/CIDNamePrefix/NAME =/vynRinglet.ini",
      "General/CIDNumberPrefix/NMBR =/vynRinglet.ini",
      "General/CIDIncoming/1/vynRinglet.ini",
      "General/MessageDisplay/1/vynRinglet.ini",
      "General/XapVoice/1/vynRinglet.ini",
      "General/FormatSuffix/1/vynRinglet.ini",
      "General/FormatPrefix/Call from/vynRinglet.ini",
      "General/FriendsLocation//vynRinglet.ini",
      "General/StripPrefix/0/vynRinglet.ini",
      "General/InsertModemCrLf/1/vynRinglet.ini",
      "General/Outlook/1/vynRinglet.ini",
      "General/OCID/1/vynRinglet.ini",
      "ContactBook/Folder//vynRinglet.ini",
      "AddressBook/File//vynRinglet.ini",
      "ReverseLookup/BaseURL//vynRinglet.ini",
      "General/AreaCodeNames/1/vynRinglet.ini",
      "History/Notify/1/vynRinglet.ini",
      "MQTT/Host//vynRinglet.ini",
      "MQTT/Port/1883/vynRinglet.ini",
      "MQTT/User//vynRinglet.ini",
      "MQTT/Password//vynRinglet.ini",
      "MQTT/PasswordFile//vynRinglet.ini",
      "MQTT/CAFile//vynRinglet.ini",
      "MQTT/ClientId//vynRinglet.ini",
      "MQTT/TopicPrefix/xapvyncid/vynRinglet.ini",
      "MQTT/Discovery/1/vynRinglet.ini",
      "MQTT/DiscoveryPrefix/homeassistant/vynRinglet.ini",
      "General/CIDLine//vynRinglet.ini",
  };
  // The further sources' keys follow in the same read.
  for (int n = 2; n <= 8; ++n)
    for (const char* key : {"Port//", "Line//", "PortString/9600,n,8,1/", "InitString/AT#CID=1/"})
      expected.push_back("Source" + std::to_string(n) + "/" + key + "vynRinglet.ini");
  // The log must match exactly: the General keys, contact book, address book, reverse lookup,
  // area-code names, history notice, MQTT and CIDLine come first (33 reads), then four keys for
  // each of Source2 to Source8 (28), 61 reads in all.
  EXPECT_EQ(reads_, expected);
  delete d.data();
}

TEST_F(SetupDialogTest, CloseWritesEveryKeyInOrderThenReloads) {
  WriteSettings(kHandMade);
  QPointer<SetupDialog> d = Open();
  SetText(d, "aXAPNode", "my node");
  SetText(d, "aFormatPrefix", "Anruf von");
  SetChecked(d, "aMessageDisplay", true);
  SetText(d, "aReverseLookupBaseURL", "http://127.0.0.1:9090");
  CloseAndWait(d);

  const std::vector<Save> expected = {
      {"General", "XAPNode", "\"my node\""},
      {"General", "XAPPID", "\"FF123400\""},
      {"General", "CIDCommPort", "\"/dev/ttyACM0\""},
      {"General", "CIDPortString", "19200,e,7,1"},
      {"General", "CIDModemInitString", "AT+VCID=1"},
      {"General", "CIDNamePrefix", "NAME ="},
      {"General", "CIDNumberPrefix", "NMBR ="},
      {"General", "CIDIncoming", "1"},
      {"General", "MessageDisplay", "1"},
      {"General", "XAPVoice", "1"},
      {"General", "FriendsLocation", "/home/ann/Caf\xe9"},
      {"General", "InsertModemCrLf", "1"},
      {"General", "StripPrefix", "1"},
      {"General", "Outlook", "1"},
      {"General", "OCID", "0"},
      {"General", "FormatPrefix", "Anruf von"},
      {"General", "FormatSuffix", "0"},
      {"ContactBook", "Folder", "/home/ann/contacts"},
      {"AddressBook", "File", "/home/ann/book.csv"},
      {"ReverseLookup", "BaseURL", "http://127.0.0.1:9090"},
      // Missing from the file: written with the defaults the boxes showed.
      {"General", "AreaCodeNames", "1"},
      {"History", "Notify", "1"},
      {"MQTT", "Host", ""},
      {"MQTT", "Port", "1883"},
      {"MQTT", "User", ""},
      {"MQTT", "Password", ""},
      {"MQTT", "PasswordFile", ""},
      {"MQTT", "CAFile", ""},
      {"MQTT", "ClientId", ""},
      {"MQTT", "TopicPrefix", "xapvyncid"},
      {"MQTT", "Discovery", "1"},
      {"MQTT", "DiscoveryPrefix", "homeassistant"},
      {"General", "CIDLine", ""},
  };
  // XAPNode, XAPPID and CIDCommPort are written wrapped in quotes, the number prefix keeps its
  // stray quote removed, boxes are written as "1" or "0" (OCID=2 and FormatSuffix=true both become
  // "0"), and XapVoice is saved under the key XAPVoice.
  EXPECT_EQ(saves_, expected);
  // Reload comes after every write, settings first, then the application.
  ASSERT_EQ(events_.size(), expected.size() + 2);
  EXPECT_EQ(events_[expected.size()], "InitIniKeys");
  EXPECT_EQ(events_[expected.size() + 1], "InitApplication");
  EXPECT_TRUE(reports_.empty());

  // The file holds the values as written; XAPVoice replaced XapVoice (same key).
  EXPECT_EQ(Raw("General", "XAPNode"), "\"my node\"");
  EXPECT_EQ(Raw("General", "CIDCommPort"), "\"/dev/ttyACM0\"");
  // Reading under the old spelling XapVoice returns the new "1", so key lookup here ignores case.
  EXPECT_EQ(Raw("General", "XapVoice"), "1");
  EXPECT_EQ(Raw("General", "FriendsLocation"), "/home/ann/Caf\xe9");
  EXPECT_EQ(Raw("ReverseLookup", "BaseURL"), "http://127.0.0.1:9090");
  const std::string file = ReadFile(IniPath());
  // find and rfind give the same position only when the text occurs at most once in the file.
  EXPECT_EQ(file.find("XAPVOICE="), file.rfind("XAPVOICE="));
}

// The dialog's values reach the file in one whole write, and the backup holds the file as
// it was before the dialog.
TEST_F(SetupDialogTest, CloseWritesTheFileOnceAndTheBackupHoldsTheOldFile) {
  WriteSettings(kHandMade);
  const std::string before = ReadFile(IniPath());
  FileEvents files(dir_.Path() + "/Config");
  ASSERT_TRUE(files.Ok());
  QPointer<SetupDialog> d = Open();
  SetText(d, "aXAPNode", "my node");
  CloseAndWait(d);
  auto seen = files.Take();
  // One rename into the settings file and one into the _bck name: the new file replaces the old
  // one whole, and the old one becomes the backup.
  EXPECT_EQ(seen["vynRinglet.ini"].renamedInto, 1);
  EXPECT_EQ(seen["vynRinglet.ini_bck"].renamedInto, 1);
  // The backup holds the exact bytes written before the dialog opened.
  EXPECT_EQ(ReadFile(IniPath() + "_bck"), before);
  EXPECT_EQ(Raw("General", "XAPNode"), "\"my node\"");
  EXPECT_EQ(Raw("MQTT", "DiscoveryPrefix"), "homeassistant");
}

// A host without the one-read load and the one-write save gets one GetIniSetting and one
// SaveIniSetting per key, in the same order.
TEST_F(SetupDialogTest, WithoutTheOneReadAndOneWriteEachKeyIsLoadedAndSavedOnItsOwn) {
  WriteSettings(kHandMade);
  std::vector<Save> batched;
  std::vector<std::string> batchReads;
  QPointer<SetupDialog> d = Open();
  CloseAndWait(d);
  // The swaps keep the batched round's logs for comparison and leave both logs empty.
  batched.swap(saves_);
  batchReads.swap(reads_);
  // With both batch hooks cleared, the dialog must use GetIniSetting and SaveIniSetting per key.
  ui_.GetIniSettings = nullptr;
  ui_.SaveIniSettings = nullptr;
  d = Open();
  EXPECT_EQ(TextOf(d, "aXAPNode"), "kitchen node");
  CloseAndWait(d);
  // Both routes log identically, order and defaults included.
  EXPECT_EQ(reads_, batchReads);
  EXPECT_EQ(saves_, batched);
  // The second close writes the node name quoted again, from the value the first close saved.
  EXPECT_EQ(Raw("General", "XAPNode"), "\"kitchen node\"");
}

TEST_F(SetupDialogTest, ValuesComeBackUnchangedOnTheNextOpening) {
  WriteSettings(kHandMade);
  QPointer<SetupDialog> first = Open();
  SetText(first, "aXAPNode", "node with spaces");
  SetText(first, "aCIDCommPort", "127.0.0.1:3001");
  CloseAndWait(first);

  QPointer<SetupDialog> second = Open();
  EXPECT_EQ(TextOf(second, "aXAPNode"), "node with spaces");
  EXPECT_EQ(TextOf(second, "aCIDCommPort"), "127.0.0.1:3001");
  // The 8-bit path survives a write and a read unchanged, and XapVoice stays on after being saved
  // as XAPVoice.
  EXPECT_EQ(TextOf(second, "aFriendsLocation"), QString::fromLatin1("/home/ann/Caf\xe9"));
  EXPECT_TRUE(Checked(second, "aStripPrefix"));
  EXPECT_TRUE(Checked(second, "aXapVoice"));
  EXPECT_FALSE(Checked(second, "aFormatSuffix"));
  delete second.data();
}

TEST_F(SetupDialogTest, ClosingWhileTheProgramExitsWritesNothing) {
  WriteSettings(kHandMade);
  const std::string before = ReadFile(IniPath());
  QPointer<SetupDialog> d = Open();
  SetText(d, "aXAPNode", "changed");
  SetChecked(d, "aOCID", true);
  // Set after opening, so only the close sees the program as shutting down.
  shuttingDown_ = true;
  CloseAndWait(d);
  // No saves and no reload events, and the file bytes are unchanged.
  EXPECT_TRUE(saves_.empty());
  EXPECT_TRUE(events_.empty());
  EXPECT_EQ(ReadFile(IniPath()), before);
}

TEST_F(SetupDialogTest, DiscardWritesNothing) {
  WriteSettings(kHandMade);
  const std::string before = ReadFile(IniPath());
  QPointer<SetupDialog> d = Open();
  SetText(d, "aXAPNode", "changed");
  d->Discard();
  // Discard ends with the dialog deleted, and nothing is saved or reloaded.
  EXPECT_TRUE(WaitFor([&] { return d.isNull(); }));
  EXPECT_TRUE(saves_.empty());
  EXPECT_TRUE(events_.empty());
  EXPECT_EQ(ReadFile(IniPath()), before);
}

// One case of the OCID rule: the raw stored value, the box state at close, and whether
// StartClientService must run.
struct OcidRow {
  const char* name;
  const char* stored;
  bool checkedAtClose;
  bool starts;
};

// Shows the case by its name in gtest output.
void PrintTo(const OcidRow& row, std::ostream* out) { *out << row.name; }

class SetupOcidRule : public SetupDialogTest, public ::testing::WithParamInterface<OcidRow> {};

TEST_P(SetupOcidRule, StartsTheServiceOnlyWhenSwitchedOn) {
  const OcidRow& row = GetParam();
  WriteSettings({"[General]", std::string("OCID=") + row.stored});
  QPointer<SetupDialog> d = Open();
  SetChecked(d, "aOCID", row.checkedAtClose);
  CloseAndWait(d);
  // Takes the last three events when a start is expected and the last two otherwise, so
  // StartClientService must come right before the two reload calls.
  std::vector<std::string> tail(events_.end() - 3 + (row.starts ? 0 : 1), events_.end());
  std::vector<std::string> expected = {"InitIniKeys", "InitApplication"};
  if (row.starts) expected.insert(expected.begin(), "StartClientService");
  EXPECT_EQ(tail, expected);
  // Counted over the whole log, so a start happens at most once and nowhere else.
  EXPECT_EQ(std::count(events_.begin(), events_.end(), "StartClientService"), row.starts ? 1 : 0);
}

// The service starts only when the box goes from off to on: "1.0" already counts as on, and "yes"
// counts as off, so checking it starts the service.
INSTANTIATE_TEST_SUITE_P(Rows, SetupOcidRule,
                         ::testing::Values(OcidRow{"OffToOn", "0", true, true},
                                           OcidRow{"OnStaysOn", "1", true, false},
                                           OcidRow{"OnToOff", "1", false, false},
                                           OcidRow{"OffStaysOff", "0", false, false},
                                           OcidRow{"OnAsNumberStaysOn", "1.0", true, false},
                                           OcidRow{"NotANumberToOn", "yes", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SetupDialogTest, CallSimulatesTheNumberWithAnEmptyName) {
  QPointer<SetupDialog> d = Open();
  d->findChild<QPushButton*>("aSimulate")->click();
  ASSERT_EQ(completed_.size(), 1u);
  // The default number goes to SimulateCall unchanged.
  EXPECT_EQ(completed_[0], "123-456-7890");

  // The typed text goes through unchanged, whatever it holds.
  SetText(d, "aSimulateNumber", QString::fromLatin1("(555) 010-2000 \xe9"));
  d->findChild<QPushButton*>("aSimulate")->click();
  ASSERT_EQ(completed_.size(), 2u);
  EXPECT_EQ(completed_[1], "(555) 010-2000 \xe9");
  // Simulating calls, even twice, writes no settings.
  EXPECT_TRUE(saves_.empty());  // a simulated call saves nothing
  delete d.data();
}

// The further sources are a table: a source in the file is a row, "Add" takes the lowest
// free section, a removed row leaves its section without a Port.
TEST_F(SetupDialogTest, FurtherSourcesAreATableWithAddAndRemove) {
  std::vector<std::string> lines = kHandMade;
  for (const char* line :
       {"[Source2]", "Port=/dev/ttyUSB1", "Line=work", "[Source4]", "Port=ncid:127.0.0.1:3333"})
    lines.push_back(line);
  WriteSettings(lines);
  QPointer<SetupDialog> d = Open();
  // Columns are section, port, line and port settings; rows come from the sections that have a
  // Port in the file.
  auto* table = d->findChild<QTableWidget*>("aSources");
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->rowCount(), 2);
  EXPECT_EQ(table->item(0, 0)->text(), "Source2");
  EXPECT_EQ(table->item(0, 1)->text(), "/dev/ttyUSB1");
  EXPECT_EQ(table->item(0, 2)->text(), "work");
  // Source4 is the second row because the file has no Source3 section.
  EXPECT_EQ(table->item(1, 0)->text(), "Source4");
  d->findChild<QPushButton*>("aSourcesAdd")->click();
  ASSERT_EQ(table->rowCount(), 3);
  // Add fills the gap at Source3, placing its row between Source2 and Source4 with the default
  // port settings.
  EXPECT_EQ(table->item(1, 0)->text(), "Source3");
  EXPECT_EQ(table->item(1, 3)->text(), "9600,n,8,1");
  table->item(1, 1)->setText("192.168.1.20:3333");
  table->item(1, 2)->setText("box");
  // Remove acts on the current row, here row 0, Source2.
  table->setCurrentCell(0, 1);
  d->findChild<QPushButton*>("aSourcesRemove")->click();
  CloseAndWait(d);
  // The last nine saves are the two remaining rows in table order, four keys each, then an empty
  // Port for the removed Source2.
  const std::vector<Save> sources(saves_.end() - 9, saves_.end());
  EXPECT_EQ(sources, (std::vector<Save>{{"Source3", "Port", "192.168.1.20:3333"},
                                        {"Source3", "Line", "box"},
                                        {"Source3", "PortString", "9600,n,8,1"},
                                        {"Source3", "InitString", "AT#CID=1"},
                                        {"Source4", "Port", "ncid:127.0.0.1:3333"},
                                        {"Source4", "Line", ""},
                                        {"Source4", "PortString", "9600,n,8,1"},
                                        {"Source4", "InitString", "AT#CID=1"},
                                        {"Source2", "Port", ""}}));
  // Source2 no longer holds its old port.
  EXPECT_NE(Raw("Source2", "Port"), "/dev/ttyUSB1");  // no source any more
  EXPECT_EQ(Raw("Source3", "Line"), "box");
}

TEST_F(SetupDialogTest, AFailedWriteIsReportedAndTheOthersStillRun) {
  WriteSettings(kHandMade);
  // The engine writes through a temporary file beside the settings file; a folder in
  // its place makes every save fail.
  std::filesystem::create_directories(IniPath() + ".tmp");
  QPointer<SetupDialog> d = Open();
  CloseAndWait(d);
  // Every key in kSetupSaveOrder is still attempted, and each failure is reported, from XAPNode
  // first to CIDLine last.
  EXPECT_EQ(saves_.size(), kSetupSaveOrder.size());
  ASSERT_EQ(reports_.size(), kSetupSaveOrder.size());
  // rfind(prefix, 0) == 0 is a starts-with check; a report holds the type, the step and the key,
  // then the description.
  EXPECT_EQ(reports_.front().rfind("xapvynCID: SetupSave XAPNode / ", 0), 0u) << reports_.front();
  EXPECT_EQ(reports_.back().rfind("xapvynCID: SetupSave CIDLine / ", 0), 0u) << reports_.back();
  // The reload still runs after the failed writes.
  EXPECT_EQ(events_.back(), "InitApplication");
}

TEST_F(SetupDialogTest, AnUnreadableFileIsReportedAndShowsTheDefaults) {
  std::filesystem::create_directories(IniPath());  // a folder where the file should be
  QPointer<SetupDialog> d = Open();
  // The failure is reported once per key of kSetupLoadOrder, and the boxes fall back to their
  // defaults.
  ASSERT_EQ(reports_.size(), kSetupLoadOrder.size());
  EXPECT_EQ(reports_.front().rfind("xapvynCID: SetupLoad XAPNode / ", 0), 0u) << reports_.front();
  EXPECT_EQ(TextOf(d, "aXAPPID"), "FF008000");
  EXPECT_EQ(TextOf(d, "aCIDModemInitString"), "AT#CID=1");
  EXPECT_TRUE(Checked(d, "aOCID"));
  EXPECT_FALSE(Checked(d, "aStripPrefix"));
  EXPECT_TRUE(Checked(d, "aAreaCodeNames"));
  EXPECT_TRUE(Checked(d, "aHistoryNotify"));
  EXPECT_EQ(TextOf(d, "aMqttPort"), "1883");
  delete d.data();
}

TEST_F(SetupDialogTest, ShowsTheFramesAndCaptions) {
  QPointer<SetupDialog> d = Open();
  QStringList frames;
  // Collects every group box title in the dialog, nested or not; each expected frame only has to
  // be among them, in any order.
  for (QGroupBox* box : d->findChildren<QGroupBox*>()) frames << box->title();
  for (const char* frame :
       {"Serial CID", "Phonebook", "XAP Identification", "BSC Device Notification",
        "Simulate Call Received", "Action on CID Receipt", "xAP Message", "OCID",
        "Microsoft Outlook", "Formatting", "Contacts and Reverse Lookup"})
    EXPECT_TRUE(frames.contains(frame)) << frame;

  QStringList labels;
  // Captions are matched as whole label texts, spelling included.
  for (QLabel* label : d->findChildren<QLabel*>()) labels << label->text();
  for (const char* caption :
       {"Comm Port/IP", "Port Setup", "Modem Init", "Name Prefix", "Number Prefix",
        "File Path to Friends.txt", "XAP Souce Segment", "XAP PID", "CID Device Code", "Number",
        "Prefix Text on Voice Output"})
    EXPECT_TRUE(labels.contains(caption)) << caption;

  const std::map<std::string, QString> checks = {
      {"aInsertModemCrLf", "Auto-complete Name/Nmbr CrLf"},
      {"aStripPrefix", "Remove Leading \"1\" if present"},
      {"aCIDIncoming", "xAP CID.Incoming"},
      {"aMessageDisplay", "xAP Message.Display"},
      {"aXapVoice", "xAP Xap.Voice"},
      {"aOCID", "Serve OCID"},
      {"aOutlook", "Update Contacts with new name/numbers received"},
      {"aFormatSuffix", "Suffix with address book source on Message and Voice Output"},
  };
  for (const auto& [name, caption] : checks)
    EXPECT_EQ(d->findChild<QCheckBox*>(name.c_str())->text(), caption) << name;
  EXPECT_EQ(d->findChild<QPushButton*>("aSimulate")->text(), "Call");
  delete d.data();
}

// The contrast ratio of two colours as the accessibility guidelines define it.
double Contrast(const QColor& a, const QColor& b) {
  auto luminance = [](const QColor& c) {
    auto channel = [](double v) {
      return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST_F(SetupDialogTest, HintUsesTheNormalTextColourWithAReadableContrast) {
  QPointer<SetupDialog> d = Open();
  QLabel* hint = d->findChild<QLabel*>("hint");
  ASSERT_NE(hint, nullptr);
  // An enabled label is drawn from the active colour group, not the disabled one.
  EXPECT_TRUE(hint->isEnabled());
  const QColor text = hint->palette().color(QPalette::Active, hint->foregroundRole());
  EXPECT_EQ(text, d->palette().color(QPalette::Active, QPalette::WindowText));
  // The hint must use the window's own text colour and reach at least 4.5 against the window
  // background.
  EXPECT_GE(Contrast(text, d->palette().color(QPalette::Active, QPalette::Window)), 4.5);
  delete d.data();
}

TEST_F(SetupDialogTest, TabFollowsTheLayoutLeftColumnThenRight) {
  QPointer<SetupDialog> d = Open();
  // The focus chain from the first box, boxes only.
  std::vector<std::string> chain;
  QWidget* first = d->findChild<QLineEdit*>("aCIDCommPort");
  QWidget* w = first;
  do {
    // Only focusable widgets whose object name starts with 'a' are kept, which skips unnamed and
    // internal widgets in the chain.
    if ((w->focusPolicy() & Qt::TabFocus) && !w->objectName().isEmpty() &&
        w->objectName().startsWith('a'))
      chain.push_back(w->objectName().toStdString());
    w = w->nextInFocusChain();
  } while (w && w != first);
  auto at = [&](const char* name) {
    // A name not in the chain gives chain.size(), which the assertion below catches.
    return std::find(chain.begin(), chain.end(), name) - chain.begin();
  };
  const char* order[] = {
      "aCIDCommPort",
      "aCIDPortString",
      "aStripPrefix",
      "aFriendsLocation",
      "aXAPNode",
      "aXAPPID",
      "aCIDDeviceCode",
      "aMqttHost",
      "aMqttPort",
      "aMqttPassword",
      "aMqttDiscovery",
      "aMqttDiscoveryPrefix",
      "aCIDIncoming",
      "aXapVoice",
      "aOCID",
      "aOutlook",
      "aFormatPrefix",
      "aFormatSuffix",
      "aContactBookFolder",
      "aReverseLookupBaseURL",
      "aAreaCodeNames",
      "aHistoryNotify",
      "aSimulateNumber",
      "aSimulate",
  };
  for (std::size_t i = 1; i < std::size(order); ++i) {
    ASSERT_LT(at(order[i]), static_cast<long>(chain.size())) << order[i];
    // Only the relative order of the listed names is checked; other boxes may sit between them.
    EXPECT_LT(at(order[i - 1]), at(order[i])) << order[i - 1] << " before " << order[i];
  }
  delete d.data();
}

TEST_F(SetupDialogTest, EnterInTheNumberBoxCallsAndEscapeClosesAndSaves) {
  QPointer<SetupDialog> d = Open();
  QLineEdit* number = d->findChild<QLineEdit*>("aSimulateNumber");
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  // Return in the number box runs the simulated call and neither closes the dialog nor saves.
  QApplication::sendEvent(number, &enter);
  ASSERT_EQ(completed_.size(), 1u);
  EXPECT_EQ(completed_[0], "123-456-7890");
  EXPECT_TRUE(d->isVisible());
  EXPECT_TRUE(saves_.empty());

  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // Escape from another box closes the dialog the same way close does, so every key is saved.
  QApplication::sendEvent(d->findChild<QLineEdit*>("aXAPPID"), &escape);
  EXPECT_TRUE(WaitFor([&] { return d.isNull(); }));
  EXPECT_EQ(saves_.size(), kSetupSaveOrder.size());
}

TEST_F(SetupDialogTest, NewSettingsAreWrittenToTheirSections) {
  QPointer<SetupDialog> d = Open();
  SetChecked(d, "aAreaCodeNames", false);
  SetChecked(d, "aHistoryNotify", false);
  SetText(d, "aMqttHost", "127.0.0.1");
  SetText(d, "aMqttPort", "18830");
  SetText(d, "aMqttPassword", "s3cret");
  SetText(d, "aMqttTopicPrefix", "house/cid");
  SetChecked(d, "aMqttDiscovery", false);
  SetText(d, "aCIDCommPort", "ncid:127.0.0.1:3333");
  CloseAndWait(d);
  // Cleared boxes save as "0", and each new setting lands in its own section: General, History or
  // MQTT.
  EXPECT_EQ(Raw("General", "AreaCodeNames"), "0");
  EXPECT_EQ(Raw("History", "Notify"), "0");
  EXPECT_EQ(Raw("MQTT", "Host"), "127.0.0.1");
  EXPECT_EQ(Raw("MQTT", "Port"), "18830");
  EXPECT_EQ(Raw("MQTT", "Password"), "s3cret");
  EXPECT_EQ(Raw("MQTT", "TopicPrefix"), "house/cid");
  EXPECT_EQ(Raw("MQTT", "Discovery"), "0");
  // A prefix left untouched is still written with its default.
  EXPECT_EQ(Raw("MQTT", "DiscoveryPrefix"), "homeassistant");
  // The port text is saved wrapped in quotes.
  EXPECT_EQ(Raw("General", "CIDCommPort"), "\"ncid:127.0.0.1:3333\"");

  // Reopened, the boxes show what was written.
  d = Open();
  EXPECT_FALSE(Checked(d, "aHistoryNotify"));
  EXPECT_EQ(TextOf(d, "aMqttPort"), "18830");
  // The password box masks its text except while it is being edited.
  EXPECT_EQ(d->findChild<QLineEdit*>("aMqttPassword")->echoMode(), QLineEdit::PasswordEchoOnEdit);
  delete d.data();
}

}  // namespace
