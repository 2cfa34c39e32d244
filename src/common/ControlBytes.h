#pragma once
// BlankControlBytes: every byte 0x00-0x1F and 0x7F of a text replaced by a blank.
// Texts from outside (caller-ID device, web pages, contact files) pass through it
// before use, so no such byte can act as a separator inside the program's own
// messages or files. Bytes of 0x80 and above (UTF-8, Latin-1) stay.
//
// BlankC1Controls: the C1 controls (U+0080-U+009F) of a text replaced by a blank, one
// blank per character: as UTF-8 (C2 80 to C2 9F) and as single bytes 0x80-0x9F that are no
// part of a well-formed UTF-8 character (8-bit text). Other characters stay, so the
// continuation bytes of UTF-8 (e.g. the 0x82 of the euro sign) are left alone.
#include <cstddef>
#include <string>
#include <string_view>

#include "common/Utf8.h"

inline void BlankControlBytes(std::string& text) {
  for (char& c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) c = ' ';
  }
}

inline std::string WithControlBytesBlanked(std::string_view text) {
  std::string out(text);
  BlankControlBytes(out);
  return out;
}

inline std::string WithC1ControlsBlanked(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto b = static_cast<unsigned char>(text[at]);
    const std::size_t n = b < 0x80 ? 1 : Utf8Length(text, at);
    if (n == 0) {  // a byte of 8-bit text
      out += b <= 0x9F ? ' ' : text[at];
      ++at;
      continue;
    }
    if (n == 2 && b == 0xC2 && static_cast<unsigned char>(text[at + 1]) <= 0x9F)
      out += ' ';
    else
      out.append(text.substr(at, n));
    at += n;
  }
  return out;
}
