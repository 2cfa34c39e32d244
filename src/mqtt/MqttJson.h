#pragma once
// JSON texts of the MQTT output (pure).
//
// The call object (the shared call JSON after "event_type" and "time"), in this key order:
//   {"event_type":"call","time":"2024-05-01T14:03:07+02:00","number":"5559876543",
//    "display_number":"(555)987-6543","name":"Mary Smith","caller_id_name":"SMITH MARY",
//    "named_by":"phonebook","source":"serial","source_detail":"/dev/ttyACM0"}
// "event_type" lets a Home Assistant event entity take the object as it is. An update
// (the reverse lookup named the call later) is the same object with the new "name",
// plus "first_name", the name announced first, when that is known; a call learnt of late
// carries "late": true.
#include <string>

#include "common/CompletedCall.h"

// The call object; timeText is the value of "time".
std::string MqttCallJson(const CompletedCall& call, const std::string& timeText, bool update);
