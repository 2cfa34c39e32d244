// The recent calls window: newest first, sorting, search as you type, live calls,
// copying the number, adding a contact through the hook, and Escape.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QHeaderView>
#include <QInputDialog>
#include <QLineEdit>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "history/CallHistory.h"
#include "history/CallSearch.h"
#include "history/HistoryTable.h"
#include "ui/DesktopText.h"
#include "ui/RecentCallsWindow.h"

namespace {

using namespace std::chrono;

// Drives a RecentCallsWindow through its hooks: a provider lambda that filters a test-owned call
// list by search text and logs every (limit, search) request, and an add-contact hook that logs
// its arguments and can be made to throw. The fixture tests cover newest-first order, column
// sorting, filtering as text is typed, merging live calls from CallArrived and CallUpdated with
// provider results, copying a number and the contact dialog. One test joins the window to a real
// CallHistory in a temporary folder. TearDown expects no visible window once the window is
// destroyed.
const system_clock::time_point kBase = system_clock::from_time_t(1'780'000'000);

CompletedCall Call(int minutes, const std::string& name, const std::string& number,
                   NamedBy by = NamedBy::Phonebook) {
  CompletedCall c;
  c.time = kBase + std::chrono::minutes(minutes);
  c.name = name;
  c.number = number;
  // Builds "(AAA)BBB-CCCC" from a ten-digit number, e.g. "5550001111" gives "(555)000-1111";
  // callers always pass ten digits.
  c.displayNumber = "(" + number.substr(0, 3) + ")" + number.substr(3, 3) + "-" + number.substr(6);
  c.namedBy = by;
  return c;
}

class RecentCallsWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Stored out of order on purpose: the window sorts them.
    stored_ = {Call(10, "Ann Baker", "5550001111"), Call(30, "Carol Dean", "5550003333"),
               Call(20, "Bob Cole", "5550002222", NamedBy::AreaCode)};
    window_ = std::make_unique<RecentCallsWindow>();
    // The provider logs limit but does not apply it, and returns matches in stored order, leaving
    // sorting to the window.
    window_->SetProvider([this](int limit, const std::string& search) {
      asked_.push_back({limit, search});
      std::vector<CompletedCall> out;
      for (const CompletedCall& c : stored_)
        if (CallMatchesSearch(c, search)) out.push_back(c);
      return out;
    });
    // The arguments are logged before the optional throw, so a failing add still shows what the
    // window passed.
    window_->SetAddContact([this](const std::string& name, const std::string& number) {
      added_.push_back(name + " / " + number);
      if (failAdd_) throw std::runtime_error("folder is read-only");
      return true;
    });
  }
  void TearDown() override {
    window_.reset();
    // Expects VisibleWindows() to be zero after destruction, so any test that leaves a window
    // showing fails here.
    EXPECT_EQ(VisibleWindows(), 0);
  }

  QStringList Column(int column) {
    QStringList out;
    QTableWidget& t = window_->Table();
    // Reads one column top to bottom in the table's current order; every cell is expected to hold
    // an item.
    for (int row = 0; row < t.rowCount(); ++row) out << t.item(row, column)->text();
    return out;
  }

  std::vector<CompletedCall> stored_;
  std::unique_ptr<RecentCallsWindow> window_;
  std::vector<std::pair<int, std::string>> asked_;
  std::vector<std::string> added_;
  bool failAdd_ = false;
};

TEST_F(RecentCallsWindowTest, ShowsTheHistoryNewestFirstAndSortsByAnyColumn) {
  window_->show();
  EXPECT_EQ(window_->windowTitle(), "Recent Calls");
  EXPECT_FALSE(window_->windowIcon().isNull());
  EXPECT_EQ(Column(RecentCallsWindow::kName), QStringList({"Carol Dean", "Bob Cole", "Ann Baker"}));
  EXPECT_EQ(Column(RecentCallsWindow::kNumber),
            QStringList({"(555)000-3333", "(555)000-2222", "(555)000-1111"}));
  EXPECT_EQ(Column(RecentCallsWindow::kNamedBy),
            QStringList({"Phonebook", "Area code", "Phonebook"}));
  EXPECT_EQ(Column(RecentCallsWindow::kTime).front(),
            QString::fromStdString(CallTimeText(kBase + minutes(30))));
  ASSERT_FALSE(asked_.empty());
  // The first load asks for kDefaultLimit calls with an empty search.
  EXPECT_EQ(asked_.back(), std::make_pair(RecentCallsWindow::kDefaultLimit, std::string()));

  window_->Table().sortItems(RecentCallsWindow::kName, Qt::AscendingOrder);
  EXPECT_EQ(Column(RecentCallsWindow::kName), QStringList({"Ann Baker", "Bob Cole", "Carol Dean"}));
  // Ascending time gives the same order as ascending name because the calls are 10, 20 and 30
  // minutes after kBase in name order.
  window_->Table().sortItems(RecentCallsWindow::kTime, Qt::AscendingOrder);
  EXPECT_EQ(Column(RecentCallsWindow::kName), QStringList({"Ann Baker", "Bob Cole", "Carol Dean"}));
  window_->close();
}

TEST_F(RecentCallsWindowTest, TimeSortsByTheInstantNotTheText) {
  // Two calls in the same second still sort by their instant.
  stored_ = {Call(0, "Early", "5550001111"), Call(0, "Late", "5550002222")};
  // 400 ms apart within one second: a sort on the shown time text could not separate them, so Late
  // on top shows the order comes from the time point.
  stored_[1].time += milliseconds(400);
  window_->Reload();
  EXPECT_EQ(Column(RecentCallsWindow::kName), QStringList({"Late", "Early"}));
}

TEST_F(RecentCallsWindowTest, SearchFiltersAsYouType) {
  window_->show();
  // keyClicks types one character at a time; the last request carries the whole text "co", and
  // only one stored name contains it.
  QTest::keyClicks(&window_->Search(), "co");
  EXPECT_EQ(asked_.back().second, "co");
  EXPECT_EQ(Column(RecentCallsWindow::kName), QStringList({"Bob Cole"}));
  window_->Search().clear();
  QTest::keyClicks(&window_->Search(), "0003");
  EXPECT_EQ(Column(RecentCallsWindow::kName), QStringList({"Carol Dean"}));
  window_->Search().clear();
  // Clearing the box asks again with an empty search, so all three stored calls return.
  EXPECT_EQ(window_->Table().rowCount(), 3);
  window_->close();
}

TEST_F(RecentCallsWindowTest, LiveCallsGoOnTopAndAreRenamedByAnUpdate) {
  window_->show();
  CompletedCall live = Call(40, "Dora Eve", "5550004444", NamedBy::CallerId);
  window_->CallArrived(live);
  EXPECT_EQ(Column(RecentCallsWindow::kName).front(), "Dora Eve");
  EXPECT_EQ(window_->Table().rowCount(), 4);

  live.firstName = live.name;
  live.name = "Dora Evans";
  live.namedBy = NamedBy::ReverseLookup;
  // The update replaces the live row in place: it stays on top and the row count stays at four,
  // with the new name and NamedBy.
  window_->CallUpdated(live);
  EXPECT_EQ(Column(RecentCallsWindow::kName).front(), "Dora Evans");
  EXPECT_EQ(Column(RecentCallsWindow::kNamedBy).front(), "Reverse lookup");

  // A reload keeps the live call, and once the history holds it, shows it once.
  window_->Reload();
  EXPECT_EQ(Column(RecentCallsWindow::kName).front(), "Dora Evans");
  stored_.push_back(live);
  window_->Reload();
  // Once the provider also returns the live call, it is shown once: four rows, not five.
  EXPECT_EQ(window_->Table().rowCount(), 4);

  // A live call that does not match the search waits for the search to change.
  QTest::keyClicks(&window_->Search(), "ann");
  window_->CallArrived(Call(50, "Fred Gray", "5550005555"));
  // The new live call is held back, not shown, while the search "ann" excludes it.
  EXPECT_EQ(Column(RecentCallsWindow::kName), QStringList({"Ann Baker"}));
  window_->Search().clear();
  EXPECT_EQ(Column(RecentCallsWindow::kName).front(), "Fred Gray");
  window_->close();
}

TEST_F(RecentCallsWindowTest, WithoutAProviderItShowsTheLiveCalls) {
  RecentCallsWindow bare;
  bare.show();
  EXPECT_EQ(bare.Table().rowCount(), 0);
  bare.CallArrived(Call(1, "Ann Baker", "5550001111"));
  bare.CallArrived(Call(2, "Bob Cole", "5550002222"));
  // With no provider, rows come only from CallArrived, newest on top, and Reload keeps them.
  EXPECT_EQ(bare.Table().item(0, RecentCallsWindow::kName)->text(), "Bob Cole");
  bare.Reload();
  EXPECT_EQ(bare.Table().item(0, RecentCallsWindow::kName)->text(), "Bob Cole");
  EXPECT_EQ(bare.Table().rowCount(), 2);
  // "Add to contacts" with no hook says so instead of doing nothing.
  bare.Table().selectRow(0);
  EXPECT_FALSE(bare.AddToContacts("Bob"));
  EXPECT_TRUE(bare.StatusText().contains("Could not add")) << bare.StatusText().toStdString();
  bare.close();
}

TEST_F(RecentCallsWindowTest, CopiesTheNumberOfTheSelectedRow) {
  window_->show();
  window_->Table().selectRow(1);
  window_->CopyNumber();
  // Row 1 in newest-first order is the middle call; the clipboard gets its display form, not the
  // raw digits.
  EXPECT_EQ(QApplication::clipboard()->text(), "(555)000-2222");
  window_->close();
}

TEST_F(RecentCallsWindowTest, AddToContactsAsksTheNameAndCallsTheHook) {
  window_->show();
  window_->Table().selectRow(0);
  window_->AskAddToContacts();
  // The dialog is found by its object name; it starts with the selected row's name, and the hook
  // receives the edited name together with the display number.
  auto* ask = window_->findChild<QInputDialog*>("askContactName");
  ASSERT_NE(ask, nullptr);
  EXPECT_EQ(ask->textValue(), "Carol Dean");  // the row's name to start from
  ask->setTextValue("Carol D. Dean");
  ask->accept();
  ASSERT_EQ(added_.size(), 1u);
  EXPECT_EQ(added_[0], "Carol D. Dean / (555)000-3333");
  EXPECT_TRUE(window_->StatusText().startsWith("Added")) << window_->StatusText().toStdString();

  // A failing hook shows why.
  failAdd_ = true;
  window_->Table().selectRow(2);
  // When the hook throws, AddToContacts returns false and the status shows the exception text; row
  // 2 is the oldest call.
  EXPECT_FALSE(window_->AddToContacts("Ann"));
  EXPECT_EQ(added_.back(), "Ann / (555)000-1111");
  EXPECT_TRUE(window_->StatusText().contains("folder is read-only"))
      << window_->StatusText().toStdString();
  window_->close();
}

// Over a real call history, as the program joins them: a live call and its stored row
// are one row however often the window is opened, and the search finds the call by its
// digits however they are typed and by its name in any case.
TEST(RecentCallsWindowOverHistory, ShowsEachCallOnceAndFindsItByDigitsAndName) {
  QTemporaryDir home;
  CallHistoryConfig config;
  config.file = CallHistoryFile(home.path().toStdString());
  // CallHistoryFile places the history file under the temporary folder, so the test writes nothing
  // outside it.
  CallHistory history(config, {});
  ASSERT_TRUE(history.Enabled());
  RecentCallsWindow window;
  window.SetProvider([&](int limit, const std::string& search) {
    // Each StoredCall is converted to a CompletedCall, so the search here is the history's own.
    const std::vector<StoredCall> stored = history.Recent(limit, {}, search);
    return std::vector<CompletedCall>(stored.begin(), stored.end());
  });
  CompletedCall call;
  call.time = system_clock::now();
  call.number = "(617) 555-0188";
  // number and displayNumber hold punctuated text and receivedNumber the plain digits, so digit
  // searches must ignore punctuation and spacing.
  call.receivedNumber = "6175550188";
  call.displayNumber = "(617) 555-0188";
  call.name = "\xC3\x89milie Durand";
  history.Record(call);
  // Recorded and also pushed as live, the same call comes from both the history and the window;
  // each opening must still show one row.
  window.CallArrived(call);
  for (int opened = 0; opened < 2; ++opened) {
    window.show();
    EXPECT_EQ(window.Table().rowCount(), 1) << "opened " << opened;
    window.close();
  }
  window.show();
  for (const char* search : {"6175550188", "617-555-0188", "555 0188", "(617) 555", "\xC3\xA9milie",
                             "\xC3\x89MILIE DURAND"}) {
    window.Search().setText(QString::fromUtf8(search));
    EXPECT_EQ(window.Table().rowCount(), 1) << search;
  }
  // Text that the call does not contain finds nothing, even when its digits are in the call.
  window.Search().setText("0188x");
  EXPECT_EQ(window.Table().rowCount(), 0);
  window.close();

  // With the history off the window holds the live call itself and searches it the same way.
  RecentCallsWindow bare;
  // With no provider the search runs over the live calls the window holds, with the same digit and
  // case handling.
  bare.CallArrived(call);
  for (const char* search : {"555 0188", "\xC3\xA9milie"}) {
    bare.Search().setText(QString::fromUtf8(search));
    EXPECT_EQ(bare.Table().rowCount(), 1) << search;
  }
}

TEST_F(RecentCallsWindowTest, EscapeClosesIt) {
  window_->show();
  window_->activateWindow();
  // Escape sent to the search box closes the whole window.
  QTest::keyClick(&window_->Search(), Qt::Key_Escape);
  EXPECT_FALSE(window_->isVisible());
}

}  // namespace
