#pragma once
// CallJson: a completed call as the JSON object every output starts from (pure). Members, in
// this order: "number" (as received), "display_number", "name", "caller_id_name",
// "named_by", "source", "source_detail", then for a number read as a phone number "e164",
// "country", "place" ("" when none is known) and "number_type", then "line" (the line's label,
// see CompletedCall) when it has one, "first_name" (the name announced first) when a later
// lookup renamed the call, and "late": true for a call learnt of late. Each output puts its own
// members (an id, the time in its own form) in front.
#include "common/CompletedCall.h"
#include "common/JsonText.h"

Json CallJson(const CompletedCall& call);
// members followed by the call's.
Json CallJsonAfter(Json members, const CompletedCall& call);
