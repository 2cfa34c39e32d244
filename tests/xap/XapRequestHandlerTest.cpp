// What the program does with each received xAP message: the four answered kinds, the address
// rules, the call hand-over with its flag, and bad input that must never stop the next message.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/XapItems.h"
#include "xap/XapRequestHandler.h"

namespace {

// The program's own address, used both for target matching and for recognising the program's own
// messages coming back.
constexpr const char* kSource = "vyn.CID.host1";
// The path the Role reply reports.
constexpr const char* kProgramFile = "/opt/xapvynCID/xapvynCID";

// One recorded SendXap call: target, class, section and the encoded item data; the defaulted ==
// lets EXPECT_EQ compare whole records.
struct Sent {
  std::string target, msgClass, section, data;
  bool operator==(const Sent&) const = default;
};

// flagDuringCall records FromXapFlag as it was while TakeCall ran.
struct Call {
  std::string name, phone;
  bool flagDuringCall;
};

// One message as another device would send it; no target line when target is empty.
std::string Message(const std::string& cls, const std::string& source, const std::string& target,
                    const std::string& body) {
  std::string m =
      "xap-header\n{\nv=12\nhop=1\nuid=FF123400\nclass=" + cls + "\nsource=" + source + "\n";
  if (!target.empty()) m += "target=" + target + "\n";
  return m + "}\n" + body;
}

struct Rig {
  std::vector<Sent> sent;
  std::vector<Call> calls;
  std::vector<std::pair<std::string, std::string>> events;
  std::vector<std::pair<int, std::string>> errors;
  std::function<void()> duringCall;
  // What CurrentCall reports; the BSC reply puts the first value in Text and joins the second and
  // third with " : " in DisplayText.
  XapRequestHandler::CallState state{"(555)123-4567", "(555)987-6543", "Smith"};
  std::optional<XapRequestHandler> handler;

  // The default handler writes no file log; tests that need one emplace a new handler with
  // Hooks(&log).
  Rig() { handler.emplace(XapRequestHandler::Context{kSource, kProgramFile}, Hooks(nullptr)); }

  // The hooks of the rig; file-log lines go to fileLog when given.
  XapRequestHandler::Hooks Hooks(std::vector<std::pair<std::string, std::string>>* fileLog) {
    // The hooks capture this and write into this Rig's vectors; FileLog stays unset when no vector
    // is given.
    XapRequestHandler::Hooks h;
    if (fileLog)
      h.FileLog = [fileLog](const std::string& s, const std::string& t) {
        fileLog->emplace_back(s, t);
      };
    h.SendXap = [this](const std::string& t, const std::string& c, const std::string& s,
                       const std::string& d) {
      sent.push_back({t, c, s, d});
    };
    h.TakeCall = [this](const std::string& name, const std::string& phone) {
      // The flag is read from inside the call, which is the only time it is expected to be set.
      calls.push_back({name, phone, handler->FromXapFlag()});
      // Lets a test make the call throw.
      if (duringCall) duringCall();
    };
    h.CurrentCall = [this] { return state; };
    h.LogEvent = [this](const std::string& t, const std::string& x) { events.emplace_back(t, x); };
    h.SetError = [this](int l, const std::string& d) { errors.emplace_back(l, d); };
    return h;
  }
  // Passes no sender address; the call-limit test uses the two-argument Readmessage.
  void Read(const std::string& text) { handler->Readmessage(text); }
};

// The role reply goes out with an empty target and fixed Role, Path and Form items.
const Sent kRoleReply{
    "", "Homeseer.Role", "Role.Notification",
    XapItems({{"Role", "Application"}, {"Path", kProgramFile}, {"Form", "SetupForm"}})};

TEST(XapRequestHandler, RoleQueryIsAnsweredWhenAddressedAndAskingForApplications) {
  struct Row {
    const char* name;
    const char* target;
    const char* body;
    bool reply;
  };
  // Replies come only for Role=Any or Application, matched without regard to case, in a Role.Query
  // section, when there is no target or the target covers kSource; a bare "*" target is answered
  // too.
  const Row rows[] = {
      {"AnyWithoutTarget", "", "Role.Query\n{\nRole=Any\n}\n", true},
      {"AnyLowerCase", "", "Role.Query\n{\nrole=any\n}\n", true},
      {"AnyUpperCase", "", "ROLE.QUERY\n{\nRole=ANY\n}\n", true},
      {"Application", "", "Role.Query\n{\nRole=Application\n}\n", true},
      {"Device", "", "Role.Query\n{\nRole=Device\n}\n", false},
      {"NoRoleItem", "", "Role.Query\n{\nKind=Any\n}\n", false},
      {"NoQuerySection", "", "Role.Other\n{\nRole=Any\n}\n", false},
      {"WildcardMatchingProgram", "vyn.CID.>", "Role.Query\n{\nRole=Any\n}\n", true},
      {"StarTarget", "*", "Role.Query\n{\nRole=Any\n}\n", true},
      {"ProgramExactly", "VYN.cid.HOST1", "Role.Query\n{\nRole=Any\n}\n", true},
      {"OtherDevice", "acme.watch.pc1", "Role.Query\n{\nRole=Any\n}\n", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Rig rig;
    rig.Read(Message("Homeseer.Role", "acme.hs.pc1", row.target, row.body));
    if (row.reply) {
      ASSERT_EQ(rig.sent.size(), 1u);
      EXPECT_EQ(rig.sent[0], kRoleReply);
    } else {
      EXPECT_TRUE(rig.sent.empty());
    }
  }
}

// The echo goes back to the sender's address as target, with the query value lower-cased, and
// LastEchoQuery keeps that value.
TEST(XapRequestHandler, EchoQueryGoesBackToItsSenderLowerCased) {
  Rig rig;
  rig.Read(Message("WDT.Echo", "acme.watch.pc1", "", "Echo.Query\n{\nQuery=Ping\n}\n"));
  ASSERT_EQ(rig.sent.size(), 1u);
  EXPECT_EQ(rig.sent[0], (Sent{"acme.watch.pc1", "WDT.Echo", "Echo.Response",
                               XapItems({{"Response", "ping"}})}));
  EXPECT_EQ(rig.handler->LastEchoQuery(), "ping");
}

TEST(XapRequestHandler, EchoWithoutQueryOrForAnotherDeviceIsIgnored) {
  struct Row {
    const char* name;
    const char* target;
    const char* body;
  };
  const Row rows[] = {
      {"NoEchoQuerySection", "", "Echo.Other\n{\nQuery=Ping\n}\n"},
      {"NoQueryItem", "", "Echo.Query\n{\nAsk=Ping\n}\n"},
      {"NoBodyAtAll", "", ""},
      {"OtherDevice", "acme.other.pc2", "Echo.Query\n{\nQuery=Ping\n}\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Rig rig;
    rig.Read(Message("WDT.Echo", "acme.watch.pc1", row.target, row.body));
    EXPECT_TRUE(rig.sent.empty());
    // With no answer LastEchoQuery stays empty.
    EXPECT_EQ(rig.handler->LastEchoQuery(), "");
  }
}

TEST(XapRequestHandler, BscQueryIsAnsweredOnlyWhenAddressedToTheProgram) {
  struct Row {
    const char* name;
    const char* target;
    bool reply;
  };
  // Unlike the role query, no target means no reply. The endpoint sub-address does not match,
  // since its third part is "host1:CID" and not "host1".
  const Row rows[] = {
      {"NoTarget", "", false},
      {"ProgramExactly", kSource, true},
      {"WildcardPart", "vyn.*.host1", true},
      {"WildcardRest", "vyn.>", true},
      {"EndpointSubAddress", "vyn.CID.host1:CID.NetCallerIDLine1.Text", false},
      {"OtherDevice", "acme.bsc.pc1", false},
  };
  const Sent reply{
      "", "xAPBSC.info", "input.state",
      XapItems(
          {{"State", "OFF"}, {"Text", "(555)123-4567"}, {"DisplayText", "(555)987-6543 : Smith"}})};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Rig rig;
    rig.Read(Message("xAPBSC.query", "acme.bsc.pc1", row.target, "request\n{\n}\n"));
    if (row.reply) {
      ASSERT_EQ(rig.sent.size(), 1u);
      EXPECT_EQ(rig.sent[0], reply);
    } else {
      EXPECT_TRUE(rig.sent.empty());
    }
  }
}

TEST(XapRequestHandler, BscReplyBetweenCallsHasEmptyText) {
  Rig rig;
  // Between calls all three values are empty, so Text is empty and DisplayText keeps only the
  // separator.
  rig.state = {"", "", ""};
  // The class is matched without regard to case.
  rig.Read(Message("xapbsc.QUERY", "acme.bsc.pc1", kSource, "request\n{\n}\n"));
  ASSERT_EQ(rig.sent.size(), 1u);
  EXPECT_EQ(rig.sent[0].data, XapItems({{"State", "OFF"}, {"Text", ""}, {"DisplayText", " : "}}));
}

TEST(XapRequestHandler, CidIncomingFromAnotherDeviceIsTakenAsACallWithTheFlagSet) {
  // A call is taken whatever the target, even one naming another device, and nothing is sent in
  // reply.
  for (const char* target : {"", "acme.other.pc2", kSource}) {
    SCOPED_TRACE(target);
    Rig rig;
    rig.Read(Message("CID.Incoming", "acme.phone.pc1", target,
                     "CID.Incoming\n{\nType=Voice\nPhone=5551234\nName=Smith\n}\n"));
    ASSERT_EQ(rig.calls.size(), 1u);
    EXPECT_EQ(rig.calls[0].name, "Smith");
    EXPECT_EQ(rig.calls[0].phone, "5551234");
    EXPECT_TRUE(rig.calls[0].flagDuringCall);
    // The flag is set only for the duration of TakeCall and cleared afterwards.
    EXPECT_FALSE(rig.handler->FromXapFlag());
    EXPECT_TRUE(rig.sent.empty());
  }
}

TEST(XapRequestHandler, OnlyAWholeCidIncomingWithPhoneOrNameIsACall) {
  const std::string whole = Message("CID.Incoming", "acme.phone.pc1", "",
                                    "CID.Incoming\n{\nType=Voice\nPhone=5551234\nName=Smith\n}\n");
  struct Row {
    const char* name;
    std::string text;
    bool call;
  };
  const Row rows[] = {
      {"whole", whole, true},
      {"phone only", Message("CID.Incoming", "a.b.c", "", "CID.Incoming\n{\nPhone=5\n}\n"), true},
      {"name only", Message("CID.Incoming", "a.b.c", "", "CID.Incoming\n{\nName=N\n}\n"), true},
      {"header only", "xap-header\n{\nclass=CID.Incoming\nsource=a.b.c\n}\n", false},
      {"header without brace", "xap-header\n{\nclass=CID.Incoming\nsource=a.b.c\n", false},
      {"other section", Message("CID.Incoming", "a.b.c", "", "Other\n{\nPhone=5\n}\n"), false},
      {"no phone or name", Message("CID.Incoming", "a.b.c", "", "CID.Incoming\n{\nType=Voice\n}\n"),
       false},
      {"cut short", whole.substr(0, whole.size() - 3), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Rig rig;
    std::vector<std::pair<std::string, std::string>> log;
    // A handler with a file log, so rejected messages go through the logging path too.
    rig.handler.emplace(XapRequestHandler::Context{kSource, kProgramFile}, rig.Hooks(&log));
    rig.Read(row.text);
    EXPECT_EQ(rig.calls.size(), row.call ? 1u : 0u);
  }
}

TEST(XapRequestHandler, IgnoredMessagesAreLoggedAtMostOnceAMinuteWithACount) {
  Rig rig;
  std::vector<std::pair<std::string, std::string>> log;
  std::int64_t now = 1000;
  auto hooks = rig.Hooks(&log);
  hooks.NowMs = [&] { return now; };
  rig.handler.emplace(XapRequestHandler::Context{kSource, kProgramFile}, std::move(hooks));
  const std::string headerOnly = "xap-header\n{\nclass=CID.Incoming\nsource=a.b.c\n}\n";
  const std::string repeated =
      Message("WDT.Echo", "a.b.c", "", "Echo.Query\n{\nQuery=a\nQuery=b\n}\n");
  // 150 rounds 100 ms apart span 15 s, within one minute, so each kind of ignored message is
  // logged once.
  for (int i = 0; i < 150; ++i) {
    rig.Read(headerOnly);
    rig.Read(repeated);
    now += 100;
  }
  // One line of each kind so far, each with a time stamp (yyyy-mm-dd hh:mm:ss).
  ASSERT_EQ(log.size(), 2u);
  for (const auto& [source, text] : log) {
    EXPECT_EQ(source, "From XAP");
    ASSERT_GE(text.size(), 19u);
    // Positions 4 and 13 are the '-' after the year and the ':' after the hour in yyyy-mm-dd
    // hh:mm:ss.
    EXPECT_EQ(text[4], '-');
    EXPECT_EQ(text[13], ':');
  }
  // Now at 76000, more than a minute after the first line at 1000, the next header-only message is
  // logged with a count of 150.
  now += 60000;
  rig.Read(headerOnly);
  ASSERT_EQ(log.size(), 3u);
  EXPECT_NE(log[2].second.find("(150 times)"), std::string::npos) << log[2].second;
}

TEST(XapRequestHandler, CallsFromTheNetworkAreLimitedPerSenderAndInAll) {
  Rig rig;
  std::int64_t now = 1000;
  auto hooks = rig.Hooks(nullptr);
  hooks.NowMs = [&] { return now; };
  rig.handler.emplace(XapRequestHandler::Context{kSource, kProgramFile}, std::move(hooks));
  // In the expectations below, 3 is the burst each sender gets, 2 the calls a sender regains per
  // minute, and 10 the limit over all senders.
  rig.handler->SetCallLimits({3, 2, 10});
  auto call = [](const std::string& source) {
    return Message("CID.Incoming", source, "", "CID.Incoming\n{\nPhone=5551234\nName=X\n}\n");
  };
  auto dropLines = [&] {
    std::vector<std::string> lines;
    for (const auto& [type, text] : rig.events)
      if (text.find("Calls from the xAP network dropped") != std::string::npos)
        lines.push_back(text);
    return lines;
  };
  // A flood from one sender: its burst, then one line naming it.
  for (int i = 0; i < 1000; ++i) rig.handler->Readmessage(call("acme.flood.pc1"), "10.0.0.9");
  // Of 1000 calls from one sender 3 pass and 997 are dropped; the line names both the source and
  // the address.
  EXPECT_EQ(rig.calls.size(), 3u);
  ASSERT_EQ(dropLines().size(), 1u);
  EXPECT_NE(dropLines()[0].find("acme.flood.pc1 at 10.0.0.9"), std::string::npos) << dropLines()[0];
  // Another sender still gets through: another source, or the same source from elsewhere.
  rig.handler->Readmessage(call("acme.phone.pc1"), "10.0.0.5");
  // The same source from another address counts as another sender.
  rig.handler->Readmessage(call("ACME.FLOOD.PC1"), "10.0.0.10");
  EXPECT_EQ(rig.calls.size(), 5u);
  // Many sources from one address: the limit in all holds them.
  for (int i = 0; i < 100; ++i)
    rig.handler->Readmessage(call("acme.forged" + std::to_string(i) + ".pc"), "10.0.0.9");
  // Each forged source is a new sender, yet only 5 more calls pass, reaching the limit of 10 in
  // all; the 95 drops add no line.
  EXPECT_EQ(rig.calls.size(), 10u);
  EXPECT_EQ(dropLines().size(), 1u);
  // Half a minute later the flooding sender has one call again (two a minute).
  now += 30000;
  // Half a minute regains one call for the sender: 1 of these 10 passes and 9 are dropped.
  for (int i = 0; i < 10; ++i) rig.handler->Readmessage(call("acme.flood.pc1"), "10.0.0.9");
  EXPECT_EQ(rig.calls.size(), 11u);
  // A minute after the first line, the next one counts the drops since.
  rig.handler->ReportDroppedCalls();
  // Less than a minute since the first line, so no report yet.
  EXPECT_EQ(dropLines().size(), 1u);
  now += 30000;
  rig.handler->ReportDroppedCalls();
  ASSERT_EQ(dropLines().size(), 2u);
  // 997 + 95 + 9 = 1101 drops in all, less the one counted by the first line, gives 1100.
  EXPECT_NE(dropLines()[1].find("dropped: 1100 "), std::string::npos) << dropLines()[1];
  // Nothing dropped since the last report, so no new line.
  rig.handler->ReportDroppedCalls();
  EXPECT_EQ(dropLines().size(), 2u);
}

TEST(XapRequestHandler, ControlBytesInReceivedTextsBecomeBlanks) {
  // NUL, tab, CR, ESC, DEL and the other control bytes each become one space in phone, name and
  // echo query; a \x01 in a value is blanked too, so it cannot split the value when replies are
  // encoded with \x01.
  for (int b : {0x00, 0x01, 0x02, 0x09, 0x0D, 0x1B, 0x1F, 0x7F}) {
    SCOPED_TRACE(b);
    const char c = static_cast<char>(b);
    Rig rig;
    rig.Read(Message("CID.Incoming", "a.b.c", "",
                     std::string("CID.Incoming\n{\nPhone=555") + c + "1234\nName=Bad" + c +
                         "Phone" + '\x01' + "666\n}\n"));
    ASSERT_EQ(rig.calls.size(), 1u);
    EXPECT_EQ(rig.calls[0].phone, "555 1234");
    EXPECT_EQ(rig.calls[0].name, "Bad Phone 666");
    rig.Read(
        Message("WDT.Echo", "a.b.c", "", std::string("Echo.Query\n{\nQuery=x") + c + "y\n}\n"));
    ASSERT_EQ(rig.sent.size(), 1u);
    EXPECT_EQ(rig.sent[0].data, XapItems({{"Response", "x y"}}));
  }
}

TEST(XapRequestHandler, OwnCidIncomingComingBackIsNoCall) {
  // The program's own source, in any case, is not taken as a call.
  for (const char* source : {kSource, "VYN.CID.HOST1"}) {
    SCOPED_TRACE(source);
    Rig rig;
    rig.Read(
        Message("CID.Incoming", source, "", "CID.Incoming\n{\nPhone=5551234\nName=Smith\n}\n"));
    EXPECT_TRUE(rig.calls.empty());
    EXPECT_TRUE(rig.sent.empty());
  }
  // A device whose address merely starts like the program's is another device.
  Rig rig;
  // A longer address sharing the program's as a prefix is another device and is taken.
  rig.Read(Message("CID.Incoming", "vyn.CID.host1x", "", "CID.Incoming\n{\nPhone=1\nName=A\n}\n"));
  EXPECT_EQ(rig.calls.size(), 1u);
}

TEST(XapRequestHandler, FailingCallClearsTheFlagAndTheNextMessageIsHandled) {
  Rig rig;
  // The exception from inside the call must be caught: the flag is cleared, one event and one
  // error carry its text, and the next message is answered.
  rig.duringCall = [] { throw std::runtime_error("modem gone"); };
  rig.Read(Message("CID.Incoming", "acme.phone.pc1", "", "CID.Incoming\n{\nPhone=1\nName=A\n}\n"));
  EXPECT_FALSE(rig.handler->FromXapFlag());
  ASSERT_EQ(rig.calls.size(), 1u);
  EXPECT_TRUE(rig.calls[0].flagDuringCall);
  ASSERT_EQ(rig.events.size(), 1u);
  EXPECT_EQ(rig.events[0], (std::pair<std::string, std::string>{"xapvynCID", "Readmessage"}));
  ASSERT_EQ(rig.errors.size(), 1u);
  EXPECT_EQ(rig.errors[0].second, "modem gone");

  rig.duringCall = nullptr;
  rig.Read(Message("WDT.Echo", "acme.watch.pc1", "", "Echo.Query\n{\nQuery=Next\n}\n"));
  EXPECT_EQ(rig.sent.size(), 1u);
}

TEST(XapRequestHandler, OtherClassesAreIgnoredSilently) {
  Rig rig;
  // Classes other than the four handled ones produce no reply, call or event, even when the body
  // holds query sections.
  for (const char* cls : {"Homeseer.Event", "xAP.Voice", "Message.Display", "Homeseer.Roles",
                          "xAPBSC.info", "Unknown"}) {
    rig.Read(Message(cls, "acme.any.pc1", "",
                     "Role.Query\n{\nRole=Any\n}\nEcho.Query\n{\nQuery=x\n}\n"));
  }
  EXPECT_TRUE(rig.sent.empty());
  EXPECT_TRUE(rig.calls.empty());
  EXPECT_TRUE(rig.events.empty());
}

TEST(XapRequestHandler, OwnRepliesComingBackAnswerNothing) {
  // The hub hands the program its own replies; none of them may start a conversation.
  Rig rig;
  rig.Read(Message("Homeseer.Role", kSource, "", "Role.Notification\n{\nRole=Application\n}\n"));
  rig.Read(Message("WDT.Echo", kSource, "acme.watch.pc1", "Echo.Response\n{\nResponse=ping\n}\n"));
  // The program's endpoint sub-address, too, is its own source and draws no reply.
  rig.Read(Message("xAPBSC.info", std::string(kSource) + ":CID.NetCallerIDLine1.Text", "",
                   "input.state\n{\nState=OFF\n}\n"));
  EXPECT_TRUE(rig.sent.empty());
}

TEST(XapRequestHandler, BadInputNeverStopsTheNextMessage) {
  std::string binary;
  // 37 is odd, so i*37 mod 256 runs through all 256 byte values, and 512 bytes give each of them
  // twice.
  for (int i = 0; i < 512; ++i) binary += static_cast<char>((i * 37) & 0xFF);
  std::string huge = Message("WDT.Echo", "acme.watch.pc1", "", "Echo.Query\n{\nQuery=");
  // A 64 KiB query value.
  huge += std::string(64 * 1024, 'Q') + "\n}\n";
  struct Row {
    const char* name;
    std::string text;
  };
  // ZeroBytes passes the length 25 so the NUL inside the query value is kept.
  const Row rows[] = {
      {"Empty", ""},
      {"Binary", binary},
      {"BinaryAfterHeader", "xap-header\n{\n" + binary},
      {"HeaderOnly", "xap-header\n{\nclass=WDT.Echo\n"},
      {"Huge", huge},
      {"RepeatedSections", Message("Homeseer.Role", "acme.hs.pc1", "",
                                   "Role.Query\n{\nRole=Any\n}\nRole.Query\n{\nRole=Any\n}\n")},
      {"RepeatedItems", Message("WDT.Echo", "a.b.c", "", "Echo.Query\n{\nQuery=a\nQuery=b\n}\n")},
      {"CrLf",
       "xap-header\r\n{\r\nclass=CID.Incoming\r\nsource=a.b.c\r\n}\r\nCID.Incoming\r\n{\r\n"
       "Phone=5\r\nName=N\r\n}\r\n"},
      {"ZeroBytes",
       Message("WDT.Echo", "a.b.c", "", std::string("Echo.Query\n{\nQuery=a\0b\n}\n", 25))},
      {"NoLineEnd", "xap-header{class=WDT.Echo}"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Rig rig;
    rig.Read(row.text);
    // Some bad inputs may draw a reply themselves, so the count is taken relative to this point.
    const std::size_t before = rig.sent.size();
    rig.Read(Message("WDT.Echo", "acme.watch.pc1", "", "Echo.Query\n{\nQuery=After\n}\n"));
    ASSERT_EQ(rig.sent.size(), before + 1);
    EXPECT_EQ(rig.sent.back().data, XapItems({{"Response", "after"}}));
    // No input may leave the call flag set.
    EXPECT_FALSE(rig.handler->FromXapFlag());
  }
}

TEST(XapRequestHandler, HugeEchoQueryIsAnsweredWhole) {
  Rig rig;
  const std::string query(64 * 1024, 'Q');
  rig.Read(Message("WDT.Echo", "acme.watch.pc1", "", "Echo.Query\n{\nQuery=" + query + "\n}\n"));
  ASSERT_EQ(rig.sent.size(), 1u);
  // The whole 64 KiB value comes back lower-cased, in its encoded form Response, \x01, value.
  EXPECT_EQ(rig.sent[0].data, "Response\x01" + std::string(64 * 1024, 'q'));
}

TEST(XapRequestHandler, ContextCanBeSetAfterConstruction) {
  Rig rig;
  // The new source both makes a target naming it answered and marks its own CID.Incoming as no
  // call.
  rig.handler->SetXapSource("vyn.CID.den.host1");
  rig.handler->SetProgramFile("/usr/bin/xapvynCID");
  rig.Read(
      Message("Homeseer.Role", "acme.hs.pc1", "vyn.CID.den.host1", "Role.Query\n{\nRole=any\n}\n"));
  ASSERT_EQ(rig.sent.size(), 1u);
  EXPECT_EQ(
      rig.sent[0].data,
      XapItems({{"Role", "Application"}, {"Path", "/usr/bin/xapvynCID"}, {"Form", "SetupForm"}}));
  rig.Read(
      Message("CID.Incoming", "vyn.CID.den.host1", "", "CID.Incoming\n{\nPhone=1\nName=A\n}\n"));
  EXPECT_TRUE(rig.calls.empty());
}

}  // namespace
