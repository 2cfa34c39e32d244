#pragma once
// The program's JSON writer (pure): values are nlohmann::ordered_json, so members keep the
// order they were added in, and JsonDump writes them compact.
//
// Texts of this program are 8-bit. On the way into JSON (JsonValue) every valid UTF-8
// sequence is kept as it is and every other byte is taken as Latin-1 and converted to UTF-8,
// so the result is always valid UTF-8. JsonDump escapes quotes, backslashes and control
// characters, as every writer does, and also DEL, the C1 controls (U+0080..U+009F) and
// U+2028/U+2029, which the library leaves raw: a terminal that shows `--calls --json` must not
// read a C1 control as a command, and the text stays safe inside JavaScript.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

using Json = nlohmann::ordered_json;

// The bytes as UTF-8: valid sequences kept, any other byte read as Latin-1.
std::string TextToUtf8(std::string_view bytes);
// A JSON string holding the program's text.
Json JsonValue(std::string_view bytes);
// The value as compact JSON text, with the extra escapes above.
std::string JsonDump(const Json& value);
// A JSON string literal, quotes included.
std::string JsonString(std::string_view bytes);
