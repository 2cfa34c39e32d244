/*
 * Builds the shared JSON object for a completed call and appends a call's members after
 * caller-supplied ones.
 */
#include "common/CallJson.h"

Json CallJson(const CompletedCall& call) {
  Json o = Json::object();
  o["number"] = JsonValue(ReceivedNumber(call));
  o["display_number"] = JsonValue(call.displayNumber);
  o["name"] = JsonValue(call.name);
  o["caller_id_name"] = JsonValue(call.callerIdName);
  o["named_by"] = NamedByText(call.namedBy);
  o["source"] = CallSourceText(call.source);
  o["source_detail"] = JsonValue(call.sourceDetail);
  // The four number facts appear together, and only when an E.164 form exists.
  if (!call.facts.e164.empty()) {
    o["e164"] = JsonValue(call.facts.e164);
    o["country"] = JsonValue(call.facts.country);
    o["place"] = JsonValue(call.facts.place);
    o["number_type"] = JsonValue(call.facts.numberType);
  }
  if (!call.line.empty()) o["line"] = JsonValue(call.line);
  if (!call.firstName.empty()) o["first_name"] = JsonValue(call.firstName);
  if (call.late) o["late"] = true;
  return o;
}

Json CallJsonAfter(Json members, const CompletedCall& call) {
  const Json fields = CallJson(call);
  // A key already present in members takes the call's value but keeps its original position in the
  // ordered object.
  for (const auto& [key, value] : fields.items()) members[key] = value;
  return members;
}
