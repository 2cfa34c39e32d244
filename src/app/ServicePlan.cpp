/*
 * PlanServices turns one load of settings into a Settings value and describes the caller-ID source
 * through SourceItem. It then lists the outputs in a fixed order: xAP, display clients when OCID
 * is set, call history, then MQTT, the NCID server and the web page when each is configured.
 * Problems come only from parsing setting text. StartLine joins the finished plan into one line.
 */
#include "app/ServicePlan.h"

#include "cid/LinkSettings.h"
#include "mqtt/MqttConfig.h"
#include "ncid/NcidConfig.h"
#include "web/WebConfig.h"

namespace {

// The NCID form is tested before ParseCommPort, so an "ncid:" port never reaches the serial and
// TCP parsing. An empty CIDCommPort returns at once with its single problem.
PlanItem SourceItem(const Settings& s) {
  PlanItem item;
  if (s.CIDCommPort.empty()) {
    item.text = "none (CIDCommPort is empty)";
    item.problems.push_back("CIDCommPort in vynRinglet.ini is empty: no caller-ID source");
    return item;
  }
  if (ncid::IsNcidPort(s.CIDCommPort)) {
    const ncid::HostPort target = ncid::ParseNcidPort(s.CIDCommPort);
    item.text = "NCID server " +
                (target.Usable() ? target.host + ":" + std::to_string(target.port) : s.CIDCommPort);
    if (!target.Usable()) item.problems.push_back("CIDCommPort " + target.reason);
    return item;
  }
  const LinkTarget target = ParseCommPort(s.CIDCommPort);
  switch (target.kind) {
    case LinkKind::Serial: {
      // For example, "modem /dev/ttyACM0 (9600,n,8,1, init none)" when CIDModemInitString is
      // empty.
      item.text = "modem " + target.device + " (" + s.CIDPortString + ", init " +
                  (s.CIDModemInitString.empty() ? std::string("none") : s.CIDModemInitString) + ")";
      // The serial line settings are parsed only for a modem, since no other kind uses them.
      const PortSettingsResult line = ParsePortSettings(s.CIDPortString);
      if (!line.settings) item.problems.push_back("CIDPortString: " + line.reason);
      break;
    }
    case LinkKind::Tcp:
      item.text = "caller-ID box " + target.host + ":" + std::to_string(target.port);
      break;
    case LinkKind::None:
      item.text = "none (CIDCommPort " + s.CIDCommPort + ")";
      break;
  }
  // Usability is checked once after the switch, for every kind including None.
  if (!target.Usable()) item.problems.push_back("CIDCommPort " + target.reason);
  return item;
}

}  // namespace

ServicePlan PlanServices(const SettingsValues& values) {
  Settings s;
  values.FillSettings(s);
  // Reads a value with the settings table's default for that key, quotes removed.
  auto text = [&values](const std::string& section, const std::string& key) {
    return RemoveQuotes(values.Lookup(section, key, TableDefault(section, key)));
  };
  ServicePlan plan;
  plan.source = SourceItem(s);
  const std::string broadcast = text("Interface", "BroadcastAddress");
  // The literal "Default" means the local network. Any other value is shown as the address it
  // names.
  plan.outputs.push_back(
      {"xAP on " + (broadcast == "Default" ? "the local network" : broadcast), {}});
  if (s.OCID) plan.outputs.push_back({"display clients", {}});
  plan.outputs.push_back({"call history", {}});
  // MQTT supplies its own fallback per key instead of the table's default.
  const MqttConfig mqtt = ReadMqttConfig([&](const std::string& key, const std::string& fallback) {
    return RemoveQuotes(values.Lookup("MQTT", key, fallback));
  });
  if (mqtt.Enabled())
    plan.outputs.push_back({"MQTT to " + mqtt.host + ":" + std::to_string(mqtt.port), {}});
  const ncid::NcidServerConfigResult ncidServer = ncid::ReadNcidServerConfig(
      [&](const std::string& section, const std::string& key) { return text(section, key); });
  // The NCID server is listed only when Listen is set. It carries the problems of reading its
  // section, plus one more when the listen address does not parse.
  if (!ncidServer.config.listen.empty()) {
    PlanItem item{"NCID server on " + ncidServer.config.listen, ncidServer.problems};
    const ncid::HostPort at = ncid::ParseListenAddress(ncidServer.config.listen);
    if (!at.Usable()) item.problems.push_back("[NCID] Listen: " + at.reason);
    plan.outputs.push_back(std::move(item));
  }
  const web::WebConfig webPage = web::ReadWebConfig(
      [&](const std::string& section, const std::string& key) { return text(section, key); });
  if (!webPage.listen.empty()) plan.outputs.push_back({"web page on " + webPage.listen, {}});
  return plan;
}

std::string StartLine(const ServicePlan& plan, std::string_view version, std::string_view home) {
  std::string line = "xapvynCID " + std::string(version) + " in " + std::string(home) +
                     "; source: " + plan.source.text + "; outputs: ";
  // For example, outputs "xAP on the local network" and "call history" give "...; outputs: xAP on
  // the local network, call history". The list is never empty, because both of these are always
  // pushed.
  for (std::size_t i = 0; i < plan.outputs.size(); ++i)
    line += (i ? ", " : "") + plan.outputs[i].text;
  return line;
}
