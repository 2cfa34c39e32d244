#include "mqtt/MqttJson.h"

#include <ctime>

#include "common/DigitText.h"

JsonObject& JsonObject::Add(std::string_view key, std::string_view text) {
  return AddRaw(key, JsonString(text));
}

JsonObject& JsonObject::AddRaw(std::string_view key, std::string_view json) {
  if (text_.size() > 1) text_ += ',';
  text_ += JsonString(key);
  text_ += ':';
  text_ += json;
  return *this;
}

std::string MqttCallJson(const CompletedCall& call, const std::string& timeText, bool update) {
  JsonObject o;
  o.Add("event_type", "call")
      .Add("time", timeText)
      .Add("number", ReceivedNumber(call))
      .Add("display_number", call.displayNumber)
      .Add("name", call.name)
      .Add("caller_id_name", call.callerIdName)
      .Add("named_by", NamedByText(call.namedBy))
      .Add("source", CallSourceText(call.source))
      .Add("source_detail", call.sourceDetail);
  if (update && !call.firstName.empty()) o.Add("first_name", call.firstName);
  // A call learnt of late (rung while a source was away) says so; its time is its own.
  if (call.late) o.AddRaw("late", "true");
  return o.Text();
}
