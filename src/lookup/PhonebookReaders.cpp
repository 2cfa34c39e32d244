/*
 * Parses three text formats into records: a TAB-separated friends list, a CSV address book and
 * vCard files. Each reader first drops a leading UTF-8 byte order mark. The friends reader walks
 * physical lines with LineCursor. The address book reader takes its first CsvCursor row as the
 * header, maps column names to positions and sets the width so later rows that span lines can be
 * read again. vCards are unfolded into logical lines, each property is applied to a CardState, and
 * finish() turns that state into a contact or a skipped entry. The callback forms pass each record
 * or skip on as it is read; the result forms gather them into vectors.
 */
#include "lookup/PhonebookReaders.h"

#include <algorithm>
#include <array>

#include "common/ControlBytes.h"
#include "common/TextHelpers.h"
#include "lookup/NumberFormat.h"

namespace {

// The UTF-8 byte order mark; WithoutBom drops it so the first header name or the first line is
// compared without it.
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// True when the number has a character that NumberKey keeps.
bool HasKeyCharacter(std::string_view number) {
  // Gives false for an empty number or one made only of dashes, parentheses and blanks, e.g. "( )
  // -" gives false and "(555) 1" gives true.
  return std::any_of(number.begin(), number.end(),
                     [](char c) { return c != '-' && c != '(' && c != ')' && c != ' '; });
}

// Walks the lines of a text; the line excludes its LF and a CR before it.
class LineCursor {
 public:
  explicit LineCursor(std::string_view text) : text_(text) {}
  // A text ending in LF yields no empty last line, because pos_ then already equals the size; a
  // last line with no LF is still returned. E.g. "a\r\nb\n" gives "a" then "b", with Number() 1
  // then 2. An empty text yields nothing.
  bool Next(std::string_view& line) {
    if (pos_ >= text_.size()) return false;
    const std::size_t end = text_.find('\n', pos_);
    if (end == std::string_view::npos) {
      line = text_.substr(pos_);
      pos_ = text_.size();
    } else {
      line = text_.substr(pos_, end - pos_);
      pos_ = end + 1;
    }
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ++number_;
    return true;
  }
  // 1-based number of the line last returned; 0 before the first Next.
  int Number() const { return number_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  int number_ = 0;
};

// Only one leading mark is removed.
std::string_view WithoutBom(std::string_view bytes) {
  if (bytes.substr(0, kUtf8Bom.size()) == kUtf8Bom) bytes.remove_prefix(kUtf8Bom.size());
  return bytes;
}

// ---- CSV ----

struct CsvRow {
  std::vector<std::string> fields;
  bool ok = true;
  std::string error;
  // The ok, error and unterminated fields are reset by every Read, so a reused row carries nothing
  // over from the row before.
  bool unterminated = false;  // a quote was ended at the end of its line
  int line = 0;
};

class CsvCursor {
 public:
  // pos_ is a byte offset into the text and line_ is the 1-based physical line at pos_, so each
  // consumed LF must bump line_.
  explicit CsvCursor(std::string_view text) : s_(text) {}

  // The header's field count; a row that spans lines must fit it.
  void SetWidth(std::size_t width) { width_ = width; }

  // Reads the next record that is not an empty line; false at the end of the text.
  bool Next(CsvRow& row) {
    // Empty lines, LF or CRLF, are skipped and counted, so row.line stays a physical line number.
    while (pos_ < s_.size() && (s_[pos_] == '\n' || s_.substr(pos_, 2) == "\r\n")) {
      pos_ += s_[pos_] == '\n' ? 1 : 2;
      ++line_;
    }
    if (pos_ >= s_.size()) return false;
    // The start and line are kept so the row can be read a second time from the same place.
    const std::size_t rowStart = pos_;
    const int rowLine = line_;
    Read(row, true);
    // A quote that runs over line ends and leaves a row that does not fit the
    // header is taken as a quote never closed: it ends at the end of its line.
    if (line_ > rowLine + 1 && (!row.ok || (width_ > 0 && row.fields.size() != width_))) {
      pos_ = rowStart;
      line_ = rowLine;
      Read(row, false);
    }
    return true;
  }

 private:
  // With mayspan a quoted field may hold LFs; without it the field stops at its line. row.line is
  // the line where the row starts.
  void Read(CsvRow& row, bool mayspan) {
    row.fields.clear();
    row.ok = true;
    row.error.clear();
    row.unterminated = false;
    row.line = line_;
    std::string field;
    for (;;) {
      field.clear();
      // A quote is special only as the first character of a field; a quote inside an unquoted
      // field stays as text.
      if (pos_ < s_.size() && s_[pos_] == '"') {
        ++pos_;
        for (;;) {
          const std::size_t q = s_.find('"', pos_);
          const std::size_t nl = s_.find('\n', pos_);
          // With no closing quote at all the field ends with its line even when mayspan is set,
          // because a missing LF makes nl the largest value and never less than q.
          if (q == std::string_view::npos || (!mayspan && nl < q)) {
            // Never closed: the field ends with its line.
            std::string_view rest =
                s_.substr(pos_, nl == std::string_view::npos ? s_.npos : nl - pos_);
            // A CR before the LF is not part of the field.
            if (!rest.empty() && rest.back() == '\r') rest.remove_suffix(1);
            field.append(rest);
            row.fields.push_back(field);
            row.unterminated = true;
            pos_ = nl == std::string_view::npos ? s_.size() : nl + 1;
            ++line_;
            return;
          }
          field.append(s_.substr(pos_, q - pos_));
          // LFs inside the quoted text are counted so line_ still names physical lines.
          line_ += static_cast<int>(std::count(s_.begin() + static_cast<std::ptrdiff_t>(pos_),
                                               s_.begin() + static_cast<std::ptrdiff_t>(q), '\n'));
          // A doubled quote is one literal quote and the field goes on: `"a""b"` gives a"b.
          if (q + 1 < s_.size() && s_[q + 1] == '"') {
            field += '"';
            pos_ = q + 2;
            continue;
          }
          pos_ = q + 1;
          break;
        }
        row.fields.push_back(field);
        // A closing quote at the very end of the text ends the row.
        if (pos_ >= s_.size()) return;
        if (s_[pos_] == ',') {
          ++pos_;
          continue;
        }
        // A lone CR after the closing quote counts as text after the quote.
        if (s_[pos_] == '\n' || s_.substr(pos_, 2) == "\r\n") {
          pos_ += s_[pos_] == '\n' ? 1 : 2;
          ++line_;
          return;
        }
        FailToLineEnd(row, "text after a closing quote");
        return;
      }
      // An unquoted field runs to the next comma or LF. Its CR is dropped only before a LF, so a
      // CR at the very end of the text with no LF after it stays in the field.
      const std::size_t end = s_.find_first_of(",\n", pos_);
      std::string_view raw = s_.substr(pos_, end == std::string_view::npos ? s_.npos : end - pos_);
      if (end != std::string_view::npos && s_[end] == '\n' && !raw.empty() && raw.back() == '\r') {
        raw.remove_suffix(1);
      }
      // A row ending just after a comma gets a trailing empty field: "a," and "a," LF both give
      // ["a", ""].
      row.fields.emplace_back(raw);
      if (end == std::string_view::npos) {
        pos_ = s_.size();
        return;
      }
      pos_ = end + 1;
      if (s_[end] == '\n') {
        ++line_;
        return;
      }
    }
  }

  // Skips the rest of the physical line; the fields read so far stay in the row, but ok is false.
  void FailToLineEnd(CsvRow& row, const char* why) {
    row.ok = false;
    row.error = why;
    const std::size_t nl = s_.find('\n', pos_);
    pos_ = nl == std::string_view::npos ? s_.size() : nl + 1;
    ++line_;
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  int line_ = 1;
  // Zero, the value while the header is read, turns the width check in Next off.
  std::size_t width_ = 0;
};

// The order must match kColumnNames; kColumns counts the 6 columns and sizes both arrays.
enum AddressColumn { kFirst, kLast, kHome, kCell, kBusiness, kWav, kColumns };
// Compared case-insensitively with blanks trimmed; the first header field that matches a name gets
// that column.
constexpr std::array<std::string_view, kColumns> kColumnNames = {
    "First", "Last", "home_phone", "cell_phone", "business_phone", "announce_local_wav"};

// ---- vCard ----

struct LogicalLine {
  std::string text;
  // Number of the physical line where the logical line starts.
  int line = 0;
};

// Position of the first ":" outside double quotes (parameter values may be quoted).
std::size_t ValueColon(std::string_view s) {
  // A quote turns quoting on or off, so in `TEL;X="a:b":555` the colon returned is the one before
  // 555.
  bool quoted = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '"') quoted = !quoted;
    if (s[i] == ':' && !quoted) return i;
  }
  return std::string_view::npos;
}

bool IsQuotedPrintable(std::string_view line) {
  // Only the part before the value colon is searched, case-insensitively, so a value that contains
  // the word does not count.
  const std::size_t colon = ValueColon(line);
  return colon != std::string_view::npos &&
         ContainsNoCase(line.substr(0, colon), "QUOTED-PRINTABLE");
}

// Joins folded lines (a line starting with a space or TAB continues the one before)
// and quoted-printable soft line breaks (a value ending in "=").
std::vector<LogicalLine> UnfoldVCardLines(std::string_view bytes) {
  std::vector<LogicalLine> lines;
  LineCursor cursor(bytes);
  std::string_view line;
  // True when the last logical line ended in "=" and is quoted-printable; the next physical line
  // is then appended whole, even when it starts with a blank or is empty.
  bool softBreak = false;
  while (cursor.Next(line)) {
    if (softBreak && !lines.empty()) {
      lines.back().text.append(line);
    } else if (!line.empty() && (line.front() == ' ' || line.front() == '\t') && !lines.empty()) {
      // Folding drops exactly one leading blank or TAB. A folded line with nothing before it
      // becomes a line of its own.
      lines.back().text.append(line.substr(1));
    } else if (line.empty()) {
      softBreak = false;
      continue;
    } else {
      // A logical line keeps the number of its first physical line.
      lines.push_back({std::string(line), cursor.Number()});
    }
    std::string& text = lines.back().text;
    // The check runs again after each append, so a chain of soft breaks keeps joining, and the "="
    // is removed before decoding. E.g. `NOTE;ENCODING=QUOTED-PRINTABLE:ab=` then `cd` gives
    // `NOTE;ENCODING=QUOTED-PRINTABLE:abcd`.
    softBreak = !text.empty() && text.back() == '=' && IsQuotedPrintable(text);
    if (softBreak) text.pop_back();
  }
  return lines;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  // Case is folded so that both "=3d" and "=3D" decode.
  c = AsciiLower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string DecodeQuotedPrintable(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // "=" followed by two hex digits becomes one byte, e.g. "=3D" gives "=". An "=" without two
    // hex digits after it is copied as is.
    if (s[i] == '=' && i + 2 < s.size()) {
      const int hi = HexValue(s[i + 1]);
      const int lo = HexValue(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

// Splits a value at unescaped ";" and undoes the escapes in each component.
std::vector<std::string> SplitComponents(std::string_view s) {
  // Starts with one empty component, so even an empty value gives [""] and parts[0] always exists.
  // \n or \N becomes a newline, and \\, \,, \; and \: become the escaped character. Any other
  // backslash pair, and a lone backslash at the end, are kept as written.
  std::vector<std::string> parts(1);
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\\' && i + 1 < s.size()) {
      const char n = s[i + 1];
      if (n == 'n' || n == 'N') {
        parts.back() += '\n';
      } else if (n == '\\' || n == ',' || n == ';' || n == ':') {
        parts.back() += n;
      } else {
        parts.back() += c;
        parts.back() += n;
      }
      ++i;
    } else if (c == ';') {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

std::string Unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  // Undoes the same escapes as SplitComponents but does not split, so an unescaped ";" stays in
  // the text.
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      const char n = s[i + 1];
      if (n == 'n' || n == 'N') {
        out += '\n';
      } else if (n == '\\' || n == ',' || n == ';' || n == ':') {
        out += n;
      } else {
        out += s[i];
        out += n;
      }
      ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Splits the part before the value colon at ";" outside double quotes.
std::vector<std::string_view> SplitParams(std::string_view s) {
  // Always returns at least one part (an empty head gives [""]), so params.front() exists in
  // ApplyProperty.
  std::vector<std::string_view> out;
  bool quoted = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '"') quoted = !quoted;
    if (s[i] == ';' && !quoted) {
      out.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  out.push_back(s.substr(start));
  return out;
}

struct TelKinds {
  bool work = false;
  bool home = false;
  bool cell = false;
};

void NoteTelType(std::string_view type, TelKinds& kinds) {
  // Blanks and one surrounding quote are removed and case is ignored, so `"WORK"` counts as work.
  // "mobile" counts as cell.
  type = TrimBlanks(type);
  if (!type.empty() && type.front() == '"') type.remove_prefix(1);
  if (!type.empty() && type.back() == '"') type.remove_suffix(1);
  if (EqualsNoCase(type, "work")) kinds.work = true;
  if (EqualsNoCase(type, "home")) kinds.home = true;
  if (EqualsNoCase(type, "cell") || EqualsNoCase(type, "mobile")) kinds.cell = true;
}

struct CardState {
  VCardContact contact;
  // Only the first N property is used; later ones are ignored.
  bool haveN = false;
  // The first FN; it becomes the first name only when the card has no N.
  std::string fn;
  std::string malformed;  // first reason the card is refused, empty when sound
};

void ApplyProperty(CardState& card, std::string_view head, std::string_view value) {
  const std::vector<std::string_view> params = SplitParams(head);
  std::string_view name = params.front();
  // A group prefix is dropped: "item1.TEL" is read as "TEL".
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) name.remove_prefix(dot + 1);

  bool qp = false;
  for (std::size_t i = 1; i < params.size(); ++i) {
    // Any parameter holding the word, e.g. ENCODING=QUOTED-PRINTABLE or a bare QUOTED-PRINTABLE,
    // turns decoding on.
    if (ContainsNoCase(params[i], "QUOTED-PRINTABLE")) qp = true;
  }
  std::string decoded = qp ? DecodeQuotedPrintable(value) : std::string(value);

  if (EqualsNoCase(name, "N")) {
    if (card.haveN) return;
    std::vector<std::string> parts = SplitComponents(decoded);
    // N lists the family name first and the given name second.
    card.contact.LastName = WithControlBytesBlanked(parts[0]);
    card.contact.FirstName = parts.size() > 1 ? WithControlBytesBlanked(parts[1]) : std::string();
    card.haveN = true;
  } else if (EqualsNoCase(name, "FN")) {
    if (card.fn.empty()) card.fn = WithControlBytesBlanked(Unescape(decoded));
  } else if (EqualsNoCase(name, "CATEGORIES")) {
    // Matches "New Caller" anywhere in the value, case-insensitively.
    if (ContainsNoCase(decoded, "New Caller")) card.contact.createdByProgram = true;
  } else if (EqualsNoCase(name, "ADR")) {
    std::vector<std::string> parts = SplitComponents(decoded);
    // Here the third component must equal "New Caller" exactly, case included.
    if (parts.size() > 2 && parts[2] == "New Caller") card.contact.createdByProgram = true;
  } else if (EqualsNoCase(name, "TEL")) {
    TelKinds kinds;
    // Accepts a bare type such as ";WORK" or a TYPE= list; parameters with other names are
    // ignored.
    for (std::size_t i = 1; i < params.size(); ++i) {
      std::string_view p = params[i];
      const std::size_t eq = p.find('=');
      if (eq == std::string_view::npos) {
        NoteTelType(p, kinds);
      } else if (EqualsNoCase(TrimBlanks(p.substr(0, eq)), "TYPE")) {
        std::string_view types = p.substr(eq + 1);
        std::size_t start = 0;
        // i2 runs up to the size itself so the last type is noted: "TYPE=home,cell" notes home and
        // cell.
        for (std::size_t i2 = 0; i2 <= types.size(); ++i2) {
          if (i2 == types.size() || types[i2] == ',') {
            NoteTelType(types.substr(start, i2 - start), kinds);
            start = i2 + 1;
          }
        }
      }
    }
    std::string number = WithControlBytesBlanked(Unescape(decoded));
    // A "tel:" prefix, in any case, is dropped before trimming; a number left empty is not stored.
    if (StartsWithNoCase(number, "tel:")) number.erase(0, 4);
    number = std::string(TrimBlanks(number));
    if (number.empty()) return;
    // The kind prefers work, then home, then cell: TYPE=home,work stores "work", yet the number
    // still fills both the home and business fields if they are empty.
    const char* kind = kinds.work ? "work" : kinds.home ? "home" : kinds.cell ? "cell" : "";
    card.contact.numbers.push_back({number, kind});
    if (kinds.work && card.contact.BusinessTelephoneNumber.empty())
      card.contact.BusinessTelephoneNumber = number;
    if (kinds.home && card.contact.HomeTelephoneNumber.empty())
      card.contact.HomeTelephoneNumber = number;
    if (kinds.cell && card.contact.MobileTelephoneNumber.empty())
      card.contact.MobileTelephoneNumber = number;
  }
}

}  // namespace

std::string FriendsSoundFile(std::string_view value, std::string_view friendsLocation) {
  // A value starting with "/", holding two backslashes or holding any ":" is used as given. Any
  // other value is appended to friendsLocation with no separator added, e.g. "/x/" and "a.wav"
  // give "/x/a.wav".
  if ((!value.empty() && value.front() == '/') || value.find("\\\\") != std::string_view::npos ||
      value.find(':') != std::string_view::npos) {
    return std::string(value);
  }
  std::string out(friendsLocation);
  out.append(value);
  return out;
}

FriendsReadResult ReadFriends(std::string_view bytes, std::string_view friendsLocation) {
  FriendsReadResult result;
  ReadFriends(
      bytes, friendsLocation, [&](FriendsEntry&& e) { result.entries.push_back(std::move(e)); },
      [&](SkippedRecord&& s) { result.skipped.push_back(std::move(s)); });
  return result;
}

void ReadFriends(std::string_view bytes, std::string_view friendsLocation,
                 const std::function<void(FriendsEntry&&)>& onEntry,
                 const std::function<void(SkippedRecord&&)>& onSkipped) {
  LineCursor cursor(WithoutBom(bytes));
  std::string_view line;
  while (cursor.Next(line)) {
    // Empty lines, lines starting with ";" and lines with no TAB are skipped without a report.
    if (line.empty() || line.front() == ';') continue;
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) continue;

    std::string_view name;
    std::string_view sound;
    std::size_t start = tab + 1;
    // Fields are trimmed of spaces and empty ones are passed over, so "555 TAB TAB Bob TAB TAB
    // bob.wav" gives the name Bob and the sound bob.wav; any later fields are ignored.
    for (;;) {
      const std::size_t next = line.find('\t', start);
      const std::string_view field =
          TrimSpaces(line.substr(start, next == std::string_view::npos ? line.npos : next - start));
      if (!field.empty()) {
        if (name.empty()) {
          name = field;
        } else {
          sound = field;
          break;
        }
      }
      if (next == std::string_view::npos) break;
      start = next + 1;
    }
    // A line with no name is skipped without a report; only a missing number is reported.
    if (name.empty()) continue;

    FriendsEntry entry;
    entry.PhoneNumber.assign(line.substr(0, tab));
    BlankControlBytes(entry.PhoneNumber);
    if (!HasKeyCharacter(entry.PhoneNumber) || NumberKey(entry.PhoneNumber).empty()) {
      onSkipped({cursor.Number(), "no number before the first TAB"});
      continue;
    }
    entry.Name.assign(name);
    // The sound path is resolved before its control bytes are blanked.
    if (!sound.empty()) entry.Wav = FriendsSoundFile(sound, friendsLocation);
    BlankControlBytes(entry.Name);
    BlankControlBytes(entry.Wav);
    // A name of control bytes only is no name; blanks they left at the ends go.
    entry.Name = std::string(TrimSpaces(entry.Name));
    if (entry.Name.empty()) continue;
    entry.line = cursor.Number();
    onEntry(std::move(entry));
  }
}

std::size_t CsvCompleteRows(std::string_view text) {
  // end is the length of the text taken up by whole rows so far; it only moves forward past a LF
  // that ends a row.
  std::size_t end = 0;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    // At the start of a field.
    if (text[i] == '"') {
      std::size_t q = i + 1;
      for (;;) {
        q = text.find('"', q);
        // An unclosed quote may close in text still to come, so nothing from this row on is
        // counted.
        if (q == std::string_view::npos) return end;
        if (q + 1 < n && text[q + 1] == '"') {
          q += 2;
          continue;
        }
        break;
      }
      i = q + 1;
      // The text ends right after the closing quote, so the row's end has not been seen yet.
      if (i >= n) return end;
      if (text[i] == ',') {
        ++i;
        continue;
      }
      // A line end, or text after the closing quote: the row ends with its line.
      const std::size_t nl = text.find('\n', i);
      if (nl == std::string_view::npos) return end;
      end = i = nl + 1;
      continue;
    }
    const std::size_t stop = text.find_first_of(",\n", i);
    if (stop == std::string_view::npos) return end;
    i = stop + 1;
    // Only a LF ends a row, so a last row without one is not counted. Example: `a,b` LF `c,"d` LF
    // gives 4, because the open quote stops the scan.
    if (text[stop] == '\n') end = i;
  }
  return end;
}

AddressBookReadResult ReadAddressBook(std::string_view bytes) {
  AddressBookReadResult result;
  result.headerValid = ReadAddressBook(
      bytes, [&](AddressRecord&& r) { result.records.push_back(std::move(r)); },
      [&](SkippedRecord&& s) { result.skipped.push_back(std::move(s)); }, result.headerError);
  return result;
}

bool ReadAddressBook(std::string_view bytes, const std::function<void(AddressRecord&&)>& onRecord,
                     const std::function<void(SkippedRecord&&)>& onSkipped,
                     std::string& headerError) {
  // A false return means the header could not be used, and no data row is read.
  headerError.clear();
  CsvCursor cursor(WithoutBom(bytes));
  CsvRow row;
  if (!cursor.Next(row)) {
    headerError = "the file is empty";
    return false;
  }
  if (!row.ok) {
    headerError = "header row: " + row.error;
    return false;
  }
  std::array<int, kColumns> column;
  column.fill(-1);
  // Maps each known column to the position of its first matching header field; -1 means absent.
  for (std::size_t i = 0; i < row.fields.size(); ++i) {
    const std::string_view name = TrimBlanks(row.fields[i]);
    for (int c = 0; c < kColumns; ++c) {
      if (column[c] < 0 && EqualsNoCase(name, kColumnNames[c])) column[c] = static_cast<int>(i);
    }
  }
  // First, Last and at least one phone column are required; the sound column is optional.
  if (column[kFirst] < 0 || column[kLast] < 0 ||
      (column[kHome] < 0 && column[kCell] < 0 && column[kBusiness] < 0)) {
    headerError = "the header row does not name First, Last and a phone column";
    return false;
  }
  const std::size_t width = row.fields.size();
  // Set only after the header, so the reread for rows that span lines applies to data rows only.
  cursor.SetWidth(width);

  while (cursor.Next(row)) {
    if (!row.ok) {
      onSkipped({row.line, row.error});
      continue;
    }
    // An unterminated row is reported but still used when it fits the header.
    if (row.unterminated) {
      onSkipped({row.line, "a quoted field is never closed; it ends at the end of its line"});
    }
    // Short rows are padded with empty fields, e.g. 3 fields under a 5-field header become 5.
    // Longer rows are reported and skipped.
    if (row.fields.size() < width) row.fields.resize(width);
    for (std::string& f : row.fields) BlankControlBytes(f);
    if (row.fields.size() != width) {
      onSkipped({row.line, std::to_string(row.fields.size()) + " fields where the header has " +
                               std::to_string(width)});
      continue;
    }
    auto take = [&](AddressColumn c) {
      // Moves the field out; an absent column gives an empty string.
      return column[c] < 0 ? std::string() : std::move(row.fields[column[c]]);
    };
    AddressRecord record;
    record.person.First = take(kFirst);
    record.person.Last = take(kLast);
    record.person.announce_local_wav = take(kWav);
    record.home_phone = take(kHome);
    record.cell_phone = take(kCell);
    record.business_phone = take(kBusiness);
    record.line = row.line;
    onRecord(std::move(record));
  }
  return true;
}

VCardReadResult ReadVCards(std::string_view bytes) {
  VCardReadResult result;
  std::vector<LogicalLine> lines = UnfoldVCardLines(WithoutBom(bytes));
  bool inCard = false;
  CardState card;

  // A faulty card is reported at its BEGIN line; any other card becomes a contact, using FN as the
  // first name when it has no N. The state is then reset for the next card.
  auto finish = [&] {
    if (!card.malformed.empty()) {
      result.skipped.push_back({card.contact.line, card.malformed});
    } else {
      if (!card.haveN) card.contact.FirstName = card.fn;
      result.contacts.push_back(std::move(card.contact));
    }
    card = CardState();
    inCard = false;
  };

  for (const LogicalLine& l : lines) {
    const std::string_view text = l.text;
    const std::size_t colon = ValueColon(text);
    if (colon != std::string_view::npos) {
      const std::string_view head = TrimBlanks(text.substr(0, colon));
      const std::string_view value = TrimBlanks(text.substr(colon + 1));
      // BEGIN and END are recognised case-insensitively with blanks trimmed, whether or not a card
      // is open.
      if (EqualsNoCase(head, "BEGIN") && EqualsNoCase(value, "VCARD")) {
        // A BEGIN inside a card reports the open card, and a new card starts at this line.
        if (inCard) {
          card.malformed = "BEGIN:VCARD inside a card";
          finish();
        }
        inCard = true;
        card.contact.line = l.line;
        continue;
      }
      if (EqualsNoCase(head, "END") && EqualsNoCase(value, "VCARD")) {
        // An END with no open card is ignored.
        if (inCard) finish();
        continue;
      }
    }
    if (!inCard) continue;
    // After the first fault the rest of the card is passed over until its END.
    if (!card.malformed.empty()) continue;
    if (colon == std::string_view::npos) {
      // A line without a colon makes the whole card faulty.
      card.malformed = "line " + std::to_string(l.line) + " has no ':'";
      continue;
    }
    ApplyProperty(card, text.substr(0, colon), text.substr(colon + 1));
  }
  // Text that ends inside a card reports it as lacking END:VCARD, unless an earlier fault is
  // already recorded.
  if (inCard) {
    if (card.malformed.empty()) card.malformed = "no END:VCARD";
    finish();
  }
  return result;
}
