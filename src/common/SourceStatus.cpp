/*
 * Turns caller-ID source states into the words and JSON that status outputs share, one object per
 * source, in the order given.
 */
#include "common/SourceStatus.h"

std::string_view SourceStateWord(const LinkState& state) {
  switch (state.phase) {
    case LinkPhase::Open:
      return "open";
    case LinkPhase::Trying:
      return "trying";
    case LinkPhase::Down:
      return "down";
    case LinkPhase::Unknown:
      // Unknown breaks out of the switch, so it shares the final "unknown" with any phase the
      // switch does not list.
      break;
  }
  return "unknown";
}

Json SourcesJson(const std::vector<SourceStatus>& sources) {
  Json list = Json::array();
  for (const SourceStatus& s : sources) {
    Json o = Json::object();
    o["name"] = JsonValue(s.name);
    o["line"] = JsonValue(s.line);
    o["target"] = JsonValue(s.target);
    o["open"] = s.state.IsOpen();
    o["state"] = SourceStateWord(s.state);
    // The reason is shown only while the source is not open.
    o["reason"] = JsonValue(s.state.IsOpen() ? std::string() : s.state.reason);
    list.push_back(std::move(o));
  }
  return list;
}
