/*
 * Reads the [Web] settings through a lookup and checks them into a ListenPlan, which holds a host,
 * a port, a user and a password, or a reason for not starting. CheckWebConfig splits the Listen
 * text into host and port and validates the port. It reads the password from the first line of the
 * password file. It refuses any host other than loopback when no login is set.
 */
#include "web/WebConfig.h"

#include <optional>

#include "common/TextHelpers.h"

namespace web {
namespace {

std::string SettingText(const KeyLookup& lookup, const char* key) {
  // Without a lookup, every setting is empty.
  if (!lookup) return {};
  std::string out;
  // Double quotes are dropped wherever they appear, not only at the ends, and then blanks are
  // trimmed.
  for (char c : lookup("Web", key))
    if (c != '"') out += c;
  return std::string(TrimBlanks(out));
}

std::optional<int> PortNumber(std::string_view s) {
  // At most five digits, so the value cannot overflow before the 65535 check. "65536" is refused,
  // while "0" and "00080" are accepted.
  if (s.empty() || s.size() > 5) return std::nullopt;
  int value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > 65535) return std::nullopt;
  return value;
}

std::string Quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

}  // namespace

WebConfig ReadWebConfig(const KeyLookup& lookup) {
  WebConfig c;
  c.listen = SettingText(lookup, "Listen");
  c.user = SettingText(lookup, "User");
  c.passwordFile = SettingText(lookup, "PasswordFile");
  return c;
}

bool IsLoopbackHost(std::string_view host) {
  if (host == "::1" || host == "localhost") return true;
  if (host.substr(0, 4) != "127.") return false;
  int dots = 0, digits = 0;
  for (char c : host) {
    if (c == '.') {
      if (digits == 0) return false;
      ++dots;
      digits = 0;
    } else if (c >= '0' && c <= '9') {
      if (++digits > 3) return false;
    } else {
      return false;
    }
  }
  return dots == 3 && digits > 0;
}

ListenPlan CheckWebConfig(const WebConfig& config, const FileReader& readFile) {
  ListenPlan plan;
  const std::string_view text = TrimBlanks(config.listen);
  const std::string where = "[Web] Listen " + Quoted(text);
  std::string_view host, port;
  // In the bracketed form, "[::1]:8080" gives host "::1" and port "8080".
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      plan.reason = where + " is not \"[address]:port\"";
      return plan;
    }
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else {
    const std::size_t colon = text.rfind(':');
    // Without brackets exactly one colon is allowed, so an IPv6 address must be bracketed.
    if (colon == std::string_view::npos || text.find(':') != colon) {
      plan.reason = where + " is not \"address:port\"";
      return plan;
    }
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  const auto number = PortNumber(TrimBlanks(port));
  if (!number) {
    plan.reason = where + ": the port is not a number from 0 to 65535";
    return plan;
  }
  plan.port = *number;
  plan.host = std::string(TrimBlanks(host));
  // "*" becomes an empty host, which the server binds to every address.
  if (plan.host == "*") plan.host.clear();

  // User and PasswordFile must be set together or both left empty.
  if (!config.user.empty() || !config.passwordFile.empty()) {
    std::string contents;
    if (config.user.empty()) {
      plan.reason = "[Web] PasswordFile is set but [Web] User is empty";
    } else if (config.passwordFile.empty()) {
      plan.reason = "[Web] User is set but [Web] PasswordFile is empty";
    } else if (!readFile || !readFile(config.passwordFile, contents)) {
      plan.reason = "[Web] PasswordFile " + Quoted(config.passwordFile) + " cannot be read";
    } else {
      // Only the first line of the file, trimmed, is the password.
      const std::size_t end = contents.find_first_of("\r\n");
      plan.password = std::string(TrimBlanks(std::string_view(contents).substr(0, end)));
      if (plan.password.empty())
        plan.reason = "[Web] PasswordFile " + Quoted(config.passwordFile) + " holds no password";
    }
    if (!plan.reason.empty()) {
      plan.reason = "Web page not started: " + plan.reason;
      // A plan that carries a reason never carries the password.
      plan.password.clear();
      return plan;
    }
    plan.user = config.user;
  }
  // An empty host (any address) is not loopback, so "*" needs a login.
  if (plan.user.empty() && !IsLoopbackHost(plan.host))
    plan.reason = "Web page not started: " + where +
                  " serves the network, which needs [Web] User and [Web] PasswordFile";
  return plan;
}

}  // namespace web
