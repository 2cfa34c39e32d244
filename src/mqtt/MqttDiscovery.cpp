/*
 * Builds the Home Assistant discovery documents for one node. One device object and one origin
 * object are shared by every entity, and the common lambda gives each entity its name, unique_id,
 * availability topic, device and origin. Each entity then adds its own state topic, template and
 * icon. It is serialised with JsonDump into an MqttMessage whose topic comes from the topic
 * lambda. The result is always three messages in a fixed order: the two sensors, then the event.
 */
#include "mqtt/MqttDiscovery.h"

#include "common/JsonText.h"

std::vector<MqttMessage> MqttDiscoveryMessages(const std::string& discoveryPrefix,
                                               const MqttTopics& topics, const std::string& node,
                                               const std::string& version) {
  const std::string id = "xapvyncid_" + node;
  const Json device = {{"identifiers", Json::array({JsonValue(id)})},
                       {"name", JsonValue("xapvynCID " + node)},
                       {"manufacturer", "xapvynCID"},
                       {"model", "xapvynCID"},
                       {"sw_version", JsonValue(version)}};
  // With prefix 'ha' and node 'den', the last caller sensor's topic is
  // 'ha/sensor/xapvyncid_den/last_caller/config'.
  auto topic = [&](const char* component, const char* object) {
    return discoveryPrefix + "/" + component + "/" + id + "/" + object + "/config";
  };
  // Who published the documents, as Home Assistant asks of discovery documents.
  const Json origin = {{"name", "xapvynCID"}, {"sw_version", JsonValue(version)}};
  // unique_id joins the device id and the object, so the three entities never share one.
  auto common = [&](const char* name, const char* object) {
    return Json{{"name", name},
                {"unique_id", JsonValue(id + "_" + object)},
                {"availability_topic", JsonValue(topics.status)},
                {"device", device},
                {"origin", origin}};
  };

  std::vector<MqttMessage> out;
  Json lastCaller = common("Last caller", "last_caller");
  lastCaller["state_topic"] = JsonValue(topics.lastCall);
  lastCaller["value_template"] = "{{ value_json.name[:255] }}";
  // The same retained topic is both the state and the attributes, so one last_call message updates
  // both.
  lastCaller["json_attributes_topic"] = JsonValue(topics.lastCall);
  lastCaller["icon"] = "mdi:phone-incoming";
  out.push_back({topic("sensor", "last_caller"), JsonDump(lastCaller)});

  Json lastNumber = common("Last caller number", "last_caller_number");
  lastNumber["state_topic"] = JsonValue(topics.lastCall);
  lastNumber["value_template"] = "{{ value_json.display_number[:255] }}";
  lastNumber["icon"] = "mdi:phone-classic";
  out.push_back({topic("sensor", "last_caller_number"), JsonDump(lastNumber)});

  Json incoming = common("Incoming call", "incoming_call");
  incoming["state_topic"] = JsonValue(topics.call);
  // "call" matches the "event_type" that MqttCallJson puts first in every call object.
  incoming["event_types"] = Json::array({"call"});
  incoming["icon"] = "mdi:phone-ring";
  out.push_back({topic("event", "incoming_call"), JsonDump(incoming)});
  return out;
}
