/*
 * Reduces a Host header value to a bare lower-case name, then checks that name against the
 * loopback names and a list the caller gives. HostHeaderName returns an empty string for anything
 * malformed. HostHeaderAllowed refuses an empty name, so a bad header can never match.
 */
#include "web/HostCheck.h"

#include "web/WebConfig.h"

namespace web {
namespace {

// ASCII-only lowering with no locale, so only A to Z change.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Port check: one to five decimal digits with no range test, so "99999" passes and an empty port
// fails.
bool Digits(std::string_view s) {
  if (s.empty() || s.size() > 5) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool NameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

}  // namespace

// Examples: "[::1]:8080" gives "::1", and "Example.COM.:80" gives "example.com". An empty header,
// "host:", "[::1" or "[::1]x" all give an empty string.
std::string HostHeaderName(std::string_view header) {
  std::string_view name;
  if (!header.empty() && header.front() == '[') {
    const std::size_t close = header.find(']');
    if (close == std::string_view::npos) return {};
    const std::string_view rest = header.substr(close + 1);
    // After the closing bracket, only nothing or a colon followed by digits may follow.
    if (!rest.empty() && (rest.front() != ':' || !Digits(rest.substr(1)))) return {};
    name = header.substr(1, close - 1);
    for (char c : name)
      if (!(c == ':' || c == '.' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
            (c >= 'A' && c <= 'F')))
        return {};
  } else {
    const std::size_t colon = header.find(':');
    name = header.substr(0, colon);
    if (colon != std::string_view::npos && !Digits(header.substr(colon + 1))) return {};
    for (char c : name)
      if (!NameChar(c)) return {};
    // The dot is dropped after the character check and only once, so "a.." becomes "a.".
    if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  }
  return Lower(name);
}

// The loopback test runs before the list. Empty list entries are skipped, and each entry is
// lowered before the comparison.
bool HostHeaderAllowed(std::string_view header, const std::vector<std::string>& names) {
  const std::string name = HostHeaderName(header);
  if (name.empty()) return false;
  if (IsLoopbackHost(name)) return true;
  for (const std::string& allowed : names)
    if (!allowed.empty() && Lower(allowed) == name) return true;
  return false;
}

}  // namespace web
