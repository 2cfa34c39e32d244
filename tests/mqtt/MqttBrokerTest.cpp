// MqttPublisher against a real mosquitto broker that each test starts on a free loopback
// port: discovery, calls and updates, the retained last call, "offline" from Stop() and
// from the will of a killed process, a broker restart in the middle of calls, refused
// logins, password files and TLS.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "MqttRig.h"
#include "mqtt/MqttPublisher.h"

using namespace mqtttest;
using namespace std::chrono_literals;

namespace {

// Parses a payload as a JSON object; text that is not valid JSON, or not an object, yields an
// empty object, so a field lookup gives an empty string and the expectation fails instead of
// crashing.
QJsonObject Json(const std::string& text) {
  return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

// Builds a call whose fields derive from the id: id 1 gives number "555001", display number
// "(555)001" and caller id name "CALLER 1", the exact strings later expectations compare against.
CompletedCall Call(int id) {
  CompletedCall c;
  c.time = std::chrono::system_clock::now();
  c.number = "55500" + std::to_string(id);
  c.displayNumber = "(555)00" + std::to_string(id);
  c.callerIdName = "CALLER " + std::to_string(id);
  c.name = "Caller " + std::to_string(id);
  c.namedBy = NamedBy::CallerId;
  c.source = CallSource::Serial;
  c.sourceDetail = "/dev/pts/9";
  return c;
}

// Keeps the order of arrival, so comparing the result with a vector checks both the count and the
// order of delivered calls.
std::vector<std::string> Numbers(const std::vector<Received>& messages) {
  std::vector<std::string> out;
  for (const Received& r : messages)
    out.push_back(Json(r.payload)["number"].toString().toStdString());
  return out;
}

// True only when the program starts within 5 s, finishes within 30 s, exits normally and returns
// code 0; a program that cannot be found fails at waitForStarted and gives false.
bool RunTool(const QString& program, const QStringList& args) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, args);
  if (!p.waitForStarted(5000) || !p.waitForFinished(30000)) return false;
  return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

class MqttBrokerTest : public ::testing::Test {
 protected:
  // Short timings keep the tests quick; the pause arithmetic in later tests (retries at 20, 40,
  // 80, 160, 160 ms) rests on firstRetry and maxRetry here, so changing them changes how many
  // attempts fit into a pause.
  static MqttTimings Fast() {
    MqttTimings t;
    t.firstRetry = 20ms;
    t.maxRetry = 160ms;
    t.misc = 100ms;
    t.connectTimeout = 3000ms;
    t.stopWait = 1000ms;
    t.steadyAfter = 50ms;
    return t;
  }

  // stateFile: where the publisher remembers its retained topics (none when empty).
  std::unique_ptr<MqttPublisher> MakePublisher(quint16 port, MqttConfig config = {},
                                               const std::string& node = "Kitchen",
                                               const std::string& stateFile = {}) {
    // The host is filled in only when the caller left it empty, so tests can pass "localhost"; the
    // port is always replaced by the test's broker port.
    if (config.host.empty()) config.host = "127.0.0.1";
    config.port = port;
    // The log callback captures this and appends to logLines, so a publisher must not outlive the
    // fixture that made it.
    auto publisher = std::make_unique<MqttPublisher>(
        config, node, "testhost", "9.9",
        [this](const std::string& line) { logLines.push_back(line); }, Fast());
    // Set before the caller starts the publisher; an empty path means no retained topics are
    // remembered.
    publisher->SetStateFile(stateFile);
    return publisher;
  }
  // Starts a publisher and waits until the broker has taken everything it sends on
  // connecting: its "online" goes out last.
  void RunUntilOnline(MqttPublisher& publisher, quint16 port) {
    // The subscriber is in place before Start so the wait sees the status messages this publisher
    // sends; it ends only when the latest one reads "online". ASSERT in this void helper returns
    // from the helper only, and the test carries on after a failure.
    Subscriber status(port, publisher.Topics().status);
    ASSERT_TRUE(status.WaitSubscribed());
    publisher.Start();
    ASSERT_TRUE(Wait([&] {
      const auto seen = status.Messages();
      return !seen.empty() && seen.back().payload == "online";
    })) << AllLog();
  }
  // Every retained message the broker holds, topic -> payload.
  static std::map<std::string, std::string> Retained(quint16 port) {
    Subscriber all(port, "#");
    EXPECT_TRUE(all.WaitSubscribed());
    Pause(200);
    std::map<std::string, std::string> out;
    for (const Received& r : all.Messages()) out[r.topic] = r.payload;
    return out;
  }
  static std::set<std::string> Topics(const std::map<std::string, std::string>& retained) {
    std::set<std::string> out;
    for (const auto& [topic, payload] : retained) out.insert(topic);
    return out;
  }

  // Counts lines, not occurrences: a line containing the text twice adds one.
  std::size_t LogLinesWith(const std::string& text) const {
    std::size_t n = 0;
    for (const std::string& line : logLines) n += line.find(text) != std::string::npos;
    return n;
  }
  // Used as the failure message of many expectations, so a failing test shows everything the
  // publisher logged.
  std::string AllLog() const {
    std::string all;
    for (const std::string& line : logLines) all += line + "\n";
    return all;
  }

  // The topic base the tests expect for node "Kitchen" with the default topic prefix; the renaming
  // test compares new bases against it.
  const std::string base = "xapvyncid/kitchen";
  std::vector<std::string> logLines;
};

// ---- Connecting, discovery and calls ---------------------------------------------

TEST_F(MqttBrokerTest, DiscoveryDocumentsAndOnlineAreRetainedOnConnect) {
  Broker broker;
  ASSERT_TRUE(broker.Start());
  auto publisher = MakePublisher(broker.Port());
  publisher->Start();
  // Connected() alone does not mean the broker holds everything yet, which is why the later
  // subscriber waits for the messages themselves.
  ASSERT_TRUE(Wait([&] { return publisher->Connected(); })) << AllLog();
  EXPECT_EQ(publisher->State(), "connected to 127.0.0.1:" + std::to_string(broker.Port()));
  // Exactly one line: the connect must be logged once, not once per step of connecting.
  EXPECT_EQ(LogLinesWith("MQTT: connected to 127.0.0.1:"), 1u);

  // A subscriber that comes later still finds everything: all of it is retained.
  Subscriber late(broker.Port(), "#");
  ASSERT_TRUE(late.WaitSubscribed());
  // Four retained messages: three discovery documents and the status.
  ASSERT_TRUE(Wait([&] { return late.Messages().size() >= 4; }));
  Pause(100);
  const auto messages = late.Messages();
  // The 100 ms pause before taking the exact count lets any extra retained message show up and
  // fail the test.
  ASSERT_EQ(messages.size(), 4u);
  for (const Received& r : messages) EXPECT_TRUE(r.retained) << r.topic;

  const auto status = late.On(base + "/status");
  ASSERT_EQ(status.size(), 1u);
  EXPECT_EQ(status[0].payload, "online");

  const auto sensor = late.On("homeassistant/sensor/xapvyncid_kitchen/last_caller/config");
  const auto number = late.On("homeassistant/sensor/xapvyncid_kitchen/last_caller_number/config");
  const auto event = late.On("homeassistant/event/xapvyncid_kitchen/incoming_call/config");
  ASSERT_EQ(sensor.size(), 1u);
  ASSERT_EQ(number.size(), 1u);
  ASSERT_EQ(event.size(), 1u);
  const QJsonObject s = Json(sensor[0].payload);
  EXPECT_EQ(s["name"].toString(), "Last caller");
  EXPECT_EQ(s["state_topic"].toString(), QString::fromStdString(base + "/last_call"));
  EXPECT_EQ(s["json_attributes_topic"].toString(), QString::fromStdString(base + "/last_call"));
  EXPECT_EQ(s["availability_topic"].toString(), QString::fromStdString(base + "/status"));
  EXPECT_EQ(s["device"].toObject()["name"].toString(), "xapvynCID kitchen");
  EXPECT_EQ(s["device"].toObject()["sw_version"].toString(), "9.9");
  EXPECT_EQ(Json(number[0].payload)["unique_id"].toString(),
            "xapvyncid_kitchen_last_caller_number");
  const QJsonObject e = Json(event[0].payload);
  EXPECT_EQ(e["state_topic"].toString(), QString::fromStdString(base + "/call"));
  EXPECT_EQ(e["event_types"].toArray(), QJsonArray({"call"}));
}

TEST_F(MqttBrokerTest, DiscoveryOffPublishesNoDocuments) {
  Broker broker;
  ASSERT_TRUE(broker.Start());
  MqttConfig config;
  // With discovery off and prefix "home/cid", the status topic becomes "home/cid/kitchen/status"
  // and is the only retained message expected.
  config.discovery = false;
  config.topicPrefix = "home/cid";
  auto publisher = MakePublisher(broker.Port(), config);
  publisher->Start();
  ASSERT_TRUE(Wait([&] { return publisher->Connected(); })) << AllLog();
  Subscriber late(broker.Port(), "#");
  ASSERT_TRUE(late.WaitSubscribed());
  ASSERT_TRUE(late.WaitCount("home/cid/kitchen/status", 1));
  Pause(100);
  EXPECT_EQ(late.Messages().size(), 1u);
}

// Turning discovery off removes the documents published before: Home Assistant keeps no
// device whose entities can never be available again.
TEST_F(MqttBrokerTest, DiscoveryTurnedOffRemovesTheDocumentsPublishedBefore) {
  Broker broker;
  ASSERT_TRUE(broker.Start());
  {
    // The first publisher lives in an inner scope, so it is stopped and destroyed before the
    // second one starts against the same broker.
    auto publisher = MakePublisher(broker.Port());
    publisher->Start();
    ASSERT_TRUE(Wait([&] { return publisher->Connected(); })) << AllLog();
    Subscriber before(broker.Port(), "homeassistant/#");
    ASSERT_TRUE(before.WaitSubscribed());
    // Waiting for all three documents before Stop makes sure they are retained, so their later
    // absence proves a removal.
    ASSERT_TRUE(Wait([&] { return before.Messages().size() == 3; }));
    publisher->Stop();
  }
  MqttConfig config;
  config.discovery = false;
  // The status goes out after the documents' removal on the same connection: once it
  // reads "online" again, the broker has taken the removal.
  Subscriber status(broker.Port(), base + "/status");
  // Subscribed before Start, this first receives the retained "offline" left by Stop; only a newer
  // "online" ends the wait.
  ASSERT_TRUE(status.WaitSubscribed());
  auto publisher = MakePublisher(broker.Port(), config);
  publisher->Start();
  ASSERT_TRUE(Wait([&] {
    const auto seen = status.Messages();
    return !seen.empty() && seen.back().payload == "online";
  })) << AllLog();
  // A new subscriber on the discovery prefix would be handed any retained document, so receiving
  // nothing within 200 ms shows that all three were removed.
  Subscriber after(broker.Port(), "homeassistant/#");
  ASSERT_TRUE(after.WaitSubscribed());
  Pause(200);
  EXPECT_TRUE(after.Messages().empty()) << after.Messages().size() << " documents kept";
}

// A change of the node name or of either prefix moves the documents and the program's own
// retained topics: the ones published under the old names are removed (the publisher
// remembers them in its state file), so Home Assistant keeps no device that can never be
// available again, and the broker holds exactly what the new settings publish.
TEST_F(MqttBrokerTest, ChangedNamesRemoveWhatWasRetainedUnderTheOldOnes) {
  // safeNode is the node name as it is expected to appear in topics, written out per row rather
  // than computed.
  struct Row {
    const char* label;
    std::string node, safeNode, topicPrefix, discoveryPrefix;
  };
  const Row rows[] = {
      {"NodeRenamed", "Hall", "hall", "xapvyncid", "homeassistant"},
      {"TopicPrefixChanged", "Kitchen", "kitchen", "home/cid", "homeassistant"},
      {"DiscoveryPrefixChanged", "Kitchen", "kitchen", "xapvyncid", "ha"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Each row gets its own directory, state file and broker, so topics retained in one row cannot
    // leak into the next.
    QTemporaryDir home;
    const std::string stateFile = home.path().toStdString() + "/mqtt-retained.txt";
    Broker broker;
    ASSERT_TRUE(broker.Start());
    {
      auto publisher = MakePublisher(broker.Port(), {}, "Kitchen", stateFile);
      RunUntilOnline(*publisher, broker.Port());
      publisher->Publish(Call(1));
      // Waiting until no call is waiting makes sure the last call has reached the broker and is
      // retained before the publisher is destroyed.
      ASSERT_TRUE(Wait([&] { return publisher->WaitingCalls() == 0; }));
    }
    // Five retained topics: three documents, status and last call.
    ASSERT_EQ(Retained(broker.Port()).size(), 5u);  // 3 documents, status, last call

    MqttConfig config;
    config.topicPrefix = row.topicPrefix;
    config.discoveryPrefix = row.discoveryPrefix;
    auto document = [&](const char* component, const char* object) {
      return row.discoveryPrefix + "/" + component + "/xapvyncid_" + row.safeNode + "/" + object +
             "/config";
    };
    const std::string newBase = row.topicPrefix + "/" + row.safeNode;
    std::set<std::string> expected = {document("sensor", "last_caller"),
                                      document("sensor", "last_caller_number"),
                                      document("event", "incoming_call"), newBase + "/status"};
    // Only when the topic base is unchanged (the DiscoveryPrefixChanged row) does the old last
    // call stay; with "home/cid" the new base "home/cid/kitchen" differs, so the old last_call
    // must be gone and the new publisher has sent no call, leaving four topics.
    if (newBase == base) expected.insert(newBase + "/last_call");  // still the last call
    auto renamed = MakePublisher(broker.Port(), config, row.node, stateFile);
    RunUntilOnline(*renamed, broker.Port());
    // Set equality fails both on a leftover old topic and on a missing new one.
    EXPECT_EQ(Topics(Retained(broker.Port())), expected) << AllLog();
  }
}

// Home Assistant says "online" on <DiscoveryPrefix>/status when it starts: the documents
// go out again. Its "offline" and a retained "online" seen on subscribing do not count.
TEST_F(MqttBrokerTest, HomeAssistantComingOnlineGetsTheDocumentsAgain) {
  Broker broker;
  ASSERT_TRUE(broker.Start());
  // A retained "online" published before the publisher exists; the publisher receives it on
  // subscribing and must not resend the documents for it.
  ASSERT_TRUE(PublishOnce(broker.Port(), "homeassistant/status", "online", true));
  // Each "+" matches one topic level, so this filter catches all three documents of node kitchen
  // under any component.
  const std::string filter = "homeassistant/+/xapvyncid_kitchen/+/config";
  Subscriber documents(broker.Port(), filter);
  ASSERT_TRUE(documents.WaitSubscribed());
  auto publisher = MakePublisher(broker.Port());
  RunUntilOnline(*publisher, broker.Port());
  ASSERT_TRUE(Wait([&] { return documents.Messages().size() == 3; }));

  ASSERT_TRUE(PublishOnce(broker.Port(), "homeassistant/status", "offline"));
  ASSERT_TRUE(PublishOnce(broker.Port(), "homeassistant/status", "online"));
  // Six is the first three documents plus one resend triggered by the live "online".
  ASSERT_TRUE(Wait([&] { return documents.Messages().size() >= 6; })) << AllLog();
  Pause(200);
  const auto seen = documents.Messages();
  // Exactly six after the pause shows that neither the "offline" nor the retained "online" caused
  // a resend.
  ASSERT_EQ(seen.size(), 6u);
  // The resent documents match the first ones topic for topic and payload for payload, in the same
  // order.
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(seen[i + 3].topic, seen[i].topic);
    EXPECT_EQ(seen[i + 3].payload, seen[i].payload);
  }
}

TEST_F(MqttBrokerTest, ACallAndItsUpdateArriveAndTheLastOneIsRetained) {
  Broker broker;
  ASSERT_TRUE(broker.Start());
  auto publisher = MakePublisher(broker.Port());
  publisher->Start();
  ASSERT_TRUE(Wait([&] { return publisher->Connected(); })) << AllLog();
  // Subscribing after connecting still works: the broker hands over the retained status, and calls
  // published afterwards arrive live.
  Subscriber live(broker.Port(), base + "/#");
  ASSERT_TRUE(live.WaitSubscribed());

  CompletedCall call = Call(1);
  // The name carries a Latin-1 byte and double quotes; the expectation below gives the UTF-8 form,
  // so the publisher must convert the encoding and escape the quotes in its JSON.
  call.name = "M\xFCller \"Hans\"";  // Latin-1 and quotes on the wire
  publisher->Publish(call);
  ASSERT_TRUE(live.WaitCount(base + "/call", 1));
  const QJsonObject first = Json(live.On(base + "/call")[0].payload);
  EXPECT_EQ(first["event_type"].toString(), "call");
  EXPECT_EQ(first["number"].toString(), "555001");
  EXPECT_EQ(first["display_number"].toString(), "(555)001");
  EXPECT_EQ(first["name"].toString(), QString::fromUtf8("M\xC3\xBCller \"Hans\""));
  EXPECT_EQ(first["caller_id_name"].toString(), "CALLER 1");
  EXPECT_EQ(first["named_by"].toString(), "caller_id");
  EXPECT_EQ(first["source"].toString(), "serial");
  EXPECT_EQ(first["source_detail"].toString(), "/dev/pts/9");
  // The time is only checked to be present; its exact text is compared with the update's below.
  EXPECT_FALSE(first["time"].toString().isEmpty());

  // The update starts as a copy of the call, so number and time stay equal and only the naming
  // fields differ.
  CompletedCall update = call;
  update.firstName = call.name;
  update.name = "Hans M\xFCller, Springfield";
  update.namedBy = NamedBy::ReverseLookup;
  publisher->PublishUpdate(update);
  ASSERT_TRUE(live.WaitCount(base + "/call/update", 1));
  const QJsonObject second = Json(live.On(base + "/call/update")[0].payload);
  EXPECT_EQ(second["name"].toString(), QString::fromUtf8("Hans M\xC3\xBCller, Springfield"));
  EXPECT_EQ(second["named_by"].toString(), "reverse_lookup");
  EXPECT_EQ(second["number"].toString(), "555001");
  // The same time shows that an update keeps the time of the original call rather than stamping a
  // new one.
  EXPECT_EQ(second["time"].toString(), first["time"].toString());
  // Two last_call messages: one for the call, one for the update that replaces it.
  ASSERT_TRUE(live.WaitCount(base + "/last_call", 2));
  EXPECT_EQ(live.Count(base + "/call"), 1u) << "an update is not a new call";

  // Later: only status and last_call are retained, and last_call is the update.
  Subscriber late(broker.Port(), base + "/#");
  ASSERT_TRUE(late.WaitSubscribed());
  ASSERT_TRUE(late.WaitCount(base + "/last_call", 1));
  Pause(100);
  EXPECT_EQ(late.Messages().size(), 2u);
  // The retained last call is the update's payload, byte for byte.
  EXPECT_EQ(late.On(base + "/last_call")[0].payload, live.On(base + "/call/update")[0].payload);
  EXPECT_EQ(publisher->WaitingCalls(), 0u);
}

TEST_F(MqttBrokerTest, AHostNameIsLookedUp) {
  Broker broker;
  ASSERT_TRUE(broker.Start());
  MqttConfig config;
  // A name instead of an address, so the publisher has to resolve it before connecting.
  config.host = "localhost";
  auto publisher = MakePublisher(broker.Port(), config);
  publisher->Start();
  EXPECT_TRUE(Wait([&] { return publisher->Connected(); })) << AllLog();
}

// ---- Going offline -------------------------------------------------------------------

TEST_F(MqttBrokerTest, StopDeliversTheCallInFlightThenPublishesOffline) {
  Broker broker;
  ASSERT_TRUE(broker.Start());
  auto publisher = MakePublisher(broker.Port());
  publisher->Start();
  ASSERT_TRUE(Wait([&] { return publisher->Connected(); })) << AllLog();
  Subscriber live(broker.Port(), base + "/#");
  ASSERT_TRUE(live.WaitSubscribed());
  // Waiting for the retained status first makes the second status message, index 1, the one Stop
  // sends.
  ASSERT_TRUE(live.WaitCount(base + "/status", 1));

  publisher->Publish(Call(1));
  publisher->Stop();  // no event loop in between: Stop itself waits for the broker
  // Stop has returned with the call delivered and its state "off", with no event loop run in
  // between.
  EXPECT_EQ(publisher->State(), "off");
  EXPECT_EQ(publisher->WaitingCalls(), 0u);

  ASSERT_TRUE(live.WaitCount(base + "/status", 2));
  EXPECT_EQ(live.On(base + "/status")[1].payload, "offline");
  // The call went out once, before "offline".
  EXPECT_EQ(live.Count(base + "/call"), 1u);
  // A new subscriber is handed the retained status, which must now be "offline".
  Subscriber late(broker.Port(), base + "/status");
  ASSERT_TRUE(late.WaitSubscribed());
  ASSERT_TRUE(late.WaitCount(base + "/status", 1));
  EXPECT_EQ(late.On(base + "/status")[0].payload, "offline");
  EXPECT_TRUE(late.On(base + "/status")[0].retained);
}

TEST_F(MqttBrokerTest, TheWillSaysOfflineWhenTheProcessIsKilled) {
  Broker broker;
  ASSERT_TRUE(broker.Start());
  Subscriber live(broker.Port(), "xapvyncid/doomed/status");
  ASSERT_TRUE(live.WaitSubscribed());

  QProcess helper;
  // The helper program's path comes from a build-time macro; its arguments are the broker port and
  // node "Doomed", which gives the status topic "xapvyncid/doomed/status".
  helper.start(QStringLiteral(MQTT_PUBLISHER_PROCESS),
               {QString::number(broker.Port()), QStringLiteral("Doomed")});
  ASSERT_TRUE(helper.waitForStarted(5000));
  ASSERT_TRUE(live.WaitCount("xapvyncid/doomed/status", 1));
  EXPECT_EQ(live.On("xapvyncid/doomed/status")[0].payload, "online");

  ::kill(static_cast<pid_t>(helper.processId()), SIGKILL);
  ASSERT_TRUE(helper.waitForFinished(5000));
  ASSERT_TRUE(live.WaitCount("xapvyncid/doomed/status", 2));
  EXPECT_EQ(live.On("xapvyncid/doomed/status")[1].payload, "offline");
}

// ---- The broker goes away --------------------------------------------------------------

TEST_F(MqttBrokerTest, BrokerRestartInTheMiddleOfThreeCallsLosesNoneAndKeepsTheOrder) {
  Broker broker;
  ASSERT_TRUE(broker.Start());
  auto publisher = MakePublisher(broker.Port());
  publisher->Start();
  ASSERT_TRUE(Wait([&] { return publisher->Connected(); })) << AllLog();
  // Held by a pointer so it can be destroyed before the broker restarts, since it is connected to
  // the old broker process.
  auto before = std::make_unique<Subscriber>(broker.Port(), base + "/call");
  ASSERT_TRUE(before->WaitSubscribed());

  publisher->Publish(Call(1));
  ASSERT_TRUE(before->WaitCount(base + "/call", 1));

  // Call 2 leaves while the broker is frozen, so it is in flight, unacknowledged, when
  // the broker dies; call 3 completes while the broker is gone.
  broker.Signal(SIGSTOP);
  publisher->Publish(Call(2));
  Pause(100);
  // One waiting call shows that a call counts as waiting until the broker acknowledges it, not
  // merely once it is sent.
  EXPECT_EQ(publisher->WaitingCalls(), 1u);
  broker.Kill();
  ASSERT_TRUE(Wait([&] { return !publisher->Connected(); })) << AllLog();
  publisher->Publish(Call(3));
  Pause(300);  // several failed attempts
  // Two waiting calls: the unacknowledged call 2 and call 3, published while no broker ran.
  EXPECT_EQ(publisher->WaitingCalls(), 2u);
  EXPECT_EQ(publisher->State(), "connecting");
  const auto beforeRestart = before->Messages();
  before.reset();

  // The new broker gets its subscriber before the publisher (which runs only in the
  // event loop) can come back.
  ASSERT_TRUE(broker.Start());
  Subscriber after(broker.Port(), base + "/call");
  ASSERT_TRUE(after.WaitSubscribed());
  // Calls 2 and 3 are expected on the new broker, the subscriber having been in place before the
  // publisher reconnected.
  ASSERT_TRUE(after.WaitCount(base + "/call", 2)) << AllLog();
  Pause(100);

  std::vector<Received> all = beforeRestart;
  for (const Received& r : after.Messages()) all.push_back(r);
  // Joining both subscribers' messages must give exactly calls 1, 2 and 3 in order: a lost call or
  // a duplicate delivery of call 2 would change the list.
  EXPECT_EQ(Numbers(all), (std::vector<std::string>{"555001", "555002", "555003"}));
  EXPECT_TRUE(Wait([&] { return publisher->WaitingCalls() == 0; }));
  // One "lost" line for the dropped connection, at most one "cannot reach" line for all failed
  // attempts, and two connect lines, before and after.
  EXPECT_EQ(LogLinesWith("lost"), 1u) << AllLog();
  EXPECT_LE(LogLinesWith("cannot reach"), 1u) << AllLog();
  EXPECT_EQ(LogLinesWith("MQTT: connected to"), 2u) << AllLog();
}

TEST_F(MqttBrokerTest, CallsWaitWhileNoBrokerRunsAndTheLogSaysSoOnce) {
  // The broker's port is known before it starts, so the publisher is pointed at a port where every
  // connection is refused.
  Broker broker;  // not started yet
  auto publisher = MakePublisher(broker.Port());
  publisher->Start();
  for (int id = 1; id <= 3; ++id) publisher->Publish(Call(id));
  Pause(500);  // at 20, 40, 80, 160, 160 ms: five attempts or so
  EXPECT_EQ(publisher->State(), "connecting");
  EXPECT_EQ(publisher->WaitingCalls(), 3u);
  // Several refused attempts still produce a single log line.
  EXPECT_EQ(logLines.size(), 1u) << AllLog();
  EXPECT_EQ(LogLinesWith("cannot reach 127.0.0.1:" + std::to_string(broker.Port()) +
                         ": Connection refused"),
            1u)
      << AllLog();

  ASSERT_TRUE(broker.Start());
  Subscriber live(broker.Port(), base + "/call");
  ASSERT_TRUE(live.WaitSubscribed());
  ASSERT_TRUE(live.WaitCount(base + "/call", 3)) << AllLog();
  // Once a broker runs, the three waiting calls arrive in the order they were published.
  EXPECT_EQ(Numbers(live.Messages()), (std::vector<std::string>{"555001", "555002", "555003"}));
}

TEST_F(MqttBrokerTest, OnlyTheNewestCallsWaitBeyondTheBound) {
  Broker broker;  // not started yet
  MqttTimings timings = Fast();
  // Bounds the waiting calls to three; built directly rather than through MakePublisher because
  // the timings differ from Fast().
  timings.outboxCalls = 3;
  MqttConfig config;
  config.host = "127.0.0.1";
  config.port = broker.Port();
  MqttPublisher publisher(
      config, "Kitchen", "testhost", "9.9",
      [this](const std::string& line) { logLines.push_back(line); }, timings);
  publisher.Start();
  // Five calls against a bound of three drop the two oldest, calls 1 and 2.
  for (int id = 1; id <= 5; ++id) publisher.Publish(Call(id));
  EXPECT_EQ(publisher.WaitingCalls(), 3u);
  // One log line, though two calls were dropped.
  EXPECT_EQ(LogLinesWith("more than 3 calls wait for the broker; the oldest are dropped"), 1u)
      << AllLog();

  ASSERT_TRUE(broker.Start());
  Subscriber live(broker.Port(), base + "/call");
  ASSERT_TRUE(live.WaitSubscribed());
  ASSERT_TRUE(live.WaitCount(base + "/call", 3)) << AllLog();
  EXPECT_EQ(Numbers(live.Messages()), (std::vector<std::string>{"555003", "555004", "555005"}));
}

TEST_F(MqttBrokerTest, AServerThatNeverAnswersTheConnectIsLeftAndTriedAgain) {
  // Accepts connections but never answers an MQTT connect, so only the connect timeout can end
  // each attempt.
  QTcpServer silent;  // accepts and says nothing
  ASSERT_TRUE(silent.listen(QHostAddress(QHostAddress::LocalHost), 0));
  int accepted = 0;
  QObject::connect(&silent, &QTcpServer::newConnection, [&] {
    // Every pending connection is taken and kept under the server, neither read nor closed, so the
    // publisher meets silence rather than a closed socket.
    while (QTcpSocket* s = silent.nextPendingConnection()) {
      ++accepted;
      s->setParent(&silent);
    }
  });
  MqttTimings timings = Fast();
  // A 100 ms connect timeout, which the expected log line below quotes.
  timings.connectTimeout = 100ms;
  MqttConfig config;
  config.host = "127.0.0.1";
  config.port = silent.serverPort();
  MqttPublisher publisher(
      config, "Kitchen", "testhost", "9.9",
      [this](const std::string& line) { logLines.push_back(line); }, timings);
  publisher.Start();
  // Three accepted connections show the publisher gave up on a silent connection and tried again
  // at least twice.
  ASSERT_TRUE(Wait([&] { return accepted >= 3; })) << AllLog();
  EXPECT_EQ(publisher.State(), "connecting");
  EXPECT_EQ(logLines.size(), 1u) << AllLog();
  EXPECT_EQ(LogLinesWith("no answer from 127.0.0.1:" + std::to_string(config.port) +
                         " within 100 ms; trying again"),
            1u)
      << AllLog();
}

TEST_F(MqttBrokerTest, TwoClientsWithOneClientIdDoNotFloodTheLog) {
  Broker broker;
  ASSERT_TRUE(broker.Start());
  MqttTimings timings = Fast();
  // Connections never count as steady while the two clients keep replacing each other on the
  // broker.
  timings.steadyAfter = 10000ms;  // no connection gets steady while they fight
  MqttConfig config;
  config.host = "127.0.0.1";
  config.port = broker.Port();
  // Both publishers use one client id, so each new connection makes the broker drop the other
  // one's.
  config.clientId = "clash";
  std::vector<std::string> logA, logB;
  MqttPublisher a(
      config, "a", "testhost", "9.9", [&](const std::string& line) { logA.push_back(line); },
      timings);
  MqttPublisher b(
      config, "b", "testhost", "9.9", [&](const std::string& line) { logB.push_back(line); },
      timings);
  a.Start();
  ASSERT_TRUE(Wait([&] { return a.Connected(); }));
  b.Start();
  // Each takes the session over from the other, again and again.
  ASSERT_TRUE(Wait([&] { return CountOf(broker.Log(), "as clash") >= 8; }, 10000)) << broker.Log();
  // However many times a client is thrown out, its log stays at two lines at most.
  EXPECT_LE(logA.size(), 2u);  // "connected", "connection ... lost"
  EXPECT_LE(logB.size(), 2u);
}

// ---- Logins ----------------------------------------------------------------------------

class MqttLoginTest : public MqttBrokerTest {
 protected:
  void SetUp() override {
    // The password file lives under the broker's own path, where its configuration can point to
    // it.
    passwords = broker.Path("passwords");
    // "-c" creates the file with user cid; the second call, without it, adds user watcher to the
    // same file.
    ASSERT_TRUE(RunTool("mosquitto_passwd",
                        {"-b", "-c", QString::fromStdString(passwords), "cid", "right"}));
    ASSERT_TRUE(
        RunTool("mosquitto_passwd", {"-b", QString::fromStdString(passwords), "watcher", "look"}));
    // Anonymous logins are refused, so every client must match an entry in the password file; this
    // is set before the broker starts.
    broker.ReplaceExtraConfig("allow_anonymous false\npassword_file " + passwords + "\n");
    ASSERT_TRUE(broker.Start());
  }
  // Counts refusals in the broker's log, which shows how often the client tried.
  std::size_t RefusedAtBroker() const { return CountOf(broker.Log(), "not authorised"); }

  Broker broker;
  std::string passwords;
};

TEST_F(MqttLoginTest, AWrongPasswordIsOneLogLineAndTheClientKeepsTrying) {
  MqttConfig config;
  config.user = "cid";
  config.password = "wrong";
  auto publisher = MakePublisher(broker.Port(), config);
  publisher->Start();
  // Four refusals at the broker show the client keeps trying after a wrong password.
  ASSERT_TRUE(Wait([&] { return RefusedAtBroker() >= 4; })) << broker.Log();
  EXPECT_EQ(publisher->State(), "refused: not authorised");
  // The repeated refusals still leave a single log line.
  EXPECT_EQ(logLines.size(), 1u) << AllLog();
  EXPECT_EQ(LogLinesWith("refused the connection: not authorised (check [MQTT] User and "
                         "Password)"),
            1u)
      << AllLog();

  // Calls still return at once and wait for a login that works.
  publisher->Publish(Call(1));
  EXPECT_EQ(publisher->WaitingCalls(), 1u);

  // The broker learns this password and reloads its password file: the client, still
  // trying, gets in by itself and delivers the waiting call.
  ASSERT_TRUE(
      RunTool("mosquitto_passwd", {"-b", QString::fromStdString(passwords), "cid", "wrong"}));
  // SIGHUP makes the broker reload its configuration and password file, so the client's next
  // attempt is accepted.
  broker.Signal(SIGHUP);
  ASSERT_TRUE(Wait([&] { return publisher->Connected(); }, 10000)) << AllLog();
  EXPECT_TRUE(Wait([&] { return publisher->WaitingCalls() == 0; }));
}

TEST_F(MqttLoginTest, ThePasswordFileSuppliesThePassword) {
  // The file holds the password followed by CR LF; connecting with "right" shows the line end is
  // stripped and that the file wins over the Password key's "ignored".
  WriteFile(broker.Path("credential"), "right\r\n");
  MqttConfig config;
  config.user = "cid";
  config.password = "ignored";
  config.passwordFile = broker.Path("credential");
  auto publisher = MakePublisher(broker.Port(), config);
  publisher->Start();
  EXPECT_TRUE(Wait([&] { return publisher->Connected(); })) << AllLog();
  EXPECT_EQ(logLines.size(), 1u) << AllLog();  // "connected to ..."
}

TEST_F(MqttLoginTest, AnUnreadablePasswordFileIsOneLineNamingFileAndKey) {
  MqttConfig config;
  config.user = "cid";
  config.password = "right";
  config.passwordFile = broker.Path("no-such-credential");
  auto publisher = MakePublisher(broker.Port(), config);
  publisher->Start();
  // Checked right after Start without waiting, so the line has to be logged by the time Start
  // returns.
  EXPECT_EQ(LogLinesWith("cannot read the password file " + config.passwordFile +
                         " ([MQTT] PasswordFile): No such file or directory"),
            1u)
      << AllLog();
  // It goes on with the Password key.
  EXPECT_TRUE(Wait([&] { return publisher->Connected(); })) << AllLog();
}

// ---- TLS -------------------------------------------------------------------------------

class MqttTlsTest : public MqttBrokerTest {
 protected:
  // A CA and a certificate for 127.0.0.1 that it signed; a second CA that signed nothing.
  bool MakeCertificates() {
    // Paths inside the temporary directory, as QString for the openssl arguments.
    const auto file = [&](const char* name) {
      return QString::fromStdString(dir.path().toStdString() + "/" + name);
    };
    WriteFile(file("ext.cnf").toStdString(), "subjectAltName=IP:127.0.0.1\n");
    // Each key is a new P-256 EC key written without a passphrase ("-nodes"), so no prompt stops
    // the tool.
    const QStringList ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    // Makes the self-signed CA, then the second self-signed CA, then the server request, then
    // signs it with the first CA; "&&" stops at the first failing step.
    return RunTool("openssl", QStringList{"req", "-x509"} + ec +
                                  QStringList{"-keyout", file("ca.key"), "-out", file("ca.crt"),
                                              "-days", "2", "-subj", "/CN=test ca"}) &&
           RunTool("openssl",
                   QStringList{"req", "-x509"} + ec +
                       QStringList{"-keyout", file("other.key"), "-out", file("other.crt"), "-days",
                                   "2", "-subj", "/CN=other ca"}) &&
           RunTool("openssl", QStringList{"req"} + ec +
                                  QStringList{"-keyout", file("server.key"), "-out",
                                              file("server.csr"), "-subj", "/CN=127.0.0.1"}) &&
           RunTool("openssl", {"x509", "-req", "-in", file("server.csr"), "-CA", file("ca.crt"),
                               "-CAkey", file("ca.key"), "-CAcreateserial", "-out",
                               file("server.crt"), "-days", "2", "-extfile", file("ext.cnf")});
  }
  void SetUp() override {
    if (!RunTool("openssl", {"version"})) SKIP_OR_FAIL_OUTSIDE_CI("openssl is not installed");
    ASSERT_TRUE(MakeCertificates());
    // The plain port is picked first because the broker's configuration has to name it.
    plainPort = FreeTcpPort();
    // TLS on the broker's first listener, and a plain one for the test's subscriber.
    broker = std::make_unique<Broker>("cafile " + Path("ca.crt") + "\ncertfile " +
                                      Path("server.crt") + "\nkeyfile " + Path("server.key") +
                                      "\nallow_anonymous true\nlistener " +
                                      std::to_string(plainPort) + " 127.0.0.1\n");
    ASSERT_TRUE(broker->Start());
    // The subscribers use the plain listener, so the test waits for that port to open as well.
    ASSERT_TRUE(WaitPortOpen(plainPort));
  }
  // Paths into the certificate directory, in the form the broker configuration and MqttConfig
  // take.
  std::string Path(const char* name) const { return dir.path().toStdString() + "/" + name; }

  // The temporary directory lives as long as the fixture, so the certificate files stay for the
  // broker's whole run.
  QTemporaryDir dir;
  quint16 plainPort = 0;
  // Held by a pointer because its configuration needs the certificate paths made in SetUp.
  std::unique_ptr<Broker> broker;
};

TEST_F(MqttTlsTest, TheRightCaFileConnectsAndCallsArrive) {
  // Listens on the plain listener of the same broker, so calls sent over TLS are observed without
  // TLS.
  Subscriber live(plainPort, base + "/call");
  ASSERT_TRUE(live.WaitSubscribed());
  MqttConfig config;
  config.caFile = Path("ca.crt");
  auto publisher = MakePublisher(broker->Port(), config);
  publisher->Start();
  ASSERT_TRUE(Wait([&] { return publisher->Connected(); })) << AllLog();
  publisher->Publish(Call(1));
  publisher->Publish(Call(2));
  ASSERT_TRUE(live.WaitCount(base + "/call", 2)) << AllLog();
  EXPECT_EQ(Numbers(live.Messages()), (std::vector<std::string>{"555001", "555002"}));
  publisher->Stop();
  // Stop leaves nothing waiting: both calls were acknowledged over TLS.
  EXPECT_EQ(publisher->WaitingCalls(), 0u);
}

TEST_F(MqttTlsTest, ACaThatDidNotSignTheBrokerIsOneLogLine) {
  MqttConfig config;
  // The other CA signed nothing, so the server certificate cannot be verified against it.
  config.caFile = Path("other.crt");
  auto publisher = MakePublisher(broker->Port(), config);
  publisher->Start();
  ASSERT_TRUE(Wait([&] { return publisher->State() == "refused: TLS failed"; })) << AllLog();
  // Further failed attempts must neither connect nor add log lines.
  Pause(400);  // several more attempts
  EXPECT_FALSE(publisher->Connected());
  EXPECT_EQ(logLines.size(), 1u) << AllLog();
  // The one log line names the configured CA file.
  EXPECT_EQ(LogLinesWith("check [MQTT] CAFile " + config.caFile), 1u) << AllLog();
}

TEST_F(MqttTlsTest, AMissingCaFileIsOneLogLineNamingIt) {
  MqttConfig config;
  config.caFile = Path("missing.crt");
  auto publisher = MakePublisher(broker->Port(), config);
  publisher->Start();
  // A CA file that cannot be read gives its own state, separate from a failed handshake.
  ASSERT_TRUE(Wait([&] { return publisher->State() == "refused: CA file cannot be read"; }))
      << AllLog();
  Pause(300);
  publisher->Publish(Call(1));
  // Calls still queue while the CA file cannot be read.
  EXPECT_EQ(publisher->WaitingCalls(), 1u);
  EXPECT_EQ(logLines.size(), 1u) << AllLog();
  EXPECT_EQ(LogLinesWith("the CA file " + config.caFile + " ([MQTT] CAFile) cannot be read"), 1u)
      << AllLog();
}

}  // namespace
