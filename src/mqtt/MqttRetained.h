#pragma once
// The retained topics this program owns on a broker, and the small file in which it
// remembers them between runs (pure text handling; the publisher reads and writes it).
//
// A change of XAPNode, TopicPrefix or DiscoveryPrefix moves every retained topic: the
// documents under the old names would keep a device in Home Assistant that is never
// available again. The publisher therefore remembers what it has published retained and,
// on connecting, empties each remembered topic that the present settings no longer use.
// A file rather than reading the broker back: the old topics may lie under a discovery
// prefix the program no longer knows, and other instances of the program share the broker
// under names of their own that must not be touched.
//
// File: one topic per line, LF line ends; blank lines are ignored.
#include <string>
#include <string_view>
#include <vector>

#include "mqtt/MqttDiscovery.h"
#include "mqtt/MqttNames.h"

// What the present settings keep retained: the discovery documents' topics (when
// discovery is on), the status and the last call.
std::vector<std::string> MqttOwnRetainedTopics(const std::vector<MqttMessage>& documents,
                                               bool discovery, const MqttTopics& topics);

std::vector<std::string> ParseTopicList(std::string_view text);
std::string FormatTopicList(const std::vector<std::string>& topics);

// The topics of `remembered` that are not in `current`, in their order.
std::vector<std::string> StaleTopics(const std::vector<std::string>& remembered,
                                     const std::vector<std::string>& current);
// `first`, then those of `second` that it lacks.
std::vector<std::string> TopicUnion(const std::vector<std::string>& first,
                                    const std::vector<std::string>& second);
