/*
 * Builds, compares and stores lists of retained topic names as plain strings. Each list keeps the
 * order in which topics were first added, and every membership test is a linear search with
 * Contains. ParseTopicList and FormatTopicList convert between a list and the state-file text, and
 * each reads what the other writes. StaleTopics and TopicUnion work on lists built by
 * MqttOwnRetainedTopics or read from that file.
 */
#include "mqtt/MqttRetained.h"

#include <algorithm>

namespace {

bool Contains(const std::vector<std::string>& list, const std::string& topic) {
  return std::find(list.begin(), list.end(), topic) != list.end();
}

}  // namespace

// The discovery documents' topics come first, then status, last call and sources. With discovery
// off the documents are ignored entirely.
std::vector<std::string> MqttOwnRetainedTopics(const std::vector<MqttMessage>& documents,
                                               bool discovery, const MqttTopics& topics) {
  std::vector<std::string> out;
  if (discovery)
    for (const MqttMessage& m : documents) out.push_back(m.topic);
  out.push_back(topics.status);
  out.push_back(topics.lastCall);
  out.push_back(topics.sources);
  return out;
}

// Splits on LF and drops one trailing CR, so CR LF files read the same. Empty lines and repeats
// are skipped, keeping the first occurrence, and a last line without LF is still taken:
// "a\r\nb\n\na" gives {"a", "b"}.
std::vector<std::string> ParseTopicList(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string line(text.substr(0, end));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && !Contains(out, line)) out.push_back(std::move(line));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

// Each topic is followed by LF, so an empty list gives an empty string and ParseTopicList returns
// the same list.
std::string FormatTopicList(const std::vector<std::string>& topics) {
  std::string out;
  for (const std::string& t : topics) out += t + "\n";
  return out;
}

// For example, remembered {a, b} and current {b, c} give {a}.
std::vector<std::string> StaleTopics(const std::vector<std::string>& remembered,
                                     const std::vector<std::string>& current) {
  std::vector<std::string> out;
  for (const std::string& t : remembered)
    if (!Contains(current, t)) out.push_back(t);
  return out;
}

// Only the topics taken from `second` are checked for repeats; repeats already in `first` stay.
std::vector<std::string> TopicUnion(const std::vector<std::string>& first,
                                    const std::vector<std::string>& second) {
  std::vector<std::string> out = first;
  for (const std::string& t : second)
    if (!Contains(out, t)) out.push_back(t);
  return out;
}
