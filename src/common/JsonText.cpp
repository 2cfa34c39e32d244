/*
 * Turns the program's 8-bit text into valid UTF-8 JSON strings and writes JSON compactly with
 * extra escapes applied to the dumped text.
 */
#include "common/JsonText.h"

#include "common/Utf8.h"

namespace {
// Encodes one Latin-1 byte as two UTF-8 bytes; for example, 0xE9 becomes C3 A9.
void AppendLatin1(std::string& out, unsigned char c) {
  out += static_cast<char>(0xC0 | (c >> 6));
  out += static_cast<char>(0x80 | (c & 0x3F));
}

}  // namespace

std::string TextToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = Utf8Length(bytes, i);
    if (n == 0) {
      AppendLatin1(out, static_cast<unsigned char>(bytes[i]));
      ++i;
    } else {
      out.append(bytes, i, n);
      i += n;
    }
  }
  return out;
}

Json JsonValue(std::string_view bytes) { return Json(TextToUtf8(bytes)); }

std::string JsonDump(const Json& value) {
  static const char kHex[] = "0123456789abcdef";
  // Invalid UTF-8 is replaced by the library rather than throwing, and non-ASCII text stays raw,
  // so the loop below sees the UTF-8 bytes themselves.
  const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  // Outside strings the text is ASCII without DEL, so every byte matched here is in a string.
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const unsigned char d = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    const unsigned char e = i + 2 < text.size() ? static_cast<unsigned char>(text[i + 2]) : 0;
    if (c == 0x7F || (c == 0xC2 && d >= 0x80 && d <= 0x9F)) {
      const unsigned char code = c == 0x7F ? c : d;
      out += "\\u00";
      out += kHex[code >> 4];
      out += kHex[code & 0xF];
      if (c == 0xC2) ++i;
    } else if (c == 0xE2 && d == 0x80 && (e == 0xA8 || e == 0xA9)) {
      out += e == 0xA8 ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string JsonString(std::string_view bytes) { return JsonDump(JsonValue(bytes)); }
