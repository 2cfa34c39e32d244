/*
 * Loads INI text into two insertion-ordered tables, sections and values, each a vector of entries
 * plus a hash index from key to vector position. Values are addressed by an upper-cased
 * "SECTION~KEY" string, built the same way by ParseLine and ValueKey, so parsed and written
 * entries meet. SaveText splits each table key back into section and key, sorts the rows and emits
 * CR LF lines. Save copies any existing file to a backup through a flushed temporary before the
 * new text is written atomically.
 */
#include "host/IniTool.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <locale>
#include <regex>
#include <system_error>

#include "common/TextHelpers.h"
#include "common/TimeText.h"
#include "host/CreateFolders.h"
#include "host/FileIo.h"
#include "host/IniRegex.h"

namespace {

// Only the bytes just appended are upper-cased; what out already held, such as a section prefix,
// is left as it is.
void AppendUpper(std::string& out, std::string_view text) {
  const std::size_t start = out.size();
  out.append(text);
  for (std::size_t i = start; i < out.size(); ++i) out[i] = AsciiUpper(out[i]);
}

// Example: ("Net", "port") gives "NET~PORT", the same form ParseLine stores, so Read, WriteKey and
// Remove find parsed entries.
std::string ValueKey(std::string_view header, std::string_view key) {
  std::string out;
  out.reserve(header.size() + key.size() + 1);
  AppendUpper(out, header);
  out += '~';
  AppendUpper(out, key);
  return out;
}

// Whether the line key + "=" + value, read back, gives this key again: a key part that holds
// "=", begins with a blank or ";", or starts a line that reads as "[section]" would not.
bool ReadsBackAsKey(std::string_view key, std::string_view value) {
  if (key.find('=') != std::string_view::npos) return false;
  // An empty key is written as "=value", which parses back to an empty key.
  if (key.empty()) return true;
  if (key.front() == ' ' || key.front() == ';') return false;
  const std::string_view tail = TrimSpaces(value);
  // ParseLine trims the whole line first, so key "[A" with value "b] " would come back as the line
  // "[A=b]", a section header.
  return !(key.front() == '[' && !tail.empty() && tail.back() == ']');
}

// Where a table key splits into the section and key of its file line. A section name may
// itself hold "~" (or "=" and ";"), so the first "~" is taken unless its line would read back
// as a different entry; then the first later "~" whose line reads back the same.
std::size_t SaveSplit(std::string_view tableKey, std::string_view value) {
  // Example: section "X~;Y", key "Z", table key "X~;Y~Z": at the first "~" the key part ";Y~Z"
  // would load as a comment, so the next "~" is taken, keeping section "X~;Y".
  const std::size_t first = tableKey.find('~');
  for (std::size_t t = first; t != std::string_view::npos; t = tableKey.find('~', t + 1)) {
    if (ReadsBackAsKey(tableKey.substr(t + 1), value)) return t;
  }
  return first;
}

// A header with none of these characters is matched by a plain prefix compare in Keys instead of a
// regex.
bool HasRegexMeta(std::string_view text) {
  return text.find_first_of("\\^$.|?*+()[]{}") != std::string_view::npos;
}

}  // namespace

// ---- Table -------------------------------------------------------------------

const IniTool::Entry* IniTool::Table::Find(const std::string& key) const {
  // The pointer points into the entries vector, so it must not be kept across a later add or
  // erase.
  auto it = index.find(key);
  return it == index.end() ? nullptr : &entries[it->second];
}

bool IniTool::Table::AddIfMissing(std::string key, std::string_view value) {
  // The index gets the position the new entry is about to take; the entry copies its key from the
  // map, since key has been moved.
  auto [it, added] = index.try_emplace(std::move(key), entries.size());
  if (added) entries.push_back(Entry{it->first, std::string(value)});
  return added;
}

// An existing key is updated in place, so its table order does not change.
void IniTool::Table::Set(std::string key, std::string_view value) {
  auto [it, added] = index.try_emplace(std::move(key), entries.size());
  if (added)
    entries.push_back(Entry{it->first, std::string(value)});
  else
    entries[it->second].value.assign(value);
}

// Later entries shift down one place, so every index above pos is decremented: erasing B from
// [A,B,C] moves C from 2 to 1.
void IniTool::Table::Erase(const std::string& key) {
  auto it = index.find(key);
  if (it == index.end()) return;
  const std::size_t pos = it->second;
  index.erase(it);
  entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(pos));
  for (auto& [k, i] : index)
    if (i > pos) --i;
}

void IniTool::Table::Clear() {
  entries.clear();
  index.clear();
}

// ---- Engine ------------------------------------------------------------------

IniTool::IniTool(HostHooks hooks) : hooks_(std::move(hooks)) {}

// The table is emptied first, so a failed read leaves it empty; other read errors are returned
// unchanged.
HostStatus IniTool::LoadExisting(const std::string& fPath) {
  Clear();
  path_ = fPath;
  std::string bytes;
  HostStatus status = ReadWholeFile(fPath, bytes);
  if (status) LoadText(bytes);
  // A path through a plain file (ENOTDIR) names no file either.
  if (!status && (status.code == ENOENT || status.code == ENOTDIR)) return {};
  return status;
}

HostStatus IniTool::Load(const std::string& fPath) {
  Clear();
  path_ = fPath;

  std::string bytes;
  HostStatus status = ReadWholeFile(fPath, bytes);
  if (status) {
    LoadText(bytes);
    return status;
  }
  // A path through a plain file (ENOTDIR) names no file either.
  if (status.code != ENOENT && status.code != ENOTDIR) return status;

  // A folder failure is only reported; the open that follows decides the result.
  if (CreateFoldersResult made = CreateFolders(fPath); !made)
    hooks_.Report("xapvynCID", " CreateFolders " + made.folder, 0, made.description);
  // Without O_TRUNC, a file that appeared since the read keeps its content.
  const int fd = ::open(fPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return HostStatus::Fail(3, std::strerror(errno));
  ::close(fd);
  return {};
}

void IniTool::LoadText(std::string_view bytes) {
  // A UTF-8 byte-order mark (editors on Windows write one) is no part of the first line.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  Clear();
  std::string sectionUpper;
  // A last line without a newline is taken whole, and the loop ends once everything has been
  // consumed.
  while (!bytes.empty()) {
    const std::size_t nl = bytes.find('\n');
    std::string_view line = bytes.substr(0, nl);
    bytes.remove_prefix(nl == std::string_view::npos ? bytes.size() : nl + 1);
    // Removing a trailing CR makes CR LF and LF endings parse alike.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ParseLine(line, sectionUpper);
  }
}

// sectionUpper carries the current section from line to line; lines before any header use "",
// giving keys like "~KEY".
void IniTool::ParseLine(std::string_view line, std::string& sectionUpper) {
  line = TrimSpaces(line);
  if (line.empty() || line.front() == ';') return;
  if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
    const std::string_view name = line.substr(1, line.size() - 2);
    sectionUpper = UpperAscii(name);
    // The first spelling wins: "[Net]" then "[NET]" leaves Headers reporting "Net".
    sections_.AddIfMissing(sectionUpper, name);
    return;
  }
  // The first "=" splits the line: "a=b=c" gives key "a" and value "b=c".
  const std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) {
    hooks_.Report("IniTool", " Equal sign not found on line " + std::string(line));
    return;
  }
  std::string key;
  key.reserve(sectionUpper.size() + eq + 1);
  key += sectionUpper;
  key += '~';
  AppendUpper(key, line.substr(0, eq));
  // AddIfMissing keeps the first of two duplicate lines.
  values_.AddIfMissing(std::move(key), line.substr(eq + 1));
}

std::string IniTool::Read(std::string_view Header, std::string_view Key,
                          std::string_view defaultvalue) const {
  const Entry* e = values_.Find(ValueKey(Header, Key));
  // A stored empty value counts as missing.
  if (e == nullptr || e->value.empty()) return std::string(defaultvalue);
  return e->value;
}

void IniTool::WriteKey(std::string_view Header, std::string_view Key, std::string_view newValue) {
  // The section is registered so Headers lists it, though SaveText writes only sections that have
  // values.
  sections_.AddIfMissing(UpperAscii(Header), Header);
  values_.Set(ValueKey(Header, Key), newValue);
}

void IniTool::Remove(std::string_view Header, std::string_view Key) {
  values_.Erase(ValueKey(Header, Key));
}

std::vector<std::string> IniTool::Headers() const {
  std::vector<std::string> out;
  out.reserve(sections_.entries.size());
  for (const Entry& e : sections_.entries) out.push_back(e.value);
  return out;
}

std::vector<std::string> IniTool::Keys(std::string_view Header) const {
  std::vector<std::string> out;
  auto take = [&out](std::string_view name) {
    if (name.find_first_not_of(' ') != std::string_view::npos) out.emplace_back(name);
  };

  if (!HasRegexMeta(Header)) {
    // A plain name: the pattern is a case-insensitive prefix, no regex needed.
    std::string prefix = UpperAscii(Header);
    prefix += '~';
    for (const Entry& e : values_.entries)
      if (e.key.compare(0, prefix.size(), prefix) == 0)
        take(std::string_view(e.key).substr(prefix.size()));
  } else {
    try {
      // Header goes into the pattern verbatim; a bad pattern throws std::regex_error, caught
      // below, which discards any partial result.
      const std::regex re = MakeRegex("^" + std::string(Header) + "~", std::regex::nosubs);
      for (const Entry& e : values_.entries)
        if (std::regex_search(e.key, re)) take(std::string_view(e.key).substr(e.key.find('~') + 1));
    } catch (const std::regex_error&) {
      out.clear();
    }
  }
  // An empty result becomes one empty name, so callers always get at least one element.
  if (out.empty()) out.emplace_back();
  return out;
}

void IniTool::Clear() {
  sections_.Clear();
  values_.Clear();
}

std::string IniTool::SaveText() const {
  struct Row {
    std::string_view section;
    std::string_view key;
    const std::string* value;
  };
  std::vector<Row> rows;
  rows.reserve(values_.entries.size());
  std::size_t size = 0;
  for (const Entry& e : values_.entries) {
    const std::size_t tilde = SaveSplit(e.key, e.value);
    const std::string_view k(e.key);
    rows.push_back(Row{k.substr(0, tilde), k.substr(tilde + 1), &e.value});
    // The extra 8 per row is a rough allowance for "=", CR LF and section brackets, used only to
    // reserve space.
    size += e.key.size() + e.value.size() + 8;
  }
  // The empty section sorts first, and previous starts empty, so its rows come first with no "[]"
  // line.
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    const int c = a.section.compare(b.section);
    return c != 0 ? c < 0 : a.key < b.key;
  });

  std::string out;
  out.reserve(size);
  std::string_view previous;
  for (const Row& r : rows) {
    if (r.section != previous) {
      out += '[';
      out += r.section;
      out += "]\r\n";
      previous = r.section;
    }
    out += r.key;
    out += '=';
    out += *r.value;
    out += "\r\n";
  }
  return out;
}

HostStatus IniTool::Save() {
  HostStatus status;
  std::error_code ec;
  if (path_.empty()) {
    status = HostStatus::Fail(kWriteCreateTemp, "No file path");
  } else if (std::filesystem::exists(path_, ec)) {
    // The backup is replaced the way the file itself is (copied beside it, flushed,
    // renamed over it): a crash in the middle of the copy leaves the previous backup
    // whole instead of an empty or half one.
    const std::string backup = path_ + "_bck";
    const std::string temp = backup + ".tmp";
    std::filesystem::copy_file(path_, temp, std::filesystem::copy_options::overwrite_existing, ec);
    if (!ec) {
      const int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
      // The copy is flushed before the rename, so the backup name never points at unflushed data.
      if (fd < 0 || ::fsync(fd) != 0) ec = std::error_code(errno, std::generic_category());
      if (fd >= 0) ::close(fd);
    }
    if (!ec) std::filesystem::rename(temp, backup, ec);
    // Any failed backup step removes the temporary and stops the save before the file itself is
    // touched.
    if (ec) {
      status = HostStatus::Fail(kSaveBackup, ec.message(), ec.value());
      std::error_code ignored;
      std::filesystem::remove(temp, ignored);
    }
  }
  if (status) status = WriteFileAtomic(path_, SaveText());
  if (!status)
    hooks_.Report("xapvynCID", "IniTool Save " + path_, status.location, status.description);
  return status;
}
