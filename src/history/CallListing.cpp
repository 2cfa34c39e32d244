/*
 * Turns stored calls into a terminal listing with aligned columns and into a JSON array, making
 * every call text valid UTF-8 first. TextAsUtf8 repairs the bytes, ForEachCodePoint walks them,
 * TerminalCell replaces control characters and counts characters, and ListingText pads number and
 * name to the widest cell it found.
 */
#include "history/CallListing.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "common/CallJson.h"
#include "common/TimeText.h"
#include "common/Utf8.h"

namespace {

// Calls f(codePoint, utf8Bytes) for each character of a valid UTF-8 text.
template <typename F>
void ForEachCodePoint(std::string_view utf8, F f) {
  // Utf8Length gives the length of the character at i, or 0 for bytes that are not valid; a 0
  // still moves on one byte, so the loop always ends.
  for (std::size_t i = 0; i < utf8.size();) {
    std::size_t n = Utf8Length(utf8, i);
    if (n == 0) n = 1;  // not reached for TextAsUtf8 output
    const auto c = static_cast<unsigned char>(utf8[i]);
    // The lead byte keeps only its payload bits, and each continuation byte adds six more: C3 A9
    // gives 0x03, then (0x03 << 6) | 0x29 = 0xE9.
    char32_t cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    for (std::size_t k = 1; k < n; ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    f(cp, utf8.substr(i, n));
    i += n;
  }
}

bool IsControl(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

// The text for a terminal column, and its width in characters.
struct Cell {
  std::string text;
  std::size_t width = 0;
};

Cell TerminalCell(std::string_view text) {
  Cell cell;
  ForEachCodePoint(TextAsUtf8(text), [&](char32_t cp, std::string_view bytes) {
    if (IsControl(cp))
      cell.text += '?';
    else
      cell.text += bytes;
    // One is counted per code point, so a wide or combining character counts as one column.
    ++cell.width;
  });
  return cell;
}

void AppendPadded(std::string& out, const Cell& cell, std::size_t width) {
  out += cell.text;
  out.append(width > cell.width ? width - cell.width : 0, ' ');
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = Utf8Length(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string TextAsUtf8(std::string_view text) {
  if (IsValidUtf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() * 2);
  // Reached only for invalid UTF-8: each byte of 0x80 or above becomes two bytes, 0xE9 becoming
  // 0xC3 0xA9, hence the doubled reserve.
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string ListingText(const std::vector<StoredCall>& calls) {
  // A first pass finds the widest number and name, so that the second pass can pad every row to
  // them.
  std::vector<Cell> numbers, names;
  std::size_t numberWidth = 0, nameWidth = 0;
  for (const StoredCall& call : calls) {
    numbers.push_back(TerminalCell(call.displayNumber.empty() ? call.number : call.displayNumber));
    names.push_back(TerminalCell(call.name));
    numberWidth = std::max(numberWidth, numbers.back().width);
    nameWidth = std::max(nameWidth, names.back().width);
  }
  std::string out;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    out += LocalDateTimeText(calls[i].time);
    out += "  ";
    AppendPadded(out, numbers[i], numberWidth);
    out += "  ";
    AppendPadded(out, names[i], nameWidth);
    out += "  ";
    out += NamedByText(calls[i].namedBy);
    if (!calls[i].line.empty()) {
      out += "  line ";
      // The line label comes last and is not padded, only cleaned of control characters.
      out += TerminalCell(calls[i].line).text;
    }
    out += '\n';
  }
  return out;
}

std::string ListingJson(const std::vector<StoredCall>& calls) {
  // One call a line, so the listing reads well and greps well.
  std::string out = "[";
  for (std::size_t i = 0; i < calls.size(); ++i) {
    // An empty list gives "[]\n"; two calls give "[\n{…},\n{…}\n]\n", each object on a line of its
    // own.
    out += i == 0 ? "\n" : ",\n";
    out += JsonDump(
        CallJsonAfter({{"id", calls[i].id}, {"time", LocalIsoTime(calls[i].time)}}, calls[i]));
  }
  out += calls.empty() ? "]\n" : "\n]\n";
  return out;
}
