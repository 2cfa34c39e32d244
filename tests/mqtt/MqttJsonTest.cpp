// JSON texts: escaping of hostile 8-bit texts, the call object and the
// Home Assistant discovery documents. Documents are checked by parsing them with Qt's
// JSON reader, which refuses anything that is not valid JSON in valid UTF-8.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdlib>
#include <ctime>
#include <random>
#include <set>
#include <string>

#include "common/JsonText.h"
#include "mqtt/MqttDiscovery.h"
#include "mqtt/MqttJson.h"

namespace {

// Builds the QByteArray with an explicit length so that NUL bytes inside the text reach the parser
// instead of ending the string; `error` may be null when the caller does not need the parse
// result.
QJsonDocument Parse(const std::string& json, QJsonParseError* error = nullptr) {
  return QJsonDocument::fromJson(QByteArray(json.data(), static_cast<qsizetype>(json.size())),
                                 error);
}

// The value of a JSON string literal, as Qt reads it.
QString ReadBack(const std::string& literal) {
  QJsonParseError error{};
  // The literal is wrapped in a one-element array and element 0 is read back, so each test can
  // parse a single string value as a whole document.
  const QJsonDocument doc = Parse("[" + literal + "]", &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << literal;
  return doc.array().at(0).toString();
}

// `text` holds raw input bytes and `json` holds the exact expected output with its surrounding
// quotes; `name` becomes the test name.
struct EscapeCase {
  const char* name;
  std::string text;
  std::string json;
};

class JsonStringTest : public ::testing::TestWithParam<EscapeCase> {};

// Each case is checked twice: byte for byte against the expected literal, and by parsing it inside
// an array, so a wrong expectation that is still valid JSON and valid JSON that differs from it
// both fail.
TEST_P(JsonStringTest, EscapesAndConverts) {
  const EscapeCase& c = GetParam();
  const std::string out = JsonString(c.text);
  EXPECT_EQ(out, c.json);
  QJsonParseError error{};
  Parse("[" + out + "]", &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, JsonStringTest,
    ::testing::Values(EscapeCase{"Plain", "Mary Smith", "\"Mary Smith\""},
                      EscapeCase{"Empty", "", "\"\""},
                      EscapeCase{"QuoteAndBackslash", "say \"hi\" \\o/", R"("say \"hi\" \\o/")"},
                      EscapeCase{"BreaksOutOfTheObject", "\",\"name\":\"x", R"("\",\"name\":\"x")"},
                      EscapeCase{"LineEndsAndTab", "a\nb\r\tc", R"("a\nb\r\tc")"},
                      EscapeCase{"NulByte", std::string("a\0b", 3), R"("a\u0000b")"},
                      EscapeCase{"EscapeByte", "\x1B[31m", R"("\u001b[31m")"},
                      EscapeCase{"Delete", "\x7F", R"("\u007f")"},
                      EscapeCase{"Latin1Umlaut", "M\xFCller", "\"M\xC3\xBCller\""},
                      EscapeCase{"Utf8Kept", "Jos\xC3\xA9", "\"Jos\xC3\xA9\""},
                      EscapeCase{"Utf8ThenLatin1", "\xC3\xA9\xE9", "\"\xC3\xA9\xC3\xA9\""},
                      EscapeCase{"FourByteKept", "\xF0\x9F\x93\x9E", "\"\xF0\x9F\x93\x9E\""},
                      EscapeCase{"OverlongSlash", "\xC0\xAF", "\"\xC3\x80\xC2\xAF\""},
                      EscapeCase{"Surrogate", "\xED\xA0\x80", "\"\xC3\xAD\xC2\xA0\\u0080\""},
                      EscapeCase{"TruncatedAtEnd", "\xE2\x82", "\"\xC3\xA2\\u0082\""},
                      EscapeCase{"BeyondUnicode", "\xF4\x90\x80\x80",
                                 "\"\xC3\xB4\\u0090\\u0080\\u0080\""},
                      EscapeCase{"LoneContinuation", "\x80", "\"\\u0080\""},
                      EscapeCase{"Latin1C1Control", "\x85", "\"\\u0085\""},
                      EscapeCase{"LineSeparator",
                                 "a\xE2\x80\xA8"
                                 "b\xE2\x80\xA9",
                                 R"("a\u2028b\u2029")"}),
    [](const auto& info) { return std::string(info.param.name); });

// Covers all 256 byte values alone: whether a byte is ASCII, a control byte or an invalid UTF-8
// start, it must read back as the code point equal to its value, so byte 0xE9 must give U+00E9.
TEST(JsonString, EverySingleByteReadsBackAsItsLatin1Character) {
  for (int b = 0; b < 256; ++b) {
    const std::string text(1, static_cast<char>(b));
    EXPECT_EQ(ReadBack(JsonString(text)), QString(QChar(b))) << "byte " << b;
  }
}

TEST(JsonString, RandomBytesAlwaysGiveValidJson) {
  // The fixed seed makes every run produce the same 2000 inputs, so a failing case number can be
  // reproduced.
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> byte(0, 255), length(0, 40);
  for (int i = 0; i < 2000; ++i) {
    std::string text;
    const int n = length(random);
    for (int k = 0; k < n; ++k) text += static_cast<char>(byte(random));
    QJsonParseError error{};
    Parse("[" + JsonString(text) + "]", &error);
    // ASSERT stops at the first invalid output instead of reporting up to 2000 failures.
    ASSERT_EQ(error.error, QJsonParseError::NoError) << "case " << i;
  }
}

// ---- The call object ---------------------------------------------------------------

CompletedCall SampleCall() {
  // `number` differs from `receivedNumber`, so the tests can show which one the JSON uses. The
  // name holds quotes that must be escaped.
  CompletedCall c;
  c.time = std::chrono::system_clock::from_time_t(1714565587);
  c.number = "(555) 987-6543";  // the parser's form; the JSON carries the number as received
  c.receivedNumber = "5559876543";
  c.displayNumber = "(555)987-6543";
  c.callerIdName = "SMITH MARY";
  c.name = "Mary \"M\" Smith";
  c.namedBy = NamedBy::Phonebook;
  c.source = CallSource::NetworkBox;
  c.sourceDetail = "127.0.0.1:3333";
  return c;
}

TEST(MqttCallJson, HoldsEveryFieldAndTheEventType) {
  // The last argument is false here, which leaves out first_name; the update test below sets it to
  // true.
  const std::string json = MqttCallJson(SampleCall(), "2024-05-01T14:13:07+02:00", false);
  // The parsed QJsonObject does not keep key order, so the raw text is checked with rfind at
  // position 0: event_type must be the first key and time the second.
  EXPECT_EQ(json.rfind("{\"event_type\":\"call\",\"time\":", 0), 0u) << json;
  const QJsonObject o = Parse(json).object();
  // Nine keys: the seven fields checked below plus event_type and time, with no number facts and
  // no first_name.
  EXPECT_EQ(o.size(), 9);
  EXPECT_EQ(o["event_type"].toString(), "call");
  EXPECT_EQ(o["time"].toString(), "2024-05-01T14:13:07+02:00");
  // The number comes from `receivedNumber`, not from `number`.
  EXPECT_EQ(o["number"].toString(), "5559876543");
  EXPECT_EQ(o["display_number"].toString(), "(555)987-6543");
  EXPECT_EQ(o["name"].toString(), "Mary \"M\" Smith");
  EXPECT_EQ(o["caller_id_name"].toString(), "SMITH MARY");
  EXPECT_EQ(o["named_by"].toString(), "phonebook");
  EXPECT_EQ(o["source"].toString(), "network_box");
  EXPECT_EQ(o["source_detail"].toString(), "127.0.0.1:3333");
}

// The number as read under the home country stands beside the number as received, in the
// order the call JSON gives every output; a number read as none adds nothing.
TEST(MqttCallJson, CarriesTheNumberFacts) {
  CompletedCall c = SampleCall();
  c.receivedNumber = "02079460018";
  c.displayNumber = "020 7946 0018";
  // Aggregate order is e164, country, place, number_type, matching the keys expected in the text
  // below.
  c.facts = {"+442079460018", "GB", "London", "fixed_line"};
  const std::string json = MqttCallJson(c, "t", false);
  EXPECT_NE(json.find("\"number\":\"02079460018\""), std::string::npos) << json;
  // One contiguous substring, so the four fact keys must directly follow source_detail in exactly
  // this order.
  EXPECT_NE(json.find("\"source_detail\":\"127.0.0.1:3333\",\"e164\":\"+442079460018\","
                      "\"country\":\"GB\",\"place\":\"London\",\"number_type\":\"fixed_line\""),
            std::string::npos)
      << json;
  // An empty place is still written, as an empty string, rather than dropped.
  c.facts.place.clear();
  EXPECT_EQ(Parse(MqttCallJson(c, "t", false)).object()["place"].toString(), "");
  // Thirteen keys are the nine of a plain call plus the four facts.
  EXPECT_EQ(Parse(MqttCallJson(c, "t", false)).object().size(), 13);
  // Default facts add none of the fact keys.
  c.facts = {};
  EXPECT_FALSE(Parse(MqttCallJson(c, "t", false)).object().contains("e164"));
}

TEST(MqttCallJson, AnUpdateAddsTheFirstName) {
  CompletedCall c = SampleCall();
  c.firstName = "SMITH MARY";
  c.name = "Mary Smith, Springfield";
  c.namedBy = NamedBy::ReverseLookup;
  // With the update flag the first name the call arrived with is carried beside the name that
  // replaced it.
  const QJsonObject update = Parse(MqttCallJson(c, "t", true)).object();
  EXPECT_EQ(update["name"].toString(), "Mary Smith, Springfield");
  EXPECT_EQ(update["first_name"].toString(), "SMITH MARY");
  EXPECT_EQ(update["named_by"].toString(), "reverse_lookup");
  // The same call without the flag has no first_name.
  EXPECT_FALSE(Parse(MqttCallJson(c, "t", false)).object().contains("first_name"));
}

TEST(MqttCallJson, WithheldCallFromXapWithLatin1Name) {
  // A default call has an empty number, which the JSON keeps as an empty string rather than
  // leaving the key out.
  CompletedCall c;
  c.callerIdName = "Unknown";
  // The single byte 0xDF is not valid UTF-8 by itself, so it is taken as Latin-1 and must read
  // back as the two-byte UTF-8 form compared below.
  c.name =
      "Stra\xDF"
      "e";
  c.namedBy = NamedBy::Withheld;
  c.source = CallSource::Xap;
  const QJsonObject o = Parse(MqttCallJson(c, "t", false)).object();
  EXPECT_EQ(o["number"].toString(), "");
  EXPECT_EQ(o["name"].toString(), QString::fromUtf8("Stra\xC3\x9F"
                                                    "e"));
  EXPECT_EQ(o["named_by"].toString(), "withheld");
  EXPECT_EQ(o["source"].toString(), "xap");
}

// ---- Discovery ---------------------------------------------------------------------

TEST(MqttDiscovery, OneDeviceWithTwoSensorsAndAnEvent) {
  const MqttTopics topics = MakeMqttTopics("xapvyncid", "kitchen");
  // The discovery prefix starts each config topic, and the node id joins the two topic parts with
  // an underscore.
  const auto messages = MqttDiscoveryMessages("homeassistant", topics, "kitchen", "1.2.3");
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].topic, "homeassistant/sensor/xapvyncid_kitchen/last_caller/config");
  EXPECT_EQ(messages[1].topic, "homeassistant/sensor/xapvyncid_kitchen/last_caller_number/config");
  EXPECT_EQ(messages[2].topic, "homeassistant/event/xapvyncid_kitchen/incoming_call/config");

  // Collecting unique_id values in a set lets the size check below prove that all three differ.
  std::set<QString> uniqueIds;
  for (const MqttMessage& m : messages) {
    QJsonParseError error{};
    const QJsonObject o = Parse(m.payload, &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << m.payload;
    uniqueIds.insert(o["unique_id"].toString());
    EXPECT_EQ(o["availability_topic"].toString(), "xapvyncid/kitchen/status");
    const QJsonObject device = o["device"].toObject();
    EXPECT_EQ(device["name"].toString(), "xapvynCID kitchen");
    EXPECT_EQ(device["identifiers"].toArray().at(0).toString(), "xapvyncid_kitchen");
    EXPECT_EQ(device["model"].toString(), "xapvynCID");
    EXPECT_EQ(device["sw_version"].toString(), "1.2.3");
    const QJsonObject origin = o["origin"].toObject();
    EXPECT_EQ(origin["name"].toString(), "xapvynCID");
    EXPECT_EQ(origin["sw_version"].toString(), "1.2.3");
  }
  EXPECT_EQ(uniqueIds.size(), 3u);

  const QJsonObject lastCaller = Parse(messages[0].payload).object();
  EXPECT_EQ(lastCaller["name"].toString(), "Last caller");
  // Both sensors read the same last_call topic, while the event uses the separate call topic.
  EXPECT_EQ(lastCaller["state_topic"].toString(), "xapvyncid/kitchen/last_call");
  EXPECT_EQ(lastCaller["json_attributes_topic"].toString(), "xapvyncid/kitchen/last_call");
  // Home Assistant keeps states of at most 255 characters: a longer name is cut, not lost.
  EXPECT_EQ(lastCaller["value_template"].toString(), "{{ value_json.name[:255] }}");

  const QJsonObject number = Parse(messages[1].payload).object();
  EXPECT_EQ(number["name"].toString(), "Last caller number");
  EXPECT_EQ(number["state_topic"].toString(), "xapvyncid/kitchen/last_call");

  const QJsonObject event = Parse(messages[2].payload).object();
  EXPECT_EQ(event["name"].toString(), "Incoming call");
  EXPECT_EQ(event["state_topic"].toString(), "xapvyncid/kitchen/call");
  // The event declares exactly one event type, the one the call JSON carries in event_type.
  EXPECT_EQ(event["event_types"].toArray(), QJsonArray({"call"}));
}

}  // namespace
