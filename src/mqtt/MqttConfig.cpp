/*
 * Turns the raw MQTT settings text into an MqttConfig, and reads the password file. ReadMqttConfig
 * asks the lookup for each key and cleans the value with Clean. It falls back to a default when
 * the cleaned value is empty. The port must be a whole number from 1 to 65535, or it becomes 1883.
 * Both prefixes lose their trailing slashes and return to MqttConfig's defaults when nothing is
 * left. ReadPasswordFile reads a regular file until its first line has ended or 64 KiB have come,
 * and keeps the text before the first CR or LF.
 */
#include "mqtt/MqttConfig.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/FileIo.h"

namespace {
// Strips leading spaces and tabs, and trailing spaces, tabs, CR and LF, then one pair of double
// quotes around the whole value, so ' "a b" \r\n' becomes 'a b'; blanks inside the quotes stay.
std::string Clean(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  // The size test keeps a lone '"' from counting as both the opening and the closing quote.
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    text.remove_prefix(1);
    text.remove_suffix(1);
  }
  return std::string(text);
}

// 'mqtt//' becomes 'mqtt', so joining with '/' never makes an empty topic level; a value of only
// slashes becomes empty.
std::string WithoutTrailingSlashes(std::string text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

// Reads the number at the start and ignores what follows: '8883abc' gives 8883 and ' 12.5' gives
// 12.5; text starting with anything but a digit, sign or point gives 0, and so does a leading 0x.
double LeadingNumber(std::string_view text) {
  std::string s(text);
  const char* begin = s.c_str();
  while (*begin == ' ' || *begin == '\t') ++begin;
  // Only plain decimal numbers count: strtod would also take "inf", "nan" and hex.
  const char c = *begin;
  if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '+') return 0;
  if (begin[0] == '0' && (begin[1] == 'x' || begin[1] == 'X')) return 0;
  char* end = nullptr;
  const double v = std::strtod(begin, &end);
  // strtod converts nothing for text such as '-' or '.', and these read as 0.
  return end == begin ? 0 : v;
}
}  // namespace

// On only when the leading number is exactly 1: '1', ' 1.0 ' and '"1"' are on; 'yes', '2' and an
// empty value are off.
bool MqttSettingOn(std::string_view text) { return LeadingNumber(Clean(text)) == 1.0; }

MqttConfig ReadMqttConfig(const MqttKeyLookup& get) {
  MqttConfig c;
  // A blank value, or only a pair of quotes, counts as missing and takes the fallback.
  auto value = [&](const char* key, const std::string& fallback) {
    const std::string v = Clean(get(key, fallback));
    return v.empty() ? fallback : v;
  };
  c.host = value("Host", "");
  const std::string port = value("Port", "1883");
  const double p = LeadingNumber(port);
  // The range tests run before the cast, so an out-of-range double is never converted to int; '0',
  // '70000', '1883.5' and 'abc' (read as 0) all give 1883.
  c.port = (p >= 1 && p <= 65535 && p == static_cast<int>(p)) ? static_cast<int>(p) : 1883;
  c.user = value("User", "");
  c.password = value("Password", "");
  c.passwordFile = value("PasswordFile", "");
  c.caFile = value("CAFile", "");
  c.clientId = value("ClientId", "");
  // The fallback is the default prefix itself; a value of '/' is empty after stripping, and the
  // next line restores the default.
  c.topicPrefix = WithoutTrailingSlashes(value("TopicPrefix", c.topicPrefix));
  if (c.topicPrefix.empty()) c.topicPrefix = MqttConfig{}.topicPrefix;
  // Discovery is on when the key is unset.
  c.discovery = MqttSettingOn(value("Discovery", "1"));
  c.discoveryPrefix = WithoutTrailingSlashes(value("DiscoveryPrefix", c.discoveryPrefix));
  if (c.discoveryPrefix.empty()) c.discoveryPrefix = MqttConfig{}.discoveryPrefix;
  return c;
}

std::string PasswordFromFileText(std::string_view bytes) {
  // When there is no CR or LF, npos takes the whole text; an empty first line gives an empty
  // password.
  const std::size_t end = bytes.find_first_of("\r\n");
  return std::string(bytes.substr(0, end));
}

PasswordFileResult ReadPasswordFile(const std::string& path) {
  PasswordFileResult r;
  // Never waits on a FIFO in the file's place, and takes only a regular file.
  int fd = -1;
  if (const HostStatus opened = OpenRegularFile(path, kNoFileLimit, fd); !opened) {
    r.error = opened.description;
    return r;
  }
  // The password is on the first line; a few kilobytes are more than enough.
  std::string bytes;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A read interrupted by a signal is retried rather than reported.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      r.error = std::strerror(errno);
      ::close(fd);
      return r;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    // Stops as soon as a line end has arrived, or at 64 KiB; a file with no newline is read to its
    // end or to that cap.
    if (bytes.find_first_of("\r\n") != std::string::npos || bytes.size() >= 65536) break;
  }
  ::close(fd);
  r.ok = true;
  // bytes may hold later lines too; only the first is kept.
  r.password = PasswordFromFileText(bytes);
  return r;
}
