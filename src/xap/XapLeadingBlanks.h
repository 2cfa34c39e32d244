#pragma once
// What may come before a message's first line: senders differ in blank lines (LF or CR LF)
// and white space before "xap-header" or "xap-hbeat". Every reader of a datagram (the
// transport's filter, the message reader, the hub's table) skips it, so such a message is
// read like the same message without it.
#include <cstddef>
#include <string_view>

inline std::size_t LeadingBlanks(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() &&
         (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
    ++i;
  return i;
}
