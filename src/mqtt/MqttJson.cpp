/*
 * Puts event_type and time first; only updates keep first_name.
 */
#include "mqtt/MqttJson.h"

#include "common/CallJson.h"

std::string MqttCallJson(const CompletedCall& call, const std::string& timeText, bool update) {
  Json o = CallJsonAfter({{"event_type", "call"}, {"time", timeText}}, call);
  if (!update) o.erase("first_name");
  return JsonDump(o);
}
